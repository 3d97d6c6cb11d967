#!/usr/bin/env python3
"""Plays games between two UCI engines and reports the result.

usage: tools/match.py --engine CMD1 --engine CMD2 (--tc BASE+INC | --movetime MS | --depth N)
                      [--option1 NAME=VALUE ...] [--option2 NAME=VALUE ...] [--games N]
                      [--concurrency N] [--openings FILE] [--pgn FILE] [--json FILE]
                      [--margin MS] [--hang SECONDS] [--rules STOCKFISH]
                      [--chess960 [--seed N]]

Both engines are driven as a GUI drives them: "uci", the options, "isready",
then per game "ucinewgame"/"isready" and per move "position ... moves ..."
and "go ...", and "quit" at the end. With --tc the clocks are kept here:
the time from sending "go" to reading "bestmove" is taken off the mover's
clock, which then gains the increment; a move that arrives when the clock is
more than --margin milliseconds below zero loses on time.

The rules are judged by Debian's stockfish (one process per game): it lists
the legal moves ("go perft 1") and the checkers ("d") of every position.
Games end by checkmate, stalemate, threefold repetition, the fifty-move rule,
insufficient material (no pawns, rooks or queens and either at most one minor
piece or only bishops on squares of one colour), or a fault of the mover:
an illegal move, loss on time, a crash (the process ended), a hang (no
bestmove --hang seconds after its time ran out), "bestmove NULL" while it has
moves, or a malformed bestmove line. A faulty engine loses the game.

Openings (one FEN or EPD per line, '#' starts a comment) are played twice,
the engines swapping colours; without them every game starts from the
initial position. With --chess960 the rules engine and both engines get
UCI_Chess960, castling is the king taking its own rook (e1h1), FENs may carry
Shredder-FEN or X-FEN rights, and without openings each pair of games starts
from a Chess960 start position drawn by --seed (numbered 0..959 in
Scharnagl's scheme, given as Shredder-FEN). One line is printed per game and a summary at the end;
--json writes the same per game (with the moves) and --pgn the games.
Exit code 0 when no fault happened, 1 when one did, 2 on a usage error or
when the rules engine fails, 130 when interrupted.
"""
import argparse
import datetime
import json
import os
import queue
import random
import re
import shlex
import subprocess
import sys
import threading
import time

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MOVE_TEXT = re.compile(r"^[a-h][1-8][a-h][1-8][nbrq]?$")
FAULTS = ("illegal", "time", "crash", "hang", "null", "malformed")
REASON_TEXT = {
    "checkmate": "checkmate",
    "stalemate": "stalemate",
    "repetition": "threefold repetition",
    "fifty": "fifty-move rule",
    "material": "insufficient material",
    "illegal": "illegal move",
    "time": "loss on time",
    "crash": "crash",
    "hang": "hang",
    "null": "bestmove NULL",
    "malformed": "malformed bestmove",
}
PGN_TERMINATION = {"time": "time forfeit", "illegal": "rules infraction", "null": "rules infraction",
                   "malformed": "rules infraction", "crash": "abandoned", "hang": "abandoned"}
TIMEOUT = object()
# Every process still running, so that an interrupted match can end them all.
RUNNING = set()
RUNNING_LOCK = threading.Lock()


class RulesError(Exception):
    pass


class Process:
    """A UCI process whose output lines are read by a thread and stamped with
    their arrival time, so that waits can have deadlines."""

    def __init__(self, command):
        self.lines = queue.Queue()
        self.alive = True
        try:
            self.process = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, bufsize=0)
        except OSError as error:
            self.process = None
            self.alive = False
            self.lines.put(None)
            self.error = str(error)
            return
        with RUNNING_LOCK:
            RUNNING.add(self)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\r\n")))
        self.lines.put(None)

    def send(self, line):
        if not self.alive:
            return False
        try:
            self.process.stdin.write((line + "\n").encode())
            self.process.stdin.flush()
            return True
        except OSError:
            self.alive = False
            return False

    def next_line(self, deadline):
        """The next (time, line), None at the end of the output, TIMEOUT after the deadline."""
        try:
            if deadline is None:
                item = self.lines.get()
            else:
                item = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return TIMEOUT
        if item is None:
            self.alive = False
            self.lines.put(None)  # every later read sees the end too
        return item

    def wait_for(self, word, seconds):
        """'ok' with the first line whose first word is `word`, or 'crash'/'hang'."""
        deadline = time.monotonic() + seconds
        while True:
            item = self.next_line(deadline)
            if item is TIMEOUT:
                return "hang", None
            if item is None:
                return "crash", None
            if item[1].split()[:1] == [word]:
                return "ok", item

    def drain(self):
        """Drops lines left over from earlier commands; False when the process ended."""
        while True:
            try:
                item = self.lines.get_nowait()
            except queue.Empty:
                return self.alive
            if item is None:
                self.alive = False
                self.lines.put(None)
                return False

    def close(self, quit_line="quit"):
        if self.process is None:
            return
        self.send(quit_line)
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.finish()

    def kill(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.finish()

    def finish(self):
        """Closes the output once the reader has seen its end."""
        self.alive = False
        with RUNNING_LOCK:
            RUNNING.discard(self)
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self.reader.join(timeout=1)
        if not self.reader.is_alive():
            self.process.stdout.close()


class Engine:
    def __init__(self, command, options, init_seconds):
        self.command = command
        self.options = options
        self.init_seconds = init_seconds
        self.process = None
        self.name = os.path.basename(shlex.split(command)[0])

    def start(self):
        """Starts the process and runs the handshake; None or the fault ('crash'/'hang')."""
        self.process = Process(self.command)
        if not self.process.send("uci"):
            return "crash"
        deadline = time.monotonic() + self.init_seconds
        while True:
            item = self.process.next_line(deadline)
            if item is TIMEOUT:
                return "hang"
            if item is None:
                return "crash"
            words = item[1].split()
            if words[:2] == ["id", "name"] and len(words) > 2:
                self.name = " ".join(words[2:])
            if words[:1] == ["uciok"]:
                break
        for option in self.options:
            name, has_value, value = option.partition("=")
            self.process.send(f"setoption name {name} value {value}" if has_value else f"setoption name {name}")
        return self.ready()

    def ready(self):
        if not self.process.send("isready"):
            return "crash"
        status, _ = self.process.wait_for("readyok", self.init_seconds)
        return None if status == "ok" else status

    def new_game(self):
        """Makes sure a live engine waits for a new game; None or the fault."""
        if self.process is None or not self.process.drain():
            self.stop()
            fault = self.start()
            if fault:
                return fault
        if not self.process.send("ucinewgame"):
            return "crash"
        return self.ready()

    def go(self, position, go, seconds):
        """Sends a search; returns (status, bestmove line, seconds taken)."""
        if not self.process.drain() or not self.process.send(position):
            return "crash", None, 0.0
        sent = time.monotonic()
        if not self.process.send(go):
            return "crash", None, 0.0
        deadline = None if seconds is None else sent + seconds
        while True:
            item = self.process.next_line(deadline)
            if item is TIMEOUT:
                return "hang", None, time.monotonic() - sent
            if item is None:
                return "crash", None, time.monotonic() - sent
            if item[1].split()[:1] == ["bestmove"]:
                return "ok", item[1], item[0] - sent

    def stop(self):
        """Ends the process: "quit" when it still answers, kill otherwise."""
        if self.process is not None:
            self.process.close()
            self.process = None

    def kill(self):
        if self.process is not None:
            self.process.kill()
        self.process = None


# --- positions ------------------------------------------------------------

# Knight placements on the five squares left after the bishops and the queen.
KNIGHT_PLACES = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def chess960_start(number):
    """Start position 0..959 (Scharnagl's numbering; 518 is the standard one) as Shredder-FEN."""
    rank = [None] * 8
    number, light = divmod(number, 4)
    rank[2 * light + 1] = "B"
    number, dark = divmod(number, 4)
    rank[2 * dark] = "B"
    number, queen = divmod(number, 6)
    rank[[f for f in range(8) if rank[f] is None][queen]] = "Q"
    empty = [f for f in range(8) if rank[f] is None]
    for index in KNIGHT_PLACES[number]:
        rank[empty[index]] = "N"
    for f, letter in zip([f for f in range(8) if rank[f] is None], "RKR"):
        rank[f] = letter
    rooks = "".join("ABCDEFGH"[f] for f in reversed(range(8)) if rank[f] == "R")
    rank = "".join(rank)
    return f"{rank.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{rank} w {rooks}{rooks.lower()} - 0 1"


def board_of(fen):
    """Square name -> piece letter for the men of a FEN."""
    board = {}
    for row, rank_text in enumerate(fen.split()[0].split("/")):
        file = 0
        for char in rank_text:
            if char.isdigit():
                file += int(char)
            else:
                board["abcdefgh"[file] + str(8 - row)] = char
                file += 1
    return board


def check_fen(fen, chess960=False):
    """A FEN of six fields whose board and fields are well formed, or None.
    Under Chess960 the rights may be Shredder-FEN or X-FEN letters."""
    fields = fen.split()
    if len(fields) == 4:
        fields += ["0", "1"]
    if len(fields) != 6:
        return None
    placement, side, castling, en_passant, halfmove, fullmove = fields
    ranks = placement.split("/")
    if len(ranks) != 8:
        return None
    for rank_text in ranks:
        width = 0
        for char in rank_text:
            if char in "12345678":
                width += int(char)
            elif char in "pnbrqkPNBRQK":
                width += 1
            else:
                return None
        if width != 8:
            return None
    if placement.count("K") != 1 or placement.count("k") != 1:
        return None
    if "p" in ranks[0] + ranks[7] or "P" in ranks[0] + ranks[7]:
        return None
    rights = r"-|[KQA-H]{0,2}[kqa-h]{0,2}" if chess960 else r"-|K?Q?k?q?"
    if side not in ("w", "b") or not re.fullmatch(rights, castling) or castling == "":
        return None
    if not re.fullmatch(r"-|[a-h][36]", en_passant):
        return None
    if not halfmove.isdigit() or not fullmove.isdigit() or int(fullmove) < 1:
        return None
    return " ".join(fields)


def read_openings(path, chess960=False):
    """FENs from a file of FEN or EPD lines (an EPD's operations are dropped)."""
    openings = []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            fields = text.split()
            if len(fields) >= 6 and fields[4].isdigit() and fields[5].isdigit():
                candidate = " ".join(fields[:6])
            else:
                candidate = " ".join(fields[:4])
            fen = check_fen(candidate, chess960)
            if fen is None:
                raise ValueError(f"{path}:{number}: not a FEN or EPD line: {line.strip()}")
            openings.append(fen)
    if not openings:
        raise ValueError(f"{path}: no positions")
    return openings


def insufficient_material(board):
    men = [piece for piece in board.values() if piece not in "Kk"]
    if any(piece in "PpRrQq" for piece in men):
        return False
    if len(men) <= 1:
        return True
    # Bishops alone, all on squares of one colour, can never give mate.
    if all(piece in "Bb" for piece in men):
        colours = {("abcdefgh".index(square[0]) + int(square[1])) % 2
                   for square, piece in board.items() if piece in "Bb"}
        return len(colours) == 1
    return False


class Rules:
    """Stockfish as the judge of the rules: legal moves and checkers of a position."""

    def __init__(self, command, chess960=False):
        self.process = Process(command)
        if not self.process.send("uci") or self.process.wait_for("uciok", 10)[0] != "ok":
            raise RulesError(f"the rules engine {command} did not start")
        if chess960:
            self.process.send("setoption name UCI_Chess960 value true")

    def examine(self, fen, move=None):
        """(FEN, in check, legal moves) of the position, or after a move from it."""
        self.process.drain()
        self.process.send(f"position fen {fen}" + (f" moves {move}" if move else ""))
        self.process.send("d")
        self.process.send("go perft 1")
        result_fen, checkers, moves = None, None, []
        deadline = time.monotonic() + 10
        while True:
            item = self.process.next_line(deadline)
            if item is TIMEOUT or item is None:
                raise RulesError("the rules engine stopped answering")
            line = item[1]
            if line.startswith("Fen: "):
                result_fen = line[5:].strip()
            elif line.startswith("Checkers:"):
                checkers = line[9:].strip()
            elif line.startswith("Nodes searched"):
                break
            elif re.fullmatch(r"[a-h][1-8][a-h][1-8][nbrq]?: 1", line):
                moves.append(line.split(":")[0])
        if result_fen is None or checkers is None:
            raise RulesError("the rules engine printed no position")
        return result_fen, bool(checkers), moves

    def close(self):
        self.process.close()


class GameState:
    """A position with its legal moves, and the repetition counts of the game so far."""

    def __init__(self, rules, fen):
        self.rules = rules
        self.seen = {}
        self._enter(*rules.examine(fen))

    def _enter(self, fen, in_check, legal):
        self.fen, self.in_check, self.legal = fen, in_check, set(legal)
        self.board = board_of(fen)
        fields = fen.split()
        # The en passant square only makes positions differ when the capture can be played.
        en_passant = fields[3]
        if not any(move[2:4] == en_passant and self.board.get(move[:2]) in ("P", "p") for move in legal):
            en_passant = "-"
        key = (fields[0], fields[1], fields[2], en_passant)
        self.seen[key] = self.seen.get(key, 0) + 1
        self.repetitions = self.seen[key]
        self.halfmove = int(fields[4])
        self.white_to_move = fields[1] == "w"

    def play(self, move):
        self._enter(*self.rules.examine(self.fen, move))

    def outcome(self):
        """(result for the side to move: 'loss'/'draw', reason) or None while the game goes on."""
        if not self.legal:
            return ("loss", "checkmate") if self.in_check else ("draw", "stalemate")
        if insufficient_material(self.board):
            return "draw", "material"
        if self.repetitions >= 3:
            return "draw", "repetition"
        if self.halfmove >= 100:
            return "draw", "fifty"
        return None


def san(board, move, legal, gives_check, mates):
    """Standard algebraic text of a legal move."""
    origin, target, promotion = move[:2], move[2:4], move[4:]
    piece = board[origin]
    kind = piece.upper()
    # Castling: the king's two-file step, or under Chess960 the king taking its own rook.
    own_rook = board.get(target) == ("R" if piece == "K" else "r")
    if kind == "K" and (abs(ord(origin[0]) - ord(target[0])) == 2 or own_rook):
        text = "O-O" if target[0] > origin[0] else "O-O-O"
    elif kind == "P":
        text = (origin[0] + "x" if origin[0] != target[0] else "") + target
        if promotion:
            text += "=" + promotion.upper()
    else:
        rivals = {other[:2] for other in legal
                  if other[2:4] == target and other[:2] != origin and board.get(other[:2]) == piece}
        prefix = ""
        if rivals:
            if all(square[0] != origin[0] for square in rivals):
                prefix = origin[0]
            elif all(square[1] != origin[1] for square in rivals):
                prefix = origin[1]
            else:
                prefix = origin
        text = kind + prefix + ("x" if target in board else "") + target
    if gives_check:
        text += "#" if mates else "+"
    return text


# --- one game ---------------------------------------------------------------

def play_game(number, opening, fen, first_white, engines, args):
    """Plays one game; engines[0] is engine 1. Returns the game record."""
    white = 0 if first_white else 1
    record = {"game": number, "opening": opening, "fen": fen or START_FEN,
              "white": white + 1, "black": 2 - white, "moves": [], "san": [],
              "result": "*", "reason": None, "fault_engine": None, "plies": 0}

    def finish(result, reason, fault_engine=None):
        record.update(result=result, reason=reason, fault_engine=fault_engine, plies=len(record["moves"]))
        if reason == "checkmate":
            record["moves_to_mate"] = (len(record["moves"]) + 1) // 2
        return record

    def forfeit(engine_index, fault):
        won_by_white = engine_index != white
        return finish("1-0" if won_by_white else "0-1", fault, engine_index + 1)

    for index in (white, 1 - white):
        fault = engines[index].new_game()
        if fault:
            engines[index].kill()
            return forfeit(index, fault)

    rules = Rules(args.rules, args.chess960)
    try:
        state = GameState(rules, record["fen"])
        clocks = [args.base_ms, args.base_ms]  # white, black
        start_command = f"position fen {fen}" if fen else "position startpos"
        while True:
            ended = state.outcome()
            if ended:
                verdict, reason = ended
                if verdict == "draw":
                    return finish("1/2-1/2", reason)
                return finish("0-1" if state.white_to_move else "1-0", reason)
            side = 0 if state.white_to_move else 1
            mover = white if side == 0 else 1 - white
            position = start_command + (" moves " + " ".join(record["moves"]) if record["moves"] else "")
            if args.depth is not None:
                go, allowed = f"go depth {args.depth}", None
            elif args.movetime is not None:
                go, allowed = f"go movetime {args.movetime}", args.movetime
            else:
                go = (f"go wtime {max(0, int(clocks[0]))} btime {max(0, int(clocks[1]))}"
                      f" winc {args.inc_ms} binc {args.inc_ms}")
                allowed = clocks[side]
            wait = args.hang if allowed is None else (allowed + args.margin) / 1000 + args.hang
            status, line, seconds = engines[mover].go(position, go, wait)
            if status != "ok":
                engines[mover].kill()
                return forfeit(mover, status)
            spent = seconds * 1000
            record.setdefault("times_ms", []).append(round(spent))
            if allowed is not None and spent > allowed + args.margin:
                return forfeit(mover, "time")
            if allowed is not None and args.movetime is None:
                clocks[side] += args.inc_ms - spent
            words = line.split()
            move = words[1] if len(words) > 1 else ""
            if move == "NULL":
                return forfeit(mover, "null")
            if not MOVE_TEXT.match(move):
                record["bad_line"] = line
                return forfeit(mover, "malformed")
            if move not in state.legal:
                record["illegal_move"] = move
                return forfeit(mover, "illegal")
            board, legal = state.board, state.legal
            state.play(move)
            record["moves"].append(move)
            record["san"].append(san(board, move, legal, state.in_check, not state.legal))
    finally:
        rules.close()


# --- reports ----------------------------------------------------------------

def game_line(record, names):
    reason = REASON_TEXT[record["reason"]]
    if record["fault_engine"]:
        reason += f" by engine {record['fault_engine']}"
        if "illegal_move" in record:
            reason += f" ({record['illegal_move']})"
    line = (f"game {record['game']:3d}  opening {record['opening']:3d}  "
            f"{names[record['white'] - 1]} (engine {record['white']}) - "
            f"{names[record['black'] - 1]} (engine {record['black']})  "
            f"{record['result']:7s}  {reason}, {record['plies']} plies")
    if "moves_to_mate" in record:
        line += f", mate in {record['moves_to_mate']}"
    return line


def engine1_points(record):
    if record["result"] == "1/2-1/2":
        return 0.5
    white_won = record["result"] == "1-0"
    return 1.0 if white_won == (record["white"] == 1) else 0.0


def summarise(records):
    points = [engine1_points(record) for record in records]
    faults = [{fault: 0 for fault in FAULTS} for _ in range(2)]
    for record in records:
        if record["fault_engine"]:
            faults[record["fault_engine"] - 1][record["reason"]] += 1
    return {"games": len(records), "wins": points.count(1.0), "draws": points.count(0.5),
            "losses": points.count(0.0),
            "score_percent": round(100.0 * sum(points) / len(points), 1) if points else 0.0,
            "faults": {"engine1": faults[0], "engine2": faults[1]}}


def pgn_text(record, names):
    date = datetime.date.today().strftime("%Y.%m.%d")
    tags = [("Event", "match"), ("Site", "?"), ("Date", date), ("Round", str(record["game"])),
            ("White", names[record["white"] - 1]), ("Black", names[record["black"] - 1]),
            ("Result", record["result"])]
    if record.get("chess960"):
        tags += [("Variant", "fischerandom")]
    if record["fen"] != START_FEN or record.get("chess960"):
        tags += [("FEN", record["fen"]), ("SetUp", "1")]
    tags += [("PlyCount", str(record["plies"])),
             ("Termination", PGN_TERMINATION.get(record["reason"], "normal"))]
    fields = record["fen"].split()
    move_number, black_first = int(fields[5]), fields[1] == "b"
    words = []
    for index, text in enumerate(record["san"]):
        black = (index % 2 == 1) != black_first
        if not black:
            words.append(f"{move_number}.")
        elif index == 0:
            words.append(f"{move_number}...")
        words.append(text)
        if black:
            move_number += 1
    words.append("{" + game_line(record, names).split("  ")[-1].strip() + "}")
    words.append(record["result"])
    lines, current = [], ""
    for word in words:
        if current and len(current) + 1 + len(word) > 79:
            lines.append(current)
            current = word
        else:
            current = f"{current} {word}" if current else word
    lines.append(current)
    return "".join(f'[{name} "{value}"]\n' for name, value in tags) + "\n" + "\n".join(lines) + "\n\n"


# --- the match ----------------------------------------------------------------

def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Plays games between two UCI engines.")
    parser.add_argument("--engine", action="append", required=True, help="engine command (give it twice)")
    parser.add_argument("--option1", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--option2", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--games", type=int, default=2)
    limit = parser.add_mutually_exclusive_group(required=True)
    limit.add_argument("--tc", help="BASE+INC in seconds, e.g. 10+0.1")
    limit.add_argument("--movetime", type=int, metavar="MS")
    limit.add_argument("--depth", type=int)
    parser.add_argument("--concurrency", type=int, default=1)
    parser.add_argument("--openings", metavar="FILE", help="FEN or EPD lines, each played with both colours")
    parser.add_argument("--pgn", metavar="FILE")
    parser.add_argument("--json", metavar="FILE")
    parser.add_argument("--margin", type=int, default=50, metavar="MS",
                        help="how far below zero a clock may go before the move loses on time (50)")
    parser.add_argument("--hang", type=float, metavar="SECONDS",
                        help="how long after its time ran out a move is awaited (10; with --depth, after go: 60)")
    parser.add_argument("--init-timeout", type=float, default=60, metavar="SECONDS",
                        help="how long to wait for uciok and readyok (60)")
    parser.add_argument("--rules", default="/usr/games/stockfish", help="the stockfish that judges the rules")
    parser.add_argument("--chess960", action="store_true",
                        help="Chess960: UCI_Chess960 for every engine, Chess960 start positions without --openings")
    parser.add_argument("--seed", type=int, default=1, help="draws the Chess960 start positions (1)")
    args = parser.parse_args(argv)
    if len(args.engine) != 2:
        parser.error("give --engine exactly twice")
    for command in args.engine:
        try:
            if not shlex.split(command):
                parser.error("an --engine command is empty")
        except ValueError as error:
            parser.error(f"--engine {command}: {error}")
    if args.games < 1 or args.concurrency < 1:
        parser.error("--games and --concurrency must be at least 1")
    if args.margin < 0:
        parser.error("--margin must not be negative")
    if args.depth is not None and args.depth < 1 or args.movetime is not None and args.movetime < 1:
        parser.error("--depth and --movetime must be at least 1")
    args.base_ms = args.inc_ms = 0
    if args.tc is not None:
        found = re.fullmatch(r"(\d+(?:\.\d+)?)(?:\+(\d+(?:\.\d+)?))?", args.tc)
        if not found or float(found.group(1)) <= 0:
            parser.error("--tc wants BASE+INC in seconds, e.g. 10+0.1")
        args.base_ms = float(found.group(1)) * 1000
        args.inc_ms = round(float(found.group(2) or 0) * 1000)
    if args.hang is None:
        args.hang = 60.0 if args.depth is not None else 10.0
    return args


def validate_openings(openings, rules_command, chess960=False):
    """Refuses positions the rules engine finds impossible: the side not to move in check."""
    rules = Rules(rules_command, chess960)
    try:
        for number, fen in enumerate(openings, 1):
            fields = fen.split()
            fields[1] = "b" if fields[1] == "w" else "w"
            fields[3] = "-"
            _, other_in_check, _ = rules.examine(" ".join(fields))
            if other_in_check:
                raise ValueError(f"opening {number}: the side not to move is in check: {fen}")
    finally:
        rules.close()


def main(argv):
    args = parse_arguments(argv)
    openings = [None]
    try:
        if args.openings:
            openings = read_openings(args.openings, args.chess960)
            validate_openings(openings, args.rules, args.chess960)
        elif args.chess960:
            draw = random.Random(args.seed)
            openings = [chess960_start(draw.randrange(960)) for _ in range((args.games + 1) // 2)]
    except (OSError, ValueError, RulesError) as error:
        print(f"match.py: {error}", file=sys.stderr)
        return 2

    schedule = queue.Queue()
    for game in range(args.games):
        opening = game // 2 % len(openings)
        schedule.put((game + 1, opening + 1, openings[opening], game % 2 == 0))
    records, lock, failures = [], threading.Lock(), []
    names = [os.path.basename(shlex.split(command)[0]) for command in args.engine]
    time_text = (f"tc {args.tc}" if args.tc else f"movetime {args.movetime} ms" if args.movetime
                 else f"depth {args.depth}")
    opening_text = (len(openings) if args.openings else f"{len(openings)} Chess960" if args.chess960 else "no")
    print(f"match: {args.games} games, {time_text}, {opening_text} openings, "
          f"concurrency {args.concurrency}, loss on time after {args.margin} ms below zero, "
          f"hang after {args.hang:g} s", flush=True)

    if args.chess960:
        args.option1 = ["UCI_Chess960=true"] + args.option1
        args.option2 = ["UCI_Chess960=true"] + args.option2

    def worker():
        engines = [Engine(args.engine[0], args.option1, args.init_timeout),
                   Engine(args.engine[1], args.option2, args.init_timeout)]
        try:
            while not failures:
                try:
                    number, opening, fen, first_white = schedule.get_nowait()
                except queue.Empty:
                    return
                record = play_game(number, opening, fen, first_white, engines, args)
                if args.chess960:
                    record["chess960"] = True
                with lock:
                    for index in range(2):
                        names[index] = engines[index].name if engines[index].name else names[index]
                    record["white_name"] = names[record["white"] - 1]
                    record["black_name"] = names[record["black"] - 1]
                    records.append(record)
                    print(game_line(record, names), flush=True)
        except RulesError as error:
            failures.append(str(error))
        finally:
            for engine in engines:
                engine.stop()

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(min(args.concurrency, args.games))]
    for thread in threads:
        thread.start()
    try:
        for thread in threads:
            while thread.is_alive():
                thread.join(0.2)
    except KeyboardInterrupt:
        failures.append("interrupted")
        with RUNNING_LOCK:
            processes = list(RUNNING)
        for process in processes:
            process.process.kill()
        print("match.py: interrupted", file=sys.stderr)
        return 130
    if failures:
        print(f"match.py: {failures[0]}", file=sys.stderr)
        return 2

    records.sort(key=lambda record: record["game"])
    summary = summarise(records)
    faults = summary["faults"]
    print(f"engine 1 ({names[0]}) against engine 2 ({names[1]}): +{summary['wins']} ={summary['draws']} "
          f"-{summary['losses']}, score {summary['score_percent']:.1f}% of {summary['games']} games")
    for index in (1, 2):
        counts = faults[f"engine{index}"]
        print(f"faults of engine {index}: " + ", ".join(f"{REASON_TEXT[fault]} {counts[fault]}" for fault in FAULTS))
    print(f"loss on time margin: {args.margin} ms")

    if args.json:
        report = {"engines": [{"command": args.engine[index], "name": names[index],
                               "options": [args.option1, args.option2][index]} for index in range(2)],
                  "time_control": time_text, "margin_ms": args.margin, "openings": args.openings,
                  "games": records, "summary": summary}
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(report, out, indent=1)
            out.write("\n")
    if args.pgn:
        with open(args.pgn, "w", encoding="utf-8") as out:
            for record in records:
                out.write(pgn_text(record, names))
    return 1 if any(sum(counts.values()) for counts in faults.values()) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
