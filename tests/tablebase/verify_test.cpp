/*
 * Checks the engine's table verifier and its use of the tables at the root, on tables generated
 * into temporary directories. The first test calls verify_triple() in-process and compares its
 * complete output, including the number of positions walked. The other two feed a command script
 * to a separate engine process and search the lines it prints. Table files are written first, then
 * loaded or registered, and only then used.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shell/verify.h"
#include "support/engine_process.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

// Counts the positions the solver yields for one side to move (0 is Black), the number AllDone
// must report.
long legal_positions(const std::vector<Piece>& material, int side) {
    long n = 0;
    for_each_position(solve(material), side, [&](int, int, int, const std::vector<Man>&) { ++n; });
    return n;
}

std::string verify(Position& pos, int c0, int c1, int c2, int c3) {
    return captured([&] { verify_triple(pos, c0, c1, c2, c3); });
}

}  // namespace

TEST(VerifyTriple, WalksEveryPlacementWithBlackToMove) {
    engine_setup();
    TempDir dir;
    write_three_man_triples(dir.path);
    write_three_man_totals(dir.path);
    captured([] { total_startup(); });
    load_triples(dir.path);
    register_totals(dir.path);
    // The rook gives the walks something to disturb: a man cleared or left behind shows up in the
    // memcmp below.
    Position& pos = place(1, E1, E8, {{WHITE_ROOK, A1}});
    Piece saved[64];
    std::memcpy(saved, pos.board, sizeof saved);

    struct Case {
        int codes[4];
        long positions;
    };
    // The 3612 counts ordered pairs of king squares that do not touch: 4 corners leave 60 squares
    // each, 24 edge squares 58 and 36 inner squares 55, so 240 + 1392 + 1980.
    const Case cases[] = {
        {{7, 0, 0, 0}, legal_positions({WHITE_QUEEN}, 0)},   // from TRIPLE.q and KKQ
        {{0, 6, 0, 0}, legal_positions({WHITE_ROOK}, 0)},    // absent men are placeholders
        {{1, 0, 0, 0}, legal_positions({WHITE_PAWN}, 0)},    // pawns on ranks 2 to 7 only
        {{0, 0, 0, 0}, 3612},                                // the bare kings
    };
    for (const Case& c : cases) {
        const int* k = c.codes;
        const std::string out = verify(pos, k[0], k[1], k[2], k[3]);
        const std::string tail = std::to_string(k[0]) + "|" + std::to_string(k[1]) + "|" + std::to_string(k[2]) + "|" +
                                 std::to_string(k[3]) + "\n";
        EXPECT_EQ(out, "Start " + tail + "AllDone " + std::to_string(c.positions) + " " + tail);
    }
    // The position worked in is given back.
    EXPECT_EQ(std::memcmp(saved, pos.board, sizeof saved), 0);

    // Without five-man tables nothing is compared.
    load_triples(dir.path + "/none");
    EXPECT_EQ(verify(pos, 7, 0, 0, 0), "Start 7|0|0|0\nAllDone 0 7|0|0|0\n");
}

// Runs the engine as its own process because a disagreement ends it with exit code 1, which would
// take the test down too.
TEST(VerifyTriple, TheFirstDisagreementEndsTheEngine) {
    TempDir good, wrong;
    write_three_man_triples(good.path);
    write_three_man_totals(good.path);
    // KKQ with every position drawn: the first lost position disagrees.
    write_three_man_totals(wrong.path);
    // Replaces just the table where the side to move faces the queen; byte 2 is a draw. The rook
    // tables stay correct, so material 6 still reaches AllDone before material 7 fails.
    write_total_files(wrong.path + "/3", "KKQ", std::vector<uint8_t>(total_positions("q"), 2));
    TempDir missing;   // no six-man table at all

    struct Case {
        const char* what;
        std::string totals;
        std::vector<std::string> expected;   // lines that must appear, in order
    };
    const Case cases[] = {
        {"a wrong table", wrong.path, {"Start 6|0|0|0", "AllDone ", "Start 7|0|0|0", "VerBad 1 0+2 8|-2|-2|-2 trip:-1 tot:0"}},
        {"no table", missing.path, {"Start 6|0|0|0", "TotalBase failed", "VerBad "}},
    };
    for (const Case& c : cases) {
        const EngineRun run = engine_run("setoption name ZeltoTripleBaseDirectory value " + good.path +
                                         "\nsetoption name LoadZeltoTripleBases\n"
                                         "setoption name ZeltoTotalBaseDirectory value " + c.totals +
                                         "\nsetoption name RegisterZeltoTotalBases\n"
                                         "verify-triple 6 0 0 0\nverify-triple 7 0 0 0\nquit\n");
        EXPECT_EQ(run.exit_code, 1) << c.what;
        int at = 0;
        // Matches prefixes in order. The loop's final increment moves past a matched line, so one
        // line cannot satisfy two expectations.
        for (const std::string& line : c.expected) {
            bool found = false;
            for (; at < int(run.lines.size()) && !found; ++at) found = run.lines[size_t(at)].rfind(line, 0) == 0;
            EXPECT_TRUE(found) << c.what << ": " << line;
        }
        // The board follows the disagreement.
        EXPECT_NE(find_line(run.lines, "      +---+", true), -1) << c.what;
    }
}

TEST(VerifyTriple, TheEngineAnswersFromTheTablesAtTheRoot) {
    TempDir dir;
    write_three_man_totals(dir.path);
    // White mates only with h2h8: the queen then covers b8 while the king on b6 covers a7 and b7.
    // A cache request of 5 is expected to be reported as 4mb.
    const EngineRun run = engine_run("setoption name ZeltoTotalBaseDirectory value " + dir.path +
                                     "\nsetoption name RegisterZeltoTotalBases\n"
                                     "setoption name ZeltoTotalBaseCacheSize value 5\n"
                                     "position fen k7/8/1K6/8/8/8/7Q/8 w - - 0 1\ngo depth 6\nquit\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(find_line(run.lines, "Adding ZeltoTotalBase #0 KK"), -1);
    EXPECT_NE(find_line(run.lines, "TotalBaseCache is 4mb"), -1);
    const int info = find_line(run.lines, "info depth 0 score mate 1 pv h2h8");
    // Must stop the test here: with -1 the index below would wrap to 0 and compare the engine's
    // first line.
    ASSERT_NE(info, -1);
    EXPECT_EQ(run.lines[size_t(info) + 1], "bestmove h2h8");
}
