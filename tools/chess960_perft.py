#!/usr/bin/env python3
"""Chess960 move counts of an engine against Debian's stockfish.

Both engines run with UCI_Chess960 on; for each position the engine's
"perft N" total is compared with stockfish's "go perft N". A mismatch prints
both per-move breakdowns side by side.

  tools/chess960_perft.py ENGINE starts [--depth 4] [--numbers 0-959]
      the Chess960 start positions, numbered 0..959 in Scharnagl's scheme;
      even numbers are given in X-FEN (KQkq), odd ones in Shredder-FEN (HAha)
  tools/chess960_perft.py ENGINE playouts [--count 200] [--depth 3] [--seed 1]
      positions reached by random games of 10 to 40 plies from random start
      positions; castling moves are played whenever legal, half the time, so
      that castling of every kind, and its refusals, turn up
  tools/chess960_perft.py ENGINE enpassant [--depth 3]
      positions where a Chess960 double push just made en passant possible

--workers N runs N engine pairs at once (default 3). The run ends with a line
"N passed, N failed" and exits 1 when any position differs."""
import argparse
import os
import queue
import random
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from match import chess960_start  # noqa: E402  (the match runner numbers the start positions)

STOCKFISH = "/usr/games/stockfish"


def start_fen(number, shredder):
    """Start position 0..959 in Shredder-FEN, or with KQkq (X-FEN) when shredder is false."""
    fields = chess960_start(number).split()
    if not shredder:
        fields[2] = "KQkq"
    return " ".join(fields)


class Uci:
    def __init__(self, command):
        self.process = subprocess.Popen([command], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.until(lambda line: line == "uciok")
        self.send("setoption name UCI_Chess960 value true")
        self.send("isready")
        self.until(lambda line: line == "readyok")

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def until(self, done):
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("engine closed its output")
            line = line.rstrip("\n")
            lines.append(line)
            if done(line):
                return lines

    def close(self):
        try:
            self.send("quit")
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


def ours_perft(engine, fen, depth):
    engine.send(f"position fen {fen}")
    engine.send(f"perft {depth}")
    lines = engine.until(lambda line: line.startswith("TOTAL "))
    split = {}
    for line in lines:
        words = line.split()
        if len(words) == 2 and len(words[0]) in (4, 5) and words[0][0] in "abcdefgh" and words[0][1].isdigit():
            split[words[0]] = int(words[1].split("/")[0])
    return int(lines[-1].split()[1]), split


def stockfish_perft(engine, fen, depth):
    engine.send(f"position fen {fen}")
    engine.send(f"go perft {depth}")
    lines = engine.until(lambda line: line.startswith("Nodes searched"))
    split = {}
    for line in lines:
        if ": " in line and not line.startswith("Nodes"):
            move, count = line.split(": ")
            split[move] = int(count)
    return int(lines[-1].split(":")[1]), split


def stockfish_legal(engine, fen, moves):
    """The legal moves and the FEN after the moves, from stockfish."""
    engine.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))
    engine.send("d")
    lines = engine.until(lambda line: line.startswith("Checkers:"))
    new_fen = next(line[5:].strip() for line in lines if line.startswith("Fen: "))
    _, split = stockfish_perft(engine, new_fen, 1)
    return new_fen, sorted(split)


def castling_moves(fen, legal):
    """The legal moves that are a king taking its own rook."""
    rows = fen.split()[0].split("/")
    board = {}
    for r, text in enumerate(rows):
        f = 0
        for c in text:
            if c.isdigit():
                f += int(c)
            else:
                board["abcdefgh"[f] + str(8 - r)] = c
                f += 1
    out = []
    for move in legal:
        a, b = board.get(move[:2]), board.get(move[2:4])
        if a in ("K", "k") and b == ("R" if a == "K" else "r"):
            out.append(move)
    return out


def castling_kinds(fen, legal):
    """Names for the kinds of castling legal in the position."""
    board = {}
    for r, text in enumerate(fen.split()[0].split("/")):
        f = 0
        for c in text:
            if c.isdigit():
                f += int(c)
            else:
                board[(f, 8 - r)] = c
                f += 1
    kinds = set()
    for move in castling_moves(fen, legal):
        king, rook = "abcdefgh".index(move[0]), "abcdefgh".index(move[2])
        king_to, rook_to = (6, 5) if rook > king else (2, 3)
        kinds.add("h-side" if rook > king else "a-side")
        if king == king_to:
            kinds.add("king stays")
        if rook == rook_to:
            kinds.add("rook stays")
        if king_to == rook:
            kinds.add("king lands on the rook's square")
        if min(king, king_to) < rook < max(king, king_to):
            kinds.add("king passes the rook")
    return kinds


def describe_playouts(sf, fens):
    """Counts of the castling situations at the roots of the playout positions."""
    counts = {}
    for fen in fens:
        _, split = stockfish_perft(sf, fen, 1)
        legal = sorted(split)
        kinds = castling_kinds(fen, legal)
        if fen.split()[2] != "-" and not kinds:
            kinds = {"rights held, no castling legal"}
        for kind in kinds:
            counts[kind] = counts.get(kind, 0) + 1
    return counts


def playout_positions(sf, count, seed):
    rng = random.Random(seed)
    positions = []
    while len(positions) < count:
        fen = start_fen(rng.randrange(960), rng.random() < 0.5)
        plies = rng.randint(10, 40)
        moves = []
        current, legal = stockfish_legal(sf, fen, moves)
        for _ in range(plies):
            if not legal:
                break
            castles = castling_moves(current, legal)
            move = rng.choice(castles) if castles and rng.random() < 0.5 else rng.choice(legal)
            moves.append(move)
            current, legal = stockfish_legal(sf, fen, moves)
        if legal:
            positions.append(current)
    return positions


def enpassant_positions(sf):
    """After a double push next to an enemy pawn on the fifth rank."""
    positions = []
    for number in (0, 105, 314, 518, 777, 959):
        fen = start_fen(number, number % 2 == 1)
        # White's e-pawn reaches e5; Black answers d7d5 or f7f5 beside it.
        for reply in ("d7d5", "f7f5"):
            current, legal = stockfish_legal(sf, fen, ["e2e4", "a7a6", "e4e5", reply])
            if any(m in legal for m in ("e5d6", "e5f6")):
                positions.append(current)
        # The same for Black, with a White double push.
        for push in ("d2d4", "f2f4"):
            current, legal = stockfish_legal(sf, fen, ["a2a3", "e7e5", "h2h3", "e5e4", push])
            if any(m in legal for m in ("e4d3", "e4f3")):
                positions.append(current)
    return positions


def compare(jobs, engine_path, workers):
    results = []
    lock = threading.Lock()
    todo = queue.Queue()
    for job in jobs:
        todo.put(job)

    def work():
        ours, sf = Uci(engine_path), Uci(STOCKFISH)
        try:
            while True:
                try:
                    label, fen, depth = todo.get_nowait()
                except queue.Empty:
                    return
                total, split = ours_perft(ours, fen, depth)
                want, want_split = stockfish_perft(sf, fen, depth)
                with lock:
                    results.append((label, fen, depth, total == want and split == want_split))
                    if total != want or split != want_split:
                        print(f"DIFFER {label} depth {depth}: {total} against {want}  {fen}")
                        for move in sorted(set(split) | set(want_split)):
                            if split.get(move) != want_split.get(move):
                                print(f"    {move}: {split.get(move)} against {want_split.get(move)}")
                        sys.stdout.flush()
        finally:
            ours.close()
            sf.close()

    threads = [threading.Thread(target=work) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def parse_numbers(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("kind", choices=["starts", "playouts", "enpassant"])
    parser.add_argument("--depth", type=int, default=None)
    parser.add_argument("--numbers", default="0-959")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workers", type=int, default=3)
    args = parser.parse_args(argv)

    if args.kind == "starts":
        depth = args.depth or 4
        jobs = [(f"start {n}", start_fen(n, n % 2 == 1), depth) for n in parse_numbers(args.numbers)]
    else:
        sf = Uci(STOCKFISH)
        try:
            fens = playout_positions(sf, args.count, args.seed) if args.kind == "playouts" else enpassant_positions(sf)
            if args.kind == "playouts":
                counts = describe_playouts(sf, fens)
                print("castling at the roots: " + ", ".join(f"{kind} {n}" for kind, n in sorted(counts.items())))
        finally:
            sf.close()
        depth = args.depth or 3
        jobs = [(f"{args.kind} {i}", fen, depth) for i, fen in enumerate(fens)]

    results = compare(jobs, args.engine, args.workers)
    failed = sum(1 for r in results if not r[3])
    print(f"{args.kind} at depth {depth}: {len(results)} positions")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed or len(results) != len(jobs) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
