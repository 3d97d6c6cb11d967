#!/usr/bin/env python3
"""Games from tablebase positions: the engine with the Syzygy tables of
tests/data/syzygy against Debian's stockfish without them, through
tools/match.py. Every position the tables call won for the engine's side must
be won, within the fifty-move rule, and no drawn position may be lost. The
results are the point here, not the clock: a move may run two seconds over
its time before it loses, since the machine may be loaded.
usage: syzygy_games_test.py ENGINE [MOVETIME_MS]"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MATCH = os.path.join(ROOT, "tools", "match.py")
TABLES = os.path.join(ROOT, "tests", "data", "syzygy")
OPENINGS = os.path.join(ROOT, "tests", "data", "syzygy_openings.epd")
STOCKFISH = "/usr/games/stockfish"
FATHOM = "/usr/games/fathom"


def table_result(fen):
    """'1-0', '0-1' or '1/2-1/2' for the position, from the command-line prober."""
    done = subprocess.run([FATHOM, "--test", "--path=" + TABLES, fen], capture_output=True, text=True, timeout=60)
    return done.stdout.split()[0]


def main():
    engine = sys.argv[1]
    movetime = sys.argv[2] if len(sys.argv) > 2 else "100"
    with open(OPENINGS) as source:
        openings = [line for line in source if line.strip() and not line.startswith("#")]
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "games.json")
        command = [sys.executable, MATCH, "--engine", engine, "--engine", STOCKFISH, "--movetime", movetime,
                   "--option1", "SyzygyPath=" + TABLES, "--openings", OPENINGS, "--concurrency", "2", "--margin", "2000",
                   "--games", str(2 * len(openings)),
                   "--json", report]
        done = subprocess.run(command, capture_output=True, text=True, timeout=1200)
        print(done.stdout, end="")
        if done.returncode != 0 or not os.path.exists(report):
            print(done.stderr, end="")
            print("the match did not complete cleanly")
            return 1
        with open(report) as source:
            games = json.load(source)["games"]
    failures = 0
    expected = {}
    for game in games:
        fen = game["fen"]
        if fen not in expected:
            expected[fen] = table_result(fen)
        ours_white = game["white"] == 1
        want, got = expected[fen], game["result"]
        ours_won = got == ("1-0" if ours_white else "0-1")
        ours_lost = got == ("0-1" if ours_white else "1-0")
        tables_win = want == ("1-0" if ours_white else "0-1")
        if tables_win and not ours_won:
            print(f"FAIL game {game['game']}: {fen} is won for the engine, the game ended {got} ({game['reason']})")
            failures += 1
        elif want == "1/2-1/2" and ours_lost:
            print(f"FAIL game {game['game']}: {fen} is a draw, the engine lost ({game['reason']})")
            failures += 1
    won = sum(1 for g in games if expected[g["fen"]] == ("1-0" if g["white"] == 1 else "0-1"))
    drawn = sum(1 for g in games if expected[g["fen"]] == "1/2-1/2")
    print(f"{len(games)} games: {won} won positions for the engine, {drawn} drawn ones; {failures} failures")
    return 1 if failures or len(games) != 2 * len(set(expected)) else 0


if __name__ == "__main__":
    sys.exit(main())
