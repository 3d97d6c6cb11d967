// The search reports: score and bound words, the principal variation rebuilt
// from the hash tables (repetitions, bad stored moves, the position left as it
// was) and the "bestmove" line with its ponder move.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/makemove.h"
#include "eval/evaluate.h"
#include "search/report.h"
#include "search/state.h"
#include "search/trans.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "shell/shell_fixture.h"

namespace {

class ReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_startup_quietly(); }
    void SetUp() override {
        start_new_game(pos, true);
        search_state.report_lines = 1;
        search_state.best_move = 0;
        search_state.depth_reached = 12;
    }

    Position& pos = main_position();

    void set(const std::string& fen) {
        const std::string text = "fen " + fen;
        position_command(pos, text.c_str());
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    }
    // Stores each move of the line as the exact-table move of the position
    // before it, then takes the line back.
    void store_line(const std::vector<uint32_t>& line) {
        PlyState* const root = pos.ply;
        for (uint32_t m : line) {
            pv_table_store(pos, m, 10, 0);
            make_game_move(pos, Move(m));
        }
        while (pos.ply != root) unmake_game_move(pos, pos.ply->move);
    }
    std::string walk(uint32_t first) {
        char text[PV_TEXT_SIZE];
        pv_text(pos, first, text);
        return text;
    }
    // The FEN without its move counters.
    std::string board_fields() {
        const std::string fen = write_fen(pos);
        return fen.substr(0, fen.rfind(' ', fen.rfind(' ') - 1));
    }
    std::string printed(void (*print)(Position&)) {
        ::testing::internal::CaptureStdout();
        print(pos);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST(ScoreText, MatesAndCentipawns) {
    struct Case { int score; const char* text; };
    const Case cases[] = {
        {29999, "mate 1"},  {29997, "mate 2"},  {28977, "mate 512"},  {28976, "cp 28976"},
        {-29998, "mate -1"}, {-30000, "mate 0"}, {-28977, "mate -511"}, {-28976, "cp -28976"},
        {0, "cp 0"},
    };
    char buf[SCORE_TEXT_SIZE];
    for (const Case& c : cases) EXPECT_STREQ(score_text(c.score, buf), c.text) << c.score;
}

TEST_F(ReportTest, VariationStopsAtARepetitionAndLeavesThePositionAsFound) {
    set(START_FEN);
    const uint64_t key = pos.ply->key;
    PlyState* const ply = pos.ply;
    const int64_t top = pos.key_stack_top;
    const uint32_t nf3 = make_move(G1, F3), nf6 = make_move(G8, F6), ng1 = make_move(F3, G1), ng8 = make_move(F6, G8);
    // After the knights go home the start position would lead round again.
    store_line({nf3, nf6, ng1, ng8, nf3});
    EXPECT_EQ(walk(nf3), "g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(pos.ply, ply);
    EXPECT_EQ(pos.ply->key, key);
    EXPECT_EQ(pos.key_stack_top, top);
    EXPECT_EQ(board_fields(), std::string(START_FEN).substr(0, board_fields().size()));
}

TEST_F(ReportTest, VariationEndsBeforeAStoredMoveThatIsNotLegal) {
    // After a3 h6 the bishop on e2 is pinned: its stored move is pseudo-legal only.
    set("4k3/4r2p/8/8/8/8/P3B3/4K3 w - - 0 1");
    store_line({make_move(A2, A3), make_move(H7, H6), make_move(E2, D3)});
    EXPECT_EQ(walk(make_move(A2, A3)), "a2a3 h7h6");
    // A move from the main table continues the line when the exact table has none.
    set(START_FEN);
    make_game_move(pos, make_move(E2, E4));
    trans_store_lower(pos.ply->key, make_move(E7, E5), 6, 0);
    unmake_game_move(pos, pos.ply->move);
    EXPECT_EQ(walk(make_move(E2, E4)), "e2e4 e7e5");
}

TEST_F(ReportTest, InfoLineCarriesTheBoundOfItsWindow) {
    set(START_FEN);
    search_state.best_move = make_move(E2, E4);
    struct Case { int alpha, score, beta; const char* tail; };
    const Case cases[] = {
        {-10, -10, 50, "score cp -10 upperbound depth 6 seldepth 6 pv e2e4"},
        {-10, 50, 50, "score cp 50 lowerbound depth 6 seldepth 6 pv e2e4"},
        {-32767, 20, 32767, "score cp 20 depth 6 seldepth 6 pv e2e4"},
        {-32767, 29999, 32767, "score mate 1 depth 6 seldepth 6 pv e2e4"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        print_info_lines(pos, 2500000, c.alpha, c.score, c.beta);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("info multipv 1 time 2500 nodes ", 0), 0u) << out;
        EXPECT_NE(out.find(std::string(" ") + c.tail + "\n"), std::string::npos) << out;
    }
}

TEST_F(ReportTest, SeveralVariationsPrintOneLineEachUpToTheFirstEmptyPair) {
    set(START_FEN);
    search_state.report_lines = 3;
    multipv_clear();
    search_state.multipv[0] = MultiPVPair{make_move(E2, E4), 30};
    search_state.multipv[1] = MultiPVPair{make_move(D2, D4), 25};
    ::testing::internal::CaptureStdout();
    print_info_lines(pos, 0, -30000, 0, 30000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "info multipv 1 time 0 nodes 0 nps 0 hashfull 0 tbhits 0 score cp 30 depth 6 seldepth 6 pv e2e4\n"
              "info multipv 2 time 0 nodes 0 nps 0 hashfull 0 tbhits 0 score cp 25 depth 6 seldepth 6 pv d2d4\n");
}

TEST_F(ReportTest, BestMoveLineWithAndWithoutPonderMove) {
    set(START_FEN);
    EXPECT_EQ(printed(print_best_move), "bestmove NULL\n");

    search_state.best_move = make_move(G1, F3);
    EXPECT_EQ(printed(print_best_move), "bestmove g1f3 ponder NULL\n");

    store_line({make_move(G1, F3), make_move(G8, F6)});
    EXPECT_EQ(printed(print_best_move), "bestmove g1f3 ponder g8f6\n");

    // A stored reply that would leave the king attacked is no ponder move:
    // the bishop on e7 is pinned.
    const char* pinned = "4k3/4b3/8/8/8/8/8/R3RK2 w - - 0 1";
    set(pinned);
    search_state.best_move = make_move(A1, A2);
    store_line({make_move(A1, A2), make_move(E8, D8)});
    EXPECT_EQ(printed(print_best_move), "bestmove a1a2 ponder e8d8\n");
    store_line({make_move(A1, A2), make_move(E7, D6)});
    EXPECT_EQ(printed(print_best_move), "bestmove a1a2 ponder NULL\n");
    EXPECT_EQ(board_fields(), std::string(pinned).substr(0, board_fields().size()));
}

}  // namespace
