// The limits of the running search, the abort jump and the periodic in-search
// check. The shell's "go" parser fills the limits; the driver, the root search
// and the check read them. All times are signed 64-bit microseconds (the
// millisecond tick count x 1000).
#pragma once

#include <csetjmp>
#include <cstdint>

#include "board/position.h"

// A limit or budget that was not set.
constexpr int64_t TIME_UNSET = 0x07FFFFFFFFFFFFFF;
constexpr int SEARCHMOVES_SIZE = 256;

// What the engine options ask of a search. The shell hands them to
// search_start, which keeps them here for the search's length.
struct SearchOptions {
    int multipv = 1;                  // lines to show, 1..250
    int multi_centipawn_pv = 65535;   // how far below the best a shown line may be
    bool multicore = false;           // search with the worker threads
    int threads = 1;                  // threads taking part, 1..8
    bool always_analyze = false;      // the analysis loop even with a clock
    bool alternative_time = false;    // the alternative budget's one extension
    int syzygy_probe_depth = 1;       // plies a node needs left for a Syzygy probe, 1..100
    bool syzygy_50_move_rule = true;  // wins and losses the fifty-move rule spoils count as draws
};
extern SearchOptions search_options;

// Limits of the current "go", read by the driver and the root searches.
extern int depth_limit;                 // iteration at which the search stops; 255 by default
extern int64_t movetime_us;             // hard limit: stop as soon as the elapsed time exceeds it
extern int64_t budget_target;           // planned time for this move
extern int64_t budget_normal;           // stop at an iteration's end unless the score dropped
extern int64_t budget_easy;             // stop once spent when easy_move is set
extern int64_t budget_no_fail_high;     // stop once spent unless a later root move failed high
extern int64_t increment_us;            // increment of the side to move
extern uint64_t node_limit;             // "go nodes": stop once more nodes were searched
extern float time_factor;
extern bool time_extended;              // the alternative check's one extension was taken
extern bool time_check_forced;          // the next in-search check tests every budget
extern int64_t last_info_us;            // elapsed time of the last "info time" line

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

// Reads and acts on one input line; the shell installs it at start-up. The
// periodic check calls it while input is pending, and the driver while an
// analysis or an unanswered ponder waits for its command. Left unset (as in
// tests without the shell), the search reads no input.
using InputHook = void (*)(Position& pos);
extern InputHook input_hook;

// Nodes of the running search, summed over the search threads with Multicore.
uint64_t searched_nodes(const Position& pos);
// Syzygy probes and the greatest height reached so far in the search, over
// every thread taking part.
uint64_t searched_tb_hits(const Position& pos);
int searched_sel_height(const Position& pos);

// The periodic check: "info time" once a second, the limits, pending input.
// iteration is 0 from inside the search and n after iteration n has finished.
void periodic_check(Position& pos, int iteration);

// The check from inside the search, as the make's poll hook (board/makemove.h)
// calls it. The shell installs it at start-up and search_start again, so
// that a search started without the shell is polled too.
void poll_in_search(Position& pos);
