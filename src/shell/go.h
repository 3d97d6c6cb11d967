// The go command and the time budgets. The limits it returns are the search's
// input (search/limits.h), as are the stop and the ponder hit. All times are
// signed 64-bit microseconds (the millisecond tick count x 1000).
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/limits.h"

// What the shell keeps from one "go" to the next: the time-control period of
// the alternative budget, and whether a new game began since the last search.
struct GoPeriod {
    int period_moves = 0;               // "movestogo" at the start of the time-control period
    int64_t period_limit_white = 0, period_limit_black = 0;   // usable time at the period's start
    int previous_movestogo = 0;
    // Set by a new game, cleared when a search starts: the next "go" begins a
    // new period and the next "position" command clears the GainTable.
    bool new_game = false;
};
extern GoPeriod go_period;

// A fresh engine: no period begun, no new game pending.
void go_period_reset();

// What a clock budget sets: the hard limit and the soft budgets.
struct TimeBudget {
    int64_t hard;           // becomes movetime_us
    int64_t target;         // budget_target and budget_normal
    int64_t easy;
    int64_t no_fail_high;
    float factor;           // time_factor
};

// The standard budget from the usable time, "movestogo" (0 = sudden death)
// and the increment.
TimeBudget standard_budget(int64_t time_us, int movestogo, int64_t increment);

// The alternative budget; period_limit is the side's usable time at the start
// of the period and period_moves its "movestogo" then.
TimeBudget alternative_budget(int64_t time_us, int movestogo, int64_t period_limit, int64_t increment,
                              int period_moves, bool ponder);

// Parses a go line into the limits and budgets of a search; the line is split
// in place. An unknown word before "searchmoves" is fatal. The time-control
// period (go_period) moves on.
SearchLimits parse_go(Position& pos, char* line);
