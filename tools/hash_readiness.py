#!/usr/bin/env python3
"""How long a Hash size costs before the engine is ready, and whether the first
search then keeps to its time. For each size, on a fresh engine: the time from
"setoption name Hash value N" to "readyok", the echoed size, "go movetime 30"
to "bestmove" on the initial position, "ucinewgame" (which clears the table)
to "readyok", and "quit" to the end of the process, in milliseconds.
    usage: tools/hash_readiness.py ENGINE [MEGABYTES ...]   (default 1024 4096 16384)
"""
import subprocess
import sys
import time


def measure(engine, megabytes):
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(line):
        p.stdin.write(line + "\n")
        p.stdin.flush()

    def until(prefix):
        for line in p.stdout:
            if line.startswith(prefix):
                return line.strip()
        raise SystemExit(f"{engine} ended before '{prefix}'")

    def timed(lines, prefix):
        start = time.monotonic()
        for line in lines:
            send(line)
        answer = until(prefix)
        return answer, (time.monotonic() - start) * 1000

    timed(["isready"], "readyok")
    start = time.monotonic()
    send(f"setoption name Hash value {megabytes}")
    echo = until("Optional Hash")
    send("isready")
    until("readyok")
    ready = (time.monotonic() - start) * 1000
    send("position startpos")
    _, first_search = timed(["go movetime 30"], "bestmove")
    _, new_game = timed(["ucinewgame", "isready"], "readyok")
    start = time.monotonic()
    send("quit")
    p.wait()
    quit_ms = (time.monotonic() - start) * 1000
    print(f"Hash {megabytes}: '{echo}', readyok {ready:.0f} ms, go movetime 30 {first_search:.0f} ms, "
          f"ucinewgame {new_game:.0f} ms, quit {quit_ms:.0f} ms")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for megabytes in [int(a) for a in sys.argv[2:]] or [1024, 4096, 16384]:
        measure(sys.argv[1], megabytes)


if __name__ == "__main__":
    main()
