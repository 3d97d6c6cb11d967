// Engine shell: start-up, the command loop and dispatcher, console output and
// the two fatal-error routines that the whole program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/position.h"

constexpr const char* ENGINE_NAME = "Moldrak";
constexpr const char* ENGINE_VERSION = "1.0 linux64";

// One call of the line reader takes at most this many characters.
constexpr size_t LINE_LIMIT = 65535;

// The command thread's position.
extern Position MainPosition;

// printf-style output to standard output, flushed after every call.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Print "*** ERRORE ***" / "*** FEN ERR ***", then the message, and end the
// process with exit code 1. The ending goes through fatal_hook, which a test
// or fuzz harness may replace (for instance by a long jump back into it); if
// the hook returns, the process still exits.
using FatalHook = void (*)(int exit_code);
extern FatalHook fatal_hook;
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_fen_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// New game on a position; the hash tables are cleared only when full.
void start_new_game(Position& pos, bool full);

// Set by a new game, cleared when a search starts; the next "position" command
// then clears the GainTable.
extern uint8_t new_game;

// Reads one line of at most LINE_LIMIT characters into buffer (which holds
// LINE_LIMIT + 1 bytes) without its newline. The rest of a longer line is read
// and dropped, so it never turns into a command of its own. Returns false at
// the end of input.
bool read_line(FILE* in, char* buffer);

// Reads one line from standard input and dispatches it with pos; the end of
// input ends the process with exit code 0, as "quit" does.
void read_and_dispatch(Position& pos);

// Dispatches one input line (without its newline). While a search runs only
// "quit", "stop", "isready", "ponderhit" and "ucinewgame" are acted on.
void dispatch_line(Position& pos, char* line);

// Start-up: banner, tables, hash tables, the initial position, option defaults.
void engine_startup();

// Start-up, then the command loop; returns only through the end of the process.
int engine_main();
