#!/usr/bin/env python3
"""Speed of moldrak-tbgen: wall time, CPU time and peak memory of whole runs.

    tools/tbgen_bench.py [--binary build/release/moldrak-tbgen] [--threads N]
                         [--runs "5:1,5:N,KBNvKR:1,KBNvKR:N"] [--keep DIR]

Each run writes into a fresh directory (removed afterwards unless --keep), so
that nothing is skipped as complete. "N" stands for --threads (default: all
cores). The peak memory is the largest resident set of the generator.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def run_once(binary, target, threads, keep):
    out = keep or tempfile.mkdtemp(prefix="tbgen_bench_")
    if keep:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run([binary, "-j", str(threads), "-o", out, "-q", target],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    size = 0
    for root, _, files in os.walk(out):
        for f in files:
            size += os.path.getsize(os.path.join(root, f))
    if not keep:
        shutil.rmtree(out, ignore_errors=True)
    summary = proc.stdout.strip().splitlines()[-1] if proc.stdout.strip() else ""
    # ru_maxrss of the children is the largest of any child so far: each run is
    # measured in its own process below.
    return proc.returncode, wall, cpu, after.ru_maxrss, size, summary


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default="build/release/moldrak-tbgen")
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--runs", default="5:1,5:N,KBNvKR:1,KBNvKR:N")
    ap.add_argument("--keep", default="")
    ap.add_argument("--one", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.one:
        target, threads = args.one
        rc, wall, cpu, rss, size, summary = run_once(args.binary, target, int(threads), args.keep)
        print(f"{target:8} threads {threads:>2}  wall {wall:8.1f} s  cpu {cpu:8.1f} s  "
              f"peak {rss / 1024:8.0f} MB  files {size / 1e6:8.1f} MB  exit {rc}  | {summary}", flush=True)
        return rc
    status = 0
    for item in args.runs.split(","):
        target, threads = item.split(":")
        threads = args.threads if threads == "N" else int(threads)
        # A fresh interpreter per run, so that the peak memory is that run's own.
        rc = subprocess.call([sys.executable, __file__, "--binary", args.binary, "--keep", args.keep,
                              "--one", target, str(threads)])
        status = status or rc
    return status


if __name__ == "__main__":
    sys.exit(main())
