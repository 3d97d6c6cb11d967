/*
 * Checks the piece-square table, whose entries pack an opening and an endgame score into one
 * int32_t. Chosen entries are compared with known values, whole rows with their mirror images, and
 * the sum over the initial position with the scores added separately. The tests split entries and
 * sums with the same two helpers, so they also cover the borrow that a negative endgame half takes
 * from the opening half.
 */
#include <gtest/gtest.h>

#include "board/psq.h"

namespace {

class PieceSquare : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. The tests just read the
    // table, so they can share it and run in any order.
    static void SetUpTestSuite() { init_piece_square_tables(); }
};

// Reads a packed sum the way the evaluation does: endgame from the low 16 bits,
// opening from the arithmetic shift plus the borrow bit 15.
int opening_of(int32_t s) { return (s >> 16) + ((s >> 15) & 1); }
// The cast restores the sign. For pack_score(3, -1) = 0x2FFFF the low half 0xFFFF reads as -1,
// while opening_of gets 2 plus the borrow bit, 3.
int endgame_of(int32_t s) { return int16_t(s & 0xFFFF); }

TEST_F(PieceSquare, TellingValues) {
    struct { Piece code; Square sq; int opening, endgame; } cases[] = {
        {WHITE_PAWN, D2, 2, -13},     {WHITE_PAWN, D7, 8, -8},      {WHITE_PAWN, A1, 0, 0}, {WHITE_PAWN, H8, 0, 0},
        {WHITE_KNIGHT, A1, -58, -22}, {WHITE_KNIGHT, D4, 20, 8},    {WHITE_KNIGHT, A8, -120, -15},
        {WHITE_KING, G1, 49, -50},    {WHITE_KING, D4, -10, 22},
        {WHITE_LIGHT_BISHOP, C1, -11, -2},   // A = 5, D = 2, first rank
        {WHITE_ROOK, D8, 8, -2},      {WHITE_QUEEN, D1, -7, -7},    // A = 4, D = 3, first rank
        {BLACK_KNIGHT, A8, 58, 22},   {BLACK_KNIGHT, A1, 120, 15},  {BLACK_PAWN, D7, -2, 13},
    };
    for (const auto& c : cases) {
        const int32_t v = PieceSquareValue[c.code][c.sq];
        EXPECT_EQ(opening_of(v), c.opening) << int(c.code) << " on " << int(c.sq);
        EXPECT_EQ(endgame_of(v), c.endgame) << int(c.code) << " on " << int(c.sq);
    }
}

TEST_F(PieceSquare, SymmetriesOfTheRows) {
    for (int s = 0; s < 64; s++) {
        // A lookup with code 0 or 8 must add nothing to a sum.
        EXPECT_EQ(PieceSquareValue[0][s], 0);
        EXPECT_EQ(PieceSquareValue[8][s], 0);
        EXPECT_EQ(PieceSquareValue[WHITE_LIGHT_BISHOP][s], PieceSquareValue[WHITE_DARK_BISHOP][s]);
        for (int kind = PAWN; kind <= QUEEN; kind++) {
            // 63 - s turns the board by half, pairing A1 with H8. Together with the a/h symmetry
            // below, this makes Black's rows the rank mirror of White's.
            const int32_t white = PieceSquareValue[kind][s], black = PieceSquareValue[kind + 8][63 - s];
            EXPECT_EQ(opening_of(black), -opening_of(white)) << kind << " " << s;
            EXPECT_EQ(endgame_of(black), -endgame_of(white)) << kind << " " << s;
            EXPECT_EQ(PieceSquareValue[kind][s], PieceSquareValue[kind][s ^ 7]) << "a/h symmetry " << kind << " " << s;
        }
    }
}

TEST_F(PieceSquare, InitialPositionSumsToZeroAndUnpacks) {
    const char* placement = "RNBQKBNRPPPPPPPP................................pppppppprnbqkbnr";
    int32_t sum = 0, white_only = 0;
    int white_opening = 0, white_endgame = 0;
    for (int s = 0; s < 64; s++) {
        const char c = placement[s];
        if (c == '.') continue;
        const bool white = c >= 'A' && c <= 'Z';
        Piece code = 0;
        // Setting bit 0x20 folds ASCII capitals to lower case, so one switch serves both colours.
        switch (c | 0x20) {
        case 'p': code = PAWN; break;
        case 'n': code = KNIGHT; break;
        case 'k': code = KING; break;
        case 'b': code = is_dark(s) ? DARK_BISHOP : LIGHT_BISHOP; break;
        case 'r': code = ROOK; break;
        case 'q': code = QUEEN; break;
        }
        code = Piece(code + (white ? 0 : 8));
        sum += PieceSquareValue[code][s];
        if (white) {
            white_only += PieceSquareValue[code][s];
            white_opening += opening_of(PieceSquareValue[code][s]);
            white_endgame += endgame_of(PieceSquareValue[code][s]);
        }
    }
    // Each man is cancelled by its opposite number: the pawn on D2 gives 2 and -13, the one on D7
    // -2 and 13.
    EXPECT_EQ(sum, 0);
    // The White men's endgame sum is negative, so the borrow must be undone.
    ASSERT_LT(white_endgame, 0);
    EXPECT_EQ(opening_of(white_only), white_opening);
    EXPECT_EQ(endgame_of(white_only), white_endgame);
    EXPECT_EQ(pack_score(3, -1), 3 * 65536 - 1);
    EXPECT_EQ(opening_of(pack_score(3, -1)), 3);
    EXPECT_EQ(endgame_of(pack_score(3, -1)), -1);
}

}  // namespace
