/*
 * Pins down the evasion, quiet-check and gain move generators on worked positions, comparing whole
 * list entries that pack ordering data above the move bits. Small wrappers choose the white or
 * black generator from the side to move and turn the raw array into a vector. The worked evasion
 * and check cases run twice, the second time on the flipped position, so one expected list
 * exercises both colour twins. A walk over the perft suite then tests the check generator against
 * moves actually made on the board. The gain tests write to a gain table that outlives a single
 * board, so they clear it before filling it and again after generating.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "board/makemove.h"
#include "board_fixture.h"
#include "movegen/gain.h"

using namespace movegen_test;

namespace {

// The two parts are joined with OR, so order must have zeros in the move bits or it would change
// the move.
uint32_t entry(int from, int to, uint32_t order, int special = 0) { return order | make_move(from, to, special); }

// The default target of all ones places no limit on destinations; a narrower set drops evasions
// that land outside it, king steps included.
std::vector<uint32_t> evasions_of(Board& b, Bitboard target = ~Bitboard(0)) {
    uint32_t list[256];
    uint32_t* end = b.pos.white_to_move ? gen_evasions_white(b.pos, list, target) : gen_evasions_black(b.pos, list, target);
    return entries(list, end);
}
// Moves landing on an excluded square are left out. Passing 0 lets checking captures through,
// while passing the enemy men leaves only moves to empty squares.
std::vector<uint32_t> checks_of(Board& b, Bitboard excluded) {
    uint32_t list[256];
    uint32_t* end = b.pos.white_to_move ? gen_checks_white(b.pos, list, excluded) : gen_checks_black(b.pos, list, excluded);
    return entries(list, end);
}
// The threshold is inclusive: with 10, a move that gained 10 is listed and one that gained 9 is
// not.
std::vector<uint32_t> gains_of(Board& b, int threshold) {
    uint32_t list[256];
    uint32_t* end = b.pos.white_to_move ? gen_gain_moves_white(b.pos, list, threshold)
                                        : gen_gain_moves_black(b.pos, list, threshold);
    return entries(list, end);
}
// The flipped position's list mapped back, as a sorted multiset: the twins walk
// squares in the same increasing order, so only the sets can be compared.
std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}
// Only the move bits are mirrored; the ordering bits must be equal for both colours and are
// carried over as they are. Sorting comes last because mirroring changes the numeric order of the
// entries.
std::vector<uint32_t> unflipped(const std::vector<uint32_t>& v) {
    std::vector<uint32_t> out;
    for (uint32_t e : v) out.push_back((e & ~MOVE_MASK) | flip_move(e));
    return sorted(out);
}

// Ordering word of a king evasion to an empty square. King captures carry a larger word that
// depends on the victim: below, taking a pawn on d5 gives 0xAB000000 and taking a bishop there
// 0xBB000000.
constexpr uint32_t KING_STEP = 0x07000000;

TEST(Evasions, WorkedExamples) {
    struct Case {
        const char* name;
        const char* fen;
        std::vector<uint32_t> list;
    };
    // Each list is in generation order, not sorted by ordering word: king moves come first even
    // when a capture with a larger word follows. In the promotion captures, the queen's word is
    // 0xC8200000 + 0x20000000 = 0xE8200000, and the other three promotions follow with 0, in the
    // order 4, 6, 5.
    const Case cases[] = {
        {"rook on the file: no e7, no move along the file, knight blocks on e5 and e7",
         "4k3/8/2n5/8/8/8/8/4R2K b - -",
         {entry(E8, D7, KING_STEP), entry(E8, F7, KING_STEP), entry(E8, D8, KING_STEP), entry(E8, F8, KING_STEP),
          entry(C6, E5, 0x05008000), entry(C6, E7, 0x05008000)}},
        {"double check by rook and knight: king moves only, f8 behind the king excluded",
         "R3k3/8/3N4/8/8/8/8/7K b - -",
         {entry(E8, D7, KING_STEP), entry(E8, E7, KING_STEP)}},
        {"pawn check: f7 behind the king stays, the checker can be taken",
         "8/8/4k3/3P4/8/8/8/K7 b - -",
         {entry(E6, D5, 0xAB000000), entry(E6, E5, KING_STEP), entry(E6, F5, KING_STEP), entry(E6, D6, KING_STEP),
          entry(E6, F6, KING_STEP), entry(E6, D7, KING_STEP), entry(E6, E7, KING_STEP), entry(E6, F7, KING_STEP)}},
        {"bishop check from the same square: f7 is on its line",
         "8/8/4k3/3B4/8/8/8/K7 b - -",
         {entry(E6, D5, 0xBB000000), entry(E6, E5, KING_STEP), entry(E6, F5, KING_STEP), entry(E6, D6, KING_STEP),
          entry(E6, F6, KING_STEP), entry(E6, D7, KING_STEP), entry(E6, E7, KING_STEP)}},
        {"the double-pushed pawn gives check: en passant takes it",
         "8/8/8/3pP3/4K3/8/8/7k w - d6",
         {entry(E4, D3, KING_STEP), entry(E4, E3, KING_STEP), entry(E4, F3, KING_STEP), entry(E4, D4, KING_STEP),
          entry(E4, F4, KING_STEP), entry(E4, D5, 0xAB000000), entry(E4, F5, KING_STEP), entry(E5, D6, 0xB0100000, 3)}},
        {"the double push uncovered a bishop: no en passant, the pawn blocks on c6",
         "4b3/8/8/1KPp4/8/8/8/7k w - d6",
         {entry(B5, B4, KING_STEP), entry(B5, A5, KING_STEP), entry(B5, A6, KING_STEP), entry(B5, B6, KING_STEP),
          entry(C5, C6, 0x06008000)}},
        {"pawn takes the checker with promotion: queen first",
         "7K/8/8/k7/8/8/1p6/R7 b - -",
         {entry(A5, B4, KING_STEP), entry(A5, B5, KING_STEP), entry(A5, B6, KING_STEP),
          entry(B2, A1, 0xC8200000 + 0x20000000, 7), entry(B2, A1, 0, 4), entry(B2, A1, 0, 6), entry(B2, A1, 0, 5)}},
        {"blocking pushes: single pushes before double pushes",
         "7k/8/8/8/r6K/2P5/1P6/8 w - -",
         {entry(H4, G3, KING_STEP), entry(H4, H3, KING_STEP), entry(H4, G5, KING_STEP), entry(H4, H5, KING_STEP),
          entry(C3, C4, 0x06008000), entry(B2, B4, 0x06008000)}},
        {"on the last rank: promotion by capture, promotion by push, then pieces",
         "r6K/1PN5/8/8/8/8/8/k7 w - -",
         {entry(H8, G7, KING_STEP), entry(H8, H7, KING_STEP),
          entry(B7, A8, 0xC8200000 + 0x20000000, 7), entry(B7, A8, 0, 4), entry(B7, A8, 0, 6), entry(B7, A8, 0, 5),
          entry(B7, B8, 0x06008000, 7), entry(B7, B8, 0, 4), entry(B7, B8, 0, 6), entry(B7, B8, 0, 5),
          entry(C7, A8, 0xC7200000), entry(C7, E8, 0x05008000)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(c.fen);
        const auto list = evasions_of(b);
        // Compares order as well as content, so a change in the generation sequence fails here
        // even if the same moves come out.
        EXPECT_EQ(list, c.list) << ::testing::PrintToString(texts(list));
        Board f(flip_fen(c.fen));
        EXPECT_EQ(unflipped(evasions_of(f)), sorted(c.list)) << "flipped twin";
    }
}

TEST(Evasions, NarrowTargetKeepsOnlyCapturingEvasions) {
    // The quiescence search passes the enemy men without pawns.
    Board b("4k3/8/8/8/8/3n4/8/4R2K b - -");
    EXPECT_EQ(evasions_of(b), (std::vector<uint32_t>{entry(E8, D7, KING_STEP), entry(E8, F7, KING_STEP),
                                                     entry(E8, D8, KING_STEP), entry(E8, F8, KING_STEP),
                                                     entry(D3, E1, 0xC7200000), entry(D3, E5, 0x05008000)}));
    // The target is the rook e1 and the king h1. The four king steps and the block on e5 land
    // elsewhere and drop out, leaving the knight's capture of the checking rook.
    EXPECT_EQ(evasions_of(b, b.pos.pieces[WHITE_MEN] & ~b.pos.pieces[WHITE_PAWN]),
              (std::vector<uint32_t>{entry(D3, E1, 0xC7200000)}));
}

TEST(QuietChecks, WorkedExamples) {
    struct Case {
        const char* name;
        const char* fen;
        std::vector<std::string> list;
    };
    // In the discovered case the bishop on b1 looks through d3 to the king on h7. The pawn opens
    // that diagonal by d3d4 or by taking on c4. In the seventh-rank case every pawn move from c2
    // would promote, so the list is empty, while a knight there yields all six of its moves.
    const Case cases[] = {
        {"discovered: pawn push and capture off the bishop's line", "8/7k/8/8/2n5/3P4/8/KB6 w - -",
         {"d3d4", "d3c4"}},
        {"a pawn on its seventh rank discovers nothing", "k7/8/8/8/8/8/r1p4K/8 b - -", {}},
        {"a knight in the same place discovers with every move", "k7/8/8/8/8/8/r1n4K/8 b - -",
         {"c2a1", "c2e1", "c2a3", "c2e3", "c2b4", "c2d4"}},
        {"rook checks off a knight's square, bishop takes a pinned knight", "4k3/8/2n5/8/B7/8/8/1R5K w - -",
         {"b1e1", "b1b8", "a4c6"}},
        {"an unpinned knight guards b8", "4k3/8/2n5/8/8/8/8/1R5K w - -", {"b1e1"}},
        {"a bishop on the rook's check square fails the exchange test", "7k/8/2b5/8/8/8/8/R3K3 w - -", {}},
        {"pawn push defended by a pawn", "8/8/5k2/8/3PP3/8/8/K7 w - -", {"e4e5"}},
        {"pawn push unsupported", "8/8/5k2/8/4P3/8/8/K7 w - -", {}},
        {"rook check, then a pawn push backed by the rook on its file", "8/8/5k2/8/4P3/8/8/K3R3 w - -",
         {"e1f1", "e4e5"}},
        {"double push onto a defended check square", "8/8/8/5k2/8/3P4/4P3/K7 w - -", {"e2e4"}},
        {"checking pawn captures, towards the a-file first", "8/8/3k4/2r1n3/3P4/8/8/K7 w - -", {"d4c5", "d4e5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(c.fen);
        // Nothing is excluded, so checking captures such as d4c5 stay in the list. The order is
        // compared too.
        EXPECT_EQ(texts(checks_of(b, 0)), c.list);
        Board f(flip_fen(c.fen));
        std::vector<std::string> back;
        // Moves are flipped back before being turned into text, then both sides are sorted as
        // strings, since the twin produces them in another order.
        for (uint32_t e : checks_of(f, 0)) back.push_back(move_text(flip_move(e)));
        std::sort(back.begin(), back.end());
        std::vector<std::string> expected = c.list;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(back, expected) << "flipped twin";
    }
}

TEST(QuietChecks, EveryEntryIsPseudoLegalAndChecksUnlessDiscovering) {
    // Over the suite positions and their children: the entries are moves the
    // ordinary generators also produce; each gives check after it is made,
    // except moves of a line blocker (a pawn capturing along the blocked
    // diagonal, a bishop sliding along it); excluding the enemy men removes
    // every capture.
    int positions = 0, produced = 0;
    auto visit = [&](Position& pos) {
        if (in_check(pos)) return;
        ++positions;
        const bool white = pos.white_to_move;
        uint32_t list[256];
        uint32_t* end = gen_all_moves(pos, list);
        const std::vector<uint32_t> all(list, end);
        const Bitboard enemy_men = pos.pieces[white ? BLACK_MEN : WHITE_MEN];
        // Men of the side to move whose departure can open a line to the enemy king. Copied before
        // the loop because the attack data is recomputed after every trial move.
        const Bitboard blockers = white ? pos.ply->white_blockers : pos.ply->black_blockers;
        uint32_t checks[256];
        uint32_t* cend = white ? gen_checks_white(pos, checks, 0) : gen_checks_black(pos, checks, 0);
        for (uint32_t* p = checks; p < cend; ++p) {
            ++produced;
            const Move m = Move(*p);
            // Quiet checks carry no ordering data, so the entry must equal the bare move.
            EXPECT_EQ(*p & ~MOVE_MASK, 0u);
            bool found = false;
            for (uint32_t e : all) found |= (e & MOVE_MASK) == m;
            EXPECT_TRUE(found) << move_text(m);
            make_game_move(pos, m);
            // The checkers read below describe the position after the move only once attacks are
            // recomputed. The second call, after the unmake, restores the data the next trial and
            // the second generator call start from.
            compute_attacks(pos);
            // The generator is pseudo-legal: a move that leaves the mover's own king attacked may
            // be listed, and the check requirement is then skipped.
            const bool legal = !(white ? pos.ply->white_king_checkers : pos.ply->black_king_checkers);
            const bool gives_check = white ? pos.ply->black_king_checkers : pos.ply->white_king_checkers;
            unmake_game_move(pos, m);
            compute_attacks(pos);
            if (legal) {
                EXPECT_TRUE(gives_check || (blockers & bit(move_from(m)))) << move_text(m);
            }
        }
        cend = white ? gen_checks_white(pos, checks, enemy_men) : gen_checks_black(pos, checks, enemy_men);
        // With enemy men excluded, an occupied destination would mean a capture slipped through.
        for (uint32_t* p = checks; p < cend; ++p) EXPECT_EQ(pos.board[move_to(*p)], EMPTY) << move_text(*p);
    };
    for (const SuiteEntry& e : perft_suite()) {
        SCOPED_TRACE(e.fen);
        walk_legal_tree(test_position(e.fen.c_str()), 2, visit);
    }
    EXPECT_GT(produced, 10000);   // the walk really met checking moves
    EXPECT_GT(positions, 20000);
}

TEST(GainMoves, ThresholdAndOrder) {
    init_engine_once();
    gain_clear();
    // White: pawn e2, knight c1, light bishop f1, king a1 (b1 and b2 are covered
    // by the rook on b8).
    Board b("1r5k/8/8/8/8/8/4P3/K1N2B2 w - -");
    // The piece code must match the man on the origin square, as the gain is looked up by piece
    // and move. The value reappears in the upper 16 bits of the entry, here as 80 << 16.
    gain_entry(0, WHITE_PAWN, make_move(E2, E3)) = 80;
    gain_entry(0, WHITE_KNIGHT, make_move(C1, B3)) = 50;
    gain_entry(0, WHITE_LIGHT_BISHOP, make_move(F1, G2)) = 50;
    gain_entry(0, WHITE_KNIGHT, make_move(C1, D3)) = 9;    // just below the threshold
    gain_entry(0, WHITE_KNIGHT, make_move(C1, A2)) = 10;   // exactly at it
    gain_entry(0, WHITE_KING, make_move(A1, A2)) = 20;
    gain_entry(0, WHITE_KING, make_move(A1, B1)) = 90;     // attacked square: never generated
    const auto list = gains_of(b, 10);
    // Clearing before the checks also sets up the last one, where a threshold of 1 must find
    // nothing.
    gain_clear();
    // Whole entries are sorted, so equal gains fall back on the move bits: the
    // bishop move (generated after the knight's) comes first.
    EXPECT_EQ(list, (std::vector<uint32_t>{entry(E2, E3, 80u << 16), entry(F1, G2, 50u << 16), entry(C1, B3, 50u << 16),
                                           entry(A1, A2, 20u << 16), entry(C1, A2, 10u << 16)}));
    EXPECT_TRUE(gains_of(b, 1).empty());   // every gain is back to 0
}

// Filling 16 piece codes by 4096 origin and destination pairs gives even unwanted moves enough
// gain, so only the generator's own rules can keep them out.
TEST(GainMoves, OnlyQuietNonPromotingMoves) {
    init_engine_once();
    gain_clear();
    // Every move of every piece code gets a gain of 5: the list must hold no
    // capture, no castling and no promotion.
    for (int p = 0; p < 16; ++p)
        for (int m = 0; m < 4096; ++m) gain_entry(0, p, uint32_t(m)) = 5;
    // White has a plain push e4e5, a capture on d5, castling on both sides and promotions from b7,
    // so each kind of forbidden move is really on offer.
    Board b("r3k2r/1P6/8/3p4/4P3/8/8/R3K2R w KQkq -");
    const auto list = gains_of(b, 5);
    gain_clear();
    std::vector<std::string> moves = texts(list);
    // Guards against an empty list, which would pass the loop below without testing anything.
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "e4e5"), 1);
    for (uint32_t e : list) {
        EXPECT_EQ(b.pos.board[move_to(e)], EMPTY) << move_text(e);
        // Castling and promotion carry a nonzero special code, so this rejects both.
        EXPECT_EQ(move_special(e), 0) << move_text(e);
        EXPECT_EQ(e >> 16, 5u);
    }
    // Catches a push to b8 listed without a promotion code, which the special test in the loop
    // would let through.
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "b7b8"), 0);
}

} // namespace
