#!/usr/bin/env python3
"""A sample of the Chess960 move counts against Debian's stockfish, sized for
every test run: every 16th start position at depth 4 and a few at depth 5, 150
random playouts at depth 3 and the en passant positions at depth 4.
tools/chess960_perft.py runs the whole set (all 960 start positions and more).
usage: chess960_perft_test.py ENGINE"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "chess960_perft.py")
STOCKFISH = "/usr/games/stockfish"
SKIPPED = 77


def main():
    if not os.access(STOCKFISH, os.X_OK):
        print(f"skipped: {STOCKFISH} is not installed")
        return SKIPPED
    engine = sys.argv[1]
    runs = [
        ["starts", "--depth", "4", "--numbers", ",".join(str(n) for n in range(0, 960, 16))],
        ["starts", "--depth", "5", "--numbers", "7,518,959"],
        ["playouts", "--count", "150", "--depth", "3", "--seed", "25"],
        ["enpassant", "--depth", "4"],
    ]
    failed = 0
    for args in runs:
        done = subprocess.run([sys.executable, TOOL, engine] + args + ["--workers", "2"], capture_output=True,
                              text=True, timeout=600)
        print(done.stdout, end="")
        if done.returncode != 0:
            print(done.stderr, end="")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
