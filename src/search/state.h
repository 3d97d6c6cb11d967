// The record of the one search that runs on the command thread: what it was
// given, its signals, its results, the root move list and the multiple-PV
// table. Written and read on the command thread only.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "board/makemove.h"
#include "core/types.h"
#include "search/limits.h"

// One word per legal root move, low 15 bits the move, high 16 bits an ordering
// key; ends with a 0 word.
constexpr int ROOT_MOVES_SIZE = 256;

struct MultiPVPair {
    uint32_t move;
    int32_t score;
};
constexpr int MULTIPV_SIZE = 256;

// The search's own copy of its limits and options (set by search_start), its
// abort point, and its results and root signals, kept from one search to the
// next, with the root move list and the multiple-PV table.
struct SearchState {
    SearchLimits limits;
    SearchOptions options;
    std::jmp_buf abort_point = {};
    Move best_move = 0;                 // best root move so far, 0 = none
    int best_score = 0;                 // its score; centre of the next aspiration window
    int depth_reached = 0;              // half-plies of the last completed or current root search
    int previous_depth = 1000;          // depth_reached of the previous search; 1000 after a new game
    int instant_move_allowed = 0;       // 0 after a new game and right after an instant move
    int last_iteration_score = -30000;  // score at the end of the previous iteration
    bool root_fail_high = false;        // a move other than the first beat the score
    bool root_score_dropped = false;    // first move failed low, or the best fell 25 below last time
    bool easy_move = false;             // the best move stood out after the first iteration
    // Whether a position of the game has stood twice since the last capture or
    // pawn move; read from the game's ply records before the search's stacks
    // are prepared (analysis then keeps only the keys of positions seen twice).
    bool game_repeated = false;
    // Principal variations per report: the MultiPV option while the analysis
    // loop runs, 1 in game play, which searches one line whatever the option
    // says. Set by the driver before each search.
    int report_lines = 1;
    // The command thread's positions point here: every 4096th White move
    // made on them runs the periodic check (board/makemove.h).
    PollPoint poll = {0, poll_in_search};
    int64_t search_start_us = 0;        // tick count x 1000 at the start of the search
    int64_t search_start_cpu = 0;       // process CPU clock at the start of the search
    uint32_t root_moves[ROOT_MOVES_SIZE] = {};
    MultiPVPair multipv[MULTIPV_SIZE] = {};   // lines of the multiple-PV root search, best first
    int root_verdict = 0;               // RootVerdict (search/wdl.h) the tables gave the root, if any
    // The reports show the verdict for the moves that keep it. The Syzygy
    // ranking keeps only those; the engine's own win/draw/loss tables judge the
    // root alone, so then each reported move is probed (search/report.cpp).
    bool verdict_per_move = false;
};
extern SearchState search_state;

// A fresh engine: the state as start-up leaves it, the multiple-PV table empty.
void search_state_reset();
// A new game forgets the previous search, so no instant reply can follow.
void search_state_new_game();
void multipv_clear();
