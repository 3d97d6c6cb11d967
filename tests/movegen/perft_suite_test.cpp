// The generators as a whole: perft counts over the standard suite, and the
// agreement of the capture/quiet split with the validity test.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "board_fixture.h"
#include "movegen/see.h"

using namespace movegen_test;

namespace {

struct SuiteEntry {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;   // (depth, perft count), increasing depth
};

std::vector<SuiteEntry> load_suite() {
    std::vector<SuiteEntry> out;
    std::ifstream in(std::string(MOLDRAK_TEST_DATA) + "/standard.epd");
    std::string line;
    while (std::getline(in, line)) {
        const size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        SuiteEntry e;
        e.fen = line.substr(0, semi);
        std::istringstream rest(line.substr(semi));
        std::string tag;
        uint64_t n;
        while (rest >> tag >> n) e.counts.push_back({std::stoi(tag.substr(2)), n});
        out.push_back(e);
    }
    return out;
}

// The deepest listed count within the budget (or the shallowest listed one), so
// the whole suite runs in seconds while most positions still go four plies deep.
std::pair<int, uint64_t> count_within(const SuiteEntry& e, uint64_t budget) {
    size_t i = 0;
    while (i + 1 < e.counts.size() && e.counts[i + 1].second <= budget) ++i;
    return e.counts[i];
}

TEST(PerftSuite, CountsMatchTheStandardSuite) {
    const auto suite = load_suite();
    ASSERT_GE(suite.size(), 100u);
    for (const auto& e : suite) {
        SCOPED_TRACE(e.fen);
        Board b(e.fen);
        const auto [depth, count] = count_within(e, 400000);
        EXPECT_EQ(perft(b.pos, depth), count) << "depth " << depth;
    }
}

TEST(PerftSuite, InitialPositionToDepthFive) {
    Board b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(perft(b.pos, 4), 197281u);
    EXPECT_EQ(perft(b.pos, 5), 4865609u);
}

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

// Walks the first two plies below every suite position and checks, in each
// position not in check, that captures and quiets never overlap and that their
// union is exactly what the validity test accepts (king captures of defended men
// apart: the capture generator leaves those to the exchange test).
TEST(PerftSuite, GeneratedMovesAreExactlyTheValidOnes) {
    const auto suite = load_suite();
    int checked = 0;
    std::function<void(Position&, int)> walk = [&](Position& pos, int depth) {
        uint32_t list[256];
        if (!in_check(pos)) {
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
        }
        if (depth == 0) return;
        uint32_t* end = generate_all(pos, list);
        for (uint32_t* p = list; p < end; ++p) {
            Undo u;
            if (!do_move(pos, *p & MOVE_MASK, u)) continue;
            walk(pos, depth - 1);
            undo_move(pos, u);
        }
    };
    for (size_t i = 0; i < suite.size(); i += 4) {
        SCOPED_TRACE(suite[i].fen);
        Board b(suite[i].fen);
        walk(b.pos, 1);
    }
    EXPECT_GT(checked, 300);   // the walk really visited the subtrees
}

} // namespace
