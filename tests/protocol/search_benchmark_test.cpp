// The benchmark as a signature of the search: one process, the same go
// string twice with a new game in between, must count the same nodes for
// every position; the report has its fixed shape and the last position stays set.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// "Position 3: Nodes: 21521 Time: 21ms" -> "Position 3: Nodes: 21521"
std::string without_time(const std::string& line) { return line.substr(0, line.find(" Time:")); }

TEST(Benchmark, SameNodeCountsAfterANewGameAndTheFixedReport) {
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 2; ++run) {
        engine_write_line(engine, "ucinewgame");
        engine_write_line(engine, "benchmark go depth 8");
        bool found = false;
        std::vector<std::string> lines = engine_read_until(engine, "Total NPS: ", &found, 120000);
        ASSERT_TRUE(found);
        EXPECT_EQ(lines_starting(lines, "Position ").size(), 16u);
        EXPECT_EQ(lines_starting(lines, "bestmove ").size(), 16u);
        EXPECT_EQ(lines_starting(lines, "Total Nodes: ").size(), 1u);
        std::vector<std::string> counts;
        for (const std::string& l : lines_starting(lines, "Position ")) counts.push_back(without_time(l));
        for (const std::string& l : lines_starting(lines, "Total Nodes: ")) counts.push_back(without_time(l));
        runs.push_back(counts);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // The signature of the one-thread search with default options: a change
    // to it is a change of the search.
    EXPECT_EQ(runs[0].back(), "Total Nodes: 427399");

    engine_write_line(engine, "setoption name GetFEN");
    bool found = false;
    const std::vector<std::string> fen = engine_read_until(engine, "info string ", &found, 5000);
    ASSERT_TRUE(found);
    EXPECT_EQ(fen.back().rfind("info string 3rr1k1/p4pbp/2bN1p2/8/2B3P1/2P3Bn/P2N4/3R1K2 b - - ", 0), 0u) << fen.back();
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}

// "bench", what engine testers run: the signature from a new game whatever
// searched before, and a closing line in the form their frameworks read.
TEST(Benchmark, BenchCountsTheSignatureAfterOtherSearchesAndClosesWithNodesAndSpeed) {
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "position startpos moves e2e4");
    engine_write_line(engine, "go depth 12");
    bool found = false;
    engine_read_until(engine, "bestmove ", &found, 60000);
    ASSERT_TRUE(found);
    engine_write_line(engine, "bench");
    const std::vector<std::string> lines = engine_read_until(engine, "Total NPS: ", &found, 120000);
    ASSERT_TRUE(found);
    EXPECT_EQ(lines_starting(lines, "Total Nodes: 427399 ").size(), 1u);
    std::string last;
    ASSERT_TRUE(engine_read_line(engine, last, 5000));
    long long nodes = 0, nps = 0;
    char tail = 0;
    EXPECT_EQ(std::sscanf(last.c_str(), "%lld nodes %lld nps%c", &nodes, &nps, &tail), 2) << last;
    EXPECT_EQ(nodes, 427399);
    EXPECT_GT(nps, 0);
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}

TEST(Benchmark, TakesItsGoStringWhole) {
    // The limit stands far into a long line; losing it would search for ever.
    // Lines that arrive during the searches are dropped and must not change
    // the go string of the positions still to come.
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "benchmark go" + std::string(5000, ' ') + "depth 2");
    for (int i = 0; i < 3; ++i) engine_write_line(engine, "setoption name Hash value 16");
    bool found = false;
    const std::vector<std::string> lines = engine_read_until(engine, "Total NPS: ", &found, 30000);
    ASSERT_TRUE(found);
    EXPECT_EQ(lines_starting(lines, "bestmove ").size(), 16u);
    EXPECT_EQ(lines_starting(lines, "info depth 3").size(), 0u);
    EXPECT_EQ(lines_starting(lines, "Optional Hash").size(), 0u);
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}

}  // namespace
