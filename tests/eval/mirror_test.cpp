// Properties of the evaluation over many varied positions: random games from
// the initial position and from every position of the perft suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "support/engine_init.h"
#include "support/positions.h"

namespace {

std::vector<std::string> start_fens() {
    std::vector<std::string> fens{START_FEN};
    for (const SuiteEntry& e : perft_suite()) fens.push_back(e.fen);
    return fens;
}

// Two knights alone against a king with pawns: the material table scores the
// pawns as a winning chance only when White has the knights.
bool knights_against_pawns(const Position& pos) {
    auto lone_knights = [&](int side, int other) {
        const int o = side * 8, p = other * 8;
        return popcount(pos.pieces[o]) == 3 && popcount(pos.pieces[o + KNIGHT]) == 2 &&
               pos.pieces[p] == (pos.pieces[p + KING] | pos.pieces[p + PAWN]) && pos.pieces[p + PAWN];
    };
    return lone_knights(WHITE, BLACK) || lone_knights(BLACK, WHITE);
}

struct VariedPositions : ::testing::Test {
    Position pos{}, flipped{};
    static void SetUpTestSuite() { init_engine_once(); }
    void SetUp() override {
        position_attach_ply_stack(pos);
        position_attach_ply_stack(flipped);
        eval_set_noise(0, 1);
    }
    void TearDown() override {
        aligned_free_bytes(pos.ply_base);
        aligned_free_bytes(flipped.ply_base);
    }

    // Calls visit on every position of a few random games from each start.
    template <class Visit> void walk(Visit visit) {
        std::mt19937 rng(20240611);
        for (const std::string& fen : start_fens()) {
            for (int game = 0; game < 3; game++) {
                set_from_fen(pos, fen.c_str());
                play_random_game(pos, rng, 120, [&](const std::vector<Move>&) {
                    if (pos.ply - pos.ply_base >= 250 || pos.ply->rule50 >= 100) return false;
                    visit(fen);
                    return true;
                });
            }
        }
    }
};

TEST_F(VariedPositions, FlippedBoardGivesTheSameScore) {
    int compared = 0, excluded = 0;
    walk([&](const std::string& start) {
        if (knights_against_pawns(pos)) {
            excluded++;
            return;
        }
        const std::string mirror = flip_fen(pos);
        eval_cache_clear();
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        set_from_fen(flipped, mirror.c_str());
        eval_cache_clear();
        evaluate(flipped, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        compared++;
        ASSERT_EQ(pos.ply->eval, flipped.ply->eval) << "start " << start << "\nflipped " << mirror;
        ASSERT_EQ(pos.ply->eval_positional, -flipped.ply->eval_positional) << mirror;
    });
    EXPECT_GT(compared, 10000);
    std::printf("compared %d positions, %d excluded\n", compared, excluded);
}

// The full evaluation fills the attack fields while it scores the pieces; they
// must be exactly what compute_attacks gives.
TEST_F(VariedPositions, FullEvaluationLeavesTheAttackFieldsOfComputeAttacks) {
    walk([&](const std::string& start) {
        eval_cache_clear();
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        const PlyState got = *pos.ply;
        Square white_slider[64], black_slider[64];
        std::memcpy(white_slider, pos.white_slider_sq, 64);
        std::memcpy(black_slider, pos.black_slider_sq, 64);
        compute_attacks(pos);
        const PlyState& want = *pos.ply;
        ASSERT_EQ(got.white_attacks, want.white_attacks) << start;
        ASSERT_EQ(got.black_attacks, want.black_attacks) << start;
        ASSERT_EQ(got.white_king_checkers, want.white_king_checkers) << start;
        ASSERT_EQ(got.black_king_checkers, want.black_king_checkers) << start;
        ASSERT_EQ(got.white_blockers, want.white_blockers) << start;
        ASSERT_EQ(got.black_blockers, want.black_blockers) << start;
        for (Bitboard b = want.white_blockers; b;) {
            const int sq = pop_lsb(b);
            ASSERT_EQ(white_slider[sq], pos.white_slider_sq[sq]) << start;
        }
        for (Bitboard b = want.black_blockers; b;) {
            const int sq = pop_lsb(b);
            ASSERT_EQ(black_slider[sq], pos.black_slider_sq[sq]) << start;
        }
    });
}

}  // namespace
