// Piece activity and king safety on small positions whose terms are counted
// by hand; the king-danger terms read the shelter from the position's pawn
// entry, so only the activity arithmetic is checked here.
#include <gtest/gtest.h>

#include "board/fen.h"
#include "board/psq.h"
#include "board/tables.h"
#include "eval/activity.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "movegen/movegen.h"
#include "support/engine_init.h"

namespace {

struct ActivityTest : ::testing::Test {
    Position pos{};
    PawnEntry pawns{};
    uint8_t flags = 0;

    static void SetUpTestSuite() { init_engine_once(); }
    void SetUp() override { position_attach_ply_stack(pos); }
    void TearDown() override { aligned_free_bytes(pos.ply_base); }

    void set(const char* fen) {
        set_from_fen(pos, fen);
        pawn_entry_get(pos, pawns);
        flags = material_entry(pos).flags;
    }
    int white_shelter() const { return score_opening(pawns.white_shelter); }
    int black_shelter() const { return score_opening(pawns.black_shelter); }
};

struct Expected {
    int opening, endgame;
};
::testing::AssertionResult same_score(int32_t got, Expected want) {
    if (score_opening(got) == want.opening && score_endgame(got) == want.endgame) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << score_opening(got) << ", " << score_endgame(got) << "), want ("
                                         << want.opening << ", " << want.endgame << ")";
}

TEST_F(ActivityTest, HandCountedTotals) {
    struct Case {
        const char* what;
        const char* fen;
        Expected (*expected)(const ActivityTest&);
    };
    const Case cases[] = {
        // Rd1: own zone (3, 1), 11 squares (22, 33), open file (23, 16); it reaches d7/d8,
        // so the Black king has one attacker of weight 25 (danger 3 + shelter, scaled by 1/8).
        {"rook on an open file", "4k3/8/8/8/8/8/8/3RK3 w - - 0 1",
         [](const ActivityTest& t) { return Expected{48 + (3 + t.black_shelter()) / 8, 50}; }},
        // Rd1 against d5: own zone (3, 1), 8 squares (16, 24), loose pawn (2, 3), half-open
        // file with a pawn no neighbour can defend (8, 11); the d5 passer has a free square (1, 2).
        {"rook on a half-open file", "4k3/8/8/3p4/8/8/8/3RK3 w - - 0 1",
         [](const ActivityTest& t) { return Expected{29 + t.black_shelter() / 8 - 1, 39 - 2}; }},
        // Ba7 shut in by b6 and c7 (-80, -80), one square ahead (5, 5), Black's dark pawn weight 4 (-2, -2).
        {"trapped bishop", "4k3/B1p5/1p6/8/8/8/8/4K3 w - - 0 1",
         [](const ActivityTest& t) { return Expected{-77 + t.black_shelter() / 8, -77}; }},
        // Ba7 against a loose b6 only: half trapped (-40, -40), one square ahead (5, 5), loose
        // pawn (3, 4), three loose dark pawns below it (0, 6), dark weight 9 (-4, -4). Black's
        // passers with free, safe paths: d4 (12, 23) and f2 (55, 110).
        {"bishop and loose pawns, passed pawns", "7k/B7/1p6/8/3p4/8/5p2/K7 w - - 0 1",
         [](const ActivityTest& t) { return Expected{-36 - 67 + t.black_shelter() / 8, -29 - 133}; }},
        // Qh4: own zone (5, 2), 21 squares (42, 42). Ra2: 14 squares (28, 42), open file (23, 16),
        // seventh rank (10, 30). Queen and rook on the White king's zone: 65 x 4 / 8 = 32.
        {"queen and rook against the king", "4k3/8/8/8/7q/8/r7/6K1 w - - 0 1",
         [](const ActivityTest& t) { return Expected{-108 - 32 - t.white_shelter(), -132}; }},
        // Without the queen the rook's danger 25 / 8 plus shelter is scaled by one piece in eight.
        {"rook alone against the king", "4k3/8/8/8/8/8/r7/6K1 w - - 0 1",
         [](const ActivityTest& t) { return Expected{-61 - (3 + t.white_shelter()) / 8, -88}; }},
        // Nc4 and Bc3 both hit the Black rook (two threats: (15, 25)). Nc4: 4 squares ahead (24, 32),
        // threat (7, 10), unprotected outpost (2, 3). Bc3: pin of the rook against h8 (15, 25),
        // 4 squares ahead (20, 20), threat (7, 10). Re5: 14 squares (28, 42), open file (23, 16).
        {"two minors attacking a rook", "7k/8/8/4r3/2N5/2B5/8/7K w - - 0 1",
         [](const ActivityTest& t) {
             return Expected{75 - 51 + 15 - t.white_shelter() / 8 + 2 * t.black_shelter() / 8, 100 - 58 + 25};
         }},
    };
    for (const Case& c : cases) {
        set(c.fen);
        EXPECT_TRUE(same_score(evaluate_activity(pos, pawns, flags), c.expected(*this))) << c.what;
    }
}

TEST_F(ActivityTest, PinnedManIsRecordedAsBlocker) {
    set("7k/8/8/4r3/2N5/2B5/8/7K w - - 0 1");
    evaluate_activity(pos, pawns, flags);
    EXPECT_EQ(pos.ply->white_blockers, bit(E5));
    EXPECT_EQ(pos.white_slider_sq[E5], C3);
    EXPECT_EQ(pos.ply->black_blockers, 0u);
}

// Black's terms are the rank mirror of White's: the same position with ranks
// flipped and colours exchanged scores the exact negative. Two rooks shut in
// side by side take the pawn in front of the rook nearer the a-file for both
// colours (a1 then a2, mirrored a8 then a7), whatever the square numbers.
TEST_F(ActivityTest, ColourFlipNegatesTheScore) {
    struct Case {
        const char* what;
        const char* fen;
        const char* flipped;
    };
    const Case cases[] = {
        {"rooks a1 b1 shut in by Kc1", "2k5/8/8/8/8/1P6/P7/RRK5 w - - 0 1", "rrk5/p7/1p6/8/8/8/8/2K5 b - - 0 1"},
        {"rooks g1 h1 shut in by Kf1", "5k2/8/8/8/8/6P1/7P/5KRR w - - 0 1", "5krr/7p/6p1/8/8/8/8/5K2 b - - 0 1"},
    };
    for (const Case& c : cases) {
        set(c.fen);
        const int32_t white_view = evaluate_activity(pos, pawns, flags);
        set(c.flipped);
        const int32_t black_view = evaluate_activity(pos, pawns, flags);
        EXPECT_TRUE(same_score(white_view + black_view, {0, 0})) << c.what;
    }
}

// The passed-pawn terms of rook and queen endings, isolated by scoring the
// same position with and without its endgame class.
TEST_F(ActivityTest, PassedPawnInRookAndQueenEndings) {
    struct Case {
        const char* what;
        const char* fen;
        uint8_t ending;
        Expected difference;
    };
    const Case cases[] = {
        {"own rook in front on the seventh", "R7/P5k1/8/8/8/8/7r/2K5 w - - 0 1", EG_ROOKS, {-100, -100}},
        {"own rook in front on the sixth", "R7/6k1/P7/8/8/8/7r/2K5 w - - 0 1", EG_ROOKS, {-25, -25}},
        {"own king in front, cut off on the b-file", "K7/P4k2/8/8/8/8/1r6/7R w - - 0 1", EG_ROOKS, {0, -32}},
        {"own queen in front on the seventh", "Q7/P5k1/8/8/8/8/7q/2K5 w - - 0 1", EG_QUEENS, {30, 30}},
    };
    for (const Case& c : cases) {
        set(c.fen);
        ASSERT_EQ(flags & EG_CLASS_MASK, c.ending) << c.what;
        const int32_t with_class = evaluate_activity(pos, pawns, flags);
        const int32_t without_class = evaluate_activity(pos, pawns, uint8_t(flags & ~EG_CLASS_MASK));
        EXPECT_TRUE(same_score(with_class - without_class, c.difference)) << c.what;
    }
}

}  // namespace
