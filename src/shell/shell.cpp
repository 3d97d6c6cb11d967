#include "shell/shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Position MainPosition;

void console_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

[[noreturn]] static void fatal_message(const char* heading, const char* format, va_list args) {
    std::fputs(heading, stdout);
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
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

uint8_t new_game = 0;

void start_new_game(Position&, bool) {}

void dispatch_line(Position&, char* line) {
    if (!std::strcmp(line, "quit")) std::exit(0);
    if (!std::strcmp(line, "isready")) console_print("readyok\n");
}

int engine_main() {
    static char line[65536];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\n")] = 0;
        dispatch_line(MainPosition, line);
    }
    return 0;
}
