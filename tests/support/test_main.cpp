// The main function of every test program: GoogleTest's own, plus a reset of
// the engine's session state before each test, so that every test sees the
// engine as start-up left it, whatever ran before it and in whatever order.
#include <gtest/gtest.h>

#ifdef MOLDRAK_TEST_LOWER_LAYERS
#include "movegen/gain.h"
#include "movegen/history.h"
#else
#include "shell/shell.h"
#endif

namespace {

class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
#ifdef MOLDRAK_TEST_LOWER_LAYERS
        // Below the evaluation the only state the searches learn is theirs.
        history_reset();
        gain_clear();
#else
        // A program that never started the engine in-process has nothing to reset.
        if (!main_position().ply_base) return;
        // The reset reports the tablebase cache size, which is no test's output.
        ::testing::internal::CaptureStdout();
        engine_reset();
        ::testing::internal::GetCapturedStdout();
#endif
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return RUN_ALL_TESTS();
}
