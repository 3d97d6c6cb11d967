#include "shell/go.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"

GoPeriod go_period;

void go_period_reset() { go_period = GoPeriod{}; }

// ---- budgets ------------------------------------------------------------------

namespace {

int64_t at_least(int64_t v, int64_t lo) { return v < lo ? lo : v; }
int64_t at_most(int64_t v, int64_t hi) { return v > hi ? hi : v; }

// Products of two clock times can pass 2^63 on very long controls, and so can
// a divisor made of a clock and a huge increment.
int64_t mul_div(int64_t a, int64_t b, __int128 c) { return int64_t(__int128(a) * b / c); }

TimeBudget finish(int64_t hard, int64_t target, int64_t no_fail_high, float factor) {
    return TimeBudget{hard, target, target / 4, no_fail_high, factor};
}

}  // namespace

TimeBudget standard_budget(int64_t t, int m, int64_t increment) {
    int64_t hard, target;
    if (m > 0) {
        if (m > 25) m = 25;
        target = t / m + increment;
        int64_t margin = at_most(t / 10, 1000000);
        hard = mul_div(m, t, 4 * m - 3) - margin;
        // With one move left the clock must not be run to its last second.
        if (m == 1) hard -= at_most(hard / 10, 1000000);
        hard = at_least(hard, 1000);
    } else {
        hard = at_least(t / 4 - 10000, 1000);
        target = hard / 11 + increment;
    }
    target = at_least(at_most(target, hard), 1000);
    return finish(hard, target, target * 3 / 4, 1.0f);
}

TimeBudget alternative_budget(int64_t t, int m, int64_t period_limit, int64_t increment, int period_moves_,
                              bool ponder) {
    const int64_t a = t - 500000 > t * 9 / 10 ? t - 500000 : t * 9 / 10;
    // A zero or negative period limit (a clock of 0 at the period's start) would divide by zero.
    const double limit = double(period_limit > 0 ? period_limit : 1);
    int64_t hard, target;
    float factor = 1.0f;
    if (m > 0) {
        factor = float(double(period_moves_) * double(a) / (double(m) * limit));
        const double f = factor;
        if (f < 1.0) target = a / m + increment;
        else {
            // A period limit far below the clock makes the factor, and the
            // product, too large for 64 bits; the cap at a decides then anyway.
            const double planned = double(a) * f * f / m;
            target = planned < 0x1p62 ? at_most(int64_t(planned) + increment, a) : a;
        }
        if (f < 1.2 && m > 2) hard = at_most(6 * target, int64_t(double(a) * f * (m + 2) / (m + 3)));
        else hard = mul_div(m + 1, a, m + 2);
        hard = at_least(hard, 10000);
    } else {
        const int64_t x = a / 20;
        if (x > increment) {
            target = mul_div(x, a, (ponder ? 44 : 50) * __int128(x) - 20 * __int128(increment)) + increment;
            hard = mul_div(x, a, 5 * __int128(x) - 3 * __int128(increment));
        } else {
            hard = a / 2;
            target = a / (ponder ? 24 : 30) + increment;
        }
        // Spend less when this move's time is a small share of the period's.
        const double r = (double(a) + 20.0 * double(increment)) / limit;
        if (6 * r < 1) hard /= 2;
        else if (3 * r < 1) hard = int64_t(double(hard) * 3 * r);
        if (a < 500000) {
            hard = 10000;
            target = 5000;
        } else if (a < 1000000 && increment < 500000) {
            hard = a * 5 / 100;
            target = a * 5 / 400;
        } else if (a < 2000000 && increment < 500000) {
            hard = a / 10;
        }
    }
    target = at_least(target, 5000);
    return finish(hard, target, (target / 4) * 3, factor);
}

// ---- go ---------------------------------------------------------------------------

namespace {

// Milliseconds to microseconds without overflow: huge values mean "no limit".
int64_t ms_to_us(const char* word) {
    long long ms = std::strtoll(word, nullptr, 10);
    if (ms > TIME_UNSET / 1000) return TIME_UNSET;
    if (ms < -TIME_UNSET / 1000) return -TIME_UNSET;
    return int64_t(ms) * 1000;
}

int to_int(const char* word) {
    long long v = std::strtoll(word, nullptr, 10);
    return v > 1000000000LL ? 1000000000 : v < -1000000000LL ? -1000000000 : int(v);
}

// Splits the next blank-separated word off the line in place; nullptr at its end.
char* next_word(char*& cursor) {
    while (*cursor == ' ') ++cursor;
    if (!*cursor) return nullptr;
    char* word = cursor;
    while (*cursor && *cursor != ' ') ++cursor;
    if (*cursor) *cursor++ = 0;
    return word;
}

int64_t period_limit(int64_t clock) {
    int64_t share = int64_t(__int128(clock) * 95 / 100);
    return share > clock - 500000 ? share : clock - 500000;
}

}  // namespace

SearchLimits parse_go(Position& pos, char* line) {
    // Whatever the words leave unset is that of a "go" without words.
    SearchLimits limits;
    int64_t clock[2] = {TIME_UNSET, TIME_UNSET};
    int64_t increment[2] = {0, 0};
    int movestogo = 0;
    int move_count = 0;

    char* cursor = line;
    next_word(cursor);   // "go" itself
    while (char* word = next_word(cursor)) {
        if (limits.searchmoves_given) {
            uint32_t move = decode_move_text(pos, word);
            if (move && move_count < SEARCHMOVES_SIZE - 1) limits.searchmoves[move_count++] = move;
            continue;
        }
        if (!std::strcmp(word, "infinite")) limits.infinite = true;
        else if (!std::strcmp(word, "ponder")) limits.pondering = true;
        else if (!std::strcmp(word, "searchmoves")) limits.searchmoves_given = true;
        else if (!std::strcmp(word, "depth") || !std::strcmp(word, "movetime") || !std::strcmp(word, "wtime") ||
                 !std::strcmp(word, "btime") || !std::strcmp(word, "winc") || !std::strcmp(word, "binc") ||
                 !std::strcmp(word, "movestogo") || !std::strcmp(word, "nodes") || !std::strcmp(word, "mate")) {
            // A word whose value is missing at the end of the line is ignored.
            char* value = next_word(cursor);
            if (!value) break;
            if (!std::strcmp(word, "depth")) limits.depth_limit = to_int(value) < 1 ? 1 : to_int(value);
            else if (!std::strcmp(word, "movetime")) limits.movetime_us = at_least(ms_to_us(value), 1000);
            else if (!std::strcmp(word, "wtime")) clock[WHITE] = ms_to_us(value);
            else if (!std::strcmp(word, "btime")) clock[BLACK] = ms_to_us(value);
            else if (!std::strcmp(word, "winc")) increment[WHITE] = ms_to_us(value);
            else if (!std::strcmp(word, "binc")) increment[BLACK] = ms_to_us(value);
            else if (!std::strcmp(word, "movestogo")) movestogo = to_int(value) < 0 ? 0 : to_int(value);
            else if (!std::strcmp(word, "nodes")) {
                long long n = std::strtoll(value, nullptr, 10);
                limits.node_limit = n < 0 ? 0 : uint64_t(n);
            } else {
                // A mate in N needs at most 2N - 1 plies, one iteration each.
                int n = to_int(value);
                limits.depth_limit = n < 1 ? 1 : n > 128 ? 255 : 2 * n - 1;
            }
        } else {
            fatal_error("go string: %s", word);
        }
    }

    if (go_period.new_game || movestogo > go_period.previous_movestogo) {
        go_period.period_moves = movestogo;
        go_period.period_limit_white = period_limit(clock[WHITE]);
        go_period.period_limit_black = period_limit(clock[BLACK]);
    }

    const int side = pos.white_to_move ? WHITE : BLACK;
    if (clock[side] == TIME_UNSET) {
        limits.no_clock = true;
    } else {
        limits.no_clock = false;
        int64_t t = clock[side] - engine_options.buffer_time_ms * 1000;
        if (t < 0) t = 0;
        limits.increment_us = increment[side];
        TimeBudget budget;
        if (engine_options.alternative_time) {
            if (movestogo > 0) go_period.previous_movestogo = movestogo;
            budget = alternative_budget(t, movestogo, side == WHITE ? go_period.period_limit_white : go_period.period_limit_black,
                                        limits.increment_us, go_period.period_moves, engine_options.ponder);
        } else {
            budget = standard_budget(t, movestogo, limits.increment_us);
        }
        limits.movetime_us = budget.hard;
        limits.budget_target = limits.budget_normal = budget.target;
        limits.budget_easy = budget.easy;
        limits.budget_no_fail_high = budget.no_fail_high;
        limits.time_factor = budget.factor;
    }
    if (limits.searchmoves_given) limits.searchmoves[move_count] = 0;
    return limits;
}
