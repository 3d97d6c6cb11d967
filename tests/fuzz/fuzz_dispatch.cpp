// The line reader and the dispatcher outside a search, fed a whole session of
// input lines. Lines that would end the process or start an unbounded amount
// of work are turned aside: "quit" ends the session, a go line is only parsed
// (a search with no limit would run for ever), the benchmarks and the
// tablebase walk of "verify-triple" (every placement of its men, and an exit
// at the first disagreement) are skipped, and perft, hash sizes and the
// tablebase cache are kept small. Everything else is dispatched exactly as
// the command loop does.
#include <cstdlib>

#include "fuzz_support.h"

namespace {

constexpr int MAX_PERFT_DEPTH = 3;
constexpr long long MAX_TABLE_MB = 64;

// The number the option handler would read after "value ".
long long option_value(const char* text) {
    const char* value = std::strstr(text, "value");
    if (!value) return 0;
    return std::strtoll(value[5] ? value + 6 : value + 5, nullptr, 10);
}

bool too_costly(const char* line) {
    const size_t length = std::strlen(line);
    if (!std::strncmp(line, "benchmark", 9) || !std::strcmp(line, "bench") || !std::strncmp(line, "verify-triple", 13))
        return true;
    if (!std::strncmp(line, "perft-check", 11)) return length > 12 && std::atoi(line + 12) > MAX_PERFT_DEPTH;
    if (!std::strncmp(line, "perft ", 6)) return std::atoi(line + 6) > MAX_PERFT_DEPTH;
    // The dispatcher takes the option text from the sixteenth character on,
    // whatever the fifteenth is ("setoption nameXHash value 65536" sets Hash).
    if (!std::strncmp(line, "setoption name", 14)) {
        const char* name = length > 15 ? line + 15 : line + length;
        for (const char* sized : {"Hash", "TranspositionalTabularSizing", "PawnsHash", "PawnsZobrist",
                                  "ZeltoTotalBaseCacheSize"})
            if (!std::strncmp(name, sized, std::strlen(sized))) return option_value(name) > MAX_TABLE_MB;
    }
    return false;
}

char line[LINE_LIMIT + 1];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_engine_once();
    if (size == 0) return 0;
    fuzz::reset_engine();
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in) return 0;
    if (setjmp(fuzz::fatal_return) == 0) {
        while (read_line(in, line)) {
            if (!std::strcmp(line, "quit")) break;
            if (too_costly(line)) continue;
            if (line[0] == 'g' && line[1] == 'o') parse_go(main_position(), line);
            else dispatch_line(main_position(), line);
        }
    }
    std::fclose(in);
    return 0;
}
