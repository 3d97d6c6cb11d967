#!/usr/bin/env python3
"""Plays fast self-play games of one engine and writes, for every position the
engine searched, its score, the material on the board and the game's result.

usage: tools/wdl_selfplay.py --engine CMD --games N [--depth D] [--random-plies LO-HI]
                             [--seed S] [--concurrency N] [--out FILE] [--rules STOCKFISH]

Each game starts from the initial position with a random number (LO to HI,
default 6-9) of uniformly random legal plies, so that the games differ and
their openings range from level to lost; the engine then plays both sides with
"go depth D" (default 8) and "Hash 16". The rules are judged as in
tools/match.py (Debian's stockfish lists the legal moves), and the games end
as there: checkmate, stalemate, threefold repetition, the fifty-move rule or
insufficient material; no game is adjudicated.

The output has one JSON line per game:
  {"game": n, "seed": s, "result": "1-0"|"0-1"|"1/2-1/2", "reason": ...,
   "positions": [[ply, white_to_move, material, score_kind, score], ...]}
where material is P + 3N + 3B + 5R + 9Q of both sides, score_kind "cp" or
"mate" and score the engine's last reported value for the side to move. The
random opening plies are left out. Games are appended as they end, so an
interrupted run keeps what it played; a rerun with the same seed and a higher
game count adds only the missing games.
"""
import argparse
import json
import os
import queue
import random
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402

MATERIAL = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}


def material_of(board):
    return sum(MATERIAL[piece.lower()] for piece in board.values())


def search(process, position, go):
    """(bestmove, score kind, score) of one search; the score is the last one reported."""
    process.drain()
    process.send(position)
    process.send(go)
    kind, value = None, None
    while True:
        item = process.next_line(None)
        if item is None:
            raise RuntimeError("the engine ended")
        words = item[1].split()
        if words[:1] == ["info"] and "score" in words:
            at = words.index("score")
            if at + 2 < len(words) and words[at + 1] in ("cp", "mate"):
                kind, value = words[at + 1], int(words[at + 2])
        elif words[:1] == ["bestmove"]:
            return (words[1] if len(words) > 1 else ""), kind, value


def play(number, seed, args, process, rules):
    rng = random.Random(seed)
    process.drain()
    process.send("ucinewgame")
    process.send("isready")
    if process.wait_for("readyok", 60)[0] != "ok":
        raise RuntimeError("the engine did not answer isready")
    state = match.GameState(rules, match.START_FEN)
    moves, positions = [], []
    low, high = args.random_plies
    random_plies = rng.randint(low, high)
    while True:
        ended = state.outcome()
        if ended:
            verdict, reason = ended
            result = "1/2-1/2" if verdict == "draw" else ("0-1" if state.white_to_move else "1-0")
            return {"game": number, "seed": seed, "result": result, "reason": reason,
                    "random_plies": random_plies, "plies": len(moves), "positions": positions}
        if len(moves) < random_plies:
            move = rng.choice(sorted(state.legal))
        else:
            position = "position startpos" + (" moves " + " ".join(moves) if moves else "")
            move, kind, value = search(process, position, f"go depth {args.depth}")
            if move not in state.legal:
                raise RuntimeError(f"game {number}: the engine played {move!r}, not a legal move")
            if kind is not None:
                positions.append([len(moves), state.white_to_move, material_of(state.board), kind, value])
        state.play(move)
        moves.append(move)


def main(argv):
    parser = argparse.ArgumentParser(description="Self-play games for the win/draw/loss model.")
    parser.add_argument("--engine", required=True)
    parser.add_argument("--games", type=int, required=True)
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--random-plies", default="6-9")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--concurrency", type=int, default=1)
    parser.add_argument("--out", default="wdl_games.jsonl")
    parser.add_argument("--rules", default="/usr/games/stockfish")
    args = parser.parse_args(argv)
    low, _, high = args.random_plies.partition("-")
    args.random_plies = (int(low), int(high or low))

    done = set()
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as lines:
            done = {json.loads(line)["game"] for line in lines if line.strip()}
    schedule = queue.Queue()
    for number in range(1, args.games + 1):
        if number not in done:
            # Each game's random plies come from its own seed, whatever the order games end in.
            schedule.put((number, args.seed * 1000003 + number))
    lock, failures = threading.Lock(), []
    out = open(args.out, "a", encoding="utf-8")

    def worker():
        process = match.Process(args.engine)
        rules = match.Rules(args.rules)
        try:
            process.send("uci")
            process.send("setoption name Hash value 16")
            while not failures:
                try:
                    number, seed = schedule.get_nowait()
                except queue.Empty:
                    return
                record = play(number, seed, args, process, rules)
                with lock:
                    out.write(json.dumps(record, separators=(",", ":")) + "\n")
                    out.flush()
                    print(f"game {number}: {record['result']} {record['reason']}, {record['plies']} plies",
                          flush=True)
        except (RuntimeError, match.RulesError) as error:
            failures.append(str(error))
        finally:
            process.close()
            rules.close()

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(args.concurrency)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    out.close()
    if failures:
        print(f"wdl_selfplay.py: {failures[0]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
