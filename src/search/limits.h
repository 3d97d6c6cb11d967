// What a search is given (its options and the limits of its "go"), the calls
// that stop it or answer its ponder from outside, the abort jump and the
// periodic in-search check. The shell's "go" parser returns the limits and
// search_start keeps its own copy of them and of the options in SearchState
// (search/state.h). All times are signed 64-bit microseconds (the millisecond
// tick count x 1000).
#pragma once

#include <csetjmp>
#include <cstdint>

#include "board/position.h"

// A limit or budget that was not set.
constexpr int64_t TIME_UNSET = 0x07FFFFFFFFFFFFFF;
constexpr int SEARCHMOVES_SIZE = 256;

// What the engine options ask of a search. The shell hands them to
// search_start, which keeps them for the search's length.
struct SearchOptions {
    int multipv = 1;                  // lines to show, 1..250
    int multi_centipawn_pv = 65535;   // how far below the best a shown line may be
    bool multicore = false;           // search with the worker threads
    int threads = 1;                  // threads taking part, 1..8
    bool always_analyze = false;      // the analysis loop even with a clock
    bool alternative_time = false;    // the alternative budget's one extension
    int syzygy_probe_depth = 1;       // plies a node needs left for a Syzygy probe, 1..100
    bool syzygy_50_move_rule = true;  // wins and losses the fifty-move rule spoils count as draws
    int syzygy_probe_limit = 7;       // the most men a probed position may have, 0..7
    // Set by search_start: the probe limit cut to the largest table loaded,
    // 0 when no table is (the search then never asks the tables).
    int syzygy_probe_men = 0;
    bool limit_strength = false;      // play at the level of elo (search/strength.h)
    int elo = 1350;
    bool show_wdl = false;            // the info lines carry "wdl W D L"
};

// The limits and budgets of a "go" and the signals that end its search. The
// shell's parser returns them; search_start keeps a copy, which the driver,
// the root search and the periodic check read and the signals write. The
// defaults are those of a "go" without words.
struct SearchLimits {
    int depth_limit = 255;                  // iteration at which the search stops
    int64_t movetime_us = TIME_UNSET;       // hard limit: stop as soon as the elapsed time exceeds it
    int64_t budget_target = TIME_UNSET;     // planned time for this move
    int64_t budget_normal = TIME_UNSET;     // stop at an iteration's end unless the score dropped
    int64_t budget_easy = TIME_UNSET;       // stop once spent when easy_move is set
    int64_t budget_no_fail_high = TIME_UNSET;   // stop once spent unless a later root move failed high
    int64_t increment_us = 0;               // increment of the side to move
    uint64_t node_limit = TIME_UNSET;       // "go nodes": stop once more nodes were searched
    float time_factor = 1.0f;
    bool time_extended = false;             // the alternative check's one extension was taken
    bool time_check_forced = false;         // the next in-search check tests every budget
    int64_t last_info_us = 0;               // elapsed time of the last "info time" line

    bool infinite = false, pondering = false, ponderhit_seen = false, no_clock = false;
    bool stop_requested = false;            // "stop", a limit or a new game ended the search
    bool search_active = false;             // set by the driver while its abort point is armed
    bool awaiting_end = false;              // a finished analysis or ponder waits for "stop" or "ponderhit"
    bool searchmoves_given = false;
    uint32_t searchmoves[SEARCHMOVES_SIZE] = {};   // 0-terminated
};
// Sets stop_requested and leaves the search through its abort point
// (SearchState::abort_point, which the driver arms with setjmp while
// search_active is set; it comes back there with the value 1 from any depth).
[[noreturn]] void abort_search();

// "stop" and the like, from the input read during a search or outside one:
// the running search (if any) ends at once through its abort point, and an
// analysis or ponder that finished waits no longer.
void request_stop();
// True while a search runs or a finished analysis or ponder waits for its
// "stop" or "ponderhit": the commands that would change the position wait.
bool search_busy();
// True when the search ends only by a command ("go infinite", a ponder not
// yet answered): at the end of input nothing would end it.
bool search_waits_for_command();
// "ponderhit": the ponder search goes on as a normal one, its hard limit
// running from this moment. Ignored when no ponder search runs.
void ponderhit();

// Reads and acts on one input line; the shell installs it at start-up and
// unsets it (null) at the end of input. The periodic check calls it while
// input is pending, and the driver while an analysis or an unanswered ponder
// waits for its command. Left unset (as in tests without the shell), the
// search reads no input.
using InputHook = void (*)(Position& pos);
void set_input_hook(InputHook hook);
// Reads one line through the hook; false, reading nothing, when it is unset.
bool read_input_line(Position& pos);

// Nodes of the running search, summed over the search threads with Multicore.
uint64_t searched_nodes(const Position& pos);
// Syzygy probes and the greatest height reached so far in the search, over
// every thread taking part.
uint64_t searched_tb_hits(const Position& pos);
int searched_sel_height(const Position& pos);

// The periodic check: "info time" once a second, the limits, pending input.
// iteration is 0 from inside the search and n after iteration n has finished.
void periodic_check(Position& pos, int iteration);

// Under "go nodes", sets the poll counter so that the next check comes after a
// quarter of the nodes left (counted in White moves, about half of all nodes),
// at most one poll interval away: the search then stops a few nodes past the
// limit. Without a node limit it leaves the counter alone.
void schedule_node_check(uint64_t& poll_count, uint64_t nodes);

// The check from inside the search: the hook of the search's poll point
// (SearchState::poll, board/makemove.h), which search_start points the
// command thread's position at.
void poll_in_search(Position& pos);
