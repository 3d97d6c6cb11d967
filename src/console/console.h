// Console output and the two fatal-error routines. Every layer prints and
// fails through here, so this unit sits at the bottom beside core/ and knows
// nothing of the rest of the engine.
#pragma once

// printf-style output to standard output, flushed after every call.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Print "*** ERRORE ***" / "*** FEN ERR ***", then the message, and end the
// process with exit code 1. The ending goes through fatal_hook, which a test
// or fuzz harness may replace (for instance by a long jump back into it); if
// the hook returns, the process still exits.
using FatalHook = void (*)(int exit_code);
extern FatalHook fatal_hook;
extern const FatalHook FATAL_HOOK_DEFAULT;   // ends the process with the exit code
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_fen_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
