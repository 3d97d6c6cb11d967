/*
 * Checks the numbering and orientation of board squares that the tablebase code indexes by. Two
 * tests run tb_orient on positions from place_raw, which accepts kings side by side, and the
 * others read the lookup arrays directly. Each test calls engine_setup first, since the arrays are
 * filled there.
 */
#include <gtest/gtest.h>

#include "tablebase/symmetry.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

// Negative entries are placements without a number and are skipped. The highest number starts at
// -1, so the comparison with n - 1 also holds when nothing is numbered.
int count_pairs(int16_t (&table)[64][64]) {
    int n = 0, highest = -1;
    for (auto& row : table)
        for (int16_t v : row)
            if (v >= 0) ++n, highest = std::max<int>(highest, v);
    EXPECT_EQ(highest, n - 1) << "numbers run from 0 without gaps";
    return n;
}

}  // namespace

TEST(Symmetry, PairCountsAndEveryKingPlacementFindsItsPair) {
    engine_setup();
    EXPECT_EQ(count_pairs(KingPairNoPawns), 462);
    EXPECT_EQ(count_pairs(KingPairPawns), 1806);
    for (int pawns = 0; pawns < 2; ++pawns)
        for (int stm = 0; stm < 2; ++stm)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk) {
                    std::vector<Man> men;
                    // The pawn stands on square 27, or on 28 when a king occupies 27. If the kings
                    // hold both squares, the next line skips the placement.
                    if (pawns) men.push_back({WHITE_PAWN, wk == 27 || bk == 27 ? 28 : 27});
                    if (men.size() && (men[0].sq == wk || men[0].sq == bk)) continue;
                    const Position& pos = place_raw(stm, wk, bk, men);
                    TbOrientation o;
                    const bool apart = wk != bk && std::max(std::abs(wk % 8 - bk % 8), std::abs(wk / 8 - bk / 8)) > 1;
                    ASSERT_EQ(tb_orient(pos, pawns, o), apart) << wk << " " << bk;
                }
}

TEST(Symmetry, WorkedOrientations) {
    engine_setup();
    struct Case {
        int k1, k2, t, k1_after, k2_after, pair;
    };
    // In the first row, transform 3 flips the ranks and then exchanges file and rank: a8 goes to
    // a1, and g1 goes through g8 to h7. The next two rows reach the same pair 31 from other
    // corners.
    const Case cases[] = {
        {G1, A8, 3, H7, A1, 31},
        {B1, H8, 7, H7, A1, 31},
        {B8, H1, 5, H7, A1, 31},
        {C1, A1, 0, C1, A1, 0},
        {D1, A1, 0, D1, A1, 1},
        {E1, A1, 0, E1, A1, 2},
        {H8, D4, 0, H8, D4, 461},
    };
    for (const Case& c : cases) {
        // Labels a failure with both squares in one number: g1 and a8 are 6 and 56, giving 656.
        SCOPED_TRACE(c.k1 * 100 + c.k2);
        EXPECT_EQ(KingSymmetry[c.k1][c.k2], c.t);
        EXPECT_EQ(Symmetry8[c.t][c.k1], c.k1_after);
        EXPECT_EQ(Symmetry8[c.t][c.k2], c.k2_after);
        EXPECT_EQ(KingPairNoPawns[c.k1_after][c.k2_after], c.pair);
    }
    EXPECT_EQ(KingPairPawns[C1][A1], 0);
    EXPECT_EQ(KingPairPawns[D1][A1], 1);
    EXPECT_EQ(KingPairPawns[H8][D8], 1805);
    EXPECT_EQ(KingPairNoPawns[B2][A1], -1);
    EXPECT_EQ(KingPairPawns[A2][A1], -1);
}

TEST(Symmetry, PawnsFixTheDirection) {
    engine_setup();
    // Other king on e4: mirrored left-right. Black to move: also flipped so
    // that Black's pawns advance up the board.
    struct Case {
        int stm, wk, bk;
        Man pawn;
        int pawn_after;
    };
    // In the third row Black moves, so b7 flips to b2, and White's king on e4 then mirrors it to
    // g2. With that king on d4 the pawn stays on b2.
    const Case cases[] = {
        {1, A1, E4, {WHITE_PAWN, B2}, G2},
        {1, A1, D4, {WHITE_PAWN, B2}, B2},
        {0, E4, A1, {BLACK_PAWN, B7}, G2},
        {0, D4, A1, {BLACK_PAWN, B7}, B2},
    };
    for (const Case& c : cases) {
        const Position& pos = place_raw(c.stm, c.wk, c.bk, {c.pawn});
        TbOrientation o;
        ASSERT_TRUE(tb_orient(pos, true, o));
        EXPECT_EQ(o.transform[c.pawn.sq], c.pawn_after);
    }
}

TEST(Symmetry, SquareNumbersOfTheFiveManTables) {
    engine_setup();
    const int quadrant[] = {A1, A2, B1, B2, A3, A4, B3, B4, C1, C2, D1, D2, C3, C4, D3, D4, A8, A7, B8};
    for (int n = 0; n < int(std::size(quadrant)); ++n) EXPECT_EQ(QuadrantNumber[quadrant[n]], n) << n;
    // Dark squares by file + rank, the higher rank first; light ones by their mirror image.
    const int dark[] = {A1, A3, B2, C1, A5, B4, C3, D2, E1};
    for (int n = 0; n < int(std::size(dark)); ++n) EXPECT_EQ(BishopNumber[dark[n]], n) << n;
    EXPECT_EQ(BishopNumber[H1], 32 + BishopNumber[A1]);
    EXPECT_EQ(BishopNumber[B1], 32 + BishopNumber[G1]);
    // Both numberings use every number once.
    bool bishop_seen[64] = {}, quadrant_seen[64] = {};
    // Sixty-four squares fill sixty-four marks only if no number repeats, so the check below
    // proves both numberings one-to-one.
    for (int s = 0; s < 64; ++s) bishop_seen[BishopNumber[s]] = quadrant_seen[QuadrantNumber[s]] = true;
    for (int s = 0; s < 64; ++s) EXPECT_TRUE(bishop_seen[s] && quadrant_seen[s]) << s;
}
