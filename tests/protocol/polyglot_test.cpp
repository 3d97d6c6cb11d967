// The engine behind Debian's polyglot, the adapter that lets xboard-protocol
// interfaces use UCI engines: the options reach the interface as features,
// and a whole short game is played in xboard protocol with every engine move
// checked by a second engine process.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/engine_process.h"

namespace {

constexpr const char* POLYGLOT = "/usr/games/polyglot";
constexpr int GAME_MOVES = 12;   // moves of each side
constexpr int MOVE_TIMEOUT_MS = 20000;

// A scratch directory with a polyglot settings file naming the engine, and a
// launcher that starts polyglot with it (the pipe helper passes no arguments).
struct PolyglotSetup {
    std::string dir, launcher;

    bool create() {
        char templ[] = "/tmp/moldrak-polyglot-XXXXXX";
        if (!mkdtemp(templ)) return false;
        dir = templ;
        const std::string ini = dir + "/moldrak.ini";
        FILE* f = std::fopen(ini.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "[PolyGlot]\nEngineCommand = %s\nEngineDir = %s\nLog = false\nBook = false\n[Engine]\n",
                     MOLDRAK_BINARY, dir.c_str());
        std::fclose(f);
        launcher = dir + "/polyglot.sh";
        f = std::fopen(launcher.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "#!/bin/sh\nexec %s %s\n", POLYGLOT, ini.c_str());
        std::fclose(f);
        return chmod(launcher.c_str(), 0755) == 0;
    }

    ~PolyglotSetup() {
        if (dir.empty()) return;
        std::remove((dir + "/moldrak.ini").c_str());
        std::remove(launcher.c_str());
        rmdir(dir.c_str());
    }
};

// A second engine: its move for a game, and whether it accepts a move list.
std::string referee_move(EngineProcess& referee, const std::string& moves) {
    engine_write_line(referee, "position startpos" + (moves.empty() ? "" : " moves" + moves));
    engine_write_line(referee, "go depth 1");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(referee, "bestmove ", &found, MOVE_TIMEOUT_MS);
    if (!found) return "";
    const std::string& line = lines.back();
    const size_t end = line.find(' ', 9);
    return line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
}

bool referee_accepts(EngineProcess& referee, const std::string& moves) {
    engine_write_line(referee, "position startpos moves" + moves);
    engine_write_line(referee, "isready");
    bool found = false;
    engine_read_until(referee, "readyok", &found);
    return found;
}

TEST(Polyglot, OptionsAsFeaturesAndAShortGame) {
    if (access(POLYGLOT, X_OK) != 0) GTEST_SKIP() << POLYGLOT << " is not installed (Debian package polyglot)";
    PolyglotSetup setup;
    ASSERT_TRUE(setup.create());
    EngineProcess gui, referee;
    ASSERT_TRUE(engine_start(gui, setup.launcher.c_str()));
    ASSERT_TRUE(engine_start(referee));

    ASSERT_TRUE(engine_write_line(gui, "xboard"));
    ASSERT_TRUE(engine_write_line(gui, "protover 2"));
    bool done = false;
    const std::vector<std::string> features = engine_read_until(gui, "feature done=1", &done, MOVE_TIMEOUT_MS);
    ASSERT_TRUE(done);
    // Hash and Threads become the memory and smp commands, Ponder the hard and
    // easy commands; every other option is offered as it was declared.
    const char* expected[] = {
        "feature myname=\"Moldrak 1.0 linux64\"",
        "feature memory=1",
        "feature smp=1",
        "feature option=\"PawnsHash -spin 2 1 1024\"",
        "feature option=\"Multicore -check 0\"",
        "feature option=\"AlternativeTimeUsage (beta) -check 0\"",
        "feature option=\"BufferTime (milliseconds) -spin 0 0 10000\"",
        "feature option=\"MultiPV -spin 1 1 250\"",
        "feature option=\"MultiCentiPawnPV -spin 65535 1 65535\"",
        "feature option=\"RandomCount -spin 0 0 8\"",
        "feature option=\"RandomBits -spin 1 1 3\"",
        "feature option=\"AlwaysAnalyze -check 0\"",
        "feature option=\"GetFEN -button\"",
        "feature option=\"ZeltoTripleBaseDirectory -string NULL\"",
        "feature option=\"LoadZeltoTripleBases -button\"",
        "feature option=\"ZeltoTotalBaseDirectory -string NULL\"",
        "feature option=\"RegisterZeltoTotalBases -button\"",
        "feature option=\"ZeltoTotalBaseCacheSize -spin 1 1 1024\"",
    };
    for (const char* feature : expected) EXPECT_GE(find_line(features, feature), 0) << feature;

    // The engine takes White at a ten-second sudden-death control; the other
    // side's moves come from the referee.
    ASSERT_TRUE(engine_write_line(gui, "new"));
    ASSERT_TRUE(engine_write_line(gui, "level 0 0:10 0"));
    ASSERT_TRUE(engine_write_line(gui, "time 1000"));
    ASSERT_TRUE(engine_write_line(gui, "otim 1000"));
    ASSERT_TRUE(engine_write_line(gui, "go"));
    std::string moves;
    int engine_moves = 0;
    bool game_over = false;
    while (engine_moves < GAME_MOVES && !game_over) {
        std::string line;
        bool moved = false;
        while (!moved && !game_over && engine_read_line(gui, line, MOVE_TIMEOUT_MS)) {
            moved = line.rfind("move ", 0) == 0;
            // The adapter announces the result when the referee has been mated.
            game_over = line.rfind("1-0", 0) == 0 || line.rfind("0-1", 0) == 0 || line.rfind("1/2-1/2", 0) == 0;
        }
        if (game_over) break;
        ASSERT_TRUE(moved) << "no move from the engine after" << moves;
        const std::string move = line.substr(5);
        ASSERT_TRUE(referee_accepts(referee, moves + " " + move)) << "illegal move " << move << " after" << moves;
        moves += " " + move;
        ++engine_moves;

        const std::string reply = referee_move(referee, moves);
        ASSERT_FALSE(reply.empty());
        if (reply == "NULL") {
            game_over = true;   // the engine has mated or stalemated the referee
            break;
        }
        moves += " " + reply;
        ASSERT_TRUE(engine_write_line(gui, "time " + std::to_string(1000 - 10 * engine_moves)));
        ASSERT_TRUE(engine_write_line(gui, "otim 1000"));
        ASSERT_TRUE(engine_write_line(gui, "usermove " + reply));
    }
    EXPECT_TRUE(engine_moves == GAME_MOVES || game_over);
    std::printf("game through polyglot:%s\n", moves.c_str());

    ASSERT_TRUE(engine_write_line(gui, "quit"));
    EXPECT_EQ(engine_wait(gui, 10000), 0);
    engine_write_line(referee, "quit");
    EXPECT_EQ(engine_wait(referee), 0);
}

}  // namespace
