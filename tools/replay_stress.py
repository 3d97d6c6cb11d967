#!/usr/bin/env python3
"""Replays a session recorded by the stress test (MOLDRAK_STRESS_LOG) into an engine.

usage: tools/replay_stress.py ENGINE LOG [FIRST [LAST]] [--timeout SECONDS] [--hold]

The lines sent are numbered as the stress test counts them (the "#wait"
markers are not counted). With FIRST, the replay starts at that line after
sending the last value of every option set before it, which is usually enough
to bring back a fault that a few searches after the last "ucinewgame" show.
At every "#wait" the replay waits for the bestmove and prints how long it
took. A search that does not answer within the timeout ends the replay with
exit code 1; with --hold the engine is kept running (its process id is
printed) until the replay is interrupted, so that a debugger can attach.
"""
import os
import select
import subprocess
import sys
import time


def read_log(path):
    rows, number = [], 0
    with open(path, "rb") as log:
        for line in log.read().split(b"\n"):
            if line == b"#wait":
                rows.append((number, None))
            elif line or number:
                number += 1
                rows.append((number, line))
    return rows


class Engine:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.pending = b""

    def send(self, line):
        try:
            self.process.stdin.write(line + b"\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass

    def wait_for(self, prefix, timeout):
        deadline = time.time() + timeout
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                if line.startswith(prefix):
                    return line
            left = deadline - time.time()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            data = os.read(self.process.stdout.fileno(), 1 << 16)
            if not data:
                return None
            self.pending += data


def main(argv):
    timeout = 30.0
    hold = "--hold" in argv
    if hold:
        argv.remove("--hold")
    if "--timeout" in argv:
        at = argv.index("--timeout")
        timeout = float(argv[at + 1])
        del argv[at:at + 2]
    if len(argv) < 3:
        print(__doc__.strip())
        return 2
    engine_path, log_path = argv[1], argv[2]
    first = int(argv[3]) if len(argv) > 3 else 1
    last = int(argv[4]) if len(argv) > 4 else 1 << 62
    rows = read_log(log_path)

    engine = Engine(engine_path)
    # The options in force when the replay starts: the last value of each.
    options = {}
    for number, line in rows:
        if number >= first:
            break
        if line and line.startswith(b"setoption name "):
            name = line.split(b" value ")[0]
            options[name] = line
    for line in options.values():
        engine.send(line)

    last_go = b""
    for number, line in rows:
        if number < first or number > last:
            continue
        if line is None:
            started = time.time()
            answer = engine.wait_for(b"bestmove", timeout)
            took = time.time() - started
            print("%d: %s -> %s (%.2f s)" % (number, last_go.decode(errors="replace"),
                                             answer.decode(errors="replace") if answer else "no answer", took),
                  flush=True)
            if answer is None:
                print("no bestmove within %.0f s (engine process %d)" % (timeout, engine.process.pid), flush=True)
                if hold:
                    try:
                        engine.process.wait()
                    except KeyboardInterrupt:
                        pass
                engine.process.kill()
                return 1
            continue
        if line.startswith(b"go"):
            last_go = line
        engine.send(line)
    engine.process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
