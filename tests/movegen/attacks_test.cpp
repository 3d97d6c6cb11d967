/*
 * Checks the attack maps, king checkers, blockers and slider squares that a position holds once a
 * Board has been built from a FEN. No test calls the computation itself: constructing the fixture
 * fills the fields, and the assertions read them from the current ply and the position.
 * Hand-written cases cover checkers and blockers for both colours by way of a flipped twin, while
 * the full attack maps are compared with a plain ray walk over the squares.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace movegen_test;

namespace {

constexpr Bitboard bb(std::initializer_list<int> squares) {
    Bitboard b = 0;
    for (int s : squares) b |= bit(s);
    return b;
}

// A blocker here is the only man, of either colour, standing between a white slider and the black
// king. With a4 alone between Ra1 and Ka8 the set is {a4}; add a man on a6 and it is empty.
struct AttackCase {
    const char* name;
    const char* fen;
    Bitboard white_blockers, black_king_checkers;
    // Only one blocker is named, since the slider square is looked up by the blocker's own square.
    int blocker_sq, slider_sq;   // one blocker and its slider, or -1
};

// Each case is also run colour-flipped: the Black fields must then hold the
// mirrored White results.
const AttackCase attack_cases[] = {
    {"rook pins a pawn on the file", "k7/8/8/8/P7/8/8/R6K w - -", bb({A4}), 0, A4, A1},
    {"two men between: no blocker", "k7/8/p7/8/P7/8/8/R6K w - -", 0, 0, -1, -1},
    {"queen behind an enemy knight", "3k4/8/8/8/3n4/8/8/3Q3K w - -", bb({D4}), 0, D4, D1},
    {"queen checks, records no blocker", "3k4/8/8/8/8/8/8/3Q3K w - -", 0, bb({D1}), -1, -1},
    {"bishop behind own knight", "7k/8/8/8/3N4/8/1B6/K7 w - -", bb({D4}), 0, D4, B2},
    {"pawn checks from the left", "8/8/8/3k4/4P3/8/8/K7 w - -", 0, bb({E4}), -1, -1},
    {"no pawn check across the edge", "8/8/8/7k/P7/8/8/K7 w - -", 0, 0, -1, -1},
    {"queen off every line of the king", "7k/8/8/8/8/8/8/K2Q4 w - -", 0, 0, -1, -1},
};

TEST(ComputeAttacks, BlockersCheckersAndSlidersBothTwins) {
    for (const auto& c : attack_cases) {
        SCOPED_TRACE(c.name);
        Board w(c.fen);
        EXPECT_EQ(w.pos.ply->white_blockers, c.white_blockers);
        EXPECT_EQ(w.pos.ply->black_king_checkers, c.black_king_checkers);
        // With -1 there is no blocker, and indexing the slider array with it would read outside
        // the array.
        if (c.blocker_sq >= 0) {
            EXPECT_EQ(w.pos.white_slider_sq[c.blocker_sq], c.slider_sq);
        }

        Board b(flip_fen(c.fen));
        EXPECT_EQ(b.pos.ply->black_blockers, flip_bb(c.white_blockers));
        EXPECT_EQ(b.pos.ply->white_king_checkers, flip_bb(c.black_king_checkers));
        if (c.blocker_sq >= 0) {
            // Both the index and the stored value are squares, so both are flipped: a4 pinned from
            // a1 becomes a5 pinned from a8.
            EXPECT_EQ(b.pos.black_slider_sq[flip_square(c.blocker_sq)], flip_square(c.slider_sq));
        }
        // Black has no sliders and no checking men in these positions.
        EXPECT_EQ(w.pos.ply->black_blockers | w.pos.ply->white_king_checkers, 0u);
    }
}

TEST(ComputeAttacks, InitialPosition) {
    Board b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The corners a1 and h1 are missing because no white man defends them; the other back-rank
    // squares are covered by their neighbours.
    const Bitboard back = bb({B1, C1, D1, E1, F1, G1});
    EXPECT_EQ(b.pos.ply->white_attacks, RANK_2 | RANK_3 | back);
    EXPECT_EQ(b.pos.ply->black_attacks, RANK_7 | RANK_6 | flip_bb(back));
    EXPECT_EQ(b.pos.ply->white_king_checkers | b.pos.ply->black_king_checkers, 0u);
    EXPECT_EQ(b.pos.ply->white_blockers | b.pos.ply->black_blockers, 0u);
}

TEST(ComputeAttacks, MapsMatchAPerSquareScan) {
    // A slow scan over every square and every man, written independently of the
    // table-driven routine, over positions with every kind of man on the board.
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 b - -",
        "7k/1P6/8/8/8/8/6p1/K7 w - -",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        Board b(fen);
        // Indexed by colour_of: 0 collects White's attacks, 1 Black's.
        Bitboard expect[2] = {0, 0};
        for (int s = 0; s < 64; ++s) {
            const Piece p = b.pos.board[s];
            if (!p) continue;
            Bitboard a = 0;
            const int f = file_of(s), r = rank_of(s);
            auto step = [&](int df, int dr, bool slide) {
                // File and rank are bounded separately, so a step off the h-file ends the walk
                // instead of wrapping to the a-file.
                for (int ff = f + df, rr = r + dr; ff >= 0 && ff < 8 && rr >= 0 && rr < 8; ff += df, rr += dr) {
                    a |= bit(square_of(ff, rr));
                    // The square is added before this test, so the first occupied square counts as
                    // attacked even when it holds a man of the same colour.
                    if (!slide || b.pos.board[square_of(ff, rr)]) break;
                }
            };
            switch (kind_of(p)) {
            case PAWN: step(-1, colour_of(p) ? -1 : 1, false); step(1, colour_of(p) ? -1 : 1, false); break;
            case KNIGHT:
                for (auto [df, dr] : {std::pair{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}})
                    step(df, dr, false);
                break;
            case KING:
                for (int df = -1; df <= 1; ++df)
                    for (int dr = -1; dr <= 1; ++dr)
                        if (df || dr) step(df, dr, false);
                break;
            default: {
                // Relies on the kinds being ordered with the queen above the rook: a bishop gets
                // diagonals only, a rook straight lines only, a queen both.
                const bool diag = kind_of(p) != ROOK, straight = kind_of(p) >= ROOK;
                if (diag) { step(1, 1, true); step(1, -1, true); step(-1, 1, true); step(-1, -1, true); }
                if (straight) { step(1, 0, true); step(-1, 0, true); step(0, 1, true); step(0, -1, true); }
            }
            }
            expect[colour_of(p)] |= a;
        }
        EXPECT_EQ(b.pos.ply->white_attacks, expect[0]);
        EXPECT_EQ(b.pos.ply->black_attacks, expect[1]);
    }
}

TEST(ComputeAttacks, AdjacentKingsCheckEachOther) {
    Board b("8/8/8/3kK3/8/8/8/8 w - -");
    // Kings count as checkers too, a placement no legal game reaches.
    EXPECT_EQ(b.pos.ply->black_king_checkers, bit(E5));
    EXPECT_EQ(b.pos.ply->white_king_checkers, bit(D5));
    EXPECT_EQ(b.pos.ply->white_attacks, KingAttacks[E5]);
    EXPECT_EQ(b.pos.ply->black_attacks, KingAttacks[D5]);
}

} // namespace
