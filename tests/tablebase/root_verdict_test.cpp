// When the engine's own win/draw/loss tables know the root, the reports show
// their verdict rather than the search's guess: a draw is "cp 0", a win a
// score of the search's tablebase band (or a mate the search found), for the
// moves that keep it; a move that throws the result away keeps its own score.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

int score_of(const std::string& line) {
    const size_t at = line.find(" score ");
    if (at == std::string::npos) return -99999;
    if (line.compare(at + 7, 5, "mate ") == 0) return std::atoi(line.c_str() + at + 12) > 0 ? 30000 : -30000;
    return std::atoi(line.c_str() + at + 10);
}

}  // namespace

TEST(RootVerdict, OwnTablesShowTheirVerdictInTheReports) {
    TempDir dir;
    write_three_man_triples(dir.path);
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "setoption name ZeltoTripleBaseDirectory value " + dir.path);
    engine_write_line(engine, "setoption name LoadZeltoTripleBases");
    bool found = false;
    engine_read_until(engine, "readyok", &found);
    ASSERT_TRUE(found);

    struct Case {
        const char* fen;
        int low, high;   // the range every reported score must lie in
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/2n5/K7 w - - 0 1", 0, 0},             // KvKN: drawn, not the search's +-5
        {"8/8/8/4k3/8/8/2N5/K7 b - - 0 1", 0, 0},
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", 26745, 30000},      // won: the tablebase band or a mate
        {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", -30000, -26745},    // lost
    };
    for (const Case& c : cases) {
        engine_write_line(engine, "ucinewgame");
        engine_write_line(engine, std::string("position fen ") + c.fen);
        engine_write_line(engine, "go depth 10");
        const std::vector<std::string> lines = engine_read_until(engine, "bestmove ", &found, 30000);
        ASSERT_TRUE(found) << c.fen;
        int reports = 0;
        for (const std::string& l : lines)
            if (l.rfind("info multipv 1 ", 0) == 0) {
                ++reports;
                const int v = score_of(l);
                EXPECT_GE(v, c.low) << c.fen << ": " << l;
                EXPECT_LE(v, c.high) << c.fen << ": " << l;
                EXPECT_EQ(l.find("bound"), std::string::npos) << l;
            }
        EXPECT_GT(reports, 0) << c.fen;
    }

    // MultiPV: the queen left en prise keeps no win, and shows its own score.
    engine_write_line(engine, "setoption name MultiPV value 30");
    engine_write_line(engine, "ucinewgame");
    engine_write_line(engine, "position fen 8/8/8/8/8/8/3k4/KQ6 w - - 0 1");
    engine_write_line(engine, "go depth 6");
    const std::vector<std::string> lines = engine_read_until(engine, "bestmove ", &found, 30000);
    ASSERT_TRUE(found);
    bool hanging_seen = false;
    for (const std::string& l : lines) {
        if (l.rfind("info multipv ", 0) != 0 || l.find(" pv b1c2 ") == std::string::npos) continue;
        hanging_seen = true;
        EXPECT_LT(score_of(l), 26745) << l;   // Qc2 is taken by the king: a draw, not a win
    }
    EXPECT_TRUE(hanging_seen);
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}
