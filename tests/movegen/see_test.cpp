/*
 * Checks two move predicates, one that judges whether a move holds up in the exchange on its
 * target square and one that decides whether a move can be played at all, against tables of small
 * positions. Each row runs twice, once as written and once with board and move flipped, and both
 * runs must give the same answer. The side to move in the position picks the White or Black
 * routine, so one table covers both colours.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "movegen/see.h"

using namespace movegen_test;

namespace {

struct PredicateCase {
    // A name that starts with "..." continues the row before it: the position changes in one
    // respect and the expected answer turns over.
    const char* name;
    const char* fen;   // Black to move; the White twin runs on the flipped board
    // The optional third argument of make_move is a code for special moves: in these tables 1 goes
    // with castling, 3 with en passant and 7 with a promotion.
    Move move;
    bool expected;
};

// The colour comes from the board and not from the table, so a row may also have White to move;
// its twin then tests the Black routine.
bool see(Board& b, Move m) { return b.pos.white_to_move ? see_ok_white(b.pos, m) : see_ok_black(b.pos, m); }
bool valid(Board& b, Move m) {
    return b.pos.white_to_move ? move_is_valid_white(b.pos, m) : move_is_valid_black(b.pos, m);
}

void run_cases(const std::vector<PredicateCase>& cases, bool (*predicate)(Board&, Move)) {
    for (const auto& c : cases) {
        // The trace names the row as written, so a failure marked "flipped twin" still shows the
        // unflipped position and move.
        SCOPED_TRACE(std::string(c.name) + ": " + c.fen + " " + move_text(c.move));
        Board b(c.fen);
        // EXPECT lets the remaining rows run after a mismatch, so one run reports every failing
        // row.
        EXPECT_EQ(predicate(b, c.move), c.expected);
        Board f(flip_fen(c.fen));
        // Position and move must be flipped together, or the twin would ask about a different
        // move. The expected answer carries over unchanged.
        EXPECT_EQ(predicate(f, Move(flip_move(c.move))), c.expected) << "flipped twin";
    }
}

TEST(ExchangeTest, Cases) {
    // With a pawn as 1, a minor piece as 3, a rook as 5: the rook wins a bishop on d4 (+3) and is
    // lost to the knight (-2), so the answer is false; with a pawn on e5 to retake the knight the
    // sum is +1 and the answer true. Breaking even passes too: the knight on f6 guarded by g7
    // would cost White a rook for a knight, so White leaves it alone.
    run_cases({
        {"knight takes a pawn guarded by a pawn", "4k3/8/8/3n4/8/4P3/5P2/4K3 b - -", make_move(D5, E3), false},
        {"rook takes a bishop guarded by a knight", "3rk3/8/8/8/3B4/5N2/8/4K3 b - -", make_move(D8, D4), false},
        {"... and a pawn takes back the knight", "3rk3/8/8/4p3/3B4/5N2/8/4K3 b - -", make_move(D8, D4), true},
        {"knight to a square of a rook, guarded by a pawn", "4k1n1/6p1/8/8/8/8/8/4KR2 b - -", make_move(G8, F6), true},
        {"... without the pawn", "4k1n1/8/8/8/8/8/8/4KR2 b - -", make_move(G8, F6), false},
        {"king takes an undefended pawn", "8/8/8/3kP3/8/8/8/K7 b - -", make_move(D5, E5), true},
        {"king takes a pawn a bishop defends", "8/8/8/3kP3/8/8/7B/K7 b - -", make_move(D5, E5), false},
        {"the only defender is pinned off the line", "4r1k1/8/5n2/3P4/8/4N3/8/4K3 b - -", make_move(F6, D5), true},
        {"... and is free without the pin", "r5k1/8/5n2/3P4/8/4N3/8/4K3 b - -", make_move(F6, D5), false},
        {"a queen behind the rook takes back", "3qk3/8/3r4/8/3P4/8/8/3RK3 b - -", make_move(D6, D4), true},
        {"... without the queen", "4k3/8/3r4/8/3P4/8/8/3RK3 b - -", make_move(D6, D4), false},
        {"a second rook behind the first joins in", "3qk3/8/3r4/8/3P4/8/3R4/3RK3 b - -", make_move(D6, D4), false},
        {"the enemy king may not take a man our king defends", "8/8/8/4k3/q3P3/4K3/8/8 b - -", make_move(A4, E4), true},
        {"... it may when our king is far", "8/8/8/8/q3P2k/4K3/8/8 b - -", make_move(A4, E4), false},
        {"our king takes back last", "8/8/8/8/1r1P4/2k5/8/3RK3 b - -", make_move(B4, D4), true},
        {"... unless it stands too far", "k7/8/8/8/1r1P4/8/8/3RK3 b - -", make_move(B4, D4), false},
    }, see);
}

TEST(ValidityTest, Cases) {
    // Most rows change one condition of a rule. In long castling the king goes from e8 over d8 to
    // c8, so an attack on b8 does no harm, but a man on b8 blocks the rook's way. En passant
    // depends on the square in the position's last field: the same pawns with "-" there give
    // false.
    run_cases({
        {"double push through an occupied square", "4k3/4p3/4N3/8/8/8/8/4K3 b - -", make_move(E7, E5), false},
        {"push onto a man", "4k3/4p3/4N3/8/8/8/8/4K3 b - -", make_move(E7, E6), false},
        {"double push", "4k3/4p3/8/8/8/8/8/4K3 b - -", make_move(E7, E5), true},
        {"double push from the wrong rank", "4k3/8/4p3/8/8/8/8/4K3 b - -", make_move(E6, E4), false},
        {"promotion by capture", "4k3/8/8/8/8/8/1p6/R3K3 b - -", make_move(B2, A1, 7), true},
        {"capture onto an empty square", "4k3/8/8/8/8/8/1p6/4K3 b - -", make_move(B2, A1, 7), false},
        // Codes the mover cannot carry: make would act on them and corrupt the board.
        {"a promotion word from a bishop", "4k3/8/8/8/8/8/1b6/R3K3 b - -", make_move(B2, A1, 7), false},
        {"a promotion word short of the last rank", "4k3/4p3/8/8/8/8/8/4K3 b - -", make_move(E7, E6, 7), false},
        {"an en passant word for a plain capture", "4k3/8/8/8/3p4/4N3/8/4K3 b - -", make_move(D4, E3, 3), false},
        {"the other side's castling word from a queen", "k3Q3/8/8/8/8/8/8/4K3 w - -", make_move(E8, G8, 1), false},
        {"a castling word from a knight", "4k3/8/8/8/8/8/8/1n2K3 b - -", make_move(B1, C3, 1), false},
        {"a king's castling word to another square", "4k2r/8/8/8/8/8/8/4K3 b k -", make_move(E8, F8, 1), false},
        {"a push onto the last rank must promote", "4k3/8/8/8/8/8/1p6/4K3 b - -", make_move(B2, B1), false},
        {"en passant onto the square", "4k3/8/8/8/3pP3/8/8/4K3 b - e3", make_move(D4, E3, 3), true},
        {"en passant without the square", "4k3/8/8/8/3pP3/8/8/4K3 b - -", make_move(D4, E3, 3), false},
        {"short castling", "4k2r/8/8/8/8/8/8/4K3 b k -", make_move(E8, G8, 1), true},
        {"short castling with g8 attacked", "4k2r/8/8/8/8/8/8/4K1R1 b k -", make_move(E8, G8, 1), false},
        {"short castling without the right", "4k2r/8/8/8/8/8/8/4K3 b q -", make_move(E8, G8, 1), false},
        {"long castling with only b8 attacked", "r3k3/8/8/8/8/8/8/1R2K3 b q -", make_move(E8, C8, 1), true},
        {"long castling with b8 occupied", "rn2k3/8/8/8/8/8/8/4K3 b q -", make_move(E8, C8, 1), false},
        {"king steps into an attacked square", "4k3/8/8/8/8/8/8/3RK3 b - -", make_move(E8, D7), false},
        {"king steps to a free square", "4k3/8/8/8/8/8/8/3RK3 b - -", make_move(E8, E7), true},
        {"knight move", "4k3/8/8/8/8/8/8/1n2K3 b - -", make_move(B1, C3), true},
        {"knight onto its own man", "4k3/8/8/8/8/2p5/8/1n2K3 b - -", make_move(B1, C3), false},
        {"rook through a man", "r3k3/p7/8/8/8/8/8/4K3 b - -", make_move(A8, A1), false},
        {"queen along a diagonal", "4k3/8/8/8/3q4/8/8/4K3 b - -", make_move(D4, G1), true},
        {"nothing may take the king", "4k3/8/8/8/8/8/3q4/4K3 b - -", make_move(D2, E1), false},
        {"a White man cannot move for Black", "4k3/8/8/8/8/8/8/3RK3 b - -", make_move(D1, D5), false},
        {"empty origin", "4k3/8/8/8/8/8/8/4K3 b - -", make_move(D7, D5), false},
    }, valid);
}

} // namespace
