// Search-wide results and root signals of the one search that runs on the
// command thread, the root move list and the multiple-PV table. Written and
// read on the command thread only.
#pragma once

#include <cstdint>

#include "core/types.h"

extern Move best_move;             // best root move so far, 0 = none
extern int best_score;             // its score; centre of the next aspiration window
extern int depth_reached;          // half-plies of the last completed or current root search
extern int previous_depth;         // depth_reached of the previous search; 1000 after a new game
extern int instant_move_allowed;   // 0 after a new game and right after an instant move
extern int last_iteration_score;   // score at the end of the previous iteration
extern bool root_fail_high;        // a move other than the first beat the score
extern bool root_score_dropped;    // first move failed low, or the best fell 25 below last time
extern bool easy_move;             // the best move stood out after the first iteration
extern int64_t search_start_us;    // tick count x 1000 at the start of the search
extern int64_t search_start_cpu;   // process CPU clock at the start of the search

// One word per legal root move, low 15 bits the move, high 16 bits an ordering
// key; ends with a 0 word.
constexpr int ROOT_MOVES_SIZE = 256;
extern uint32_t RootMoves[ROOT_MOVES_SIZE];

struct MultiPVPair {
    uint32_t move;
    int32_t score;
};
constexpr int MULTIPV_SIZE = 256;
extern MultiPVPair MultiPVTable[MULTIPV_SIZE];

// A new game forgets the previous search, so no instant reply can follow.
void search_state_new_game();
void multipv_clear();
