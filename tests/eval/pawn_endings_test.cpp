#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "board/fen.h"
#include "board/psq.h"
#include "board/tables.h"
#include "eval/material.h"
#include "eval/pawn_endings.h"
#include "eval/pawns.h"
#include "support/engine_init.h"
#include "support/positions.h"

namespace {

Position& ending_position(const char* fen) {
    init_engine_once();
    if (!pawn_table_view().entries) pawn_table_resize(2);
    return test_position(fen);
}

// What the full evaluation does for a position without pieces: material entry
// first, then the pawn-ending evaluator with a stale pawn entry.
Position& evaluate_ending(const char* fen) {
    Position& pos = ending_position(fen);
    const MaterialEntry m = MaterialTable[material_index(pos.ply->material)];
    pos.ply->flags = m.flags;
    PawnEntry stale;
    std::memset(&stale, 0, sizeof stale);
    pos.ply->white_blockers = pos.ply->black_blockers = ~Bitboard(0);
    evaluate_pawn_ending(pos, m.value, m.scale, stale);
    EXPECT_EQ(stale.key_check, pos.ply->pawn_key);
    return pos;
}

TEST(PawnEndingTest, WorkedValues) {
    struct Case { const char* fen; int eval; } cases[] = {
        // Ke6, Pe5 against Ke8 wins whoever moves: 250 + 75 * 4 + 35.
        {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 585},
        {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -585},
        // The same with colours exchanged goes through the turned board.
        {"8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", 585},
        {"8/8/8/8/4p3/4k3/8/4K3 w - - 0 1", -585},
        // Ke5, Pe4 against Ke7: only with Black to move does White have the opposition.
        {"8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", 0},
        {"8/4k3/8/4K3/4P3/8/8/8 b - - 0 1", -487},
        // A rook pawn with the defender in the corner.
        {"k7/8/1K6/P7/8/8/8/8 w - - 0 1", 0},
        {"k7/8/1K6/P7/8/8/8/8 b - - 0 1", 0},
        // The a-pawn outruns the king: 400 race bonus on top of the base score.
        {"7k/8/P7/8/8/8/7P/7K w - - 0 1", 937},
        // Two a-pawns against a king next to a8 cannot win, whatever Black's pawn does.
        {"8/1k6/8/P6p/P7/2K5/8/8 w - - 0 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        EXPECT_EQ(evaluate_ending(c.fen).ply->eval, c.eval);
    }
}

TEST(PawnEndingTest, AttackFieldsFromPawnsAndKings) {
    const Position& pos = evaluate_ending("8/8/3k4/4P3/8/8/8/4K3 b - - 0 1");
    const PlyState& ply = *pos.ply;
    EXPECT_EQ(ply.white_attacks, bit(D6) | bit(F6) | KingAttacks[E1]);
    EXPECT_EQ(ply.black_attacks, KingAttacks[D6]);
    EXPECT_EQ(ply.black_king_checkers, bit(E5));
    EXPECT_EQ(ply.white_king_checkers, 0u);
    EXPECT_EQ(ply.white_blockers | ply.black_blockers, 0u);
}

// ---- the king-and-pawn tables ----------------------------------------------------

int distance(int a, int b) { return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))); }
bool pawn_hits(int pawn, int s) { return rank_of(s) == rank_of(pawn) + 1 && std::abs(file_of(s) - file_of(pawn)) == 1; }
bool legal(int wk, int bk, int pawn, bool white_to_move) {
    return distance(wk, bk) > 1 && wk != pawn && bk != pawn && !(white_to_move && pawn_hits(pawn, bk));
}

// Square-by-square retrograde analysis, slow and plain, as a second opinion
// on the bitboard analysis behind KPKTable.
struct PlainKpk {
    bool win[2][64][64][64] = {};   // [black to move][pawn][white king][black king]

    bool black_loses(int pawn, int wk, int bk) const {
        if (distance(bk, pawn) == 1 && distance(wk, pawn) > 1) return false;   // takes the pawn
        int steps = 0;
        for (int to = 0; to < 64; ++to) {
            if (distance(bk, to) != 1 || distance(to, wk) <= 1 || pawn_hits(pawn, to) || to == pawn) continue;
            ++steps;
            if (!win[0][pawn][wk][to]) return false;
        }
        return steps > 0;
    }
    bool white_wins(int pawn, int wk, int bk) const {
        for (int to = 0; to < 64; ++to)
            if (distance(wk, to) == 1 && distance(to, bk) > 1 && to != pawn && win[1][pawn][to][bk]) return true;
        const int r = rank_of(pawn);
        if (r <= 5 && wk != pawn + 8 && bk != pawn + 8) {
            if (win[1][pawn + 8][wk][bk]) return true;
            if (r == 1 && wk != pawn + 16 && bk != pawn + 16 && win[1][pawn + 16][wk][bk]) return true;
        }
        return false;
    }
    PlainKpk() {
        for (int pawn = A7; pawn <= H7; ++pawn)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk) {
                    const int q = pawn + 8;
                    if (legal(wk, bk, pawn, true) && wk != q && bk != q && (distance(bk, q) > 1 || distance(wk, q) == 1))
                        win[0][pawn][wk][bk] = true;
                }
        for (bool changed = true; changed;) {
            changed = false;
            for (int pawn = A2; pawn <= H7; ++pawn)
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk) {
                        if (legal(wk, bk, pawn, false) && !win[1][pawn][wk][bk] && black_loses(pawn, wk, bk))
                            win[1][pawn][wk][bk] = changed = true;
                        if (legal(wk, bk, pawn, true) && !win[0][pawn][wk][bk] && white_wins(pawn, wk, bk))
                            win[0][pawn][wk][bk] = changed = true;
                    }
        }
    }
};

TEST(KpkTableTest, AgreesWithPlainAnalysisOnEveryLegalPosition) {
    ending_position("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    const auto plain = std::make_unique<PlainKpk>();
    int mismatches = 0, wins = 0;
    for (int btm = 0; btm < 2; ++btm)
        for (int pawn = A2; pawn <= H7; ++pawn)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk) {
                    if (!legal(wk, bk, pawn, !btm)) continue;
                    const bool expected = plain->win[btm][pawn][wk][bk];
                    wins += expected;
                    if (kpk_pawn_side_wins(!btm, wk, bk, pawn) != expected && ++mismatches <= 5)
                        ADD_FAILURE() << "pawn " << pawn << " wk " << wk << " bk " << bk << (btm ? " black" : " white")
                                      << " to move: expected " << expected;
                }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(wins, 0);
}

TEST(KpkTableTest, KnownEndings) {
    init_engine_once();
    struct Case { int wk, bk, pawn; bool white_to_move, wins; } cases[] = {
        {E6, E8, E5, true, true},   {E6, E8, E5, false, true},
        {E5, E7, E4, true, false},  {E5, E7, E4, false, true},
        {B6, A8, A5, true, false},  {B6, A8, A5, false, false},
        // The king in front of its pawn on the sixth rank wins even without the opposition.
        {D6, D8, D5, true, true},
        // Black takes the undefended pawn.
        {A1, D5, D4, false, false},
        // The pawn runs: the king is outside its square.
        {A1, H8, A4, false, true},  {A1, C6, A4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wk << " " << c.bk << " " << c.pawn << " " << c.white_to_move);
        EXPECT_EQ(kpk_pawn_side_wins(c.white_to_move, c.wk, c.bk, c.pawn), c.wins);
    }
}

}  // namespace
