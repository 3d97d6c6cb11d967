#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/psq.h"
#include "board/tables.h"
#include "movegen/gain.h"
#include "support/positions.h"

namespace {

Position& from_fen(const char* fen) { return test_position(fen); }

TEST(Fen, WriteFenRoundTrip) {
    struct Case { const char* in; const char* out; } cases[] = {
        // The full-move number is always written as 0.
        {START_FEN, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 0"},
        // Rights are written K, Q, k, q whatever subset is held.
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 17 40", "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 17 0"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qk - 3 9", "r3k2r/8/8/8/8/8/8/R3K2R w Qk - 3 0"},
        // A usable en passant square is kept ...
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 0"},
        {"4k3/8/8/8/2Pp4/8/8/4K3 b - c3 0 1", "4k3/8/8/8/2Pp4/8/8/4K3 b - c3 0 0"},
        // ... one that no pawn of the side to move can use is dropped.
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 0"},
        {"4k3/8/8/Pp6/8/8/8/4K3 w - h6 0 1", "4k3/8/8/Pp6/8/8/8/4K3 w - - 0 0"},
        // A file letter past h is read into the square numbering (i5 is a6), not refused.
        {"4k3/8/8/pP6/8/8/8/4K3 w - i5 0 1", "4k3/8/8/pP6/8/8/8/4K3 w - a6 0 0"},
        // Both move counters may be missing; the half-move clock is then 0.
        {"4k3/8/8/8/8/8/8/4K2R w K -", "4k3/8/8/8/8/8/8/4K2R w K - 0 0"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 12", "4k3/8/8/8/8/8/8/4K2R w K - 12 0"},
        // A clock past the largest one kept saturates there instead of wrapping.
        {"4k3/8/8/8/8/8/8/4K2R w K - 300 90", "4k3/8/8/8/8/8/8/4K2R w K - 250 0"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 99999999999999999999 90", "4k3/8/8/8/8/8/8/4K2R w K - 250 0"},
        // A rank closed early by '/' leaves its squares empty.
        {"4k3/8/8/8/8/8/3/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 0"},
    };
    for (const Case& c : cases) {
        const Position& pos = from_fen(c.in);
        EXPECT_STREQ(write_fen(pos), c.out) << c.in;
        EXPECT_EQ(pos.valid, 1) << c.in;
    }
}

TEST(Fen, ReturnsTextBehindTheSixthField) {
    Position& pos = test_position();
    const char text[] = "4k3/8/8/8/8/8/8/4K3 w - - 0 1 moves e1e2";
    EXPECT_STREQ(set_from_fen(pos, text), "moves e1e2");
    // At the end of the text the result is the terminator, never beyond it.
    const char bare[] = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
    EXPECT_EQ(set_from_fen(pos, bare), bare + std::strlen(bare));
}

TEST(Fen, BishopCodesFollowSquareColour) {
    const Position& pos = from_fen("B3k2b/8/8/8/8/8/8/1B2K2b w - - 0 1");
    EXPECT_EQ(pos.board[A8], WHITE_LIGHT_BISHOP);
    EXPECT_EQ(pos.board[B1], WHITE_LIGHT_BISHOP);
    EXPECT_EQ(pos.board[H8], BLACK_DARK_BISHOP);
    EXPECT_EQ(pos.board[H1], BLACK_LIGHT_BISHOP);
    EXPECT_EQ(from_fen("4k3/8/8/8/8/8/8/B3K3 w - - 0 1").board[A1], WHITE_DARK_BISHOP);
}

TEST(Fen, KeyParts) {
    const uint64_t white = from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1").ply->key;
    const uint64_t black = from_fen("4k3/8/8/8/8/8/8/4K3 b - - 0 1").ply->key;
    EXPECT_EQ(white ^ black, SideKey);

    // An unusable en passant field leaves no trace in the key.
    const uint64_t plain = from_fen("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1").ply->key;
    EXPECT_EQ(from_fen("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1").ply->key, plain);
    const uint64_t no_ep = from_fen("4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1").ply->key;
    EXPECT_EQ(from_fen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1").ply->key, no_ep ^ EnPassantKey[4]);

    const Position& two_queens = from_fen("4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1");
    EXPECT_TRUE(two_queens.ply->material & MATERIAL_IRREGULAR);
    EXPECT_FALSE(from_fen("4k3/8/8/8/8/8/8/QN2K3 w - - 0 1").ply->material & MATERIAL_IRREGULAR);
}

TEST(Fen, ReadingStopsOnceH1IsReached) {
    EXPECT_STREQ(write_fen(from_fen("4k3/8/8/8/8/8/8/4K3/ w - - 0 1")), "4k3/8/8/8/8/8/8/4K3 w - - 0 0");
    EXPECT_STREQ(write_fen(from_fen("4k3/8/8/8/8/8/8/4K2R1 w - - 0 1")), "4k3/8/8/8/8/8/8/4K2R w - - 0 0");
    // A digit that runs past h1 ends the field too; above the first rank it is an error.
    EXPECT_STREQ(write_fen(from_fen("4k3/8/8/8/8/8/8/4K4 w - - 0 1")), "4k3/8/8/8/8/8/8/4K3 w - - 0 0");
}

}  // namespace
