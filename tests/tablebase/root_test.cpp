/*
 * Checks the move and score that the Total tables give for a root position, by comparing them with
 * a solver's values, with the probes of the child positions and with fixed lines of output. Most
 * tests first call three_man_tables, then set up positions and ask total_choose_move for a choice
 * or total_root for the printed answer. A probed byte speaks for the side that has just moved: 1
 * is lost, 2 drawn, and 3 or more won, with mate in the byte minus 2. The solver counts plies
 * instead, so the tests convert between the two. The last tests feed in contradictory tables and
 * drive a separate engine process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "board/makemove.h"
#include "support/engine_process.h"
#include "support/positions.h"
#include "tablebase/total.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

// Three-man tables in both formats, written once per process and loaded
// again for every test (each test starts with none loaded).
void three_man_tables() {
    static TempDir dir;   // removed at exit
    static bool written = false;
    engine_setup();
    if (!written) {
        written = true;
        write_three_man_triples(dir.path);
        write_three_man_totals(dir.path);
    }
    load_triples(dir.path);
    register_totals(dir.path);
}

// The solver's entry for one man beside the kings. index takes two squares, so the unused second
// one is filled with 0. stm is 1 for White and 0 for Black.
Outcome outcome(const Solution& s, int stm, int wk, int bk, int man) {
    const int sq[2] = {man, 0};
    const size_t i = s.index(stm, wk, bk, sq);
    return {s.value[i], s.dtm[i]};
}

// The byte after m, seen by the side that played it. The move is taken back before returning, and
// w stays -1 if the probe writes nothing.
int child_byte(Position& pos, Move m) {
    make_game_move(pos, m);
    int w = -1;
    total_probe(pos, &w);
    unmake_game_move(pos, m);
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
            // About one position in forty is tried; the fixed seed picks the same ones on each
            // run.
            if (rng() % 40) return;
            const Outcome o = outcome(s, stm, wk, bk, men[0].sq);
            Position& pos = place(stm, wk, bk, men);
            TotalChoice c;
            const bool ok = total_choose_move(pos, c);
            // Mate and stalemate are told apart by the result: mate returns false, while stalemate
            // returns true with chosen unset.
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
            // value runs from -1 for a loss to 1 for a win, so adding 1 makes it an index. Mates
            // and stalemates returned earlier and are not counted.
            ++tried[o.value + 1];
        });
        for (int n : tried) EXPECT_GT(n, 100);
    }
}

TEST(RootChoice, BothSidesPlayTheLongestRookEndingToMate) {
    three_man_tables();
    const Solution& s = solve({WHITE_ROOK});
    int best = -1, wk = 0, bk = 0, rook = 0;
    // With 1 only White to move is visited, where -1 elsewhere takes both sides. The strict
    // comparison below keeps the first of several equally long wins.
    for_each_position(s, 1, [&](int, int w, int b, const std::vector<Man>& men) {
        const Outcome o = outcome(s, 1, w, b, men[0].sq);
        if (o.value == WIN && o.dtm > best) best = o.dtm, wk = w, bk = b, rook = men[0].sq;
    });
    ASSERT_EQ(best, 31);   // mate in 16
    Position& pos = place(1, wk, bk, {{WHITE_ROOK, rook}});
    int plies = 0, v = 0;
    // Byte 3 means that the side to move has been mated. The limit of 40 plies ends the game if
    // the moves should go round in circles.
    while (total_probe(pos, &v) && v != 3 && plies < 40) {
        TotalChoice c;
        ASSERT_TRUE(total_choose_move(pos, c) && c.chosen);
        make_game_move(pos, c.move);
        ++plies;
    }
    EXPECT_EQ(v, 3);
    // A slower attack would raise the count and a weaker defence would lower it, so 31 plies
    // checks both sides' choices.
    EXPECT_EQ(plies, best);
}

TEST(RootChoice, PromotionsAndCapturesComeFirst) {
    three_man_tables();
    const Solution& s = solve({WHITE_PAWN});
    int promotions = 0, faster_quiet = 0, captures = 0;
    for_each_position(s, -1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
        const int p = men[0].sq;
        const Outcome o = outcome(s, stm, wk, bk, p);
        // A white pawn on the seventh rank with neither king on the square ahead, where the
        // position after queening is lost for Black to move.
        const bool promotion_wins = stm == 1 && p >= A7 && p + 8 != wk && p + 8 != bk && o.value == WIN &&
                                    solver_value(0, wk, bk, {{WHITE_QUEEN, p + 8}}).value == LOSS;
        // Out of check (else the evasions come in their own order) the king takes the pawn.
        const bool checked = bk == p + 7 || bk == p + 9;
        // Black's king stands next to the pawn and White's king does not guard it, so the capture
        // is legal and leaves bare kings.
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
            // Turns the promotion's distance back into plies: distance 6 is mate in 4, or 1 + 2 *
            // 3 = 7 plies. A smaller dtm means that a quiet move would have mated sooner.
            if (o.dtm < 1 + 2 * (c.distance - 3)) ++faster_quiet;
        } else {
            // A draw: the capture of the pawn is generated first.
            ++captures;
            EXPECT_EQ(move_to(c.move), p);
        }
    });
    // The counts keep the test from passing because its conditions matched hardly any position.
    EXPECT_GT(promotions, 1000);
    EXPECT_GT(faster_quiet, 0);
    EXPECT_GT(captures, 1000);
}

TEST(RootChoice, RootAnswers) {
    three_man_tables();
    struct Case {
        const char* what;
        const char* fen;
        const char* searchmoves;   // space-separated, "" for every move
        const char* line;          // empty: declined, the search runs
        const char* move;
    };
    // The printed mate count is the distance minus 2, negative when the side to move is mated. In
    // the searchmoves cases h2b8 puts the queen where the king can take it, hence a draw, while
    // h2g1 still mates in 2.
    const Case cases[] = {
        {"mate in one", "k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "", "info depth 0 score mate 1 pv h2h8\n", "h2h8"},
        {"mated next move", "k7/7Q/1K6/8/8/8/8/8 b - - 0 1", "", "info depth 0 score mate -1 pv a8b8\n", "a8b8"},
        {"drawn", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", "", "info depth 0 score cp 0 pv e8d7\n", "e8d7"},
        {"already mated", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "", "", ""},
        {"no table for the material", "k7/8/8/8/8/8/6r1/KQ6 w - - 0 1", "", "", ""},
        {"castling rights", "8/8/8/8/8/8/8/R3K2k w Q - 0 1", "", "", ""},
        {"seven men", "4k3/ppppp3/8/8/8/8/8/4K3 w - - 0 1", "", "", ""},
        // searchmoves: the best of the listed moves, whatever the others reach.
        {"only a slower mate allowed", "k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "h2b8 h2g1",
         "info depth 0 score mate 2 pv h2g1\n", "h2g1"},
        {"only a draw allowed", "k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "h2b8", "info depth 0 score cp 0 pv h2b8\n", "h2b8"},
        {"listed move not legal", "k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "h2a1", "", ""},
    };
    for (const Case& c : cases) {
        Position& pos = place_fen(c.fen);
        std::vector<uint32_t> filter;
        for (Move m : legal_moves(pos)) {
            char text[8];
            // Spaces on both sides make the search match whole moves only. An empty searchmoves
            // string matches none.
            const std::string word = std::string(" ") + move_to_text(m, text) + " ";
            if ((std::string(" ") + c.searchmoves + " ").find(word) != std::string::npos) filter.push_back(m);
        }
        // The loop above collects legal moves only, so this one must be added by hand to reach
        // total_root.
        if (std::string(c.searchmoves) == "h2a1") filter.push_back(make_move(H2, A1, 0));   // not a legal move
        // The list ends with a zero.
        filter.push_back(0);
        bool answered = false;
        Move move = MOVE_NONE;
        const std::string out =
            captured([&] { answered = total_root(pos, c.searchmoves[0] ? filter.data() : nullptr, move); });
        // An empty expected line means declined, and then nothing may be printed either.
        EXPECT_EQ(answered, c.line[0] != 0) << c.what;
        EXPECT_EQ(out, c.line) << c.what;
        char text[8];
        if (answered) {
            EXPECT_STREQ(move_to_text(move, text), c.move) << c.what;
        }
    }
}

// With "UCI_ShowWDL" the tables' verdict is certain.
TEST(RootChoice, RootAnswersCarryTheVerdictAsWinDrawLoss) {
    three_man_tables();
    struct Case { const char* fen; const char* line; };
    const Case cases[] = {
        {"k7/8/1K6/8/8/8/7Q/8 w - - 0 1", "info depth 0 score mate 1 wdl 1000 0 0 pv h2h8\n"},
        {"k7/7Q/1K6/8/8/8/8/8 b - - 0 1", "info depth 0 score mate -1 wdl 0 0 1000 pv a8b8\n"},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", "info depth 0 score cp 0 wdl 0 1000 0 pv e8d7\n"},
    };
    for (const Case& c : cases) {
        Position& pos = place_fen(c.fen);
        Move move = MOVE_NONE;
        // The last argument adds the three numbers, in thousandths and seen by the side to move,
        // so being mated reads 0 0 1000.
        EXPECT_EQ(captured([&] { total_root(pos, nullptr, move, true); }), c.line) << c.fen;
    }
}

// Restricted to one move, the root answers that move with the score its child
// gives; restricted to every legal move, it answers as unrestricted.
TEST(RootChoice, SearchmovesRestrictTheChoice) {
    three_man_tables();
    std::mt19937 rng(7);
    int tried[3] = {0, 0, 0};
    for (Piece piece : {WHITE_QUEEN, WHITE_ROOK, WHITE_PAWN}) {
        for_each_position(solve({piece}), -1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
            if (rng() % 400) return;
            Position& pos = place(stm, wk, bk, men);
            // Mate and stalemate leave this empty. The two answers are still compared, with a list
            // of nothing but the closing zero, and the loop over single moves does nothing.
            const std::vector<Move> moves = legal_moves(pos);
            std::vector<uint32_t> all(moves.begin(), moves.end());
            all.push_back(0);
            Move full = MOVE_NONE, listed = MOVE_NONE;
            const std::string a = captured([&] { total_root(pos, nullptr, full); });
            const std::string b = captured([&] { total_root(pos, all.data(), listed); });
            ASSERT_EQ(a, b);
            ASSERT_EQ(full, listed);
            for (Move m : moves) {
                const uint32_t one[2] = {m, 0};
                Move chosen = MOVE_NONE;
                const std::string out = captured([&] { total_root(pos, one, chosen); });
                const int w = child_byte(pos, m);
                char text[8];
                move_to_text(m, text);
                if (w == 2) {
                    EXPECT_EQ(out, std::string("info depth 0 score cp 0 pv ") + text + "\n");
                    ++tried[1];
                } else if (w >= 3) {
                    // A byte of 5 is printed as mate 3.
                    EXPECT_EQ(out, "info depth 0 score mate " + std::to_string(w - 2) + " pv " + text + "\n");
                    ++tried[2];
                } else {
                    // Lost: the opponent's fastest reply gives the length.
                    make_game_move(pos, m);
                    TotalChoice reply;
                    // The reply is chosen from the opponent's side, so its distance is the length
                    // of the loss: 5 is printed as mate -3. The move is taken back before the skip
                    // below, as the next move needs the root position again.
                    const bool ok = total_choose_move(pos, reply) && reply.chosen;
                    unmake_game_move(pos, m);
                    if (!ok) continue;
                    EXPECT_EQ(out, "info depth 0 score mate -" + std::to_string(reply.distance - 2) + " pv " + text + "\n");
                    ++tried[0];
                }
                EXPECT_EQ(chosen, m);
            }
        });
    }
    for (int n : tried) EXPECT_GT(n, 20);
}

// Values that contradict each other (another material's data under a valid
// name, or a table that calls every position lost) make the root decline
// instead of recursing without end.
TEST(RootChoice, ContradictoryDataDeclines) {
    // Only the engine is set up here, without the three-man tables, since each case brings its
    // own.
    engine_setup();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> write;
        const char* fen;
    };
    const Case cases[] = {
        {"pawn data under the queen's name",
         [](const std::string& d) {
             write_total(d, "q");   // the other side's queen: KKQ
             write_total(d, "p");
             // Both the COMP and the iCOMP file are replaced, so the two still belong together and
             // only their name is wrong for the contents.
             std::filesystem::copy_file(d + "/3/COMP.KKP", d + "/3/COMP.KQK",
                                        std::filesystem::copy_options::overwrite_existing);
             std::filesystem::copy_file(d + "/3/iCOMP.KKP", d + "/3/iCOMP.KQK",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "8/8/8/8/8/8/3k4/KQ6 w - - 0 1"},
        {"every position lost",
         [](const std::string& d) {
             // Byte 5 everywhere says that each side to move is mated in 3. No line of play ever
             // brings that number down to the 3 of an actual mate.
             for (const char* name : {"Q", "q"})
                 write_total(d, name, "", "iCOMP.", [](const TablePosition&) { return 5; });
         },
         "8/8/8/8/8/8/3k4/KQ6 w - - 0 1"},
        {"a drawn position with a winning move",
         [](const std::string& d) {
             // One material is drawn throughout and the other lost for the side to move, so the
             // values on the two sides of a move cannot both hold.
             write_total(d, "Q", "", "iCOMP.", [](const TablePosition&) { return 2; });
             write_total(d, "q", "", "iCOMP.", [](const TablePosition&) { return 4; });
         },
         "8/8/8/8/8/8/3k4/KQ6 w - - 0 1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.write(dir.path);
        captured([] { total_startup(); });
        register_totals(dir.path);
        Position& pos = place_fen(c.fen);
        // total_root makes moves on pos while it looks for an answer. Comparing this pointer
        // afterwards shows that declining halfway also unwinds them.
        const PlyState* const root = pos.ply;
        bool answered = true;
        Move move;
        const std::string out = captured([&] { answered = total_root(pos, nullptr, move); });
        EXPECT_FALSE(answered) << c.what << "\n" << out;
        EXPECT_EQ(pos.ply, root) << c.what;   // every move taken back
    }
    // The last case's directory is already removed here, so the tables are started afresh for
    // whatever runs next.
    captured([] { total_startup(); });
}

// Over the protocol: analysis and pondering answered from the tables still
// wait for their command, and searchmoves reaches the tables.
TEST(RootChoice, TableAnswersKeepTheProtocol) {
    TempDir dir;
    write_three_man_totals(dir.path);
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "setoption name ZeltoTotalBaseDirectory value " + dir.path);
    engine_write_line(engine, "setoption name RegisterZeltoTotalBases");
    engine_write_line(engine, "position fen k7/8/1K6/8/8/8/7Q/8 w - - 0 1");
    bool found = false;
    engine_read_until(engine, "readyok", &found);
    ASSERT_TRUE(found);
    for (const char* go : {"go infinite", "go ponder wtime 1000 btime 1000"}) {
        engine_write_line(engine, go);
        // The engine has to answer isready while the go command is still open. readyok thus marks
        // the point before which the score must have appeared and bestmove must not.
        engine_write_line(engine, "isready");
        const auto lines = engine_read_until(engine, "readyok", &found);
        ASSERT_TRUE(found) << go;
        EXPECT_NE(find_line(lines, "info depth 0 score mate 1 pv h2h8"), -1) << go;
        EXPECT_EQ(find_line(lines, "bestmove", true), -1) << go;   // not before the command
        // An infinite search ends with stop, pondering with ponderhit. The very next line must
        // then be the held-back move.
        engine_write_line(engine, std::string(go) == "go infinite" ? "stop" : "ponderhit");
        std::string line;
        ASSERT_TRUE(engine_read_line(engine, line)) << go;
        EXPECT_EQ(line, "bestmove h2h8") << go;
    }
    // A depth-limited search needs no further command, so bestmove follows by itself. Without the
    // restriction the answer would be h2h8, as above.
    engine_write_line(engine, "go depth 5 searchmoves h2b8 h2g1");
    const auto lines = engine_read_until(engine, "bestmove", &found);
    ASSERT_TRUE(found);
    EXPECT_NE(find_line(lines, "info depth 0 score mate 2 pv h2g1"), -1);
    EXPECT_EQ(lines.back(), "bestmove h2g1");
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}
