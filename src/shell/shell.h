// Engine shell: start-up, the command loop and dispatcher, console output and
// the two fatal-error routines that the whole program uses.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr const char* ENGINE_NAME = "Moldrak";
constexpr const char* ENGINE_VERSION = "1.0 linux64";

// The command thread's position.
extern Position MainPosition;

// printf-style output to standard output, flushed after every call.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Print "*** ERRORE ***" / "*** FEN ERR ***", then the message, and exit with code 1.
// Both go through fatal_hook first so that a test harness can catch them.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_fen_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// New game on a position; the hash tables are cleared only when full.
void start_new_game(Position& pos, bool full);

// Set by a new game, cleared when a search starts; the next "position" command
// then clears the GainTable.
extern uint8_t new_game;

// Runs start-up and the command loop; returns the exit code.
int engine_main();

// Dispatches one input line (without its newline).
void dispatch_line(Position& pos, char* line);
