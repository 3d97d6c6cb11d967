#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace movegen_test;

namespace {

std::vector<uint32_t> captures_of(Board& b, Bitboard target = ~Bitboard(0)) {
    uint32_t list[256];
    uint32_t* end = gen_captures(b.pos, list, target);
    return entries(list, end);
}
std::vector<uint32_t> quiets_of(Board& b) {
    uint32_t list[256];
    uint32_t* end = gen_quiets(b.pos, list);
    return entries(list, end);
}
uint32_t entry(int from, int to, uint32_t order, int special = 0) { return order | make_move(from, to, special); }
// History ordering of the fresh table (every counter 2048).
constexpr uint32_t H = 2048u << 16;

TEST(CaptureOrder, TableOfWords) {
    init_engine_once();
    // Rows: mover pawn, knight, bishop, rook, queen, king; columns: empty, then
    // victims pawn, knight, bishop, rook, queen.
    const uint32_t words[6][6] = {
        {0x06008000, 0xB0100000, 0xB8200000, 0xC0200000, 0xC8200000, 0xD0200000},
        {0x05008000, 0xAF000000, 0xB7100000, 0xBF100000, 0xC7200000, 0xCF200000},
        {0x04008000, 0xAE000000, 0xB6100000, 0xBE100000, 0xC6200000, 0xCE200000},
        {0x03008000, 0xAD000000, 0xB5000000, 0xBD000000, 0xC5100000, 0xCD200000},
        {0x02008000, 0xAC000000, 0xB4000000, 0xBC000000, 0xC4000000, 0xCC100000},
        {0x07000000, 0xAB000000, 0xB3000000, 0xBB000000, 0xC3000000, 0xCB000000},
    };
    const int movers[6][2] = {{PAWN}, {KNIGHT}, {LIGHT_BISHOP, DARK_BISHOP}, {ROOK}, {QUEEN}, {KING}};
    const int victims[6][2] = {{EMPTY}, {PAWN}, {KNIGHT}, {LIGHT_BISHOP, DARK_BISHOP}, {ROOK}, {QUEEN}};
    for (int side = 0; side < 2; ++side)
        for (int m = 0; m < 6; ++m)
            for (int mi = 0; mi < 2 && (mi == 0 || movers[m][mi]); ++mi)
                for (int v = 0; v < 6; ++v)
                    for (int vi = 0; vi < 2 && (vi == 0 || victims[v][vi]); ++vi) {
                        const int mover = movers[m][mi] + 8 * side;
                        const int victim = v == 0 ? 0 : victims[v][vi] + 8 * (1 - side);
                        EXPECT_EQ(CaptureOrder[mover][victim], words[m][v]) << mover << " takes " << victim;
                    }
    // Never used: king victims and men of the mover's own colour.
    for (int mover : {WHITE_PAWN, WHITE_QUEEN, BLACK_KNIGHT, BLACK_KING}) {
        EXPECT_EQ(CaptureOrder[mover][WHITE_KING], 0u);
        EXPECT_EQ(CaptureOrder[mover][BLACK_KING], 0u);
        EXPECT_EQ(CaptureOrder[mover][mover < 8 ? WHITE_ROOK : BLACK_ROOK], 0u);
    }
}

TEST(Generators, InitialPosition) {
    Board b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_TRUE(captures_of(b).empty());
    const std::vector<std::string> expected = {
        "a2a4", "a2a3", "b2b4", "b2b3", "c2c4", "c2c3", "d2d4", "d2d3", "e2e4", "e2e3",
        "f2f4", "f2f3", "g2g4", "g2g3", "h2h4", "h2h3", "b1a3", "b1c3", "g1f3", "g1h3"};
    const auto q = quiets_of(b);
    EXPECT_EQ(texts(q), expected);
    for (uint32_t e : q) EXPECT_EQ(e & ~MOVE_MASK, H);

    // Black's twin walks squares upwards too, double push just before the single one.
    Board k("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    const std::vector<std::string> black = {
        "a7a5", "a7a6", "b7b5", "b7b6", "c7c5", "c7c6", "d7d5", "d7d6", "e7e5", "e7e6",
        "f7f5", "f7f6", "g7g5", "g7g6", "h7h5", "h7h6", "b8a6", "b8c6", "g8f6", "g8h6"};
    EXPECT_EQ(texts(quiets_of(k)), black);
}

TEST(Generators, PromotionsSplitBetweenCapturesAndQuiets) {
    struct Case {
        const char* fen;
        std::vector<uint32_t> captures, quiet_promotions;
    };
    const Case cases[] = {
        // The knight on e8 would check d6: it joins the queen in the capture list.
        {"8/4P3/3k4/8/8/8/8/K7 w - -",
         {entry(E7, E8, 0xD8000000, 7), entry(E7, E8, 0xC2000000, 4)},
         {entry(E7, E8, H, 6), entry(E7, E8, H, 5)}},
        // King elsewhere: the knight promotion is an ordinary quiet under-promotion.
        {"8/4P3/8/8/k7/8/8/7K w - -",
         {entry(E7, E8, 0xD8000000, 7)},
         {entry(E7, E8, H, 4), entry(E7, E8, H, 6), entry(E7, E8, H, 5)}},
        // Taking a queen on the promotion rank carries the highest capture word;
        // the push is blocked.
        {"3qn3/4P3/8/8/8/8/8/k6K w - -",
         {entry(E7, D8, 0xD0200000 + 0x28000000, 7)},
         {entry(E7, D8, H, 4), entry(E7, D8, H, 6), entry(E7, D8, H, 5)}},
        // Black onto rank 1: a knight on b1 checks c3, one on a1 does not.
        {"8/8/8/8/8/2K1k3/1p6/R7 b - -",
         {entry(B2, B1, 0xD8000000, 7), entry(B2, B1, 0xC2000000, 4), entry(B2, A1, 0xC8200000 + 0x28000000, 7)},
         {entry(B2, B1, H, 6), entry(B2, B1, H, 5), entry(B2, A1, H, 4), entry(B2, A1, H, 6), entry(B2, A1, H, 5)}},
        // A checking knight promotion by capture: the knight on f8 attacks g6.
        {"5r2/4P3/6k1/8/8/8/8/K7 w - -",
         {entry(E7, E8, 0xD8000000, 7), entry(E7, F8, 0xC8200000 + 0x28000000, 7),
          entry(E7, F8, 0xC8200000 + 0x1A000000, 4)},
         {entry(E7, E8, H, 4), entry(E7, E8, H, 6), entry(E7, E8, H, 5), entry(E7, F8, H, 6), entry(E7, F8, H, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        Board b(c.fen);
        EXPECT_EQ(captures_of(b), c.captures);
        std::vector<uint32_t> promotions;
        for (uint32_t e : quiets_of(b))
            if (is_promotion(e)) promotions.push_back(e);
        EXPECT_EQ(promotions, c.quiet_promotions);
    }
}

TEST(Generators, CaptureListOrder) {
    // En passant first; pawn captures towards the a-file, then towards h, each
    // by increasing destination; then knights, bishops, rooks, queens, king.
    Board w("4k3/8/8/2pPp3/3P4/2n2r2/4P3/1N4K1 w - c6");
    EXPECT_EQ(captures_of(w), (std::vector<uint32_t>{
                                  entry(D5, C6, 0xB0100000, 3), entry(D4, C5, 0xB0100000),
                                  entry(E2, F3, 0xC8200000), entry(D4, E5, 0xB0100000), entry(B1, C3, 0xB7100000)}));
    // Black's twin captures towards the a-file (-9) first as well.
    Board k("4k3/8/8/3p1p2/4P3/8/8/4K3 b - -");
    EXPECT_EQ(texts(captures_of(k)), (std::vector<std::string>{"f5e4", "d5e4"}));
}

TEST(Generators, TargetSetWithoutAttackedMenLeavesEnPassantAndPromotions) {
    Board b("k7/7P/r7/2Pp3n/1N6/8/8/2K5 w - d6");
    EXPECT_EQ(texts(captures_of(b)), (std::vector<std::string>{"c5d6", "b4d5", "b4a6", "h7h8q"}));
    // The knight on h5 is attacked by nothing: no piece capture survives.
    EXPECT_EQ(texts(captures_of(b, bit(H5))), (std::vector<std::string>{"c5d6", "h7h8q"}));
}

TEST(Generators, Castling) {
    struct Case {
        const char* fen;
        std::vector<std::string> castles;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", {"e1g1", "e1c1"}},
        {"4k3/8/8/8/8/8/6r1/R3K2R w KQ -", {"e1c1"}},              // g1 attacked, f1 free
        {"4k3/8/8/8/8/8/1r6/R3K2R w KQ -", {"e1g1", "e1c1"}},      // only b1 attacked
        {"4k3/8/8/8/8/8/3r4/R3K2R w KQ -", {"e1g1"}},              // d1 attacked
        {"4k3/8/8/8/8/8/8/RN2K1NR w KQ -", {}},                    // b1 and g1 occupied
        {"r3k2r/8/8/8/8/8/8/4K3 b kq -", {"e8g8", "e8c8"}},
        {"r3k2r/8/8/8/8/8/8/4K1R1 b kq -", {"e8c8"}},
        {"r3k2r/8/8/8/8/8/8/1R2K3 b q -", {"e8c8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        Board b(c.fen);
        std::vector<std::string> castles;
        for (uint32_t e : quiets_of(b))
            if (move_special(e) == SPECIAL_CASTLE) {
                castles.push_back(move_text(e));
                EXPECT_EQ(e & ~MOVE_MASK, H);
            }
        EXPECT_EQ(castles, c.castles);
    }
}

TEST(Generators, QuietOrderingBits) {
    // b1 is a light square, c1 a dark one: each bishop reads its own history
    // row. Bit 15 marks a move onto a check square of its mover, never a king move.
    Board b("7k/8/8/8/8/8/8/KBBR4 w - -");
    history_entry(0, WHITE_LIGHT_BISHOP, E4) = 1000;
    history_entry(0, WHITE_DARK_BISHOP, E3) = 3000;
    const auto q = quiets_of(b);
    history_entry(0, WHITE_LIGHT_BISHOP, E4) = 2048;
    history_entry(0, WHITE_DARK_BISHOP, E3) = 2048;
    auto order_of = [&](int from, int to) -> uint32_t {
        for (uint32_t e : q)
            if ((e & MOVE_MASK) == make_move(from, to)) return e & ~MOVE_MASK;
        return 1;   // not generated
    };
    EXPECT_EQ(order_of(B1, E4), 1000u << 16);
    EXPECT_EQ(order_of(C1, E3), 3000u << 16);
    EXPECT_EQ(order_of(C1, B2), H | 0x8000);   // on the long diagonal to h8
    EXPECT_EQ(order_of(D1, D8), H | 0x8000);   // rook check along the 8th rank
    EXPECT_EQ(order_of(D1, H1), H | 0x8000);   // and along the h-file
    EXPECT_EQ(order_of(D1, D2), H);
    EXPECT_EQ(order_of(A1, B2), H);            // king moves never carry the bit
    // Order: queens, rooks, bishops, king, knights.
    EXPECT_EQ(move_text(q.front()), "d1e1");
    EXPECT_EQ(move_text(q.back()), "a1b2");
}

} // namespace
