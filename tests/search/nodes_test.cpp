// The zero-window, low-depth, exclusion and quiescence searches on small
// positions: tactics they must find, their static exits, draw detection, the
// history and killer rules, and that every routine hands the position back
// exactly as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/tables.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "movegen/gain.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "search/node.h"
#include "search/search.h"
#include "search/trans.h"
#include "shell/position.h"
#include "support/engine_init.h"
#include "support/positions.h"

namespace {

constexpr int MATE_IN_ONE = VALUE_MATE - 1;

// A position given for White to move, played as it stands and turned over.
struct Sided {
    std::string fen;
    uint32_t move;   // a move of interest in the White version, 0 if none
};

class NodeSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_engine_once();
        trans_resize(16);
    }

    Position pos{};

    void SetUp() override {
        position_attach_ply_stack(pos);
        trans_clear();
        history_reset();
        gain_clear();
        eval_cache_clear();
        pawn_table_clear();
        eval_set_noise(0, 1);
    }
    void TearDown() override { aligned_free_bytes(pos.ply_base); }

    // Sets the position and prepares it as the driver does before a search:
    // repetition stack rebuilt, the current ply moved to entry 1 above a
    // zeroed entry 0, height 0, the root evaluated.
    void root(const std::string& fen) {
        const std::string command = "fen " + fen;
        position_command(pos, command.c_str());
        pos.key_stack_top = -1;
        for (PlyState* p = pos.ply_base; p <= pos.ply; ++p) pos.key_stack[++pos.key_stack_top] = p->key;
        const PlyState current = *pos.ply;
        std::memset(static_cast<void*>(pos.ply_base), 0, sizeof(PlyState) * 256);
        pos.ply_base[1] = current;
        pos.ply = pos.ply_base + 1;
        pos.height = 0;
        pos.thread_stop = 0;
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    }
    // Plays a move as the search does and evaluates the new position.
    void play(uint32_t move) {
        if (pos.white_to_move) make_move_white(pos, Move(move));
        else make_move_black(pos, Move(move));
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, move);
    }
    int eval() const { return pos.ply->eval; }
    bool white() const { return pos.white_to_move; }
};

// Calls the twin of a routine for the side to move of position p.
#define SIDED(routine, p, ...) ((p).white_to_move ? routine<WHITE>(p, __VA_ARGS__) : routine<BLACK>(p, __VA_ARGS__))

// ---- null-move depth ---------------------------------------------------------------
TEST(NullChildDepth, FollowsTheRoundedFormula) {
    struct Case { int depth, margin, expected; };
    const Case cases[] = {
        {8, 0, 0},        // R = 8.1: a depth-8 node's null move goes to the quiescence search
        {8, 1000, 0},     // the margin counts at most 225
        {20, 0, 12},      // 0.18 * 20 + 3.1 < 8, so R = 8.1
        {40, 225, 29},    // R = 10.3 + 1.5
        {40, 49, 30},     // 10.3 + 0.7 rounds to just below 11
        {60, 1, 47},
        {170, 9, 137},
        {100, 100, 100 - 22},   // 18 + 3.1 + 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(null_child_depth(c.depth, c.margin), c.expected) << c.depth << " " << c.margin;
}

// ---- history and killers -------------------------------------------------------------
TEST_F(NodeSearchTest, HistoryAndKillerUpdates) {
    root(START_FEN);
    const uint32_t nf3 = make_move(G1, F3), nc3 = make_move(B1, C3);
    uint16_t& h = history_entry(0, WHITE_KNIGHT, F3);
    struct Case { uint16_t before; int depth; uint16_t after_good, after_bad; };
    const Case cases[] = {
        {2048, 8, 2048 + (63232 * 8) / 256, 2048 - (2048 * 8) / 256},
        {0, 1, 255, 0},
        {65280, 40, 65280, 65280 - 10200},
        {100, 256, 65280, 0},
        {100, 300, 65280, 0},   // deeper than 256 counts as 256: no wrap of the counter
    };
    for (const Case& c : cases) {
        h = c.before;
        history_good_move(pos, nf3, c.depth);
        EXPECT_EQ(h, c.after_good) << c.before << " " << c.depth;
        h = c.before;
        history_bad_move(pos, nf3, c.depth);
        EXPECT_EQ(h, c.after_bad) << c.before << " " << c.depth;
    }

    pos.ply->killer1 = pos.ply->killer2 = 0;
    history_good_move(pos, nc3, 8);
    history_good_move(pos, nf3, 8);
    EXPECT_EQ(pos.ply->killer1, nf3);
    EXPECT_EQ(pos.ply->killer2, nc3);
    history_good_move(pos, nf3, 8);   // already first: the second killer stays
    EXPECT_EQ(pos.ply->killer1, nf3);
    EXPECT_EQ(pos.ply->killer2, nc3);
}

// ---- tactics -----------------------------------------------------------------------
// Back-rank mate Rd8 and a smothered mate Nf7.
const Sided MATES_IN_ONE[] = {
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", make_move(D1, D8)},
    {"6rk/6pp/8/6N1/8/8/6PP/6K1 w - - 0 1", make_move(G5, F7)},
};

TEST_F(NodeSearchTest, MateInOneIsFoundByEveryZeroWindowSearch) {
    for (const Sided& c : MATES_IN_ONE)
        for (bool flipped : {false, true}) {
            const std::string fen = flipped ? flip_fen(c.fen) : c.fen;
            const uint32_t mate = flipped ? flip_move(c.move) : c.move;
            SCOPED_TRACE(fen);
            struct Routine {
                const char* name;
                std::function<int(Position&, int)> run;   // (position, beta)
            };
            const Routine routines[] = {
                {"qsearch", [](Position& p, int b) { return p.white_to_move ? qsearch<WHITE>(p, b, 0) : qsearch<BLACK>(p, b, 0); }},
                {"low_search 2", [](Position& p, int b) { return p.white_to_move ? low_search<WHITE>(p, b, 2) : low_search<BLACK>(p, b, 2); }},
                {"low_search 7", [](Position& p, int b) { return p.white_to_move ? low_search<WHITE>(p, b, 7) : low_search<BLACK>(p, b, 7); }},
                {"all_search 8", [](Position& p, int b) { return p.white_to_move ? all_search<WHITE>(p, b, 8) : all_search<BLACK>(p, b, 8); }},
                {"cut_search 8", [](Position& p, int b) { return p.white_to_move ? cut_search<WHITE>(p, b, 8) : cut_search<BLACK>(p, b, 8); }},
                {"cut_search 12", [](Position& p, int b) { return p.white_to_move ? cut_search<WHITE>(p, b, 12) : cut_search<BLACK>(p, b, 12); }},
            };
            for (const Routine& r : routines) {
                root(fen);
                trans_clear();
                EXPECT_EQ(r.run(pos, eval() + 100), MATE_IN_ONE) << r.name;
            }
            // A cut node's fail high leaves the refutation in its hash-move
            // slot and, being quiet, as the ply's first killer.
            root(fen);
            trans_clear();
            ASSERT_EQ(SIDED(cut_search, pos, MATE_IN_ONE, 8), MATE_IN_ONE);
            EXPECT_EQ(hash_slot(pos), mate);
            EXPECT_EQ(pos.ply->killer1, mate);

            root(fen);
            EXPECT_EQ(SIDED(pv_qsearch, pos, eval(), eval() + 200, 1), MATE_IN_ONE);
        }
}

TEST_F(NodeSearchTest, QuiescenceTakesAHangingQueen) {
    // The pawn takes on d5; the king alone cannot recapture.
    const char* fen = "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1";
    for (bool flipped : {false, true}) {
        const std::string f = flipped ? flip_fen(fen) : fen;
        root(f);
        const int base = eval();
        EXPECT_GT(SIDED(qsearch, pos, base + 300, 0), base + 600) << f;
        root(f);
        EXPECT_GT(SIDED(pv_qsearch, pos, base, base + 3000, 0), base + 600) << f;
    }
}

TEST_F(NodeSearchTest, MatedAndStalematedNodes) {
    // Black to move is mated after Rd8, stalemated by Qf7 with Kg6.
    const std::string mated = "3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1";
    const std::string stalemated = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
    for (bool flipped : {false, true}) {
        const std::string m = flipped ? flip_fen(mated) : mated;
        const std::string s = flipped ? flip_fen(stalemated) : stalemated;
        root(m);
        const int beta = -VALUE_MATE + 500;
        EXPECT_EQ(SIDED(all_search_evasions, pos, beta, 8), -VALUE_MATE) << m;
        EXPECT_EQ(SIDED(cut_search_evasions, pos, beta, 8), -VALUE_MATE) << m;
        EXPECT_EQ(SIDED(low_search_evasions, pos, beta, 4), -VALUE_MATE) << m;
        EXPECT_EQ(SIDED(qsearch_evasions, pos, beta, 0), -VALUE_MATE) << m;
        EXPECT_EQ(SIDED(pv_qsearch_evasions, pos, beta - 1, beta, 1), -VALUE_MATE) << m;

        // Just above the static score every routine runs its full move sequence.
        root(s);
        const int near = eval() + 10;
        trans_clear();
        EXPECT_EQ(SIDED(low_search, pos, near, 4), 0) << s;
        trans_clear();
        EXPECT_EQ(SIDED(all_search, pos, near, 8), 0) << s;
        trans_clear();
        EXPECT_EQ(SIDED(cut_search, pos, near, 8), 0) << s;
    }
}

// A mate ends the game before the fifty-move rule can be claimed; a check with
// a reply at the same count is a draw, even when the reply wins a rook.
TEST_F(NodeSearchTest, FiftyMoveCountSpentDrawsOnlyWhenTheSideInCheckHasAReply) {
    struct Case { const char* fen; int value; };
    const Case cases[] = {
        {"3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 100 1", -VALUE_MATE},
        {"3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 130 1", -VALUE_MATE},
        {"3R2k1/3r1ppp/8/8/8/8/5PPP/6K1 b - - 100 1", 0},
    };
    for (const Case& c : cases)
        for (bool flipped : {false, true}) {
            const std::string f = flipped ? flip_fen(c.fen) : c.fen;
            SCOPED_TRACE(f);
            const int beta = c.value == 0 ? 1 : -VALUE_MATE + 500;
            root(f);
            const uint64_t nodes = pos.nodes;
            trans_clear();
            EXPECT_EQ(SIDED(all_search_evasions, pos, beta, 8), c.value);
            if (c.value == 0) {
                EXPECT_EQ(pos.nodes, nodes);   // the reply test counts no node
            }
            trans_clear();
            EXPECT_EQ(SIDED(cut_search_evasions, pos, beta, 8), c.value);
            trans_clear();
            EXPECT_EQ(SIDED(low_search_evasions, pos, beta, 4), c.value);
            trans_clear();
            EXPECT_EQ(SIDED(qsearch_evasions, pos, beta, 0), c.value);
            trans_clear();
            EXPECT_EQ(SIDED(pv_qsearch_evasions, pos, beta - 1, beta, 1), c.value);
        }
}

// ---- static exits and margins ------------------------------------------------------
TEST_F(NodeSearchTest, QuiescenceCreditsAnAttackedPawnItLeavesOut) {
    // Standing 161 below beta the pawn captures are dropped; a pawn that could
    // be taken is credited with 160 instead. Neither side has a check.
    const char* attacked = "k7/8/8/3p4/4P3/8/8/7K w - - 0 1";
    const char* out_of_reach = "k7/8/3p4/8/4P3/8/8/7K w - - 0 1";
    for (bool flipped : {false, true}) {
        root(flipped ? flip_fen(attacked) : attacked);
        int base = eval();
        EXPECT_EQ(SIDED(qsearch, pos, base + 166, 0), base + 165);
        root(flipped ? flip_fen(out_of_reach) : out_of_reach);
        base = eval();
        EXPECT_EQ(SIDED(qsearch, pos, base + 166, 0), base + 5);
    }
}

TEST_F(NodeSearchTest, InCheckQuiescenceFarBelowBetaClaimsNoMate) {
    // The rook on h1 checks from afar; no evasion captures anything.
    const char* fen = "7k/8/8/8/8/8/8/K6r w - - 0 1";
    for (bool flipped : {false, true}) {
        const std::string f = flipped ? flip_fen(fen) : fen;
        root(f);
        const int base = eval();
        trans_clear();
        EXPECT_EQ(SIDED(qsearch_evasions, pos, base + 100, 0), base + 10) << f;
        trans_clear();
        EXPECT_EQ(SIDED(qsearch_evasions, pos, base + 300, 0), base + 210) << f;
        trans_clear();
        EXPECT_EQ(SIDED(pv_qsearch_evasions, pos, base + 100, base + 101, 0), base + 10) << f;
    }
    // Near beta every evasion is generated, but here none captures and none
    // has a recorded gain: all are pruned, and the node fails low by one
    // instead of reporting a mate.
    const char* all_pruned = "k7/8/8/8/8/1RN5/8/r6K w - - 0 1";
    for (bool flipped : {false, true}) {
        const std::string f = flipped ? flip_fen(all_pruned) : all_pruned;
        for (int above : {0, 10}) {
            root(f);
            trans_clear();
            const int beta = eval() + above;
            EXPECT_EQ(SIDED(qsearch_evasions, pos, beta, 0), beta - 1) << f << " " << above;
        }
    }
}

TEST_F(NodeSearchTest, LowDepthStaticExits) {
    root("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    const int e = eval();
    // Hopeless: beta - 1 before the table is even looked at.
    EXPECT_EQ(low_search<WHITE>(pos, e + 1126, 4), e + 1125);
    // Far above beta: the static score itself.
    EXPECT_EQ(low_search<WHITE>(pos, e - 110, 4), e);
    EXPECT_EQ(low_search<WHITE>(pos, e - 170, 7), e);
    for (int i = 0; i < TRANS_BUCKET; ++i) EXPECT_NE(trans_bucket(pos.ply->key)[i].check, trans_check(pos.ply->key));
}

TEST_F(NodeSearchTest, WindowGuards) {
    root(START_FEN);
    EXPECT_EQ(cut_search<WHITE>(pos, 30000, 8), 29999);
    EXPECT_EQ(all_search<WHITE>(pos, -30000, 8), -29999);
    EXPECT_EQ(low_search<WHITE>(pos, 31000, 4), 29999);
    EXPECT_EQ(qsearch<WHITE>(pos, -31000, 0), -29999);
    EXPECT_EQ(pv_qsearch<WHITE>(pos, -32000, -30001, 0), -30000);
    EXPECT_EQ(pv_qsearch<WHITE>(pos, 30001, 32000, 0), 30000);
}

// ---- draws and cancellation --------------------------------------------------------
TEST_F(NodeSearchTest, DrawPreamble) {
    // White is a queen up, so no search of the position itself returns 0.
    const char* fen = "4k3/8/8/8/8/8/8/3QK3 w - - %d 1";
    char text[64];
    std::vector<std::pair<const char*, std::function<int(Position&)>>> routines = {
        {"qsearch", [](Position& p) { return qsearch<WHITE>(p, 100, 0); }},
        {"pv_qsearch", [](Position& p) { return pv_qsearch<WHITE>(p, -100, 100, 0); }},
        {"low_search", [](Position& p) { return low_search<WHITE>(p, 100, 4); }},
        {"all_search", [](Position& p) { return all_search<WHITE>(p, 100, 8); }},
        {"cut_search", [](Position& p) { return cut_search<WHITE>(p, 100, 8); }},
        {"excl_search", [](Position& p) { return excl_search<WHITE>(p, 100, 8, make_move(D1, D2)); }},
    };
    for (auto& [name, run] : routines) {
        SCOPED_TRACE(name);
        std::snprintf(text, sizeof text, fen, 99);
        root(text);
        trans_clear();
        EXPECT_NE(run(pos), 0);

        std::snprintf(text, sizeof text, fen, 100);
        root(text);
        EXPECT_EQ(run(pos), 0);

        // Four plies later the position repeats.
        std::snprintf(text, sizeof text, fen, 0);
        root(text);
        for (uint32_t m : {make_move(D1, D2), make_move(E8, E7), make_move(D2, D1), make_move(E7, E8)}) play(m);
        EXPECT_EQ(run(pos), 0);

        root(text);
        pos.thread_stop = 1;
        EXPECT_EQ(run(pos), 0);
    }
}

// ---- exclusion search --------------------------------------------------------------
TEST_F(NodeSearchTest, OnlyMoveExcludedIsSingular) {
    // Not in check, h2h3 is White's only move; in check, Bd1 is the only evasion.
    const Sided quiet = {"7k/8/8/8/7p/8/2q4P/K7 w - - 0 1", make_move(H2, H3)};
    const Sided check = {"7k/8/8/8/8/5B2/6PP/r6K w - - 0 1", make_move(F3, D1)};
    for (bool flipped : {false, true}) {
        root(flipped ? flip_fen(quiet.fen) : quiet.fen);
        const uint32_t only = flipped ? flip_move(quiet.move) : quiet.move;
        const int beta = eval() + 1;
        EXPECT_EQ(SIDED(excl_search, pos, beta, 8, only), beta - 1);
        // The position's own entry stays untouched; the result lives under its own key.
        const uint64_t key = pos.ply->key;
        for (int i = 0; i < TRANS_BUCKET; ++i) EXPECT_NE(trans_bucket(key)[i].check, trans_check(key));
        // Excluding a move that is not there leaves h2h3 to be searched.
        trans_clear();
        EXPECT_GE(SIDED(excl_search, pos, -VALUE_MATE + 500, 8, flipped ? make_move(A8, B8) : make_move(A1, B1)),
                  -VALUE_MATE + 500);

        root(flipped ? flip_fen(check.fen) : check.fen);
        const uint32_t evasion = flipped ? flip_move(check.move) : check.move;
        EXPECT_EQ(SIDED(excl_search_evasions, pos, 0, 8, evasion), -VALUE_MATE);
    }
}

// ---- the position comes back unchanged -----------------------------------------------
struct Snapshot {
    Piece board[64];
    Bitboard pieces[16], occupied, occupied_file, occupied_antidiag, occupied_diag;
    uint8_t white_to_move, height;
    Square white_king_sq, black_king_sq;
    PlyState* ply;
    PlyState current;
    int64_t key_stack_top;
    std::vector<uint64_t> keys;

    explicit Snapshot(const Position& p) {
        std::memcpy(board, p.board, sizeof board);
        std::memcpy(pieces, p.pieces, sizeof pieces);
        occupied = p.occupied, occupied_file = p.occupied_file;
        occupied_antidiag = p.occupied_antidiag, occupied_diag = p.occupied_diag;
        white_to_move = p.white_to_move, height = p.height;
        white_king_sq = p.white_king_sq, black_king_sq = p.black_king_sq;
        ply = p.ply;
        current = *p.ply;
        // The search may change the ply's killers and the null move's saved flags.
        current.killer1 = current.killer2 = 0;
        current.prev_flags = 0;
        key_stack_top = p.key_stack_top;
        keys.assign(p.key_stack, p.key_stack + p.key_stack_top + 1);
    }
    bool operator==(const Snapshot& o) const {
        return !std::memcmp(board, o.board, sizeof board) && !std::memcmp(pieces, o.pieces, sizeof pieces) &&
               occupied == o.occupied && occupied_file == o.occupied_file &&
               occupied_antidiag == o.occupied_antidiag && occupied_diag == o.occupied_diag &&
               white_to_move == o.white_to_move && height == o.height && white_king_sq == o.white_king_sq &&
               black_king_sq == o.black_king_sq && ply == o.ply &&
               !std::memcmp(&current, &o.current, sizeof current) && key_stack_top == o.key_stack_top &&
               keys == o.keys;
    }
};

// With evaluation noise both sides of a quiet, drawn position can seem to
// gain with almost every move, and in the PV quiescence search a gain move's
// child may play gain moves again. Unbounded, these chains ran millions of
// nodes deep into a single node (a "go mate 2" that never answered).
TEST_F(NodeSearchTest, QuiescenceGainChainsEnd) {
    const std::string fen = "4k3/8/8/2b1b3/8/3B1B2/8/4K3 w - - 0 1";
    for (int count : {4, 8})
        for (int above : {0, 6})
            for (uint64_t seed = 1; seed <= 8; ++seed) {
                trans_clear();
                eval_cache_clear();
                eval_set_noise(count, 3);
                ThreadRandomSeed[0].value = seed;
                root(fen);
                // Every quiet move looks like a gain to the generator.
                std::fill(GainTable, GainTable + 16 * 4096, int16_t(200));
                const int alpha = eval() + 5 + above;
                const Snapshot before(pos);
                pos.nodes = 0;

                // A watchdog ends a runaway search so that the test fails instead of hanging.
                std::atomic<bool> finished{false};
                std::thread watchdog([&] {
                    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (!finished) pos.thread_stop = 1;
                });
                SIDED(pv_qsearch, pos, alpha, alpha + 1, 1);
                finished = true;
                watchdog.join();

                const std::string where = "noise " + std::to_string(count) + " seed " + std::to_string(seed);
                EXPECT_FALSE(pos.thread_stop) << "stopped by the watchdog, " << where;
                EXPECT_LT(pos.nodes, 400000u) << where;
                pos.thread_stop = 0;
                EXPECT_TRUE(Snapshot(pos) == before) << where;
                EXPECT_EQ(pos.gain_chain, 0) << where;
            }
    eval_set_noise(0, 1);
}

TEST_F(NodeSearchTest, EveryRoutineRestoresThePosition) {
    using Run = std::function<int(Position&, int)>;   // (position, score near the static one)
    const std::vector<std::pair<const char*, Run>> quiet_routines = {
        {"qsearch", [](Position& p, int e) { return SIDED(qsearch, p, e + 50, 0); }},
        {"pv_qsearch", [](Position& p, int e) { return SIDED(pv_qsearch, p, e - 50, e + 50, 1); }},
        {"low_search", [](Position& p, int e) { return SIDED(low_search, p, e + 20, 7); }},
        {"all_search", [](Position& p, int e) { return SIDED(all_search, p, e + 20, 12); }},
        {"cut_search", [](Position& p, int e) { return SIDED(cut_search, p, e - 20, 16); }},
        {"excl_search", [](Position& p, int e) { return SIDED(excl_search, p, e - 20, 10, 0); }},
    };
    const std::vector<std::pair<const char*, Run>> check_routines = {
        {"qsearch_evasions", [](Position& p, int e) { return SIDED(qsearch_evasions, p, e - 20, 0); }},
        {"pv_qsearch_evasions", [](Position& p, int e) { return SIDED(pv_qsearch_evasions, p, e - 50, e + 50, 1); }},
        {"low_search_evasions", [](Position& p, int e) { return SIDED(low_search_evasions, p, e + 20, 7); }},
        {"all_search_evasions", [](Position& p, int e) { return SIDED(all_search_evasions, p, e + 20, 10); }},
        {"cut_search_evasions", [](Position& p, int e) { return SIDED(cut_search_evasions, p, e - 20, 16); }},
        {"excl_search_evasions", [](Position& p, int e) { return SIDED(excl_search_evasions, p, e - 20, 10, 0); }},
    };
    // Open middlegames with captures, checks, castling and en passant about,
    // and positions in check.
    const char* quiet_positions[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    };
    const char* check_positions[] = {
        "rnbqk1nr/pppp1Bpp/8/2b1p3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 0 3",
        "rnb1kbnr/pppp1ppp/8/4p3/4P2q/5P2/PPPP2PP/RNBQKBNR w KQkq - 1 3",
        "4k3/8/8/8/1b6/8/8/1N2K2R w K - 0 1",
    };
    auto check_all = [&](const char* const* fens, size_t n, const std::vector<std::pair<const char*, Run>>& routines) {
        for (size_t i = 0; i < n; ++i)
            for (bool flipped : {false, true}) {
                const std::string fen = flipped ? flip_fen(fens[i]) : fens[i];
                for (const auto& [name, run] : routines) {
                    root(fen);
                    trans_clear();
                    const Snapshot before(pos);
                    run(pos, eval());
                    EXPECT_TRUE(Snapshot(pos) == before) << name << " on " << fen;
                }
            }
    };
    check_all(quiet_positions, std::size(quiet_positions), quiet_routines);
    check_all(check_positions, std::size(check_positions), check_routines);
}

}  // namespace
