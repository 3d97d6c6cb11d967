/*
 * Defines the search's shared globals and two depths of reset for them.
 */
#include "search/state.h"

#include <cstring>

SearchState search_state;

uint32_t RootMoves[ROOT_MOVES_SIZE];
MultiPVPair MultiPVTable[MULTIPV_SIZE];

void search_state_reset() {
    search_state = SearchState{};
    multipv_clear();
}

// Leaves best_move, best_score and MultiPVTable as the last search left them.
void search_state_new_game() {
    search_state.previous_depth = 1000;
    search_state.instant_move_allowed = 0;
}

void multipv_clear() { std::memset(MultiPVTable, 0, sizeof(MultiPVTable)); }
