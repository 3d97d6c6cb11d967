/*
 * Checks the precomputed board tables against answers reached another way: ray walks, hand-worked
 * sets, mirror and permutation properties, and a replay of the random draws. The tables are shared
 * globals filled by init_tables, so that call must come before anything reads them, including the
 * helper that builds rotated occupancies. Slider tests pass one board through that helper and
 * compare the lookups with the walker. The key test compares seeds copied at load time, because
 * the live ones change later.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>

#include "board/tables.h"

namespace {

// The same set of pieces in four bit orders; the attack lookups take this struct directly.
struct Occupancy {
    Bitboard occupied = 0, occupied_file = 0, occupied_antidiag = 0, occupied_diag = 0;
};

// Moves each piece to its bit in every orientation through the maps under test. A lone piece on A1
// sets bit 7 in the file board, bit 0 in the antidiagonal board and bit 28 in the diagonal board.
Occupancy rotate(Bitboard occupied) {
    Occupancy o;
    o.occupied = occupied;
    for (Bitboard b = occupied; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        o.occupied_file |= bit(FileMajorBit[s]);
        o.occupied_antidiag |= bit(AntidiagBit[s]);
        o.occupied_diag |= bit(DiagBit[s]);
    }
    return o;
}

// Independent oracle: walk each ray on the board itself.
Bitboard walk(int s, const int (*dirs)[2], int count, Bitboard occupied) {
    Bitboard result = 0;
    for (int d = 0; d < count; d++) {
        // Starts one step away, so the slider's own square is not in the result and whether it is
        // occupied makes no difference.
        int f = file_of(s) + dirs[d][0], r = rank_of(s) + dirs[d][1];
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            result |= bit(square_of(f, r));
            // The test follows the insertion, so the first blocker counts as attacked whatever its
            // colour. A rook on A1 with a piece on B1 gets B1 and nothing beyond it on the rank.
            if (occupied & bit(square_of(f, r))) break;
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return result;
}
// Steps are {file, rank}, the order in which walk reads them.
constexpr int RookDirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BishopDirs[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};

Bitboard squares(std::initializer_list<int> list) {
    Bitboard b = 0;
    for (int s : list) b |= bit(s);
    return b;
}

// Each rank fills one byte, so reversing the bytes swaps rank 1 with rank 8 and leaves files
// alone.
Bitboard flip_vertical(Bitboard b) { return __builtin_bswap64(b); }

// The thread seeds as drawn at start-up. Captured while the program loads,
// before any test of this program evaluates a position: every full
// evaluation advances its thread's seed.
const std::array<uint64_t, 8> StartupSeeds = [] {
    // This initialiser runs before the suite's set-up, so it has to fill the tables itself.
    init_tables();
    std::array<uint64_t, 8> seeds{};
    for (int t = 0; t < 8; t++) seeds[t] = ThreadRandomSeed[t].value;
    return seeds;
}();

class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_tables(); }
};

TEST_F(Tables, RotationMapsMatchDocumentedBitsAndArePermutations) {
    struct { uint8_t* map; int square; int bit; } cases[] = {
        {FileMajorBit, A1, 7}, {FileMajorBit, A8, 0}, {FileMajorBit, H1, 63}, {FileMajorBit, B3, 13},
        {AntidiagBit, A1, 0}, {AntidiagBit, A2, 1}, {AntidiagBit, B1, 2}, {AntidiagBit, H8, 63},
        {DiagBit, H1, 0}, {DiagBit, G1, 1}, {DiagBit, H2, 2}, {DiagBit, A1, 28}, {DiagBit, H8, 35}, {DiagBit, A8, 63},
    };
    for (const auto& c : cases) EXPECT_EQ(c.map[c.square], c.bit) << "square " << c.square;
    for (uint8_t* map : {FileMajorBit, AntidiagBit, DiagBit}) {
        // 64 squares can fill all 64 bits only if no two share one, so a full board proves the map
        // is a permutation.
        Bitboard seen = 0;
        for (int s = 0; s < 64; s++) seen |= bit(map[s]);
        EXPECT_EQ(seen, ~Bitboard(0));
    }
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(SquareBitFile[s], bit(FileMajorBit[s]));
        EXPECT_EQ(SquareClearDiag[s], ~bit(DiagBit[s]));
    }
}

TEST_F(Tables, SliderLookupsMatchRayWalksOnRandomBoards) {
    // The fixed seed makes a failing board come up again on every run.
    std::mt19937_64 rng(12345);
    for (int trial = 0; trial < 3000; trial++) {
        // Vary density so that both open lines and crowded ones occur.
        Bitboard occupied = rng();
        // Each extra AND halves the density: the three kinds of board average about 32, 16 and 8
        // pieces.
        if (trial % 3 == 1) occupied &= rng();
        if (trial % 3 == 2) occupied &= rng() & rng();
        const Occupancy o = rotate(occupied);
        for (int s = 0; s < 64; s++) {
            const Bitboard rook = walk(s, RookDirs, 4, occupied), bishop = walk(s, BishopDirs, 4, occupied);
            // The lookups the engine uses (blocker-pattern tables when built
            // with BMI2) and the rotated ones behind them otherwise.
            ASSERT_EQ(rook_attacks(o, s), rook) << "rook on " << s << " occ " << occupied;
            ASSERT_EQ(rook_attacks_rotated(o, s), rook) << "rotated rook on " << s << " occ " << occupied;
            ASSERT_EQ(bishop_attacks(o, s), bishop) << "bishop on " << s << " occ " << occupied;
            ASSERT_EQ(bishop_attacks_rotated(o, s), bishop) << "rotated bishop on " << s << " occ " << occupied;
        }
    }
    // On an empty board the walks run to the edge, which gives the expected unblocked rays.
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(RookEmpty[s], walk(s, RookDirs, 4, 0));
        EXPECT_EQ(QueenEmpty[s], RookEmpty[s] | walk(s, BishopDirs, 4, 0));
        EXPECT_EQ(NotBishopEmpty[s], ~BishopEmpty[s]);
        EXPECT_TRUE(NotRookEmpty[s] & bit(s));
    }
}

TEST_F(Tables, NamedSliderCases) {
    // The mask drops the open a-file, leaving the rank ray that stops on B1.
    EXPECT_EQ(rook_attacks(rotate(bit(B1)), A1) & RANK_1, bit(B1));
    // Index 0 stands for a line with no blockers, so the attack runs to the edge.
    EXPECT_EQ(RankAttacks[A1][0], RANK_1 & ~bit(A1));
    EXPECT_EQ(DiagAttacks[A1][0], squares({B2, C3, D4, E5, F6, G7, H8}));
    EXPECT_EQ(AntidiagAttacks[A1][0], 0u);
    // One-square lines at the top of their orientations.
    for (int i = 0; i < 64; i++) {
        // A line of one square has nowhere to slide, so every occupancy index must give an empty
        // set.
        EXPECT_EQ(AntidiagAttacks[H8][i], 0u);
        EXPECT_EQ(DiagAttacks[A8][i], 0u);
        EXPECT_EQ(DiagAttacks[H1][i], 0u);
    }
    EXPECT_EQ(bishop_attacks(rotate(~Bitboard(0)), H8), bit(G7));
}

TEST_F(Tables, LeapersAndNeighbours) {
    // The edge cases guard against wrapping to the other side of the board: RightOne from H2 and
    // LeftTwo from B4 must be empty.
    struct { Bitboard* table; int square; Bitboard expected; } cases[] = {
        {KnightAttacks, A1, squares({B3, C2})},
        {KnightAttacks, H8, squares({G6, F7})},
        {KnightAttacks, G2, squares({E1, E3, F4, H4})},
        {KnightAttacks, D4, squares({C2, E2, B3, F3, B5, F5, C6, E6})},
        {KingAttacks, A1, squares({A2, B1, B2})},
        {KingAttacks, H5, squares({G4, H4, G5, G6, H6})},
        {WhitePawnAttacks, A2, squares({B3})},
        {WhitePawnAttacks, E8, 0},
        {BlackPawnAttacks, H7, squares({G6})},
        {BlackPawnAttacks, D1, 0},
        {UpRight, H3, 0}, {UpLeft, A3, 0}, {DownRight, C1, 0}, {DownLeft, C3, squares({B2})},
        {LeftTwo, B4, 0}, {LeftTwo, C4, squares({A4})}, {RightOne, H2, 0}, {RightTwo, F2, squares({H2})},
        {AdjacentOnRank, A5, squares({B5})}, {AdjacentOnRank, E5, squares({D5, F5})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table[c.square], c.expected) << "square " << c.square;
}

TEST_F(Tables, TwoSquareTables) {
    // The mask leaves out the first square and includes the second, so swapping the arguments
    // changes it: A1 to H8 contains H8, H8 to A1 contains A1. Squares that share no line, such as
    // E1 and F3, give just the second.
    EXPECT_EQ(InterposeMask[E1][E8], FILE_A << 4 & ~bit(E1));
    EXPECT_EQ(InterposeMask[E1][F3], bit(F3));
    EXPECT_EQ(InterposeMask[A1][H8], squares({B2, C3, D4, E5, F6, G7, H8}));
    EXPECT_EQ(InterposeMask[H8][A1], squares({A1, B2, C3, D4, E5, F6, G7}));
    EXPECT_EQ(InterposeMask[D4][E4], bit(E4));

    // The king's neighbours on the shared line are removed, here E2. For D4 and G7 that means both
    // C3 and E5, since stepping straight back stays on the line.
    EXPECT_EQ(EvasionKingMask[E1][E8], squares({D1, F1, D2, F2}));
    EXPECT_EQ(EvasionKingMask[E1][E1], 0u);
    EXPECT_EQ(EvasionKingMask[E1][E2], squares({D1, F1, D2, E2, F2}));   // the adjacent checker can be taken
    EXPECT_EQ(EvasionKingMask[D4][G7], KingAttacks[D4] & ~squares({C3, E5}));
    EXPECT_EQ(EvasionKingMask[D4][F5], KingAttacks[D4]);                   // no line: nothing removed

    // 37 is expected both for squares that share no line and for a square paired with itself; the
    // order of the pair does not matter.
    struct { int a, b, kind; } kinds[] = {
        {A1, H8, 1}, {A8, H1, 0}, {A1, A8, 3}, {A1, B3, 37}, {A1, A1, 37}, {C2, G2, 2}, {G2, C2, 2}, {E4, D5, 0},
    };
    for (const auto& k : kinds) EXPECT_EQ(LineKind[k.a][k.b], k.kind) << k.a << "-" << k.b;
}

TEST_F(Tables, PawnAndKingAreaMasks) {
    // Matches king distance to the promotion square. From E5 the pawn needs three moves, so ranks
    // 1 to 4 and the a-file are too far from E8. From B2 the double step cuts six moves to five,
    // leaving ranks 1 and 2 and the h-file. The wide table allows one step more.
    EXPECT_EQ(PawnSquareOutsideWhite[B2], RANK_1 | RANK_2 | (FILE_H & ~(RANK_1 | RANK_2)));
    EXPECT_EQ(PawnSquareOutsideWhite[E1], 0u);
    EXPECT_EQ(PawnSquareOutsideWhite[E5], RanksBelow[4] | (FILE_A & RanksAboveIncl[4]));
    EXPECT_EQ(PawnSquareOutsideWhiteWide[E5], RanksBelow[3]);
    // A pawn on the a-file gets only b-file squares, without A7 or A8, while one on B6 gets all
    // three files.
    EXPECT_EQ(PromotionApproachWhite[A6], squares({B7, B8}));
    EXPECT_EQ(PromotionApproachWhite[B6], squares({A7, B7, C7, A8, B8, C8}));
    EXPECT_EQ(PromotionApproachWhite[E5], squares({D7, E7, F7}));
    EXPECT_EQ(PromotionApproachWhite[E4], 0u);
    // Rank indices count from 0, so RanksAbove[3] means ranks 5 to 8; a pawn on the a-file has one
    // neighbouring file less.
    EXPECT_EQ(PassedMaskWhite[E4], (FILE_A << 3 | FILE_A << 4 | FILE_A << 5) & RanksAbove[3]);
    EXPECT_EQ(PassedMaskWhite[A7], squares({A8, B8}));
    EXPECT_EQ(AdjacentFilesFromRankWhite[A3], (FILE_A << 1) & RanksAboveIncl[2]);
    EXPECT_EQ(AdjacentFilesNear[C2], (FILE_A << 1 | FILE_A << 3) & (RANK_1 | RANK_2 | RANK_3 | RANK_4));
    EXPECT_EQ(FileMinusSquare[C5], (FILE_A << 2) & ~bit(C5));
    // Rays towards the nearer side edge are left out: A1 and A3 are absent for B2, H6 and H8 for
    // G7.
    EXPECT_EQ(CenterDiagonalRays[B2], squares({C3, D4, E5, F6, G7, H8, C1}));
    EXPECT_EQ(CenterDiagonalRays[G7], squares({F8, F6, E5, D4, C3, B2, A1}));
    EXPECT_EQ(AdjacentFiles[0], FILE_A << 1);
    EXPECT_EQ(FilesLeft[0] | FilesRight[7] | RanksBelow[0] | RanksAbove[7], 0u);
    EXPECT_EQ(RanksBelowIncl[2], RANK_1 | RANK_2 | RANK_3);
}

// Each Black mask is the rank mirror of its White twin.
TEST_F(Tables, BlackMasksMirrorWhiteMasks) {
    struct { Bitboard* white; Bitboard* black; } pairs[] = {
        {ForwardFileWhite, ForwardFileBlack},
        {PassedMaskWhite, PassedMaskBlack},
        {AdjacentFilesFromRankWhite, AdjacentFilesToRankBlack},
        {PromotionApproachWhite, PromotionApproachBlack},
        {PawnSquareOutsideWhite, PawnSquareOutsideBlack},
        {PawnSquareOutsideWhiteWide, PawnSquareOutsideBlackWide},
        {WhitePawnAttacks, BlackPawnAttacks},
    };
    // XOR with 56 flips the rank and keeps the file. For a Black pawn on H7 it reads the White
    // entry for H2, which holds G3, and the flip turns that into G6.
    for (const auto& p : pairs)
        for (int s = 0; s < 64; s++) EXPECT_EQ(p.black[s], flip_vertical(p.white[s ^ 56])) << "square " << s;
}

// Replays the documented draw order on the standard library's MT19937 loaded
// with the same seeded state.
TEST_F(Tables, KeysFollowTheSeededDrawOrder) {
    std::stringstream state;
    uint32_t word = 4357;
    for (int i = 0; i < 624; i++) {
        state << word << ' ';
        // Unsigned arithmetic wraps modulo 2^32. The first word is the seed 4357 itself, the
        // second 69069 * 4357 = 300933633.
        word = 69069u * word;
    }
    // Position 624 marks the block as used up, so the first draw regenerates the state instead of
    // returning the raw words.
    state << 624;
    std::mt19937 reference;
    state >> reference;
    ASSERT_FALSE(state.fail());
    // The high half is drawn in its own statement, because two calls within one expression would
    // have no fixed order.
    auto draw = [&] { const uint64_t high = reference(); return (high << 32) | reference(); };

    // The reference generator moves on with each draw, so these checks must stay in this order;
    // one draw added or dropped shifts everything after it.
    EXPECT_EQ(SideKey, draw());
    // Only the single-right keys 1, 2, 4 and 8 use up draws; the other entries are XORs of these.
    for (int b = 1; b < 16; b <<= 1) EXPECT_EQ(CastleKey[b], draw());
    for (int code = 0; code < 16; code++)
        for (int s = 0; s < 64; s++) ASSERT_EQ(PieceSquareKey[code][s], draw()) << code << "/" << s;
    for (int f = 0; f < 8; f++) EXPECT_EQ(EnPassantKey[f], draw());
    // This draw only starts the recurrence. It is stepped once before the first comparison, so the
    // raw value is not itself a seed.
    uint64_t x = draw();
    for (int t = 0; t < 8; t++) {
        x = x * 0xB18EC564FF729005ULL + 0x86EE25701B5E244FULL;
        EXPECT_EQ(StartupSeeds[t], x);
    }
    EXPECT_EQ(sizeof(ThreadSeed), 128u);
}

TEST_F(Tables, CastleKeysAreLinear) {
    EXPECT_EQ(CastleKey[0], 0u);
    EXPECT_EQ(CastleKey[15], CastleKey[1] ^ CastleKey[2] ^ CastleKey[4] ^ CastleKey[8]);
    // This property lets a change of rights be applied with one XOR: CastleKey[15] ^ CastleKey[5]
    // is CastleKey[10].
    for (int a = 0; a < 16; a++)
        for (int b = 0; b < 16; b++) EXPECT_EQ(CastleKey[a] ^ CastleKey[b], CastleKey[a ^ b]);
}

TEST_F(Tables, SecondInitialisationKeepsTheKeys) {
    // SideKey is the first draw and this piece key the last of the piece table, so a second run
    // that drew again would show at either end.
    const uint64_t side = SideKey, last = PieceSquareKey[15][63];
    init_tables();
    EXPECT_EQ(SideKey, side);
    EXPECT_EQ(PieceSquareKey[15][63], last);
}

}  // namespace
