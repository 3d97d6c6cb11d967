#include "search/state.h"

#include <cstring>

Move best_move = 0;
int best_score = 0;
int depth_reached = 0;
int previous_depth = 1000;
int instant_move_allowed = 0;
int last_iteration_score = -30000;
bool root_fail_high = false;
bool root_score_dropped = false;
bool easy_move = false;
int64_t search_start_us = 0;
int64_t search_start_cpu = 0;

uint32_t RootMoves[ROOT_MOVES_SIZE];
MultiPVPair MultiPVTable[MULTIPV_SIZE];

void search_state_new_game() {
    previous_depth = 1000;
    instant_move_allowed = 0;
}

void multipv_clear() { std::memset(MultiPVTable, 0, sizeof(MultiPVTable)); }
