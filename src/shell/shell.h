// Engine shell: start-up, the command loop and dispatcher, and the new-game
// handling. Console output and the fatal errors live in console/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/position.h"
#include "console/console.h"

constexpr const char* ENGINE_NAME = "Moldrak";
constexpr const char* ENGINE_VERSION = "1.0 linux64";

// One call of the line reader takes at most this many characters.
constexpr size_t LINE_LIMIT = 65535;

// The command thread's position, kept by the shell; the tests and fuzzers
// drive the shell on it.
Position& main_position();

// New game on a position (go_period.new_game is set); the hash tables are
// cleared only when full.
void start_new_game(Position& pos, bool full);
// What a new game forgets of earlier searches: the transposition, pawn and
// evaluation tables and the move-ordering history; the "Clear Hash" button.
void clear_search_tables();

// Reads one line of at most LINE_LIMIT characters into buffer (which holds
// LINE_LIMIT + 1 bytes) without its newline. The rest of a longer line is read
// and dropped, so it never turns into a command of its own. Returns false at
// the end of input.
bool read_line(FILE* in, char* buffer);

// Reads one line from standard input and dispatches it with pos; the end of
// input ends the process with exit code 0, as "quit" does (while a command
// from the command line runs, it only ends the reading: the input hook is unset).
void read_and_dispatch(Position& pos);

// Dispatches one input line (without its newline). While a search runs only
// "quit", "stop", "isready", "ponderhit" and "ucinewgame" are acted on.
void dispatch_line(Position& pos, char* line);

// The "eval" console command: evaluates the current position with the full
// window and prints a breakdown ending in "eval %d white %d".
void eval_command(Position& pos);

// Start-up: banner, tables, hash tables, the initial position, option defaults.
void engine_startup();

// Puts every piece of session state back where start-up left it: option
// values and hash sizes, no endgame table loaded, a full new game on the main
// position with the counters of the last search at 0, no search pending, the default fatal
// ending. Tests call it between cases so that none depends on another's leftovers.
void engine_reset();

// Start-up, then the command loop, which ends only with the process. With
// arguments, start-up, then the one command they form, and the exit code 0.
int engine_main(int argc, char** argv);
