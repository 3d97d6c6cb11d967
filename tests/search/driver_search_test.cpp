// The PV node search, the root move list and the driver on the command
// thread's position: exact values and their stores, forced mates, the order of
// the first iteration, and a search abandoned deep in the tree that must hand
// back the root exactly as it found it with a legal move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/makemove.h"
#include "eval/evaluate.h"
#include "search/driver.h"
#include "search/root.h"
#include "search/search.h"
#include "search/state.h"
#include "search/trans.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/perft.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "shell/shell_fixture.h"

namespace {

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Standard input is an empty pipe, so the periodic check finds nothing to read.
class DriverTest : public SearchSession {
protected:
    void SetUp() override {
        SearchSession::SetUp();
        engine_options.multipv = 1;
    }

    // The root as the driver leaves it: current ply at entry 1, height 0.
    void as_root(const std::string& fen) {
        set(fen);
        const PlyState current = *pos.ply;
        std::memset(static_cast<void*>(pos.ply_base), 0, 256 * sizeof(PlyState));
        pos.ply_base[1] = current;
        pos.ply = pos.ply_base + 1;
        pos.height = 0;
        pos.key_stack_top = 1;
        pos.key_stack[1] = current.key;
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    }
    int pv(int alpha, int beta, int depth) {
        const bool in_check = (pos.white_to_move ? pos.ply->white_king_checkers : pos.ply->black_king_checkers) != 0;
        return pos.white_to_move ? pv_search<WHITE>(pos, alpha, beta, depth, in_check)
                                 : pv_search<BLACK>(pos, alpha, beta, depth, in_check);
    }
    std::vector<std::string> root_move_texts() {
        std::vector<std::string> texts;
        char buf[8];
        for (const uint32_t* p = search_state.root_moves; *p; ++p) texts.push_back(move_to_text(*p & MOVE_MASK, buf));
        return texts;
    }
};

// Everything of a position that a search must give back untouched.
struct Snapshot {
    Piece board[64];
    Bitboard pieces[16], occupied, occupied_file, occupied_antidiag, occupied_diag;
    uint8_t white_to_move;
    Square white_king, black_king;
    uint64_t key, pawn_key;
    uint32_t material;
    int32_t pst;
    uint8_t castling, rule50, ep;

    explicit Snapshot(const Position& p) {
        std::memset(static_cast<void*>(this), 0, sizeof *this);   // padding too, for the comparison
        std::memcpy(board, p.board, sizeof board);
        std::memcpy(pieces, p.pieces, sizeof pieces);
        occupied = p.occupied, occupied_file = p.occupied_file;
        occupied_antidiag = p.occupied_antidiag, occupied_diag = p.occupied_diag;
        white_to_move = p.white_to_move, white_king = p.white_king_sq, black_king = p.black_king_sq;
        key = p.ply->key, pawn_key = p.ply->pawn_key, material = p.ply->material, pst = p.ply->pst;
        castling = p.ply->castling, rule50 = p.ply->rule50, ep = p.ply->ep_square;
    }
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

std::string last_line_starting(const std::string& output, const std::string& prefix) {
    std::string found;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) found = line;
        at = end + 1;
    }
    return found;
}

// ---- PV node search ---------------------------------------------------------------

TEST_F(DriverTest, ForcedMatesScoreTheirDistanceAndLeaveThePositionAsFound) {
    struct Case { const char* fen; int depth; int value; };
    const Case cases[] = {
        {"2brrb2/8/p7/7Q/1p1kpPp1/1P1pN1K1/3P4/8 w - - 0 1", 8, VALUE_MATE - 3},               // mate in 2
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 10, VALUE_MATE - 5}, // mate in 3, Black
        {"2brrb2/8/p7/Q7/1p1kpPp1/1P1pN1K1/3P4/8 b - - 0 1", 8, 2 - VALUE_MATE},                // mated in 1
    };
    for (const Case& c : cases) {
        as_root(c.fen);
        const Snapshot before(pos);
        PlyState* const ply = pos.ply;
        const int64_t top = pos.key_stack_top;
        EXPECT_EQ(pv(-VALUE_MATE, VALUE_MATE, c.depth), c.value) << c.fen;
        EXPECT_TRUE(Snapshot(pos) == before) << c.fen;
        EXPECT_EQ(pos.ply, ply);
        EXPECT_EQ(pos.key_stack_top, top);
    }
}

TEST_F(DriverTest, NoLegalMoveScoresWithoutStoring) {
    struct Case { const char* fen; int value; };
    const Case cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},              // stalemate
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", -VALUE_MATE},    // checkmate at the root
    };
    for (const Case& c : cases) {
        as_root(c.fen);
        EXPECT_EQ(pv(-VALUE_MATE, VALUE_MATE, 8), c.value) << c.fen;
        const TransEntry* e = trans_bucket(pos.ply->key);
        for (int i = 0; i < TRANS_BUCKET; ++i) EXPECT_NE(e[i].check, trans_check(pos.ply->key)) << c.fen;
    }
}

TEST_F(DriverTest, ExactEntryEndsTheNodeOnlyWhenTheSideHasAClock) {
    as_root(KIWIPETE);
    const uint32_t stored = make_move(E2, A6);
    trans_store_exact(pos, stored, 20, 777);
    trans_new_search();   // the entry now belongs to the previous search
    auto entry = [&]() -> const TransEntry* {
        const TransEntry* e = trans_bucket(pos.ply->key);
        for (int i = 0; i < TRANS_BUCKET; ++i)
            if (e[i].check == trans_check(pos.ply->key) && e[i].lower_depth == 20) return e + i;
        return nullptr;
    };

    search_state.limits.no_clock = false;
    EXPECT_EQ(pv(-VALUE_MATE, VALUE_MATE, 10), 777);
    EXPECT_EQ(pos.ply_base[2].move, stored);   // the slot holds the table's move

    trans_new_search();
    search_state.limits.no_clock = true;
    EXPECT_NE(pv(-VALUE_MATE, VALUE_MATE, 10), 777);
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->age, uint8_t(trans_table.age));   // searched anyway, but protected from replacement
}

TEST_F(DriverTest, ExactResultIsStoredWithTheBestMove) {
    as_root("2brrb2/8/p7/7Q/1p1kpPp1/1P1pN1K1/3P4/8 w - - 0 1");
    search_state.limits.no_clock = false;
    const int v = pv(-VALUE_MATE, VALUE_MATE, 8);
    const PvEntry* p = pv_bucket(pos.ply->key);
    bool found = false;
    for (int i = 0; i < TRANS_BUCKET; ++i) {
        if (p[i].key != pos.ply->key) continue;
        found = true;
        EXPECT_EQ(p[i].value, v);
        EXPECT_EQ(p[i].move, make_move(H5, A5));
        EXPECT_EQ(p[i].depth, 8);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(pos.ply_base[2].move, make_move(H5, A5));
}

TEST_F(DriverTest, PassedPawnPushesAreExtendedButAPromotionIsNot) {
    // The depth the reply position was searched at shows the extension: a
    // push to the sixth rank earns two half-plies, one to the fourth one, and
    // a quiet promotion none, since no pawn stands on its square afterwards.
    struct Case { const char* fen; Move move; int child_depth; };
    const Case cases[] = {
        {"8/8/8/1P6/7k/8/8/K7 w - - 0 1", make_move(B5, B6), 8},
        {"8/8/8/7k/8/1P6/8/K7 w - - 0 1", make_move(B3, B4), 7},
        {"8/1P5k/8/8/8/8/8/K7 w - - 0 1", make_move(B7, B8, SPECIAL_PROMO_Q), 6},
        {"k7/8/8/8/8/1p6/8/7K b - - 0 1", make_move(B3, B2), 8},
    };
    for (const Case& c : cases) {
        start_new_game(pos, true);
        as_root(c.fen);
        pv(-VALUE_MATE, VALUE_MATE, 8);
        make_game_move(pos, c.move);
        const uint64_t key = pos.ply->key;
        unmake_game_move(pos, pos.ply->move);
        int deepest = 0;
        const TransEntry* e = trans_bucket(key);
        for (int i = 0; i < TRANS_BUCKET; ++i)
            if (e[i].check == trans_check(key)) deepest = std::max({deepest, int(e[i].lower_depth), int(e[i].upper_depth)});
        EXPECT_EQ(deepest, c.child_depth) << c.fen;
    }
}

// ---- root move list ------------------------------------------------------------------

TEST_F(DriverTest, RootListHasTheLegalMovesWithHashMoveThenCapturesByVictimAndAttacker) {
    // The bishop on e2 is pinned; a pawn and the queen can both take.
    as_root("4k3/8/8/2n1r3/1P1Q4/8/4B3/4K3 w - - 0 1");
    trans_store_lower(pos.ply->key, make_move(E1, D1), 4, 10);
    const int n = build_root_moves(pos, false);
    EXPECT_EQ(uint64_t(n), perft_count(pos, 1));
    const std::vector<std::string> moves = root_move_texts();
    ASSERT_GE(moves.size(), 4u);
    EXPECT_EQ(moves[0], "e1d1");   // hash move
    EXPECT_EQ(moves[1], "d4e5");   // queen takes rook: 16 x 5 - 9
    EXPECT_EQ(moves[2], "b4c5");   // pawn takes knight: 16 x 3 - 1
    EXPECT_EQ(moves[3], "d4c5");   // queen takes knight: 16 x 3 - 9
    for (const std::string& m : moves) EXPECT_NE(m.substr(0, 2), "e2") << m;
}

TEST_F(DriverTest, SearchMovesFilterTheRootList) {
    as_root(START_FEN);
    std::string line = "go depth 3 searchmoves a2a3 h2h4 e1e2";
    search_state.limits = parse_go(pos, line.data());
    EXPECT_EQ(build_root_moves(pos, true), 2);   // e1e2 is no legal move
    std::vector<std::string> moves = root_move_texts();
    std::sort(moves.begin(), moves.end());
    EXPECT_EQ(moves, (std::vector<std::string>{"a2a3", "h2h4"}));
}

// ---- the driver ------------------------------------------------------------------------

TEST_F(DriverTest, AbandonedSearchRestoresTheRootAndPlaysALegalMove) {
    // Node limits land the abort at different depths of the tree, in make
    // after null moves, captures, castling, en passant and promotions.
    struct Case { const char* fen; const char* moves; int nodes; };
    const Case cases[] = {
        {START_FEN, "e2e4 c7c5 g1f3", 30011},
        {KIWIPETE, "", 12345},
        {KIWIPETE, "", 77777},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "", 20000},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "", 50000},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 40000},
        {"4k3/8/8/8/8/8/4q3/R3K3 w Q - 0 1", "", 9000},   // in check at the root
    };
    for (const Case& c : cases) {
        start_new_game(pos, true);
        const std::string text = std::string("fen ") + c.fen + (*c.moves ? std::string(" moves ") + c.moves : "");
        position_command(pos, text.c_str());
        const Snapshot before(pos);
        const uint64_t leaves = perft_count(pos, 3);
        const int64_t top = pos.ply - pos.ply_base;

        const std::string out = go("go nodes " + std::to_string(c.nodes));
        SCOPED_TRACE(c.fen);
        EXPECT_GT(pos.nodes, uint64_t(c.nodes));    // it was ended by the limit, inside the tree
        EXPECT_TRUE(Snapshot(pos) == before);
        EXPECT_EQ(pos.ply, pos.ply_base + 1);
        EXPECT_EQ(pos.height, 0);
        EXPECT_EQ(pos.key_stack_top, top);
        EXPECT_EQ(perft_count(pos, 3), leaves);

        const std::string best = last_line_starting(out, "bestmove ");
        ASSERT_FALSE(best.empty()) << out;
        const std::string move = best.substr(9, best.find(' ', 9) - 9);
        build_root_moves(pos, false);
        const std::vector<std::string> legal = root_move_texts();
        EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << best;
        EXPECT_NE(last_line_starting(out, "info multipv 1 "), "");
    }
}

TEST_F(DriverTest, GameRootSearchSignalsAndOrder) {
    auto root_search = [&](int alpha, int beta, int depth) {
        ::testing::internal::CaptureStdout();
        const int v = game_root_search<WHITE>(pos, alpha, beta, depth);
        ::testing::internal::GetCapturedStdout();
        return v;
    };

    // A later move that beats the first one raises the fail-high signal and
    // costs the easy move; it leads the list afterwards.
    as_root("4k3/8/8/8/8/8/r7/R3K3 w - - 0 1");
    trans_store_lower(pos.ply->key, make_move(E1, D1), 4, 0);
    build_root_moves(pos, false);
    ASSERT_EQ(root_move_texts()[0], "e1d1");
    search_state.root_fail_high = search_state.root_score_dropped = false;
    search_state.easy_move = true;
    search_state.last_iteration_score = -VALUE_MATE;
    root_search(-VALUE_MATE, VALUE_MATE, 4);
    EXPECT_TRUE(search_state.root_fail_high);
    EXPECT_FALSE(search_state.easy_move);
    EXPECT_EQ(root_move_texts()[0], "a1a2");
    EXPECT_EQ(search_state.best_move, make_move(A1, A2));

    // A cut-off by the first move leaves the others unsearched, with key 0, in
    // the order they had.
    start_new_game(pos, true);
    as_root(KIWIPETE);
    const int n = build_root_moves(pos, false);
    const std::vector<std::string> before = root_move_texts();
    const int v = root_search(-VALUE_MATE, -20000, 4);
    EXPECT_GE(v, -20000);
    EXPECT_EQ(search_state.root_moves[0] >> 16, uint32_t(v + 32768));
    for (int i = 1; i < n; ++i) EXPECT_EQ(search_state.root_moves[i] >> 16, 0u) << i;
    EXPECT_EQ(root_move_texts(), before);
}

TEST_F(DriverTest, OneLegalMoveIsAnEasyMove) {
    set("7k/8/8/8/8/8/6q1/7K w - - 0 1");
    const std::string out = go("go wtime 60000 btime 60000 depth 1");
    EXPECT_TRUE(search_state.easy_move);
    EXPECT_NE(out.find("bestmove h1g2"), std::string::npos) << out;
}

// Qf8 mates on the hundredth half-move: the mate ends the game, no fifty-move
// claim comes first.
TEST_F(DriverTest, MateOnTheHundredthHalfMoveIsPlayedAsMate) {
    set("7k/8/6K1/8/8/8/8/5Q2 w - - 99 80");
    const std::string out = go("go depth 8");
    EXPECT_NE(out.find("bestmove f1f8"), std::string::npos) << out;
    EXPECT_NE(last_line_starting(out, "info multipv 1 ").find(" score mate 1 "), std::string::npos) << out;
}

// A rook up, but three hundred half-moves without a capture or a pawn move:
// every move draws, also a dozen plies deep.
TEST_F(DriverTest, FiftyMovesLongSpentScoreADraw) {
    set("8/8/8/4k3/8/8/3RK3/8 w - - 300 200");
    const std::string out = go("go depth 12");
    EXPECT_NE(last_line_starting(out, "info multipv 1 ").find(" score cp 0 "), std::string::npos) << out;
}

// Node-limited matches need the limit kept closely (within 1%, or 1024 nodes
// for small limits) and the same game twice from a new game.
TEST_F(DriverTest, NodeLimitStopsJustPastItTheSameWayAfterEachNewGame) {
    auto nodes_of = [](const std::string& line) {
        const size_t at = line.find(" nodes ");
        return at == std::string::npos ? -1LL : std::atoll(line.c_str() + at + 7);
    };
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", KIWIPETE,
                            "8/8/8/4k3/8/8/3RK3/8 w - - 0 1"})
        for (long long limit : {500LL, 20000LL, 300000LL}) {
            SCOPED_TRACE(std::string(fen) + " nodes " + std::to_string(limit));
            std::string lines[2];
            for (std::string& out : lines) {
                start_new_game(pos, true);
                set(fen);
                out = go("go nodes " + std::to_string(limit));
            }
            const std::string last = last_line_starting(lines[0], "info multipv 1 ");
            const long long searched = nodes_of(last);
            EXPECT_GE(searched, limit) << last;
            EXPECT_LE(searched, limit + std::max(limit / 100, 1024LL)) << last;
            // The same count, score, depth and line; only the times may differ.
            const std::string again = last_line_starting(lines[1], "info multipv 1 ");
            EXPECT_EQ(nodes_of(again), searched);
            EXPECT_EQ(again.substr(again.find(" hashfull ")), last.substr(last.find(" hashfull ")));
            EXPECT_EQ(lines[0].substr(lines[0].rfind("bestmove")), lines[1].substr(lines[1].rfind("bestmove")));
        }
}

TEST_F(DriverTest, DepthLimitEndsAfterThatIteration) {
    set(KIWIPETE);
    const std::string out = go("go depth 4");
    EXPECT_NE(out.find("info depth 4\n"), std::string::npos);
    EXPECT_EQ(out.find("info depth 5\n"), std::string::npos);
    EXPECT_EQ(search_state.depth_reached, 8);
    EXPECT_EQ(search_state.previous_depth, 8);
    EXPECT_NE(last_line_starting(out, "info multipv 1 ").find(" depth 4 seldepth "), std::string::npos);
}

// An analysis that ends by itself (here: no legal move) still runs for the
// interface until "stop": the lines that arrive while it waits are dropped as
// during the search, not run in the middle of it.
TEST_F(DriverTest, AnalysisWaitingForStopDropsOtherCommands) {
    set("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");   // White is mated
    const Snapshot before(pos);
    send("position fen 8/8/8/8/8/2k5/8/KQ6 w - - 0 1\nsetoption name MultiPV value 3\ngo depth 3\nstop\n");
    const std::string out = go("go infinite");
    size_t bestmoves = 0;
    for (size_t at = out.find("bestmove "); at != std::string::npos; at = out.find("bestmove ", at + 1)) ++bestmoves;
    EXPECT_EQ(bestmoves, 1u) << out;
    EXPECT_TRUE(Snapshot(pos) == before);
    EXPECT_EQ(engine_options.multipv, 1);
    EXPECT_FALSE(search_state.limits.awaiting_end);
}

TEST_F(DriverTest, AnalysisCountsOnlyPositionsThatStoodTwiceAsRepetitions) {
    // The start position stands twice before the current one, the position
    // after Nf3 once (and now again), the two between once. Analysis keeps the
    // first of two occurrences, so that only a third one counts as repeated.
    const char* game[] = {"startpos", "startpos moves g1f3", "startpos moves g1f3 g8f6",
                          "startpos moves g1f3 g8f6 f3g1"};
    uint64_t keys[4];
    for (int i = 0; i < 4; ++i) {
        position_command(pos, game[i]);
        keys[i] = pos.ply->key;
    }
    auto occurrences = [&](uint64_t key) {
        int n = 0;
        for (int64_t i = 0; i <= pos.key_stack_top; ++i) n += pos.key_stack[i] == key;
        return n;
    };
    const char* current = "startpos moves g1f3 g8f6 f3g1 f6g8 g1f3";

    position_command(pos, current);
    go("go depth 2");   // no clock: analysis
    EXPECT_EQ(occurrences(keys[0]), 1);
    EXPECT_EQ(occurrences(keys[1]), 1);   // only the current entry
    EXPECT_EQ(occurrences(keys[2]), 0);
    EXPECT_EQ(occurrences(keys[3]), 0);

    position_command(pos, current);
    go("go depth 2 wtime 60000 btime 60000");   // a game: every earlier position counts
    EXPECT_EQ(occurrences(keys[0]), 2);
    EXPECT_EQ(occurrences(keys[1]), 2);
    EXPECT_EQ(occurrences(keys[2]), 1);
    EXPECT_EQ(occurrences(keys[3]), 1);
}

TEST_F(DriverTest, StoredMoveIsPlayedAtOnceWhenEveryOtherMoveIsClearlyWorseButNeverTwiceInARow) {
    // The rook on a2 hangs: taking it is worth far more than anything else.
    const char* fen = "4k3/8/8/8/8/8/r7/R3K3 w - - 0 1";
    const uint32_t take = make_move(A1, A2);
    auto prepare = [&](int value) {
        start_new_game(pos, true);
        set(fen);
        trans_store_exact(pos, take, 16, value);
        search_state.previous_depth = 20;
        search_state.instant_move_allowed = 1;
    };
    const std::string clock = "go wtime 60000 btime 60000 depth 4";

    prepare(500);
    std::string out = go(clock);
    EXPECT_EQ(out.find("info depth"), std::string::npos) << out;
    EXPECT_NE(out.find("bestmove a1a2"), std::string::npos) << out;
    EXPECT_EQ(search_state.instant_move_allowed, 0);
    EXPECT_EQ(search_state.previous_depth, 16);

    // Right after an instant move the next search is a real one.
    set(fen);
    trans_store_exact(pos, take, 16, 500);
    search_state.previous_depth = 20;
    out = go(clock);
    EXPECT_NE(out.find("info depth 1\n"), std::string::npos) << out;
    EXPECT_EQ(search_state.instant_move_allowed, 1);

    // Without a clock, or when another move comes within 50, the search runs.
    prepare(500);
    EXPECT_NE(go("go depth 4").find("info depth 1\n"), std::string::npos);
    prepare(10);
    EXPECT_NE(go(clock).find("info depth 1\n"), std::string::npos);

    // A stored move that is only pseudo-legal (the bishop is pinned) is never
    // played at once, however much better it claims to be.
    start_new_game(pos, true);
    set("4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1");
    const uint32_t pinned = make_move(E2, D3);
    trans_store_exact(pos, pinned, 16, 500);
    search_state.previous_depth = 20;
    search_state.instant_move_allowed = 1;
    out = go(clock);
    EXPECT_NE(out.find("info depth 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("bestmove e2d3"), std::string::npos) << out;
}

}  // namespace
