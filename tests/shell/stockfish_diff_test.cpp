// Move-tree counts compared with an independent engine on positions reached by
// random play: any generator, make or legality fault shows up as a different
// total somewhere.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/fen.h"
#include "shell/perft.h"
#include "support/engine_process.h"
#include "support/positions.h"

namespace {

constexpr const char* REFERENCE_ENGINE = "/usr/games/stockfish";

// Returns the reference engine's total, or -1 when it gives none.
long long reference_perft(EngineProcess& engine, const std::string& fen, int depth) {
    engine_write_line(engine, "position fen " + fen);
    engine_write_line(engine, "go perft " + std::to_string(depth));
    bool found = false;
    const std::vector<std::string> lines = engine_read_until(engine, "Nodes searched", &found, 120000);
    if (!found) return -1;
    return std::stoll(lines.back().substr(lines.back().find(':') + 1));
}

TEST(StockfishDiff, RandomPlayPositions) {
    if (access(REFERENCE_ENGINE, X_OK) != 0) GTEST_SKIP() << REFERENCE_ENGINE << " not installed";
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine, REFERENCE_ENGINE));

    const char* starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
    };
    std::mt19937 rng(7031);
    int compared = 0;
    for (int game = 0; game < 128; ++game) {
        Position& pos = test_position(starts[game % std::size(starts)]);
        const int length = 2 + int(rng() % 50);
        play_random_game(pos, rng, length);
        // Count from the reached position as a fresh one, exactly as the
        // reference engine sees it.
        const std::string fen = write_fen(pos);
        set_from_fen(pos, fen.c_str());
        for (int depth = 3; depth <= 4; ++depth) {
            const long long expected = reference_perft(engine, fen, depth);
            ASSERT_GE(expected, 0) << "no answer for " << fen;
            EXPECT_EQ((long long)perft_count(pos, depth), expected) << fen << " depth " << depth;
            ++compared;
        }
        if (HasFailure()) break;
    }
    engine_write_line(engine, "quit");
    engine_wait(engine);
    EXPECT_EQ(compared, 256);
}

}  // namespace
