/*
 * Defines the shared search record and resets it whole or in part.
 */
#include "search/state.h"

#include <cstring>

SearchState search_state;

void search_state_reset() { search_state = SearchState{}; }

void search_state_new_game() {
    search_state.previous_depth = 1000;
    search_state.instant_move_allowed = 0;
}

// A zero move ends the scan in strength_keep_lines.
void multipv_clear() { std::memset(search_state.multipv, 0, sizeof(search_state.multipv)); }
