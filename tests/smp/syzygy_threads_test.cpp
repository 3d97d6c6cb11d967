// Syzygy probes from four search threads at once: the library sets a table up
// on its first probe without locks of its own, so the probes of the search
// threads go through one lock. Under ThreadSanitizer (make tsan-smp) any
// other access pattern would be reported and fail the exit code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

constexpr int REPLY_TIMEOUT_MS = 120000;

long long field(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    for (std::string w; in >> w;)
        if (w == key && in >> w) return std::stoll(w);
    return -1;
}

}  // namespace

TEST(SyzygyThreads, FourThreadsProbeTheTablesTogether) {
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    for (const char* line : {"setoption name Multicore value true", "setoption name Threads value 4"})
        engine_write_line(e, line);
    engine_write_line(e, "setoption name SyzygyPath value " MOLDRAK_TEST_DATA "/syzygy");
    bool found = false;
    engine_read_until(e, "info string Syzygy tables:", &found, REPLY_TIMEOUT_MS);
    ASSERT_TRUE(found);
    // Positions with captures into smaller tables everywhere in the tree; the
    // first searches also set up the tables for the first time.
    for (const char* fen : {"8/8/2N1r3/8/3K1B2/8/k7/8 b - - 0 1", "8/8/8/3k4/8/2r5/8/KQ6 w - - 0 1",
                            "8/8/3K4/3R4/8/5p2/8/4k3 b - - 0 1"}) {
        engine_write_line(e, std::string("position fen ") + fen);
        engine_write_line(e, "go depth 16");
        const std::vector<std::string> lines = engine_read_until(e, "bestmove", &found, REPLY_TIMEOUT_MS);
        ASSERT_TRUE(found) << fen;
        std::string info;
        for (const std::string& l : lines)
            if (l.rfind("info multipv 1 ", 0) == 0) info = l;
        EXPECT_GT(field(info, "tbhits"), 0) << fen << ": " << info;
        EXPECT_NE(lines.back(), "bestmove NULL") << fen;
    }
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e, REPLY_TIMEOUT_MS), 0);
}
