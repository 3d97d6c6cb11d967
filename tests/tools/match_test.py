#!/usr/bin/env python3
"""Tests of tools/match.py: real games between two engines at depth 2, games that
the rules end at once, every fault an engine can commit, and the move texts of
the PGN. usage: match_test.py ENGINE [unittest arguments]"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MATCH = os.path.join(ROOT, "tools", "match.py")
FAKE = os.path.join(ROOT, "tests", "tools", "fake_engine.py")
STOCKFISH = "/usr/games/stockfish"
ENGINE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "moldrak")

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(MATCH))
import match  # noqa: E402


def run_match(*arguments, openings=None):
    """Runs the tool; returns (exit code, JSON report or None, PGN text or None, output)."""
    with tempfile.TemporaryDirectory() as scratch:
        report, pgn = os.path.join(scratch, "out.json"), os.path.join(scratch, "out.pgn")
        command = [sys.executable, MATCH, *arguments, "--json", report, "--pgn", pgn]
        if openings is not None:
            path = os.path.join(scratch, "openings.epd")
            with open(path, "w") as out:
                out.write("\n".join(openings) + "\n")
            command += ["--openings", path]
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        data = text = None
        if os.path.exists(report):
            with open(report) as source:
                data = json.load(source)
        if os.path.exists(pgn):
            with open(pgn) as source:
                text = source.read()
        return done.returncode, data, text, done.stdout + done.stderr


class Games(unittest.TestCase):
    def test_two_fast_games_swap_colours_and_end_by_a_rule(self):
        code, data, pgn, output = run_match("--engine", ENGINE, "--engine", ENGINE, "--depth", "2", "--games", "2")
        self.assertEqual(code, 0, output)
        games = data["games"]
        self.assertEqual([(game["white"], game["black"]) for game in games], [(1, 2), (2, 1)])
        for game in games:
            self.assertIn(game["reason"], ("checkmate", "stalemate", "repetition", "fifty", "material"))
            self.assertEqual(game["plies"], len(game["moves"]))
            self.assertGreater(game["plies"], 0)
        summary = data["summary"]
        self.assertEqual(summary["wins"] + summary["draws"] + summary["losses"], 2)
        self.assertEqual(pgn.count("[Result "), 2)
        self.assertIn("faults of engine 2: illegal move 0, loss on time 0, crash 0, hang 0", output)

    def test_positions_the_rules_end(self):
        # (opening, result, reason, plies); every opening is played twice, colours swapped.
        # Stockfish plays here: Moldrak scores a position at the hundredth half-move as a
        # draw before it looks for mate, so it would not find the mate of the third case.
        cases = [
            ("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "1-0", "checkmate", 0),
            ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "1/2-1/2", "stalemate", 0),
            # The only mate comes with the hundredth half-move: mate counts, not the fifty-move rule.
            ("6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 60", "1-0", "checkmate", 1),
            ("8/8/3k4/8/8/3K4/8/2bB4 w - - 99 80", "1/2-1/2", "fifty", 1),
            ("8/8/3k4/8/8/3K4/8/6N1 w - - 0 1", "1/2-1/2", "material", 0),
            ("8/8/3k4/8/8/3K4/8/2b1B3 w - - 0 1", "1/2-1/2", "material", 0),
            # The only legal move takes the last rook: K v K.
            ("8/8/8/8/6k1/8/1r6/K7 w - - 0 1", "1/2-1/2", "material", 1),
            ("6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"epd\";", "1-0", "checkmate", 1),
        ]
        code, data, pgn, output = run_match("--engine", STOCKFISH, "--engine", STOCKFISH, "--depth", "4",
                                            "--games", str(2 * len(cases)), "--concurrency", "2",
                                            openings=[case[0] for case in cases])
        self.assertEqual(code, 0, output)
        for game in data["games"]:
            fen, result, reason, plies = cases[game["opening"] - 1]
            self.assertEqual((game["result"], game["reason"], game["plies"]), (result, reason, plies), fen)
            if reason == "checkmate":
                self.assertEqual(game["moves_to_mate"], (plies + 1) // 2)
        self.assertIn('[FEN "6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 60"]', pgn)
        self.assertIn("60. Ra8# {checkmate", pgn)

    def test_bad_openings_are_refused(self):
        for opening in ("8/8/8/8/8/8/8/8 w - - 0 1", "k7/8/8/8/8/8/8/K6r b - - 0 1", "not a fen"):
            code, _, _, output = run_match("--engine", ENGINE, "--engine", ENGINE, "--depth", "1",
                                           openings=[opening])
            self.assertEqual(code, 2, opening)
            self.assertIn("match.py: ", output, opening)


class Faults(unittest.TestCase):
    def test_each_fault_loses_the_game_and_is_counted(self):
        cases = [("illegal", "illegal"), ("null", "null"), ("malformed", "malformed"), ("crash", "crash"),
                 ("hang", "hang"), ("slow", "time")]
        commands = [(f"{sys.executable} {FAKE} {mode}", reason) for mode, reason in cases]
        commands.append(("/nonexistent/engine", "crash"))
        for command, reason in commands:
            with self.subTest(command=command):
                code, data, _, output = run_match("--engine", command, "--engine", ENGINE, "--tc", "0.3+0",
                                                  "--hang", "1", "--games", "1")
                self.assertEqual(code, 1, output)
                game = data["games"][0]
                self.assertEqual((game["result"], game["reason"], game["fault_engine"]), ("0-1", reason, 1))
                faults = data["summary"]["faults"]
                self.assertEqual(faults["engine1"][reason], 1)
                self.assertEqual(sum(faults["engine1"].values()) + sum(faults["engine2"].values()), 1)


class Rules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rules = match.Rules(STOCKFISH)

    @classmethod
    def tearDownClass(cls):
        cls.rules.close()

    def test_threefold_repetition_counts_the_start(self):
        state = match.GameState(self.rules, match.START_FEN)
        for ply, move in enumerate(["g1f3", "g8f6", "f3g1", "f6g8"] * 2, 1):
            state.play(move)
            self.assertEqual(state.outcome(), ("draw", "repetition") if ply == 8 else None, ply)

    def test_move_texts(self):
        cases = [
            ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"),
            ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"),
            ("4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"),
            ("4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"),
            ("4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "Qa1b2"),
            ("3r1k2/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", "exd8=Q+"),
            ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"),
            ("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#"),
            ("4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d2", "Kxd2"),
        ]
        for fen, move, text in cases:
            state = match.GameState(self.rules, fen)
            board, legal = state.board, state.legal
            state.play(move)
            self.assertEqual(match.san(board, move, legal, state.in_check, not state.legal), text, fen)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
