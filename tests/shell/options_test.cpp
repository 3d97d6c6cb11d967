// The option table: its names, and the noise options, which reach the
// evaluation through their handler. The "uci" reply and the echoes are
// pinned byte for byte over pipes in tests/protocol/uci_test.cpp.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval/evaluate.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "support/engine_init.h"

namespace {

// setoption takes the first row whose name or alias starts its text, so a
// name that begins with another's could never be set.
TEST(OptionTable, NoNameBeginsWithAnother) {
    std::vector<std::string> names;
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        names.emplace_back(OPTION_TABLE[i].name);
        if (OPTION_TABLE[i].alias) names.emplace_back(OPTION_TABLE[i].alias);
    }
    for (const std::string& a : names)
        for (const std::string& b : names)
            if (&a != &b) {
                EXPECT_NE(b.rfind(a, 0), 0u) << "\"" << b << "\" begins with \"" << a << "\"";
            }
}

class OptionsReachTheirLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_engine_once(); }
    void TearDown() override {
        ::testing::internal::CaptureStdout();
        engine_reset();
        ::testing::internal::GetCapturedStdout();
    }
    static void set(const char* text) {
        ::testing::internal::CaptureStdout();
        setoption_command(main_position(), text);
        ::testing::internal::GetCapturedStdout();
    }
    static int evaluation() {
        eval_cache_clear();
        evaluate(main_position(), EVAL_FULL_LO, EVAL_FULL_HI, 0);
        return main_position().ply->eval;
    }
};

TEST_F(OptionsReachTheirLayer, NoiseOptionsSetTheEvaluationsNoise) {
    position_command(main_position(), "startpos moves e2e4");
    const int quiet = evaluation();
    set("RandomCount value 8");
    set("RandomBits value 3");
    std::vector<int> noisy;
    for (int i = 0; i < 8; ++i) noisy.push_back(evaluation());
    EXPECT_NE(noisy, std::vector<int>(8, quiet));
    for (int v : noisy) EXPECT_LE(std::abs(v - quiet), 8 * 7) << v;

    set("RandomCount value 0");
    EXPECT_EQ(evaluation(), quiet);
    set("RandomCount value 8");
    engine_options_reset();   // the noise goes with the options
    position_command(main_position(), "startpos moves e2e4");
    EXPECT_EQ(evaluation(), quiet);
}

}  // namespace
