#include <gtest/gtest.h>

#include "search/state.h"
#include "board/position.h"

namespace {

// Start-up and a new game both leave nothing that would allow an instant
// reply, and no best move, which prints as "NULL".
TEST(SearchState, NewGameForbidsInstantReply) {
    char text[8];
    EXPECT_EQ(previous_depth, 1000);
    EXPECT_EQ(instant_move_allowed, 0);
    EXPECT_STREQ(move_to_text(best_move, text), "NULL");

    previous_depth = 24;
    instant_move_allowed = 1;
    search_state_new_game();
    EXPECT_EQ(previous_depth, 1000);
    EXPECT_EQ(instant_move_allowed, 0);
}

}  // namespace
