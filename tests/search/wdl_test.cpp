// The win/draw/loss chances of "UCI_ShowWDL": the model (sums of 1000,
// monotone in the score, mirrored between the sides), the certain answers for
// mates, tablebase scores and verdicts, and the "wdl" words of the info lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "search/driver.h"
#include "search/syzygy_node.h"
#include "search/trans.h"
#include "search/wdl.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "shell/shell_fixture.h"

namespace {

// engine_options outlives a single test, and TearDown runs even when an ASSERT has left the test
// body early, so the flag cannot stay on for later tests.
class WdlSearchTest : public SearchSession {
protected:
    void TearDown() override {
        engine_options.show_wdl = false;
        PipedInput::TearDown();
    }
};

TEST(WdlModel, SumsTo1000AndIsMonotoneInTheScoreAtEveryMaterial) {
    for (const int material : {0, 10, 20, 35, 50, 62, 78, 100}) {
        // The first pass compares the lowest score with itself, so the monotone checks only start
        // to bite from -3999 on.
        Wdl previous = wdl_of_score(-4000, material);
        for (int score = -4000; score <= 4000; ++score) {
            const Wdl w = wdl_of_score(score, material);
            ASSERT_EQ(w.win + w.draw + w.loss, 1000) << material << " " << score;
            ASSERT_TRUE(w.win >= 0 && w.draw >= 0 && w.loss >= 0) << material << " " << score;
            ASSERT_GE(w.win, previous.win) << material << " " << score;
            ASSERT_LE(w.loss, previous.loss) << material << " " << score;
            // The side to move's chances mirror the other side's.
            const Wdl mirror = wdl_of_score(-score, material);
            // The loop also reaches -score, so comparing win with the mirrored loss covers the
            // reverse pairing too. With the sum fixed at 1000, the draws must then agree as well.
            ASSERT_EQ(w.win, mirror.loss) << material << " " << score;
            previous = w;
        }
        // At score 0 the mirror check makes win equal loss, so a draw above win is the likeliest
        // result, at least 334 of 1000.
        EXPECT_GT(wdl_of_score(0, material).draw, wdl_of_score(0, material).win) << material;
        EXPECT_GE(wdl_of_score(1500, material).win, 990) << material;
    }
}

TEST(WdlModel, MatesTablebaseScoresAndVerdictsAreCertain) {
    struct Case { int score; RootVerdict verdict; int win, draw, loss; };
    // The rows with a verdict carry scores that alone would not be certain: -44 with VERDICT_DRAW
    // must still give 0 1000 0, and 604 with VERDICT_WIN must give 1000 0 0.
    const Case cases[] = {
        {VALUE_MATE - 1, VERDICT_NONE, 1000, 0, 0},      {VALUE_PRINT_MATE, VERDICT_NONE, 1000, 0, 0},
        {-VALUE_MATE, VERDICT_NONE, 0, 0, 1000},         {-VALUE_MATE + 2, VERDICT_NONE, 0, 0, 1000},
        {VALUE_TB_WIN - 3, VERDICT_NONE, 1000, 0, 0},    {-VALUE_TB_WIN + 7, VERDICT_NONE, 0, 0, 1000},
        {0, VERDICT_DRAW, 0, 1000, 0},                   {-44, VERDICT_DRAW, 0, 1000, 0},
        {604, VERDICT_WIN, 1000, 0, 0},                  {-300, VERDICT_LOSS, 0, 0, 1000},
    };
    for (const Case& c : cases) {
        const Wdl w = wdl_of(c.score, 40, c.verdict);
        EXPECT_EQ(w.win, c.win) << c.score;
        EXPECT_EQ(w.draw, c.draw) << c.score;
        EXPECT_EQ(w.loss, c.loss) << c.score;
    }
}

TEST_F(WdlSearchTest, EveryScoreLineCarriesWdlOnlyWhenAskedFor) {
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const std::string off = go(fen, "go depth 5");
    EXPECT_EQ(off.find(" wdl "), std::string::npos);

    engine_options.show_wdl = true;
    const std::string on = go(fen, "go depth 5");
    const std::vector<std::string> lines = lines_starting(on, "info multipv");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const size_t at = line.find(" wdl ");
        ASSERT_NE(at, std::string::npos) << line;
        // Right after the score, before any bound word, as GUIs read it.
        EXPECT_LT(line.find(" score "), at);
        // find returns npos, the largest size_t, when the word is absent. A line without " depth "
        // therefore passes here, while one without " score " fails the check above.
        EXPECT_GT(line.find(" depth "), at);
        int w = -1, d = -1, l = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + at, " wdl %d %d %d", &w, &d, &l), 3) << line;
        EXPECT_EQ(w + d + l, 1000) << line;
    }
    // A mate on the board.
    const std::string mate = go("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", "go depth 4");
    const std::vector<std::string> mate_lines = lines_starting(mate, "info multipv");
    ASSERT_FALSE(mate_lines.empty());
    // White mates with f1f8. Only the last line is checked, so shallower iterations may report
    // something else, and the blank after the final 0 keeps a longer number from matching.
    EXPECT_NE(mate_lines.back().find("score mate 1 wdl 1000 0 0 "), std::string::npos) << mate_lines.back();
}

}  // namespace
