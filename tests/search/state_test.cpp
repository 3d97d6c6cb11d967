#include <gtest/gtest.h>

#include "search/state.h"

namespace {

// A new game leaves nothing that would allow an instant reply. (Other tests
// of this program search, so the start-up values cannot be relied on here.)
TEST(SearchState, NewGameForbidsInstantReply) {
    search_state.previous_depth = 24;
    search_state.instant_move_allowed = 1;
    search_state_new_game();
    EXPECT_EQ(search_state.previous_depth, 1000);
    EXPECT_EQ(search_state.instant_move_allowed, 0);
}

}  // namespace
