// A command given on the command line: the engine runs that one command and
// exits, whatever standard input holds; a "quit" read during the command's
// searches ends it at once, from the command line as from standard input.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/engine_process.h"

namespace {

constexpr int BANNER_LINES = 7;

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(CommandLine, RunsItsOneCommandAndExits) {
    struct Case {
        std::vector<std::string> arguments;
        const char* last_line_start;   // the command's own last line
        int bestmoves;
    };
    const Case cases[] = {
        {{"perft 3"}, "TOTAL 8902 ", 0},
        // Standard input ends at once: the benchmark still runs to its end.
        {{"benchmark go depth 8"}, "Total NPS: ", 16},
        // The testers' command: the same benchmark, closed by nodes and speed.
        {{"bench"}, "427399 nodes ", 16},
        // Several arguments are one line, joined by blanks.
        {{"benchmark", "go", "depth", "2"}, "Total NPS: ", 16},
        // Nothing can come to stop an analysis: it ends with its input.
        {{"go infinite"}, "bestmove ", 1},
        {{"no such command"}, "TotalBaseCache is ", 0},
    };
    for (const Case& c : cases) {
        const EngineRun run = engine_run("", 60000, MOLDRAK_BINARY, c.arguments);
        const std::string what = c.arguments[0];
        EXPECT_EQ(run.exit_code, 0) << what;
        ASSERT_GE(run.lines.size(), size_t(BANNER_LINES)) << what;
        EXPECT_EQ(run.lines.back().rfind(c.last_line_start, 0), 0u) << what << ": " << run.lines.back();
        EXPECT_EQ(count_prefix(run.lines, "bestmove "), c.bestmoves) << what;
        if (what == "benchmark go depth 8") {
            EXPECT_EQ(count_prefix(run.lines, "Total Nodes: 427399 "), 1);
        }
    }
}

TEST(CommandLine, QuitReadDuringTheBenchmarkEndsItAtOnce) {
    // The default benchmark takes sixteen seconds; "quit" is read during the
    // first search and ends the process there.
    struct Case {
        std::vector<std::string> arguments;
        const char* input;
    };
    const Case cases[] = {
        {{"benchmark"}, "quit\n"},
        {{}, "benchmark\nquit\n"},
    };
    for (const Case& c : cases) {
        const EngineRun run = engine_run(c.input, 5000, MOLDRAK_BINARY, c.arguments);
        EXPECT_EQ(run.exit_code, 0) << c.input;
        EXPECT_EQ(count_prefix(run.lines, "Position "), 0) << c.input;
        EXPECT_EQ(count_prefix(run.lines, "Total Nodes: "), 0) << c.input;
    }
}

}  // namespace
