// The Syzygy options over the engine's pipes, as a GUI uses them: the option
// echoes, bad paths reported while the engine plays on, the root decided by
// the tables, and the tbhits, seldepth and hashfull fields of the info lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/engine_process.h"

namespace fs = std::filesystem;

namespace {

const std::string TABLES = MOLDRAK_TEST_DATA "/syzygy";

std::vector<std::string> send(EngineProcess& e, const std::string& line, const std::string& until,
                              int timeout_ms = 20000) {
    EXPECT_TRUE(engine_write_line(e, line));
    bool found = false;
    std::vector<std::string> lines = engine_read_until(e, until, &found, timeout_ms);
    EXPECT_TRUE(found) << line << " gave no " << until;
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

long long field(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    for (std::string w; in >> w;)
        if (w == key && in >> w) return std::stoll(w);
    return -1;
}

std::string last_info(const std::vector<std::string>& lines) {
    std::string last;
    for (const std::string& l : lines)
        if (l.rfind("info multipv 1 ", 0) == 0) last = l;
    return last;
}

// The result for White of a position, from the command-line prober.
std::string fathom_result(const std::string& fen) {
    const std::string command = "/usr/games/fathom --test --path=" + TABLES + " '" + fen + "' 2>/dev/null";
    FILE* f = popen(command.c_str(), "r");
    char buf[64] = "";
    if (f) {
        if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
        pclose(f);
    }
    std::string s(buf);
    return s.substr(0, s.find_first_of(" \n"));
}

// The FEN the engine holds after the position command.
std::string engine_fen(EngineProcess& e, const std::string& position) {
    engine_write_line(e, position);
    const std::vector<std::string> lines = send(e, "setoption name GetFEN", "info string ");
    return lines.back().substr(12);
}

std::string best_move(const std::vector<std::string>& lines) {
    std::istringstream in(lines.back());
    std::string word, move;
    in >> word >> move;
    return move;
}

}  // namespace

TEST(SyzygyEngine, OptionsAreEchoedWithinTheirRanges) {
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    struct Case { const char* line; const char* echo; };
    const Case cases[] = {
        {"setoption name SyzygyProbeDepth value 0", "Optional SyzygyProbeDepth 1"},
        {"setoption name SyzygyProbeDepth value 500", "Optional SyzygyProbeDepth 100"},
        {"setoption name SyzygyProbeDepth value 7", "Optional SyzygyProbeDepth 7"},
        {"setoption name SyzygyProbeLimit value 9", "Optional SyzygyProbeLimit 7"},
        {"setoption name SyzygyProbeLimit value -3", "Optional SyzygyProbeLimit 0"},
        {"setoption name Syzygy50MoveRule value false", "Optional Syzygy50MoveRule false"},
        {"setoption name Syzygy50MoveRule value maybe", "Optional Syzygy50MoveRule false"},
        {"setoption name SyzygyPath value <empty>", "Optional SyzygyPath "},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = send(e, c.line, "Optional");
        EXPECT_EQ(lines.back(), c.echo) << c.line;
    }
}

TEST(SyzygyEngine, BadPathsAreReportedAndTheEnginePlaysOn) {
    char pattern[] = "/tmp/moldrak-syzygy-engine-XXXXXX";
    const fs::path damaged = mkdtemp(pattern);
    {
        std::ifstream in(TABLES + "/KRvK.rtbw", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.resize(bytes.size() / 2);
        std::ofstream(damaged / "KRvK.rtbw", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        // Not a table at all under a table's name.
        std::ofstream(damaged / "KQvK.rtbz") << "this is no tablebase file\n";
    }
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    const std::string missing = (damaged / "missing").string();
    std::vector<std::string> lines =
        send(e, "setoption name SyzygyPath value " + missing + ":" + damaged.string() + ":" + TABLES,
             "info string Syzygy tables:");
    EXPECT_TRUE(has_line(lines, "info string Syzygy directory not found: " + missing));
    EXPECT_TRUE(has_line(lines, "info string Syzygy file " + (damaged / "KRvK.rtbw").string() + " not used: "));
    EXPECT_TRUE(has_line(lines, "info string Syzygy file " + (damaged / "KQvK.rtbz").string() + " not used: "));
    // The published copy of KRvK.rtbw in the later directory stands in for the damaged one.
    EXPECT_EQ(lines.back(), "info string Syzygy tables: 36 WDL and 36 DTZ files from 2 directories, up to 5 men");

    engine_write_line(e, "position fen 8/8/8/8/8/2k5/8/KR6 w - - 0 1");
    lines = send(e, "go depth 6", "bestmove");
    EXPECT_TRUE(has_line(lines, "info string Syzygy tables decide the root: win, 12 of 14 moves kept, ranked by DTZ"));

    // A path longer than the option holds unloads the tables with a message.
    lines = send(e, "setoption name SyzygyPath value /" + std::string(5000, 'x'), "Optional SyzygyPath");
    EXPECT_TRUE(has_line(lines, "info string SyzygyPath longer than 4095 characters, tables unloaded"));
    lines = send(e, "go depth 6", "bestmove");
    EXPECT_FALSE(has_line(lines, "info string Syzygy tables decide"));
    send(e, "isready", "readyok");
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e), 0);
    fs::remove_all(damaged);
}

// A FIFO under a table's name would block an open for ever: it is refused
// unopened, with one line, and the engine answers "isready" and "quit".
TEST(SyzygyEngine, FifoUnderATableNameIsRefusedWithoutWaiting) {
    char pattern[] = "/tmp/moldrak-syzygy-fifo-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    ASSERT_EQ(mkfifo((dir / "KQvK.rtbw").c_str(), 0600), 0);
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    engine_write_line(e, "setoption name SyzygyPath value " + dir.string());
    const std::vector<std::string> lines = send(e, "isready", "readyok", 10000);
    const std::string refusal = "info string Syzygy file " + (dir / "KQvK.rtbw").string() + " not used: not a regular file";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1) << (lines.empty() ? "" : lines.front());
    int mentions = 0;
    for (const std::string& l : lines) mentions += l.find("KQvK.rtbw") != std::string::npos;
    EXPECT_EQ(mentions, 1);
    engine_write_line(e, "quit");
    EXPECT_EQ(engine_wait(e, 5000), 0);
    fs::remove_all(dir);
}

// When the tables decide the root, every report shows their verdict: a draw
// is "cp 0", a win or loss a score of the tablebase band or a mate.
TEST(SyzygyEngine, ReportsShowTheVerdictOfTheTables) {
    struct Case { const char* fen; int low, high; };
    const Case cases[] = {
        {"8/8/6N1/K5kr/8/8/8/8 w - - 0 1", 0, 0},             // KNvKR, drawn
        {"8/8/8/8/8/2k5/8/KR6 w - - 0 1", 26745, 30000},      // KRvK, won
        {"8/8/8/8/8/2k5/8/KR6 b - - 0 1", -30000, -26745},    // lost
        {"8/8/8/8/4k3/8/4P3/4K3 w - - 0 1", 0, 0},            // KPvK, drawn
    };
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    send(e, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
    send(e, "setoption name MultiPV value 3", "Optional MultiPV");
    for (const Case& c : cases) {
        engine_write_line(e, std::string("position fen ") + c.fen);
        const std::vector<std::string> lines = send(e, "go depth 10", "bestmove");
        int reports = 0;
        for (const std::string& l : lines) {
            if (l.rfind("info multipv ", 0) != 0) continue;
            ++reports;
            const size_t at = l.find(" score ");
            ASSERT_NE(at, std::string::npos) << l;
            const bool mate = l.compare(at + 7, 5, "mate ") == 0;
            const int v = mate ? (std::atoi(l.c_str() + at + 12) > 0 ? 30000 : -30000) : std::atoi(l.c_str() + at + 10);
            EXPECT_GE(v, c.low) << c.fen << ": " << l;
            EXPECT_LE(v, c.high) << c.fen << ": " << l;
        }
        EXPECT_GT(reports, 0) << c.fen;
    }
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e), 0);
}

TEST(SyzygyEngine, RootMovesKeepTheTableResult) {
    // KPvK: a win and a draw told apart; KQvKR: the win kept. The position
    // after the engine's move must be lost for the opponent (or still drawn).
    struct Case { const char* fen; const char* result; const char* after; };
    const Case cases[] = {
        {"8/8/8/8/8/k7/4P3/4K3 w - - 0 1", "win", "1-0"},
        {"8/8/8/8/4k3/8/4P3/4K3 w - - 0 1", "draw", "1/2-1/2"},
        {"8/8/8/3k4/8/2r5/8/KQ6 w - - 0 1", "win", "1-0"},
        {"8/8/8/3k4/8/2r5/8/KQ6 b - - 0 1", "loss", "1-0"},
    };
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    send(e, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
    for (const Case& c : cases) {
        engine_write_line(e, std::string("position fen ") + c.fen);
        const std::vector<std::string> lines = send(e, "go depth 8", "bestmove");
        EXPECT_TRUE(has_line(lines, std::string("info string Syzygy tables decide the root: ") + c.result + ","))
            << c.fen;
        const std::string move = best_move(lines);
        const std::string fen = engine_fen(e, std::string("position fen ") + c.fen + " moves " + move);
        EXPECT_EQ(fathom_result(fen), c.after) << c.fen << " " << move << " -> " << fen;
    }
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e), 0);
}

TEST(SyzygyEngine, TheTablesVerdictIsTheWinDrawLossOfEveryLine) {
    struct Case { const char* fen; const char* wdl; };
    const Case cases[] = {
        {"8/8/6N1/K5kr/8/8/8/8 w - - 0 1", " wdl 0 1000 0 "},   // KNvKR, drawn
        {"8/8/8/3k4/8/2r5/8/KQ6 w - - 0 1", " wdl 1000 0 0 "},  // KQvKR, won
        {"8/8/8/3k4/8/2r5/8/KQ6 b - - 0 1", " wdl 0 0 1000 "},  // the same, lost
    };
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    send(e, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
    send(e, "setoption name UCI_ShowWDL value true", "Optional UCI_ShowWDL true");
    for (const Case& c : cases) {
        engine_write_line(e, std::string("position fen ") + c.fen);
        const std::vector<std::string> lines = send(e, "go depth 6", "bestmove");
        int shown = 0;
        for (const std::string& l : lines) {
            if (l.rfind("info multipv ", 0) != 0) continue;
            ++shown;
            EXPECT_NE(l.find(c.wdl), std::string::npos) << c.fen << ": " << l;
        }
        EXPECT_GT(shown, 0) << c.fen;
    }
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e), 0);
}

TEST(SyzygyEngine, InfoLinesCountTheProbesAndShowSeldepthAndHashfull) {
    // KQvKR, where captures lead into the smaller tables during the search.
    const char* position = "position fen 8/8/8/3k4/8/2r5/8/KQ6 w - - 0 1";
    for (const bool tables : {true, false}) {
        EngineProcess e;
        ASSERT_TRUE(engine_start(e));
        if (tables) send(e, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
        engine_write_line(e, position);
        const std::vector<std::string> lines = send(e, "go depth 10", "bestmove");
        const std::string info = last_info(lines);
        ASSERT_FALSE(info.empty());
        if (tables) {
            EXPECT_GT(field(info, "tbhits"), 0) << info;
        } else {
            EXPECT_EQ(field(info, "tbhits"), 0) << info;
        }
        EXPECT_GE(field(info, "seldepth"), field(info, "depth")) << info;
        const long long hashfull = field(info, "hashfull");
        EXPECT_GE(hashfull, 1) << info;
        EXPECT_LE(hashfull, 1000) << info;
        engine_close_input(e);
        EXPECT_EQ(engine_wait(e), 0);
    }
}

TEST(SyzygyEngine, ProbeLimitBelowTheMenLeavesTheRootToTheSearch) {
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    send(e, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
    send(e, "setoption name SyzygyProbeLimit value 3", "Optional SyzygyProbeLimit 3");
    engine_write_line(e, "position fen 8/8/8/3k4/8/2r5/8/KQ6 w - - 0 1");
    std::vector<std::string> lines = send(e, "go depth 6", "bestmove");
    EXPECT_FALSE(has_line(lines, "info string Syzygy tables decide"));
    send(e, "setoption name SyzygyProbeLimit value 4", "Optional SyzygyProbeLimit 4");
    lines = send(e, "go depth 6", "bestmove");
    EXPECT_TRUE(has_line(lines, "info string Syzygy tables decide the root: win"));
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e), 0);
}

TEST(SyzygyEngine, LinkDirectoriesOfKilledEnginesAreRemoved) {
    // The engine shows the library its checked files as links in a directory
    // of its own, removed when it ends. A killed engine cannot remove it; the
    // next engine that loads tables does. A live engine's directory stays.
    char pattern[] = "/tmp/moldrak-syzygy-tmpdir-XXXXXX";
    const fs::path tmp = mkdtemp(pattern);
    auto link_dirs = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(tmp))
            n += entry.path().filename().string().rfind("moldrak-syzygy-", 0) == 0;
        return n;
    };
    // The engines inherit the scratch TMPDIR; the test's own comes back at the end.
    struct TmpDir {
        bool had;
        std::string value;
        ~TmpDir() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
    } restore{std::getenv("TMPDIR") != nullptr, std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ""};
    setenv("TMPDIR", tmp.c_str(), 1);
    EngineProcess killed, live, next;
    for (EngineProcess* p : {&killed, &live}) {
        ASSERT_TRUE(engine_start(*p));
        send(*p, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
    }
    EXPECT_EQ(link_dirs(), 2);
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(engine_wait(killed), 128 + SIGKILL);
    EXPECT_EQ(link_dirs(), 2);
    // A directory whose name carries no process number is left alone.
    fs::create_directory(tmp / "moldrak-syzygy-unrelated");
    ASSERT_TRUE(engine_start(next));
    send(next, "setoption name SyzygyPath value " + TABLES, "info string Syzygy tables:");
    EXPECT_EQ(link_dirs(), 3);   // the live one, the next one's and the unrelated one
    for (EngineProcess* p : {&live, &next}) {
        engine_close_input(*p);
        EXPECT_EQ(engine_wait(*p), 0);
    }
    EXPECT_EQ(link_dirs(), 1);
    fs::remove_all(tmp);
}

TEST(SyzygyEngine, DamageInsideTheCompressedDataCostsResultsNotTheEngine) {
    // The check cannot tell every damaged block from a sound one; a copy whose
    // data blocks are overwritten must still leave the engine playing.
    char pattern[] = "/tmp/moldrak-syzygy-blocks-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    for (const auto& entry : fs::directory_iterator(TABLES)) fs::copy_file(entry.path(), dir / entry.path().filename());
    for (const char* file : {"KQvKR.rtbw", "KQvKR.rtbz", "KRvKP.rtbw"}) {
        std::fstream f(dir / file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        const std::streamoff size = f.tellg();
        for (std::streamoff at = size / 3; at < 2 * size / 3; at += 7) {
            f.seekp(at);
            f.put(char(at * 31));
        }
    }
    EngineProcess e;
    ASSERT_TRUE(engine_start(e));
    send(e, "setoption name SyzygyPath value " + dir.string(), "info string Syzygy tables:");
    for (const char* fen : {"8/8/8/3k4/8/2r5/8/KQ6 w - - 0 1", "8/8/8/3k4/8/2r5/8/KQ6 b - - 0 1",
                            "2K4R/8/8/8/8/8/7p/4k3 w - - 0 1", "8/8/3K4/3R4/8/5p2/8/4k3 b - - 0 1"}) {
        engine_write_line(e, std::string("position fen ") + fen);
        const std::vector<std::string> lines = send(e, "go depth 10", "bestmove");
        EXPECT_NE(lines.back(), "bestmove NULL") << fen;
    }
    send(e, "isready", "readyok");
    engine_close_input(e);
    EXPECT_EQ(engine_wait(e), 0);
    fs::remove_all(dir);
}
