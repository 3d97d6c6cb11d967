// The go command, time budgets and the periodic in-search check. All times are
// signed 64-bit microseconds (the millisecond tick count x 1000).
#pragma once

#include <csetjmp>
#include <cstdint>

#include "board/position.h"

// A limit or budget that was not set.
constexpr int64_t TIME_UNSET = 0x07FFFFFFFFFFFFFF;
constexpr int SEARCHMOVES_SIZE = 256;

// Limits of the current "go", read by the driver and the root searches.
extern int depth_limit;                 // iteration at which the search stops; 255 by default
extern int64_t movetime_us;             // hard limit: stop as soon as the elapsed time exceeds it
extern int64_t budget_target;           // planned time for this move
extern int64_t budget_normal;           // stop at an iteration's end unless the score dropped
extern int64_t budget_easy;             // stop once spent when easy_move is set
extern int64_t budget_no_fail_high;     // stop once spent unless a later root move failed high
extern int64_t increment_us;            // increment of the side to move
extern uint64_t node_limit;             // "go nodes": stop once more nodes were searched
extern int period_moves;                // "movestogo" at the start of the time-control period
extern int64_t period_limit_white, period_limit_black;   // usable time at the period's start
extern int previous_movestogo;
extern float time_factor;
extern bool time_extended;              // the alternative check's one extension was taken
extern bool time_check_forced;          // the next in-search check tests every budget
extern int64_t last_info_us;            // elapsed time of the last "info time" line

// Advanced by the White make of the command thread's position; the periodic
// check runs whenever it reaches a multiple of 4096.
extern uint64_t poll_counter;

extern bool infinite, pondering, ponderhit_seen, no_clock;
extern bool stop_requested;             // "stop", a limit or a new game ended the search
extern bool search_active;              // set by the driver while its abort point is armed
extern bool searchmoves_given;
extern uint32_t searchmoves[SEARCHMOVES_SIZE];   // 0-terminated

// The driver arms this with setjmp while search_active is set; abort_search
// comes back to it with the value 1 from any depth of the search.
extern std::jmp_buf search_abort_point;

// Sets stop_requested and leaves the search through its abort point.
[[noreturn]] void abort_search();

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

// Parses a go line into the limits and budgets; the line is split in place.
// An unknown word before "searchmoves" is fatal.
void parse_go(Position& pos, char* line);

// "ponderhit": the hard limit now runs from this moment.
void ponderhit_command();

// Nodes of the running search, summed over the search threads with Multicore.
uint64_t searched_nodes(const Position& pos);

// The periodic check: "info time" once a second, the limits, pending input.
// iteration is 0 from inside the search and n after iteration n has finished.
void periodic_check(Position& pos, int iteration);
