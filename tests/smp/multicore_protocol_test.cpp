// The engine with four search threads, driven over its pipes: fixed-depth,
// fixed-time and infinite searches, some stopped at random moments, must each
// answer with a legal best move and ponder move, and the move generator must
// count correctly afterwards (the searches leave the position untouched).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "search/driver.h"
#include "search/state.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "support/engine_init.h"
#include "support/engine_process.h"

namespace {

// Search times of a sanitizer build are far longer than those of a release build.
constexpr int REPLY_TIMEOUT_MS = 120000;

const char* const POSITIONS[] = {
    "startpos",
    "startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "fen r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq - 0 1",
};

// The legal moves, as text, of the position that "position <text>" sets up.
std::vector<std::string> legal_moves(const std::string& text) {
    position_command(main_position(), text.c_str());
    const int n = build_root_moves(main_position(), false);
    std::vector<std::string> moves;
    char buf[8];
    for (int i = 0; i < n; ++i) moves.push_back(move_to_text(search_state.root_moves[i], buf));
    return moves;
}

std::string after(const std::string& text, const std::string& move) {
    return text + (text.find(" moves") == std::string::npos ? " moves " : " ") + move;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    for (const std::string& x : list)
        if (x == s) return true;
    return false;
}

TEST(MulticoreProtocol, SearchesStoppedAtRandomMomentsGiveLegalMovesAndLeaveTheBoardIntact) {
    init_engine_once();
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "setoption name Multicore value true");
    engine_write_line(engine, "setoption name Threads value 4");

    const unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    for (int round = 0; round < 12; ++round) {
        const std::string position = POSITIONS[pick(0, std::size(POSITIONS) - 1)];
        std::string go;
        bool stop = false;
        switch (round % 4) {
        case 0: go = "go depth " + std::to_string(pick(4, 9)); break;
        case 1: go = "go movetime " + std::to_string(pick(30, 400)); break;
        case 2: go = "go infinite", stop = true; break;
        default: go = "go depth 40", stop = true; break;
        }
        SCOPED_TRACE(position + " / " + go);
        engine_write_line(engine, "position " + position);
        engine_write_line(engine, go);
        if (stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 400)));
            if (pick(0, 1)) engine_write_line(engine, "isready");
            engine_write_line(engine, "stop");
        }
        bool found = false;
        const std::vector<std::string> lines = engine_read_until(engine, "bestmove", &found, REPLY_TIMEOUT_MS);
        ASSERT_TRUE(found);
        char best[16] = {}, ponder[16] = {};
        ASSERT_EQ(std::sscanf(lines.back().c_str(), "bestmove %15s ponder %15s", best, ponder), 2) << lines.back();
        EXPECT_TRUE(contains(legal_moves(position), best)) << best;
        if (std::string(ponder) != "NULL") {
            EXPECT_TRUE(contains(legal_moves(after(position, best)), ponder)) << ponder;
        }
    }

    // The searched position is the one perft counts: nothing was left on the board.
    struct Count {
        const char* position;
        int depth;
        const char* total;
    };
    const Count counts[] = {
        {"startpos", 4, "TOTAL 197281 "},
        {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, "TOTAL 97862 "},
    };
    for (const Count& c : counts) {
        engine_write_line(engine, std::string("position ") + c.position);
        engine_write_line(engine, "go depth 6");
        bool found = false;
        engine_read_until(engine, "bestmove", &found, REPLY_TIMEOUT_MS);
        ASSERT_TRUE(found);
        engine_write_line(engine, "perft " + std::to_string(c.depth));
        const std::vector<std::string> lines = engine_read_until(engine, "TOTAL", &found, REPLY_TIMEOUT_MS);
        ASSERT_TRUE(found);
        EXPECT_EQ(lines.back().rfind(c.total, 0), 0u) << lines.back();
    }
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine, REPLY_TIMEOUT_MS), 0);
}

// Eight threads on a machine of two cores (the engine inherits this process's
// affinity), with the options changed between searches as a GUI changes them:
// the thread count up and down, "Multicore" off and on again, and the hash
// table resized while the helpers wait for the next search. Every search,
// stopped or not, answers with a legal move.
TEST(MulticoreProtocol, OptionChangesBetweenSearchesOnTwoCores) {
    init_engine_once();
    cpu_set_t saved, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&two);
    int chosen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two), ++chosen;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    EngineProcess engine;
    const bool running = engine_start(engine);
    sched_setaffinity(0, sizeof saved, &saved);
    ASSERT_TRUE(running);

    struct Step {
        const char* options;   // lines sent before the search, separated by '|'
        const char* go;
        int stop_after_ms;     // -1: the search ends by itself
    };
    const Step steps[] = {
        {"setoption name Multicore value true|setoption name Threads value 8", "go depth 9", -1},
        {"setoption name Hash value 64", "go depth 9", -1},
        {"setoption name Threads value 2", "go movetime 200", -1},
        {"setoption name Multicore value false", "go depth 7", -1},
        {"setoption name Multicore value true|setoption name Threads value 8", "go infinite", 300},
        {"setoption name Hash value 16|setoption name Threads value 7", "go depth 40", 200},
        {"setoption name Threads value 8", "go movetime 200", -1},
    };
    const std::string position = POSITIONS[2];
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.options) + " / " + step.go);
        std::string options = step.options;
        for (size_t start = 0; start <= options.size();) {
            const size_t end = std::min(options.find('|', start), options.size());
            engine_write_line(engine, options.substr(start, end - start));
            start = end + 1;
        }
        engine_write_line(engine, "isready");
        bool found = false;
        engine_read_until(engine, "readyok", &found, REPLY_TIMEOUT_MS);
        ASSERT_TRUE(found);
        engine_write_line(engine, "position " + position);
        engine_write_line(engine, step.go);
        if (step.stop_after_ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.stop_after_ms));
            engine_write_line(engine, "stop");
        }
        const std::vector<std::string> lines = engine_read_until(engine, "bestmove", &found, REPLY_TIMEOUT_MS);
        ASSERT_TRUE(found);
        char best[16] = {};
        ASSERT_EQ(std::sscanf(lines.back().c_str(), "bestmove %15s", best), 1) << lines.back();
        EXPECT_TRUE(contains(legal_moves(position), best)) << best;
    }
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine, REPLY_TIMEOUT_MS), 0);
}

}  // namespace
