// The evaluation frame: whole-evaluation totals, the score cache, the lazy
// estimate, the gain table, special draws, fifty-move scaling, noise and the
// console command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/psq.h"
#include "board/tables.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "movegen/attacks.h"
#include "movegen/gain.h"
#include "movegen/movegen.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "support/engine_init.h"
#include "tablebase/symmetry.h"
#include "tablebase/triple.h"

namespace {

struct EvalTest : ::testing::Test {
    Position pos{};

    static void SetUpTestSuite() { init_engine_once(); }
    void SetUp() override {
        position_attach_ply_stack(pos);
        eval_cache_clear();
        pawn_table_clear();
        gain_clear();
        eval_set_noise(0, 1);
    }
    void TearDown() override {
        aligned_free_bytes(pos.ply_base);
        eval_set_noise(0, 1);
    }

    // Sets a position ("startpos ..." or "fen ...") and evaluates it fully with nothing cached.
    const PlyState& full(const char* command) {
        position_command(pos, command);
        eval_cache_clear();
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        return *pos.ply;
    }

    Move move_of(const char* text) const {
        return make_move(text[0] - 'a' + 8 * (text[1] - '1'), text[2] - 'a' + 8 * (text[3] - '1'));
    }

    void expect_attack_fields_filled() {
        const PlyState got = *pos.ply;
        compute_attacks(pos);
        EXPECT_EQ(got.white_attacks, pos.ply->white_attacks);
        EXPECT_EQ(got.black_attacks, pos.ply->black_attacks);
        EXPECT_EQ(got.white_king_checkers, pos.ply->white_king_checkers);
        EXPECT_EQ(got.black_king_checkers, pos.ply->black_king_checkers);
        EXPECT_EQ(got.white_blockers, pos.ply->white_blockers);
        EXPECT_EQ(got.black_blockers, pos.ply->black_blockers);
    }
    void spoil_attack_fields() {
        pos.ply->white_attacks = pos.ply->black_attacks = ~Bitboard(0);
        pos.ply->white_king_checkers = pos.ply->black_king_checkers = ~Bitboard(0);
        pos.ply->white_blockers = pos.ply->black_blockers = ~Bitboard(0);
    }
};

TEST_F(EvalTest, WholeEvaluationTotals) {
    struct Case {
        const char* position;
        int eval;
    };
    const Case cases[] = {
        {"startpos", 0},
        {"startpos moves e2e4", -34},
        {"startpos moves e2e4 e7e5 g1f3", -48},
        {"fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 616},
        // King and pawn against king, settled by the pawn-ending evaluator.
        {"fen 4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 585},
        {"fen 4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -585},
    };
    for (const Case& c : cases) EXPECT_EQ(full(c.position).eval, c.eval) << c.position;
    EXPECT_EQ(full("fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1").eval_positional, 27);
    EXPECT_EQ(full("fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1").eval_flag, 0);

    const PlyState& ending = full("fen 4k3/8/4K3/4P3/8/8/8/8 w - - 0 1");
    EXPECT_EQ(ending.eval_flag, 1);
    EXPECT_EQ(ending.eval_positional, 0);
    expect_attack_fields_filled();
}

TEST_F(EvalTest, CacheHitReturnsTheStoredScore) {
    full("startpos moves e2e4");
    ASSERT_EQ(pos.ply->eval, -34);

    pos.ply->eval_flag = 5;
    spoil_attack_fields();
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    EXPECT_EQ(pos.ply->eval, -34);
    EXPECT_EQ(pos.ply->eval_flag, 0);
    expect_attack_fields_filled();

    // A slot holding another score proves the score came from the cache: Black
    // to move reads -100, which is +100 for White with no material imbalance.
    eval_cache_store(pos.thread_index, pos.ply->key, -100);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    EXPECT_EQ(pos.ply->eval, -100);
    EXPECT_EQ(pos.ply->eval_positional, 100);

    // Each search thread has a cache of its own: another thread evaluates afresh.
    const uint64_t thread = pos.thread_index;
    pos.thread_index = thread ^ 1;
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    pos.thread_index = thread;
    EXPECT_EQ(pos.ply->eval, -34);

    // Another position in the same slot does not match.
    eval_cache_store(int(thread), pos.ply->key ^ (1ULL << 32), -100);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    EXPECT_EQ(pos.ply->eval, -34);
}

// Five men or fewer: a table answer is final. One constant table stands in for
// the queen-against-rook material, registered under the key the probe looks up;
// the side to move has no capture, so the probe reads the table at once.
TEST_F(EvalTest, TablebaseAnswerIsFinal) {
    struct Case {
        const char* position;
        int symbol;   // 1 win, 2 draw, 3 loss for the side to move
        int sign;
    };
    const Case cases[] = {
        {"fen 1r5k/8/8/8/8/8/8/K2Q4 w - - 0 1", 1, 1},
        {"fen 1r5k/8/8/8/8/8/8/K2Q4 b - - 0 1", 3, -1},
        {"fen 1r5k/8/8/8/8/8/8/K2Q4 w - - 0 1", 2, 0},
    };
    for (const Case& c : cases) {
        triple_startup();
        position_command(pos, c.position);
        TbMen men;
        ASSERT_TRUE(tb_collect_men(pos, men));
        triple_add_constant(men, c.symbol);

        const int value = MaterialTable[material_index(pos.ply->material)].value;
        const int mover_value = pos.white_to_move ? value : -value;
        spoil_attack_fields();
        const PlyState& got = full(c.position);
        // 21000 - 64 x (height 0 + 2 x 4 men), plus the material from the mover's view.
        EXPECT_EQ(got.eval, c.sign == 0 ? 0 : c.sign * 20488 + mover_value) << c.position << " " << c.symbol;
        EXPECT_EQ(got.eval_flag, 1);
        EXPECT_EQ(got.eval_positional, 0);
        expect_attack_fields_filled();
    }
    triple_startup();
}

// The estimate is the parent's positional part moved by the piece-square
// change of the move; from the initial position e4 is worth 2, e5 takes it
// back, Nf3 is worth 49 and Nc6 takes it back.
TEST_F(EvalTest, LazyEstimateChainAndItsMargin) {
    full("startpos");
    const int far_lo = 20000, far_hi = 20001;   // the estimate lies far below, in every mover's view
    struct Step {
        const char* move;
        int eval;
    };
    const Step chain[] = {{"e2e4", -2}, {"e7e5", 0}, {"g1f3", -49}};
    int flag = 0;
    for (const Step& s : chain) {
        const Move m = move_of(s.move);
        make_game_move(pos, m);
        spoil_attack_fields();
        evaluate(pos, far_lo, far_hi, m);
        EXPECT_EQ(pos.ply->eval_flag, ++flag) << s.move;
        EXPECT_EQ(pos.ply->eval, s.eval) << s.move;
        expect_attack_fields_filled();
    }

    // After three estimates the margin is 48; Nc6 estimates 0 from Black's view.
    const Move m = move_of("b8c6");
    make_game_move(pos, m);
    struct Window {
        int lo, hi;
        bool stands;
    };
    const Window windows[] = {{-1000, -49, true}, {49, 1000, true}, {-1000, -48, false}, {48, 1000, false}};
    for (const Window& w : windows) {
        eval_cache_clear();
        evaluate(pos, w.lo, w.hi, m);
        EXPECT_EQ(pos.ply->eval_flag, w.stands ? 4 : 0) << w.lo << " " << w.hi;
        if (w.stands) {
            EXPECT_EQ(pos.ply->eval, 0);
        }
    }
}

TEST_F(EvalTest, LazyEstimateNotAllowedWhereTheFullTermsMatter) {
    struct Case {
        const char* position;   // the move is made by White
        const char* move;
        bool allowed;
    };
    const Case cases[] = {
        {"fen 4k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", "a1b1", true},
        {"fen 7k/8/8/8/8/8/8/KBN5 w - - 0 1", "b1c2", false},        // mating guide
        {"fen 4k3/p7/8/8/8/8/P7/2B1K3 w - - 0 1", "c1d2", false},    // lone bishop, one pawn file
        {"fen 4k3/pp6/8/8/8/8/PP6/2B1K3 w - - 0 1", "c1d2", true},   // lone bishop, two pawn files
    };
    for (const Case& c : cases) {
        full(c.position);
        const Move m = move_of(c.move);
        make_game_move(pos, m);
        evaluate(pos, 29000, 29001, m);
        EXPECT_EQ(pos.ply->eval_flag, c.allowed ? 1 : 0) << c.position;
    }
}

TEST_F(EvalTest, GainTableKeepsTheLargestRecentChange) {
    full("startpos");
    const Move nf3 = move_of("g1f3");
    make_game_move(pos, nf3);
    int16_t& entry = gain_entry(pos.thread_index, WHITE_KNIGHT, nf3);

    entry = -1000;
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, nf3);
    const int gain = pos.ply->eval_positional - pos.ply_base[0].eval_positional;
    EXPECT_EQ(entry, gain);

    entry = 1000;   // a larger recorded change decays by one, also on a cache hit
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, nf3);
    EXPECT_EQ(entry, 999);
    entry = int16_t(gain);   // an equal change is kept
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, nf3);
    EXPECT_EQ(entry, gain);

    // After Black's move the change is seen from Black's side.
    const Move nc6 = move_of("b8c6");
    make_game_move(pos, nc6);
    int16_t& black_entry = gain_entry(pos.thread_index, BLACK_KNIGHT, nc6);
    black_entry = -1000;
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, nc6);
    EXPECT_EQ(black_entry, -(pos.ply->eval_positional - pos.ply[-1].eval_positional));

    // No update after a capture, or when the parent was only estimated.
    full("fen 4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    const Move exd5 = move_of("e4d5");
    make_game_move(pos, exd5);
    gain_entry(pos.thread_index, WHITE_PAWN, exd5) = 1000;
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, exd5);
    EXPECT_EQ(gain_entry(pos.thread_index, WHITE_PAWN, exd5), 1000);

    full("startpos");
    pos.ply->eval_flag = 1;
    make_game_move(pos, nf3);
    entry = 1000;
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, nf3);
    EXPECT_EQ(entry, 1000);
}

TEST_F(EvalTest, SpecialDrawsAndFiftyMoveScaling) {
    struct Case {
        const char* what;
        const char* position;
        bool draw;
    };
    const Case cases[] = {
        {"light bishop, a-pawns, king on b1", "fen 4k3/8/8/8/p1b5/8/8/1K6 w - - 0 1", true},
        {"dark bishop, a-pawns, king on b8", "fen 1k6/8/8/8/P7/8/8/4K1B1 b - - 0 1", true},
        {"the right bishop wins", "fen 4k3/8/8/8/p2b4/8/8/1K6 w - - 0 1", false},
        {"a3-b2 wall can be broken", "fen 4k3/8/8/8/p1b5/P7/1P6/1K6 w - - 0 1", false},
        {"knight and a2 pawn, king in the corner", "fen 7k/8/8/8/8/8/p7/K4n2 w - - 0 1", true},
        {"knight and a3 pawn", "fen 7k/8/8/8/8/p7/8/K4n2 w - - 0 1", false},
        {"lone knight without pawns", "fen 7k/8/8/3n4/8/8/8/K7 w - - 0 1", true},
        {"walled-in king with the move", "fen K7/P7/1q6/8/8/8/8/7k w - - 0 1", true},
        {"walled-in king, opponent to move", "fen K7/P7/1q6/8/8/8/8/7k b - - 0 1", false},
    };
    for (const Case& c : cases) {
        const int eval = full(c.position).eval;
        EXPECT_EQ(eval == 0, c.draw) << c.what << ": " << eval;
    }

    // Rook and pawn against rook: with 82 half-moves the score keeps (114 - 82) / 64 of itself.
    const int fresh = full("fen 4k3/8/8/8/8/4P3/4K3/R6r w - - 0 1").eval;
    const int late = full("fen 4k3/8/8/8/8/4P3/4K3/R6r w - - 82 1").eval;
    EXPECT_NE(fresh, 0);
    EXPECT_EQ(late, 32 * fresh / 64);
}

// The king-bishop-knight guide: with everything else equal, the bare king in
// the bishop's corner scores 20 x 7 less for its side than in the other corner.
TEST_F(EvalTest, MatingGuideDrivesTheKingToTheBishopsCorner) {
    const PlyState& right = full("fen k7/8/8/8/3K4/8/3N4/3B4 w - - 0 1");
    EXPECT_EQ(right.flags, KBN_MATE | WHITE_HAS_PIECES);
    const int right_corner = right.eval;
    const int wrong_corner = full("fen 7k/8/8/8/3K4/8/3N4/3B4 w - - 0 1").eval;
    EXPECT_EQ(right_corner - wrong_corner, 140);
}

TEST_F(EvalTest, NoiseFollowsTheThreadGenerator) {
    position_command(pos, "startpos moves e2e4");
    auto score = [&] {
        eval_cache_clear();
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        return pos.ply->eval;
    };
    const int quiet = score();
    EXPECT_EQ(score(), quiet);   // no noise: deterministic

    // From a zero state the first three outputs give White +16, +11 and -1
    // with eight draws of three bits.
    eval_set_noise(8, 3);
    ThreadRandomSeed[pos.thread_index].value = 0;
    const int white_noise[] = {16, 11, -1};
    for (int noise : white_noise) EXPECT_EQ(score(), quiet - noise);
}

TEST_F(EvalTest, EvalCommandEndsWithBothViews) {
    position_command(pos, "startpos moves e2e4");
    ::testing::internal::CaptureStdout();
    eval_command(pos);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string last = out.substr(out.rfind("eval "));
    EXPECT_EQ(last, "eval -34 white 34\n");
}

}  // namespace
