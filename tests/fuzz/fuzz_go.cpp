// The go parser and the time budgets on arbitrary words. The first byte picks
// the position (which decodes "searchmoves") and the options the budgets read;
// the rest is one or more go lines parsed in turn, since a time-control period
// spans several of them. No search is started.
#include <algorithm>

#include "fuzz_support.h"

namespace {

// Static, because a fatal error jumps over this frame and no destructor runs.
char line[LINE_LIMIT + 1];
SearchLimits limits;

void parse_and_check(const char* words, size_t length) {
    std::memcpy(line, "go ", 3);
    std::memcpy(line + 3, words, length);
    line[3 + length] = 0;
    limits = parse_go(main_position(), line);
    // Whatever was given, the search gets a depth, and the standard budget a
    // hard limit and a target of at least a millisecond; the alternative budget
    // may cut its hard limit to nothing, but keeps its target.
    if (limits.depth_limit < 1) __builtin_trap();
    if (!engine_options.alternative_time && limits.movetime_us < 1000) __builtin_trap();
    const int64_t least_target = engine_options.alternative_time ? 5000 : 1000;
    if (!limits.no_clock && (limits.budget_target < least_target || limits.budget_easy < 0 || limits.budget_no_fail_high < 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_engine_once();
    if (size == 0) return 0;
    fuzz::reset_engine();
    const uint8_t pick = data[0];
    const std::string position = std::string("fen ") + fuzz::Positions[pick % fuzz::POSITION_COUNT];
    position_command(main_position(), position.c_str());
    engine_options.alternative_time = pick & 0x08;
    engine_options.ponder = pick & 0x10;
    engine_options.buffer_time_ms = pick & 0x20 ? 10000 : 0;
    go_period.new_game = (pick & 0x40) != 0;

    const std::string text = fuzz::as_text(data + 1, size - 1);
    if (setjmp(fuzz::fatal_return) == 0) {
        for (size_t start = 0; start <= text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            parse_and_check(text.c_str() + start, std::min(end - start, LINE_LIMIT - 3));
            start = end + 1;
        }
    }
    return 0;
}
