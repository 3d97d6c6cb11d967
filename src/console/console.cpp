/*
 * Formats messages to standard output; both fatal routines hand their started va_list to one
 * shared ending that prints heading and message, then calls the replaceable hook.
 */
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void console_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

static void exit_process(int exit_code) { std::exit(exit_code); }
FatalHook fatal_hook = exit_process;
const FatalHook FATAL_HOOK_DEFAULT = exit_process;

[[noreturn]] static void fatal_message(const char* heading, const char* format, va_list args) {
    std::fputs(heading, stdout);
    std::vfprintf(stdout, format, args);
    // Flushed before the hook runs, because a hook that jumps away never reaches the flush
    // std::exit performs.
    std::fflush(stdout);
    fatal_hook(1);
    std::exit(1);
}

void fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fatal_message("*** ERRORE ***\n", format, args);
}

void fatal_fen_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fatal_message("*** FEN ERR ***\n", format, args);
}
