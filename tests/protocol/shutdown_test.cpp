// The engine ends promptly and completely however it is told to: "quit" or
// the end of its input in the middle of a search (one thread or several), and
// SIGTERM while it searches or waits.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "support/engine_process.h"

namespace {

enum class Ending { Quit, EndOfInput, Terminate };

struct Case {
    const char* name;
    bool multicore;
    bool searching;
    Ending ending;
    int exit_code;
};

// Long enough for any machine: the engine should need a few milliseconds.
constexpr int END_TIMEOUT_MS = 5000;

TEST(Shutdown, EndsPromptlyWithNothingLeftRunning) {
    const Case cases[] = {
        {"quit during a search", false, true, Ending::Quit, 0},
        {"quit during a four-thread search", true, true, Ending::Quit, 0},
        {"end of input during a search", false, true, Ending::EndOfInput, 0},
        {"end of input during a four-thread search", true, true, Ending::EndOfInput, 0},
        {"SIGTERM during a search", true, true, Ending::Terminate, 128 + SIGTERM},
        {"SIGTERM while idle", false, false, Ending::Terminate, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine;
        ASSERT_TRUE(engine_start(engine));
        if (c.multicore) {
            ASSERT_TRUE(engine_write_line(engine, "setoption name Multicore value true"));
            ASSERT_TRUE(engine_write_line(engine, "setoption name Threads value 4"));
        }
        ASSERT_TRUE(engine_write_line(engine, "position startpos moves e2e4 e7e5 g1f3"));
        ASSERT_TRUE(engine_write_line(engine, c.searching ? "go infinite" : "isready"));
        // The search is under way once it reports a finished iteration.
        bool found = false;
        engine_read_until(engine, c.searching ? "info multipv" : "readyok", &found);
        ASSERT_TRUE(found);

        switch (c.ending) {
        case Ending::Quit: ASSERT_TRUE(engine_write_line(engine, "quit")); break;
        case Ending::EndOfInput: engine_close_input(engine); break;
        case Ending::Terminate: ASSERT_EQ(kill(engine.pid, SIGTERM), 0); break;
        }
        EXPECT_EQ(engine_wait(engine, END_TIMEOUT_MS), c.exit_code);
        // Reaped: no thread of it runs on, and its output is closed.
        EXPECT_NE(kill(engine.pid, 0), 0);
        engine_read_all(engine, END_TIMEOUT_MS);
        EXPECT_TRUE(engine.output_closed);
    }
}

}  // namespace
