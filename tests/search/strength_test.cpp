// Playing below full strength: the levels over the Elo range, the random
// choice among the best lines, and searches at a level (capped iterations, a
// move from the lines shown, no queen left hanging).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/fen.h"
#include "search/driver.h"
#include "search/state.h"
#include "search/strength.h"
#include "search/trans.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "shell/shell_fixture.h"

namespace {

// ---- levels and the choice ------------------------------------------------------------

TEST(StrengthLevel, DeepensAndNarrowsAsTheRatingRisesAndClampsOutsideTheRange) {
    StrengthLevel previous = strength_level(STRENGTH_ELO_MIN);
    EXPECT_GE(previous.iterations, 1);
    for (int elo = STRENGTH_ELO_MIN + 1; elo <= STRENGTH_ELO_MAX; ++elo) {
        const StrengthLevel level = strength_level(elo);
        EXPECT_GE(level.iterations, previous.iterations) << elo;
        EXPECT_LE(level.margin_cp, previous.margin_cp) << elo;
        previous = level;
    }
    EXPECT_EQ(strength_level(0).iterations, strength_level(STRENGTH_ELO_MIN).iterations);
    EXPECT_EQ(strength_level(0).margin_cp, strength_level(STRENGTH_ELO_MIN).margin_cp);
    EXPECT_EQ(strength_level(99999).iterations, strength_level(STRENGTH_ELO_MAX).iterations);
    EXPECT_EQ(strength_level(99999).margin_cp, strength_level(STRENGTH_ELO_MAX).margin_cp);
}

TEST(StrengthChoose, PlaysOnlyLinesWithinTheMarginAndAlwaysAMateItFound) {
    uint64_t random = 12345;
    const MultiPVPair lines[4] = {{101, 50}, {102, 20}, {103, -49}, {104, -300}};
    std::set<uint32_t> chosen;
    for (int i = 0; i < 2000; ++i) chosen.insert(strength_choose(lines, 4, 100, random));
    // 30 behind is played now and then; 99 behind only by the rarest draw, 350 never.
    EXPECT_TRUE(chosen.count(101) && chosen.count(102));
    EXPECT_FALSE(chosen.count(104));

    for (int i = 0; i < 200; ++i) EXPECT_EQ(strength_choose(lines, 4, 0, random), 101u);
    const MultiPVPair mating[2] = {{201, VALUE_MATE - 5}, {202, VALUE_MATE - 9}};
    for (int i = 0; i < 200; ++i) EXPECT_EQ(strength_choose(mating, 2, 5000, random), 201u);
    const MultiPVPair one[1] = {{301, -20}};
    EXPECT_EQ(strength_choose(one, 1, 300, random), 301u);
    EXPECT_EQ(strength_choose(one, 0, 300, random), 0u);
}

// ---- searches at a level --------------------------------------------------------------

class StrengthSearchTest : public SearchSession {
protected:
    void TearDown() override {
        engine_options.limit_strength = false;
        engine_options.elo = STRENGTH_ELO_MIN;
        PipedInput::TearDown();
    }
};

std::string word_after(const std::string& line, const std::string& word) {
    const size_t at = line.find(" " + word + " ");
    if (at == std::string::npos) return "";
    const size_t start = at + word.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

TEST_F(StrengthSearchTest, StopsAtTheLevelsIterationAndPlaysOneOfTheLinesShown) {
    engine_options.limit_strength = true;
    for (const int elo : {STRENGTH_ELO_MIN, 2000, 2200}) {
        engine_options.elo = elo;
        const StrengthLevel level = strength_level(elo);
        const std::string out =
            go("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "go wtime 60000 btime 60000");
        EXPECT_NE(out.find("info depth " + std::to_string(level.iterations) + "\n"), std::string::npos) << elo;
        EXPECT_EQ(out.find("info depth " + std::to_string(level.iterations + 1) + "\n"), std::string::npos) << elo;
        // The choice is among the best lines of the last iteration, all printed.
        const std::vector<std::string> last = lines_starting(out, "info multipv");
        ASSERT_GE(last.size(), size_t(STRENGTH_LINES));
        std::set<std::string> first_moves;
        for (size_t i = last.size() - STRENGTH_LINES; i < last.size(); ++i) first_moves.insert(word_after(last[i], "pv"));
        const std::vector<std::string> best = lines_starting(out, "bestmove ");
        ASSERT_EQ(best.size(), 1u);
        EXPECT_TRUE(first_moves.count(word_after(" " + best[0], "bestmove"))) << elo << ": " << best[0];
    }
}

TEST_F(StrengthSearchTest, EvenTheWeakestLevelSavesItsQueenAndTakesAFreeOne) {
    engine_options.limit_strength = true;
    engine_options.elo = STRENGTH_ELO_MIN;
    // White's queen on d4 is attacked by the pawn on e5; every queen move saves it.
    const std::string attacked = "rnbqkbnr/pppp1ppp/8/4p3/3Q4/8/PPP1PPPP/RNB1KBNR w KQkq - 0 3";
    // Black's queen stands unprotected on h4 under White's knight.
    const std::string free_queen = "rnb1kbnr/pppp1ppp/8/4p3/4P2q/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    for (int i = 0; i < 10; ++i) {
        const std::string saved = go(attacked, "go wtime 60000 btime 60000");
        EXPECT_EQ(lines_starting(saved, "bestmove d4").size(), 1u) << saved;
        const std::string taken = go(free_queen, "go wtime 60000 btime 60000");
        EXPECT_EQ(lines_starting(taken, "bestmove f3h4").size(), 1u) << taken;
    }
}

}  // namespace
