// Complete fast games of the engine against a second instance of itself,
// under clocks kept by this driver as a tournament manager keeps them: every
// move must be accepted by the opponent's "position ... moves ..." (which ends
// the process on an illegal move) and no side may run out of time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TimeControl {
    long long base_ms;
    long long increment_ms;
    int moves_per_period;   // 0 = sudden death
};

std::string after(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    for (std::string w; in >> w;)
        if (w == key && in >> w) return w;
    return "";
}

bool ready(EngineProcess& engine) {
    engine_write_line(engine, "isready");
    bool found = false;
    engine_read_until(engine, "readyok", &found, 5000);
    return found;
}

long long legal_move_count(EngineProcess& engine) {
    engine_write_line(engine, "perft 1");
    bool found = false;
    const std::vector<std::string> lines = engine_read_until(engine, "TOTAL", &found, 5000);
    if (!found) return -1;
    std::istringstream in(lines.back());
    std::string total;
    long long n = -1;
    in >> total >> n;
    return n;
}

// Plays one game from the opening moves; returns the number of plies played.
int play_game(const std::string& opening, const TimeControl& tc, int max_plies) {
    EngineProcess engines[2];
    for (EngineProcess& e : engines) {
        EXPECT_TRUE(engine_start(e));
        engine_write_line(e, "ucinewgame");
    }
    std::string moves = opening;
    long long clock_ms[2] = {tc.base_ms, tc.base_ms};
    int moves_made[2] = {0, 0};
    int side = 0;
    {
        std::istringstream in(opening);
        for (std::string w; in >> w;) side ^= 1;
    }
    int plies = 0;
    long long lowest_ms = tc.base_ms;   // the least either side had left after a move
    for (; plies < max_plies; ++plies) {
        EngineProcess& mover = engines[side];
        const std::string position = "position startpos" + (moves.empty() ? std::string() : " moves" + moves);
        engine_write_line(mover, position);
        std::string go = "go wtime " + std::to_string(clock_ms[0]) + " btime " + std::to_string(clock_ms[1]) +
                         " winc " + std::to_string(tc.increment_ms) + " binc " + std::to_string(tc.increment_ms);
        if (tc.moves_per_period)
            go += " movestogo " + std::to_string(tc.moves_per_period - moves_made[side] % tc.moves_per_period);
        const Clock::time_point start = Clock::now();
        engine_write_line(mover, go);
        bool found = false;
        const std::vector<std::string> lines =
            engine_read_until(mover, "bestmove", &found, int(clock_ms[side]) + 2000);
        const long long used =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_TRUE(found) << position;
        if (!found) break;
        clock_ms[side] -= used;
        EXPECT_GE(clock_ms[side], 0) << (side ? "Black" : "White") << " lost on time after" << moves;
        if (clock_ms[side] < 0) break;
        if (clock_ms[side] < lowest_ms) lowest_ms = clock_ms[side];
        clock_ms[side] += tc.increment_ms;
        if (tc.moves_per_period && ++moves_made[side] % tc.moves_per_period == 0) clock_ms[side] += tc.base_ms;

        const std::string move = after(lines.back(), "bestmove");
        if (move == "NULL") {
            // Only a mated or stalemated side has nothing to play.
            EXPECT_EQ(legal_move_count(mover), 0) << position;
            break;
        }
        moves += " " + move;
        EngineProcess& other = engines[side ^ 1];
        engine_write_line(other, "position startpos moves" + moves);
        EXPECT_TRUE(ready(other)) << "illegal move " << move << " after" << moves;
        side ^= 1;
    }
    std::printf("%d plies, least time left %lld ms:%s\n", plies, lowest_ms, moves.c_str());
    for (EngineProcess& e : engines) {
        engine_write_line(e, "quit");
        EXPECT_EQ(engine_wait(e), 0);
    }
    return plies;
}

TEST(Games, SuddenDeathWithIncrement) {
    EXPECT_GT(play_game(" e2e4 e7e5", {2000, 50, 0}, 140), 10);
}

TEST(Games, FortyMovesInTwoSecondsWithIncrement) {
    EXPECT_GT(play_game(" d2d4 d7d5 c2c4", {2000, 50, 40}, 140), 10);
}

TEST(Games, ShortClockFromASharpOpening) {
    EXPECT_GT(play_game(" e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6", {1000, 20, 0}, 140), 10);
}

}  // namespace
