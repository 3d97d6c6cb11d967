// The engine reads the generated tables unchanged: its own comparison of the
// two formats finds no difference on any generated material.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/engine_process.h"
#include "tables.h"

namespace {

// verify-triple places the men with their real colours and Black to move, so
// the mover's men of a table go in as Black codes.
std::string verify_command(const std::string& name) {
    Piece codes[tbgen::MAX_MEN];
    tbgen::name_codes(name, codes);
    char line[64];
    std::snprintf(line, sizeof line, "verify-triple %d %d %d %d", codes[0] ? codes[0] ^ 8 : 0,
                  codes[1] ? codes[1] ^ 8 : 0, codes[2] ? codes[2] ^ 8 : 0, codes[3] ? codes[3] ^ 8 : 0);
    return line;
}

void expect_clean(const std::vector<std::string>& names, int timeout_ms) {
    std::string input = "setoption name ZeltoTripleBaseDirectory value " MOLDRAK_TBGEN_TABLES "\n"
                        "setoption name LoadZeltoTripleBases\n"
                        "setoption name ZeltoTotalBaseDirectory value " MOLDRAK_TBGEN_TABLES "\n"
                        "setoption name RegisterZeltoTotalBases\n";
    for (const std::string& n : names) input += verify_command(n) + "\n";
    const EngineRun run = engine_run(input + "quit\n", timeout_ms);
    EXPECT_EQ(run.exit_code, 0);
    int done = 0;
    for (const std::string& line : run.lines) {
        EXPECT_NE(line.rfind("VerBad", 0), 0u) << line;
        EXPECT_NE(line, "TotalBase failed");
        EXPECT_EQ(line.find("mismatch"), std::string::npos) << line;
        if (line.rfind("AllDone ", 0) == 0) {
            ++done;
            EXPECT_NE(line.rfind("AllDone 0 ", 0), 0u) << line << ": nothing compared";
        }
    }
    EXPECT_EQ(done, int(names.size()));
}

TEST(TbgenEngine, EngineFindsBothFormatsAgreeOnThreeAndFourMen) {
    tbgen_test::init_once();
    expect_clean(tbgen_test::small_tables(), 600000);
}

}  // namespace
