// The engine's own distance tables and the Syzygy files loaded together: the
// distance tables answer the root at once only where the Syzygy files do not
// hold the position; where they do, the Syzygy ranking keeps the moves and
// the search chooses among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_process.h"
#include "tb_fixture.h"

using namespace tbtest;

TEST(SyzygyInterplay, DistanceTablesAnswerOnlyWhereTheSyzygyFilesDoNot) {
    TempDir dir;
    write_three_man_totals(dir.path);
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "setoption name ZeltoTotalBaseDirectory value " + dir.path);
    engine_write_line(engine, "setoption name RegisterZeltoTotalBases");
    engine_write_line(engine, "setoption name SyzygyPath value " MOLDRAK_TEST_DATA "/syzygy");
    engine_write_line(engine, "position fen k7/8/1K6/8/8/8/7Q/8 w - - 0 1");
    bool found = false;
    engine_read_until(engine, "info string Syzygy tables:", &found);
    ASSERT_TRUE(found);

    struct Case {
        const char* limit;
        bool syzygy_decides;
    };
    for (const Case c : {Case{"7", true}, Case{"2", false}, Case{"3", true}}) {
        engine_write_line(engine, std::string("setoption name SyzygyProbeLimit value ") + c.limit);
        engine_write_line(engine, "go depth 6");
        const std::vector<std::string> lines = engine_read_until(engine, "bestmove", &found);
        ASSERT_TRUE(found) << c.limit;
        const bool decided = find_line(lines, "info string Syzygy tables decide the root: win, ", true) != -1;
        const bool answered = find_line(lines, "info depth 0 score mate 1 pv h2h8") != -1;
        EXPECT_EQ(decided, c.syzygy_decides) << c.limit;
        EXPECT_EQ(answered, !c.syzygy_decides) << c.limit;
        // Either way the mate in one is played.
        EXPECT_EQ(lines.back().rfind("bestmove h2h8", 0), 0u) << c.limit << ": " << lines.back();
    }
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}
