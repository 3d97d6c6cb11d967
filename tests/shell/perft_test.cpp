#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "shell/perft.h"
#include "support/positions.h"

namespace {

struct PerftCase {
    const char* fen;
    int depth;
    uint64_t count;
};

TEST(Perft, PublishedPositions) {
    const PerftCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 164075551},
    };
    for (const PerftCase& c : cases) EXPECT_EQ(perft_count(test_position(c.fen), c.depth), c.count) << c.fen;
}

// Small positions aimed at one rule each; counts checked against an
// independent move generator.
TEST(Perft, SpecialMoves) {
    const PerftCase cases[] = {
        // En passant: bxc6 would open the rank between the rook and the king.
        {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", 1, 4},
        {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", 5, 23591},
        {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 6, 1134888},
        {"8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 6, 1015133},
        {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 6, 1440467},   // en passant gives check
        // Castling: rights, through an attacked square, out of check, giving check.
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 6, 661072},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 6, 803711},
        {"1k3r2/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1, 23},   // f1 attacked: no short castling
        {"1k3r2/8/8/8/8/8/8/R3K2R w KQ - 0 1", 4, 107449},
        {"1k2r3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1, 4},    // in check: no castling at all
        {"1k2r3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 4, 21246},
        {"1kr5/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1, 25},    // c1 attacked: no long castling
        {"1kr5/8/8/8/8/8/8/R3K2R w KQ - 0 1", 4, 109211},
        {"1r4k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1, 26},   // b1 attacked is no obstacle
        {"1r4k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", 4, 127811},
        {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 4, 1274206},
        {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 4, 1720476},
        // Promotions of every kind, with and without capture, into and out of check.
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 1, 24},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 5, 3605103},
        {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 6, 3821001},
        {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 6, 217342},
        {"8/P1k5/K7/8/8/8/8/8 w - - 0 1", 6, 92683},
        // Stalemate and mate at the leaves, discovered and double check.
        {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", 6, 2217},
        {"8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 7, 567584},
        {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 5, 1004658},
        {"4k3/8/8/8/8/5n2/8/4K2r w - - 0 1", 1, 2},      // double check: king moves only
        {"4k3/8/8/8/8/5n2/8/4K2r w - - 0 1", 4, 5769},
        {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    };
    for (const PerftCase& c : cases)
        EXPECT_EQ(perft_count(test_position(c.fen), c.depth), c.count) << c.fen << " depth " << c.depth;
}

// The standard suite: each position to the deepest depth whose count stays
// within a budget that keeps the run short.
TEST(Perft, StandardSuite) {
    constexpr uint64_t NODE_BUDGET = 50000000;
    const std::vector<SuiteEntry>& suite = perft_suite();
    EXPECT_EQ(suite.size(), 128u);   // the whole file was read
    for (const SuiteEntry& e : suite) {
        const auto [depth, count] = deepest_within(e, NODE_BUDGET);
        EXPECT_EQ(perft_count(test_position(e.fen.c_str()), depth), count) << e.fen << " depth " << depth;
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Perft, PrintedBreakdown) {
    Position& pos = test_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    testing::internal::CaptureStdout();
    const uint64_t total = perft(pos, 3);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_EQ(total, 8902u);
    ASSERT_EQ(lines.size(), 18u + 20u + 1u);
    EXPECT_EQ(lines[0], "      +---+---+---+---+---+---+---+---+");
    EXPECT_EQ(lines[1], "   8  |<R>|<N>|<B>|<Q>|<K>|<B>|<N>|<R>|");
    EXPECT_EQ(lines[5], "   6  |   | . |   | . |   | . |   | . |");
    EXPECT_EQ(lines[7], "   5  | . |   | . |   | . |   | . |   |");
    EXPECT_EQ(lines[15], "   1  | R | N | B | Q | K | B | N | R |");
    EXPECT_EQ(lines[16], lines[0]);
    EXPECT_EQ(lines[17], "        a   b   c   d   e   f   g   h");
    // Each root move shows the leaves of its subtree, then the replies.
    bool seen_e2e4 = false;
    for (size_t i = 18; i < 38; ++i) {
        if (lines[i] == "e2e4 600/20") seen_e2e4 = true;
        EXPECT_NE(lines[i].find("/20"), std::string::npos) << lines[i];
    }
    EXPECT_TRUE(seen_e2e4);
    EXPECT_EQ(lines[38].rfind("TOTAL 8902  moves 20  time: ", 0), 0u) << lines[38];
    EXPECT_EQ(lines[38].substr(lines[38].size() - 3), " us");
}

TEST(Perft, IllegalMovesCountInMovesFigureOnly) {
    // The bishop is pinned: its pseudo-legal moves are generated but not played.
    Position& pos = test_position("4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1");
    testing::internal::CaptureStdout();
    const uint64_t total = perft(pos, 1);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_EQ(total, 4u);   // d1, f1, d2, f2
    ASSERT_EQ(lines.size(), 18u + 4u + 1u);
    EXPECT_EQ(lines[18].size(), 6u);   // e.g. "e1d1 1"
    EXPECT_EQ(lines[18].substr(4), " 1");
    EXPECT_EQ(lines[22].rfind("TOTAL 4  moves 13  time: ", 0), 0u) << lines[22];
}

TEST(Perft, LeavesThePositionAsItWas) {
    Position& pos = test_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    Position before;
    std::memcpy(static_cast<void*>(&before), &pos, sizeof pos);
    const PlyState entry = *pos.ply;
    testing::internal::CaptureStdout();
    EXPECT_EQ(perft(pos, 3), 97862u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::memcmp(pos.board, before.board, sizeof pos.board), 0);
    EXPECT_EQ(std::memcmp(pos.pieces, before.pieces, sizeof pos.pieces), 0);
    EXPECT_EQ(pos.occupied_diag, before.occupied_diag);
    EXPECT_EQ(pos.ply, before.ply);
    EXPECT_EQ(pos.ply->key, entry.key);
    EXPECT_EQ(pos.ply->pawn_key, entry.pawn_key);
    EXPECT_EQ(pos.key_stack_top, before.key_stack_top);
    EXPECT_EQ(pos.nodes, before.nodes);
    EXPECT_EQ(pos.height, before.height);
}

TEST(Perft, DisplayCommand) {
    Position& pos = test_position("4k3/8/8/8/8/8/8/4K2R w K - 5 30");
    testing::internal::CaptureStdout();
    display_command(pos);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[15], "   1  | . |   | . |   | K |   | . | R |");
    EXPECT_EQ(lines[18], "Fen: 4k3/8/8/8/8/8/8/4K2R w K - 5 0");
    char key[40];
    std::snprintf(key, sizeof key, "Key: %016llX", (unsigned long long)pos.ply->key);
    EXPECT_EQ(lines[19], key);
}

}  // namespace
