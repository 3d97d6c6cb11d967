#!/usr/bin/env python3
"""Parallel-search speed-up: time to depth and nodes per second against one thread.

Runs "benchmark go depth D" (13 by default) with Hash 256 and Multicore on, on a
fresh engine per run, for each thread count in turn (the counts interleaved, so
that a change in the machine's load touches every count alike), ROUNDS times
over. Prints per count the median time, the median nodes/s and both ratios to
one thread, the speed-ups of its slowest and fastest round, and the load
average before and after.

    tools/speedup.py [--engine build/release/moldrak] [--threads 1,2,4,8]
                     [--rounds 3] [--depth 13] [--hash 256] [--stats]

--stats sends "smpstats" after each run and prints its report (an engine built
with -DMOLDRAK_SMP_STATS=ON; others ignore the command).
"""
import argparse
import os
import statistics
import subprocess
import sys


def run_once(engine, threads, depth, hash_mb, stats):
    proc = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(line):
        proc.stdin.write(line + "\n")
        proc.stdin.flush()

    def read_until(prefix):
        seen = []
        for line in proc.stdout:
            seen.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return seen
        sys.exit(f"{engine} with {threads} threads ended early:\n" + "\n".join(seen[-20:]))

    # Every line waits for the one before it to be done: the engine reads its
    # input during a search, and end of input or "quit" would end it there.
    send(f"setoption name Hash value {hash_mb}")
    send("setoption name Multicore value true")
    send(f"setoption name Threads value {threads}")
    send("isready")
    read_until("readyok")
    send(f"benchmark go depth {depth}")
    total = [l for l in read_until("Total Nodes: ") if l.startswith("Total Nodes: ")][0].split()
    nodes, ms = int(total[2]), int(total[4].rstrip("ms"))
    read_until("Total NPS")
    report = []
    if stats:
        send("smpstats")
        send("isready")
        report = [l for l in read_until("readyok") if l != "readyok"]
    send("quit")
    proc.stdin.close()
    proc.wait(timeout=60)
    return nodes, ms, report


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default="build/release/moldrak")
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--depth", type=int, default=13)
    ap.add_argument("--hash", type=int, default=256)
    ap.add_argument("--stats", action="store_true")
    args = ap.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    if 1 not in counts:
        counts.insert(0, 1)

    load_before = os.getloadavg()[0]
    runs = {t: [] for t in counts}
    for r in range(args.rounds):
        # Rotate the order each round as well, so no count always runs first.
        order = counts[r % len(counts):] + counts[:r % len(counts)]
        for t in order:
            nodes, ms, report = run_once(args.engine, t, args.depth, args.hash, args.stats)
            runs[t].append((nodes, ms))
            print(f"round {r + 1} threads {t}: {nodes} nodes {ms} ms {nodes * 1000 // max(ms, 1)} nps "
                  f"(load {os.getloadavg()[0]:.1f})", flush=True)
            for line in report:
                print("    " + line, flush=True)
    load_after = os.getloadavg()[0]

    base_ms = statistics.median(ms for _, ms in runs[1])
    base_nps = statistics.median(n * 1000 / max(ms, 1) for n, ms in runs[1])
    print()
    print(f"benchmark go depth {args.depth}, Hash {args.hash}, median of {args.rounds}, "
          f"{os.cpu_count()} cores, load {load_before:.1f} before and {load_after:.1f} after")
    # Several threads search a different tree each time, so single rounds
    # swing widely: the range shows whether a difference between two
    # engines is more than that.
    print("| threads | time to depth | speed-up | range of the rounds | nodes/s | speed-up in nodes/s |")
    print("|---|---|---|---|---|---|")
    for t in counts:
        times = [ms for _, ms in runs[t]]
        ms = statistics.median(times)
        nps = statistics.median(n * 1000 / max(ms, 1) for n, ms in runs[t])
        spread = f"{base_ms / max(times):.2f}-{base_ms / min(times):.2f}"
        print(f"| {t} | {ms / 1000:.2f} s | {base_ms / ms:.2f} | {spread} | {nps / 1e6:.2f} M | {nps / base_nps:.2f} |")


if __name__ == "__main__":
    main()
