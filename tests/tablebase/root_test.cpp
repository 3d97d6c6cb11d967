#include <gtest/gtest.h>

#include <random>

#include "board/makemove.h"
#include "support/positions.h"
#include "tablebase/total.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

// Three-man tables in both formats, written and registered once per process.
void three_man_tables() {
    static TempDir dir;   // removed at exit
    static bool done = false;
    if (done) return;
    done = true;
    engine_setup();
    write_three_man_triples(dir.path);
    write_three_man_totals(dir.path);
    load_triples(dir.path);
    register_totals(dir.path);
}

Outcome outcome(const Solution& s, int stm, int wk, int bk, int man) {
    const int sq[2] = {man, 0};
    const size_t i = s.index(stm, wk, bk, sq);
    return {s.value[i], s.dtm[i]};
}

int child_byte(Position& pos, Move m) {
    make_move(pos, m);
    int w = -1;
    total_probe(pos, &w);
    unmake_move(pos, m);
    return w;
}

}  // namespace

TEST(RootChoice, DistancesOfTheChosenMoves) {
    three_man_tables();
    std::mt19937 rng(1);
    for (Piece piece : {WHITE_QUEEN, WHITE_ROOK}) {
        SCOPED_TRACE(PieceLetters[piece]);
        const Solution& s = solve({piece});
        int tried[3] = {0, 0, 0};
        for_each_position(s, -1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
            if (rng() % 40) return;
            const Outcome o = outcome(s, stm, wk, bk, men[0].sq);
            Position& pos = place(stm, wk, bk, men);
            TotalChoice c;
            const bool ok = total_choose_move(pos, c);
            if (o.value == LOSS && o.dtm == 0) {
                EXPECT_FALSE(ok);   // already mated
                return;
            }
            ASSERT_TRUE(ok) << stm << " " << wk << " " << bk << " " << men[0].sq;
            if (!c.chosen) {
                // Stalemate: nothing to choose.
                EXPECT_EQ(o.value, DRAW);
                EXPECT_TRUE(legal_moves(pos).empty());
                return;
            }
            const int w = child_byte(pos, c.move);
            if (o.value == WIN) {
                // No capture or promotion for the winner: the fastest win.
                EXPECT_EQ(c.distance, 3 + (o.dtm - 1) / 2);
                EXPECT_EQ(w, c.distance);
            } else if (o.value == DRAW) {
                EXPECT_EQ(c.distance, 2);
                EXPECT_EQ(w, 2);
            } else {
                // The longest resistance against the opponent's fastest reply.
                EXPECT_EQ(c.distance, 3 + (o.dtm - 2) / 2);
                EXPECT_EQ(w, 1);
            }
            ++tried[o.value + 1];
        });
        for (int n : tried) EXPECT_GT(n, 100);
    }
}

TEST(RootChoice, BothSidesPlayTheLongestRookEndingToMate) {
    three_man_tables();
    const Solution& s = solve({WHITE_ROOK});
    int best = -1, wk = 0, bk = 0, rook = 0;
    for_each_position(s, 1, [&](int, int w, int b, const std::vector<Man>& men) {
        const Outcome o = outcome(s, 1, w, b, men[0].sq);
        if (o.value == WIN && o.dtm > best) best = o.dtm, wk = w, bk = b, rook = men[0].sq;
    });
    ASSERT_EQ(best, 31);   // mate in 16
    Position& pos = place(1, wk, bk, {{WHITE_ROOK, rook}});
    int plies = 0, v = 0;
    while (total_probe(pos, &v) && v != 3 && plies < 40) {
        TotalChoice c;
        ASSERT_TRUE(total_choose_move(pos, c) && c.chosen);
        make_move(pos, c.move);
        ++plies;
    }
    EXPECT_EQ(v, 3);
    EXPECT_EQ(plies, best);
}

TEST(RootChoice, PromotionsAndCapturesComeFirst) {
    three_man_tables();
    const Solution& s = solve({WHITE_PAWN});
    int promotions = 0, faster_quiet = 0, captures = 0;
    for_each_position(s, -1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
        const int p = men[0].sq;
        const Outcome o = outcome(s, stm, wk, bk, p);
        const bool promotion_wins = stm == 1 && p >= A7 && p + 8 != wk && p + 8 != bk && o.value == WIN &&
                                    solver_value(0, wk, bk, {{WHITE_QUEEN, p + 8}}).value == LOSS;
        // Out of check (else the evasions come in their own order) the king takes the pawn.
        const bool checked = bk == p + 7 || bk == p + 9;
        const bool king_takes = stm == 0 && o.value == DRAW && !checked && std::abs(bk % 8 - p % 8) <= 1 &&
                                std::abs(bk / 8 - p / 8) <= 1 && !(std::abs(wk % 8 - p % 8) <= 1 && std::abs(wk / 8 - p / 8) <= 1);
        if (!promotion_wins && !king_takes) return;
        Position& pos = place(stm, wk, bk, men);
        TotalChoice c;
        ASSERT_TRUE(total_choose_move(pos, c) && c.chosen);
        if (promotion_wins) {
            // The queen promotion is played at once, even where a quiet move wins sooner.
            ++promotions;
            EXPECT_EQ(c.move, make_move(p, p + 8, SPECIAL_PROMO_Q));
            if (o.dtm < 1 + 2 * (c.distance - 3)) ++faster_quiet;
        } else {
            // A draw: the capture of the pawn is generated first.
            ++captures;
            EXPECT_EQ(move_to(c.move), p);
        }
    });
    EXPECT_GT(promotions, 1000);
    EXPECT_GT(faster_quiet, 0);
    EXPECT_GT(captures, 1000);
}

TEST(RootChoice, RootAnswers) {
    three_man_tables();
    struct Case {
        const char* what;
        const char* fen;
        const char* lines;   // empty: declined, the search runs
    };
    const Case cases[] = {
        {"mate in one", "k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "info depth 0 score cp 24997 pv h2h8\nbestmove h2h8\n"},
        {"mated next move", "k7/7Q/1K6/8/8/8/8/8 b - - 0 1", "info depth 0 score cp -24997 pv a8b8\nbestmove a8b8\n"},
        {"drawn", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", "info depth 0 score cp 0 pv e8d7\nbestmove e8d7\n"},
        {"already mated", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", ""},
        {"no table for the material", "k7/8/8/8/8/8/6r1/KQ6 w - - 0 1", ""},
        {"castling rights", "8/8/8/8/8/8/8/R3K2k w Q - 0 1", ""},
        {"seven men", "4k3/ppppp3/8/8/8/8/8/4K3 w - - 0 1", ""},
    };
    for (const Case& c : cases) {
        Position& pos = place_fen(c.fen);
        bool answered = false;
        const std::string out = captured([&] { answered = total_root(pos); });
        EXPECT_EQ(answered, c.lines[0] != 0) << c.what;
        EXPECT_EQ(out, c.lines) << c.what;
    }
}
