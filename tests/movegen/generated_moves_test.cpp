// The generators as a whole: the capture/quiet split agrees with the validity
// test. (The perft counts of the standard suite are checked with the board's.)
#include <gtest/gtest.h>

#include <set>

#include "board_fixture.h"
#include "movegen/see.h"

using namespace movegen_test;

namespace {

// Every candidate word a hash table or killer slot could hold for this side: all
// origin/destination pairs, with promotion, en passant and castling codes where
// a real move could carry them.
std::set<uint32_t> valid_candidates(const Position& pos) {
    std::set<uint32_t> valid;
    for (int f = 0; f < 64; ++f)
        for (int t = 0; t < 64; ++t) {
            std::vector<int> specials = {SPECIAL_NONE};
            const Piece p = pos.board[f];
            if (kind_of(p) == PAWN && (rank_of(t) == 0 || rank_of(t) == 7))
                specials = {SPECIAL_PROMO_N, SPECIAL_PROMO_B, SPECIAL_PROMO_R, SPECIAL_PROMO_Q};
            else if (kind_of(p) == PAWN && t == pos.ply->ep_square)
                specials = {SPECIAL_EP};
            else if (kind_of(p) == KING && (t == f + 2 || t == f - 2))
                specials = {SPECIAL_CASTLE};
            for (int sp : specials) {
                const Move m = make_move(f, t, sp);
                if (pos.white_to_move ? move_is_valid_white(pos, m) : move_is_valid_black(pos, m)) valid.insert(m);
            }
        }
    return valid;
}

// Walks every fourth suite position and the positions one move below it and
// checks, in each position not in check, that captures and quiets never
// overlap and that their union is exactly what the validity test accepts (king
// captures of defended men apart: the capture generator leaves those to the
// exchange test).
TEST(GeneratedMoves, CapturesAndQuietsAreExactlyTheValidOnes) {
    int checked = 0;
    auto visit = [&](Position& pos) {
        if (in_check(pos)) return;
        uint32_t list[256];
        uint32_t* mid = pos.white_to_move ? gen_captures_white(pos, list, pos.pieces[BLACK_MEN])
                                          : gen_captures_black(pos, list, pos.pieces[WHITE_MEN]);
        uint32_t* end = pos.white_to_move ? gen_quiets_white(pos, mid) : gen_quiets_black(pos, mid);
        std::set<uint32_t> captures, quiets;
        for (uint32_t* p = list; p < mid; ++p) captures.insert(*p & MOVE_MASK);
        for (uint32_t* p = mid; p < end; ++p) quiets.insert(*p & MOVE_MASK);
        ASSERT_EQ(captures.size(), size_t(mid - list)) << "duplicate capture";
        ASSERT_EQ(quiets.size(), size_t(end - mid)) << "duplicate quiet move";
        std::set<uint32_t> generated = captures;
        for (uint32_t m : quiets) {
            EXPECT_FALSE(captures.count(m)) << move_text(m) << " in both lists";
            generated.insert(m);
        }
        const Bitboard enemy_attacks = pos.white_to_move ? pos.ply->black_attacks : pos.ply->white_attacks;
        for (auto it = generated.begin(); it != generated.end();) {
            const bool king_into_attack =
                kind_of(pos.board[move_from(*it)]) == KING && (enemy_attacks & bit(move_to(*it)));
            it = king_into_attack ? generated.erase(it) : std::next(it);
        }
        EXPECT_EQ(generated, valid_candidates(pos)) << "side " << int(pos.white_to_move);
        ++checked;
    };
    const std::vector<SuiteEntry>& suite = perft_suite();
    for (size_t i = 0; i < suite.size(); i += 4) {
        SCOPED_TRACE(suite[i].fen);
        walk_legal_tree(test_position(suite[i].fen.c_str()), 1, visit);
    }
    EXPECT_GT(checked, 300);   // the walk really visited the subtrees
}

} // namespace
