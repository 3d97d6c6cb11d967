// The split protocol on real worker threads: splits that run dry and store the
// node's bound, a refutation that ends a split with beta, a root split that
// hands back the move that beats alpha, the cancellation of
// every other copy below a refuted split point, the split point a thread that
// comes free late joins, a search with one thread that
// never splits, and a search abandoned while the workers are deep in a split.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <string>
#include <thread>

#include "board/fen.h"
#include "eval/evaluate.h"
#include "movegen/history.h"
#include "search/driver.h"
#include "search/node.h"
#include "search/state.h"
#include "search/trans.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "smp/smp.h"
#include "support/engine_init.h"
#include "support/positions.h"

namespace {

constexpr const char* MIDDLEGAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
// White's rook takes the undefended queen; nothing else comes close.
constexpr const char* QUEEN_HANGS = "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1";

class SplitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_engine_once();
        smp_init();
        // The periodic check reads pending input: an open pipe that never
        // delivers keeps it from taking the test's own input for commands.
        static int keep_open[2];
        if (pipe(keep_open) == 0) dup2(keep_open[0], 0);
    }
    void SetUp() override {
        search_state.options.multicore = true;
        trans_clear();
        history_reset();
    }
    void TearDown() override {
        if (started) smp_end_search();
        search_state.options.threads = 1;
        search_state.options.multicore = false;
    }

    // Sets the position on the main record and starts a search with threads.
    Position& start(const char* fen, int threads) {
        set_position(fen);
        search_state.options.threads = threads;
        started = true;
        return *smp_start_search(main_position());
    }
    static void set_position(const char* fen) {
        start_new_game(main_position(), true);
        position_command(main_position(), (std::string("fen ") + fen).c_str());
        evaluate(main_position(), EVAL_FULL_LO, EVAL_FULL_HI, 0);
    }
    static void full_picker(const Position& pos, MovePicker& picker) {
        picker_init(picker, PICK_FULL, 0, pos.pieces[pos.white_to_move ? BLACK_MEN : WHITE_MEN]);
    }
    // The entry of the table that holds key, or null.
    static const TransEntry* entry_of(uint64_t key) {
        const TransEntry* e = trans_bucket(key);
        for (int i = 0; i < TRANS_BUCKET; ++i, ++e)
            if (e->check == trans_check(key)) return e;
        return nullptr;
    }
    static bool pool_free_except_root() {
        for (int i = 1; i < POOL_SIZE; ++i)
            if (smp.position_pool[i].pool_busy) return false;
        for (const SplitPoint& sp : smp.split_points)
            if (sp.in_use) return false;
        return true;
    }

    // Searches a deep PV split of root until the node limit aborts it by the
    // long jump; false if the split finished first.
    static bool search_until_abort(Position& root, MovePicker& picker) {
        static volatile bool jumped;
        jumped = false;
        ::testing::internal::CaptureStdout();
        search_state.limits.search_active = true;
        if (setjmp(search_state.abort_point) == 0) {
            int out = 0;
            split(root, picker, 24, 30000, -30000, SPLIT_NODE_PV, 1, out);
        } else {
            jumped = true;
        }
        return jumped;
    }

    bool started = false;
};

// Every move fails: each kind hands back its fail-low value and the last
// thread out stores it as the node's upper bound.
TEST_F(SplitTest, SplitThatRunsDryStoresTheNodeBound) {
    struct Case {
        int node_type, depth, bound_a, bound_b, expected;
        uint8_t flag;
    };
    const Case cases[] = {
        {SPLIT_NODE_ALL, 12, 3000, 3000, 2999, 0},
        {SPLIT_NODE_CUT, 12, 3000, 3000, 2999, UPPER_FROM_CUT},
        // A PV split keeps the alpha it was created with; at the shallowest
        // PV split its children are low-depth searches.
        {SPLIT_NODE_PV, 12, 3100, 3000, 3000, 0},
        {SPLIT_NODE_PV, SPLIT_MIN_DEPTH_PV, 3100, 3000, 3000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.node_type) + " depth " + std::to_string(c.depth));
        trans_clear();
        Position& root = start(MIDDLEGAME, 2);
        MovePicker picker;
        full_picker(root, picker);
        const uint64_t splits = smp.split_count.load();
        int out = 0;
        ASSERT_TRUE(split(root, picker, c.depth, c.bound_a, c.bound_b, c.node_type, 1, out));
        EXPECT_EQ(smp.split_count.load(), splits + 1);
        EXPECT_EQ(out, c.expected);
        const SplitPoint& sp = smp.split_points[0];
        EXPECT_GE(sp.next, sp.moves->count) << "every move was handed out";
        EXPECT_TRUE(sp.exhausted);
        const TransEntry* e = entry_of(root.ply->key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->upper_depth, c.depth);
        EXPECT_EQ(e->upper_value, c.expected);
        EXPECT_EQ(e->flags & UPPER_FROM_CUT, c.flag);
        EXPECT_EQ(root.ply->move, MOVE_NONE) << "no refutation reaches the node's slot";
        EXPECT_TRUE(pool_free_except_root());
        EXPECT_EQ(smp.thread[0].work.load(), &root);
        smp_end_search();
        started = false;
    }
}

// The one winning move refutes the cut node: the master gets beta, the table
// a lower bound with the move, and the node's ply record the move.
TEST_F(SplitTest, RefutationEndsTheSplitWithBeta) {
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        trans_clear();
        Position& root = start(QUEEN_HANGS, threads);
        MovePicker picker;
        full_picker(root, picker);
        int out = 0;
        ASSERT_TRUE(split(root, picker, 12, 300, 300, SPLIT_NODE_CUT, 1, out));
        EXPECT_EQ(out, 300);
        const Move rook_takes = make_move(D1, D5);
        EXPECT_EQ(root.ply->move, rook_takes);
        const TransEntry* e = entry_of(root.ply->key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->lower_depth, 12);
        EXPECT_EQ(e->lower_value, 300);
        EXPECT_EQ(e->move, rook_takes);
        EXPECT_TRUE(pool_free_except_root());
        smp_end_search();
        started = false;
    }
}

// The root's later moves at a split: every thread tests its moves against
// alpha with the root search's zero windows. The one move that beats alpha
// comes back for the root search to search itself and is not marked; with
// nothing beating alpha every move is marked as failed low. Both the game
// and the analysis forms, on four threads; the root copy is left as it was.
TEST_F(SplitTest, RootSplitHandsBackTheMoveThatBeatsAlpha) {
    struct Case {
        int alpha;
        bool game, beaten;
    };
    const Case cases[] = {
        {300, true, true}, {300, false, true},       // only the rook takes the queen
        {3000, true, false}, {3000, false, false},   // nothing comes near
    };
    const Move rook_takes = make_move(D1, D5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.alpha) + (c.game ? " game" : " analysis"));
        trans_clear();
        Position& root = start(QUEEN_HANGS, 4);
        const uint64_t key = root.ply->key;
        const PlyState* const ply = root.ply;
        uint32_t moves[256];
        int n = 0;
        for (Move m : legal_moves(root)) moves[n++] = m;
        ASSERT_GT(n, 4);
        uint8_t failed_low[256] = {};
        uint32_t beat_alpha = 0;
        ASSERT_TRUE(split_root(root, moves, n, 12, c.alpha, c.game, failed_low, beat_alpha));
        EXPECT_EQ(beat_alpha, c.beaten ? uint32_t(rook_takes) : 0u);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            if (moves[i] == rook_takes) {
                EXPECT_EQ(failed_low[i], !c.beaten);
            } else if (!c.beaten) {
                EXPECT_TRUE(failed_low[i]);
            }
        }
        EXPECT_EQ(root.ply, ply);
        EXPECT_EQ(root.ply->key, key);
        EXPECT_TRUE(pool_free_except_root());
        smp_end_search();
        started = false;
    }
}

// A hand-built split point: master M with copies on threads 1, 2 and 3, and a
// copy on thread 3 that the thread-2 copy handed out further down. The copy on
// thread 1 finds a quiet refutation.
TEST_F(SplitTest, CutoffCancelsEveryOtherCopyAndWhatTheySplit) {
    Position& root = start(MIDDLEGAME, 4);
    auto copy_of = [&](int thread, int slot, Position* parent, SplitPoint* sp) -> Position& {
        Position& p = smp.position_pool[POOL_PER_THREAD * thread + slot];
        p.pool_busy = 1;
        p.thread_stop = 0;
        for (Position*& w : p.workers) w = nullptr;
        for (int i = 0; i < 64; ++i) p.board[i] = root.board[i];
        p.white_to_move = root.white_to_move;
        p.ply_base[1] = *root.ply;
        p.ply = p.ply_base + 1;
        p.parent = parent;
        p.split_point = sp;
        return p;
    };
    SplitPoint& sp = smp.split_points[SPLIT_POINT_COUNT - 1];
    sp.alpha = sp.beta = 50;
    sp.depth = 16;
    sp.node_type = SPLIT_NODE_ALL;
    sp.best_value = 49;
    sp.cutoff = 0;
    sp.cutoff_move = 0;
    // Closed to threads that look for a split point to join.
    __atomic_store_n(&sp.exhausted, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&sp.in_use, 1, __ATOMIC_RELEASE);
    Position& master = copy_of(0, 1, nullptr, nullptr);
    Position& finder = copy_of(1, 0, &master, &sp);
    Position& second = copy_of(2, 0, &master, &sp);
    Position& third = copy_of(3, 0, &master, &sp);
    Position& below = copy_of(3, 1, &second, nullptr);
    master.workers[1] = &finder;
    master.workers[2] = &second;
    master.workers[3] = &third;
    second.workers[3] = &below;

    const Move castle = make_move(E1, G1, SPECIAL_CASTLE);
    const Move knight = make_move(B1, C3);
    const uint16_t before = history_entry(1, WHITE_KNIGHT, C3);
    split_cutoff(finder, knight);
    EXPECT_EQ(finder.thread_stop, 0);
    EXPECT_EQ(second.thread_stop, 1);
    EXPECT_EQ(third.thread_stop, 1);
    EXPECT_EQ(below.thread_stop, 1);
    EXPECT_EQ(master.thread_stop, 0);
    EXPECT_EQ(sp.cutoff, 1);
    EXPECT_EQ(sp.cutoff_move, knight);
    EXPECT_EQ(sp.best_value, 50);
    EXPECT_EQ(history_entry(1, WHITE_KNIGHT, C3), before + (((0xFF00 - before) * 16) >> 8));
    EXPECT_EQ(history_entry(0, WHITE_KNIGHT, C3), before) << "only the finder's slice";
    const TransEntry* e = entry_of(root.ply->key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->lower_value, 50);
    EXPECT_EQ(e->lower_depth, 16);
    EXPECT_EQ(e->move, knight);
    EXPECT_TRUE(e->flags & LOWER_FROM_ALL);

    // A second refutation, or one from a cancelled copy, changes nothing.
    second.thread_stop = 0;
    split_cutoff(second, castle);
    EXPECT_EQ(sp.cutoff_move, knight);
    EXPECT_EQ(finder.thread_stop, 0);
    __atomic_store_n(&sp.in_use, 0, __ATOMIC_RELEASE);
    master.pool_busy = 0;
}

// A thread that comes free late joins the running split point with the most
// depth left among those it may help at. Thread 0, a master waiting at its
// own split, may take only one below it: here the shallower split point of
// its helper, not the deeper one elsewhere, which thread 3, free to help
// anywhere, takes.
TEST_F(SplitTest, LateJoinTakesTheDeepestSplitPointTheThreadMayHelp) {
    Position& root = start(MIDDLEGAME, 1);
    auto pooled = [](int thread, int slot, Position* parent) -> Position& {
        Position& p = smp.position_pool[POOL_PER_THREAD * thread + slot];
        p.pool_busy = 1;
        p.thread_stop = 0;
        for (Position*& w : p.workers) w = nullptr;
        p.parent = parent;
        p.worker_count = 1;
        return p;
    };
    auto open = [](SplitPoint& sp, int depth, Position& master) {
        sp.depth = depth;
        sp.master = &master;
        sp.cutoff = 0;
        sp.exhausted = 0;
        sp.in_use = 1;
    };
    for (int i = 0; i < POOL_PER_THREAD; ++i) smp.position_pool[POOL_PER_THREAD * 3 + i].pool_busy = 0;
    Position& waiting = pooled(0, 1, nullptr);
    Position& helper = pooled(1, 0, &waiting);
    Position& elsewhere = pooled(2, 0, nullptr);
    SplitPoint& deep = smp.split_points[SPLIT_POINT_COUNT - 2];
    SplitPoint& below_own = smp.split_points[SPLIT_POINT_COUNT - 1];
    open(deep, 20, elsewhere);
    open(below_own, 12, helper);
    smp.thread[0].work = nullptr;
    smp.thread[3].work = nullptr;

    ASSERT_TRUE(try_late_join(0, waiting));
    const Position* const master_copy = smp.thread[0].work.load();
    EXPECT_EQ(master_copy->split_point, &below_own);
    EXPECT_EQ(master_copy->parent, &helper);
    EXPECT_EQ(helper.workers[0], master_copy);

    ASSERT_TRUE(try_late_join(3, smp.idle_sentinel));
    const Position* const free_copy = smp.thread[3].work.load();
    EXPECT_EQ(free_copy->split_point, &deep);
    EXPECT_EQ(elsewhere.workers[3], free_copy);

    deep.in_use = below_own.in_use = 0;
    for (Position* p : {&waiting, &helper, &elsewhere, smp.thread[0].work.load(), smp.thread[3].work.load()})
        p->pool_busy = 0;
    smp.thread[3].work = nullptr;
    smp.thread[0].work = &root;
}

// A pooled record keeps the ply records of its earlier splits above the two
// that a split copies, and a copy starts without clearing them: here they
// hold castling words of both sides as killers. A castling word of the wrong
// side would be a plain queen move of the queen that stands on the castling
// king's square (e1 or e8), and making it as a castling would lift the
// king off its square. Every copy must come back to the split node with the
// master's board, for either side to move.
TEST_F(SplitTest, CopiesIgnoreKillersThatEarlierSplitsLeftInTheirRecords) {
    const Move white_castles = make_move(E1, G1, SPECIAL_CASTLE);
    const Move black_castles = make_move(E8, G8, SPECIAL_CASTLE);
    struct Case {
        const char* fen;
        int queen_owners_king;   // where the king of the side with the queen stands
    };
    const Case cases[] = {
        {"k7/8/8/7K/8/8/8/4q3 w - - 0 1", A8},
        {"4Q3/8/8/8/7k/8/8/K7 b - - 0 1", A1},
    };
    for (const Case& c : cases) {
        for (int threads : {2, 4}) {
            SCOPED_TRACE(std::string(c.fen) + " threads " + std::to_string(threads));
            trans_clear();
            Position& root = start(c.fen, threads);
            // Afterwards the records whose parent is the root are this split's copies.
            for (int i = 1; i < POOL_SIZE; ++i) {
                smp.position_pool[i].parent = nullptr;
                for (int k = 0; k < 256; ++k) {
                    smp.position_pool[i].ply_base[k].killer1 = uint16_t(white_castles);
                    smp.position_pool[i].ply_base[k].killer2 = uint16_t(black_castles);
                }
            }
            MovePicker picker;
            full_picker(root, picker);
            int out = 0;
            // The side to move stands about 1000 down: its children search just
            // above that, with no pruning that would skip their killers.
            ASSERT_TRUE(split(root, picker, 12, -1050, -1050, SPLIT_NODE_ALL, 1, out));
            int copies = 0;
            for (int i = 1; i < POOL_SIZE; ++i) {
                const Position& copy = smp.position_pool[i];
                if (copy.parent != &root) continue;
                ++copies;
                SCOPED_TRACE(i);
                for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(copy.board[sq], root.board[sq]) << sq;
                for (int code = 0; code < 16; ++code) EXPECT_EQ(copy.pieces[code], root.pieces[code]) << code;
                EXPECT_EQ(root.white_to_move ? copy.black_king_sq : copy.white_king_sq, c.queen_owners_king);
            }
            EXPECT_GE(copies, 2);
            smp_end_search();
            started = false;
        }
    }
}

// "Threads" 1 with "Multicore" on: the search runs on the pooled copy and no
// node can split, because no other thread is ever free; the search is then
// the single-threaded one, node for node.
TEST_F(SplitTest, OneThreadNeverSplitsAndSearchesLikeASingleThread) {
    struct Result {
        uint64_t nodes;
        Move move;
        int score;
    };
    auto search = [](bool multicore) {
        SearchOptions options;
        options.multicore = multicore;
        options.threads = 1;
        set_position(MIDDLEGAME);
        char go[] = "go depth 7";
        const SearchLimits limits = parse_go(main_position(), go);
        ::testing::internal::CaptureStdout();
        search_start(main_position(), limits, options);
        ::testing::internal::GetCapturedStdout();
        return Result{searched_nodes(main_position()), search_state.best_move, search_state.best_score};
    };
    const uint64_t splits = smp.split_count.load();
    const Result alone = search(false);
    search(true);   // leaves killers all over the pooled records
    const Result pooled = search(true);
    EXPECT_EQ(smp.split_count.load(), splits);
    EXPECT_EQ(pooled.nodes, alone.nodes);
    EXPECT_EQ(pooled.move, alone.move);
    EXPECT_EQ(pooled.score, alone.score);
    EXPECT_EQ(smp.running_threads.load(), 1);
    search_state.options.multicore = true;

    Position& root = start(MIDDLEGAME, 1);
    EXPECT_EQ(&root, &smp.position_pool[0]);
    EXPECT_EQ(root.ply->key, main_position().ply->key);
    EXPECT_EQ(smp.running_threads.load(), 1);
    EXPECT_FALSE(split_allowed(root));
    MovePicker picker;
    full_picker(root, picker);
    int out = 0;
    EXPECT_FALSE(split(root, picker, 16, 0, 0, SPLIT_NODE_ALL, 1, out));
    EXPECT_EQ(smp.split_count.load(), splits);
    EXPECT_EQ(smp.thread[0].work.load(), &root);
    EXPECT_EQ(picker.stage, uint32_t(PICK_FULL)) << "a declined split leaves the picker alone";
}

// "Threads" changed between searches: each search starts exactly its own
// threads, its splits hand work only to them and count them idle again
// afterwards, and its end leaves none idle or running; a search on one
// thread then declines every split.
TEST_F(SplitTest, ThreadCountChangesBetweenSearches) {
    for (int threads : {8, 2, 5, 1, 8}) {
        SCOPED_TRACE(threads);
        Position& root = start(MIDDLEGAME, threads);
        EXPECT_EQ(smp.running_threads.load(), threads);
        uint64_t others_before[POOL_SIZE];
        for (int i = 0; i < POOL_SIZE; ++i) others_before[i] = smp.position_pool[i].nodes;
        MovePicker picker;
        full_picker(root, picker);
        int out = 0;
        const bool done = split(root, picker, 12, 3000, 3000, SPLIT_NODE_ALL, 1, out);
        EXPECT_EQ(done, threads > 1);
        if (done) {
            EXPECT_EQ(out, 2999);
            // Every helper waits again; the master, back at its node, does not.
            EXPECT_EQ(parallel_search.idle.threads.load(), threads - 1);
            EXPECT_EQ(parallel_search.idle.helpers.load(), threads - 1);
        }
        for (int i = POOL_PER_THREAD * threads; i < POOL_SIZE; ++i)
            EXPECT_EQ(smp.position_pool[i].nodes, others_before[i]) << "thread " << i / POOL_PER_THREAD << " searched";
        EXPECT_TRUE(pool_free_except_root());
        smp_end_search();
        started = false;
        EXPECT_EQ(smp.running_threads.load(), 1);
        EXPECT_EQ(parallel_search.idle.threads.load(), 0);
    }
}

// Only the command thread's own moves drive the clock, so while it waits at its
// split for a helper (here one that never finishes) it must look at the clock
// itself: the time limit passes and the search leaves by the abort jump. A
// watchdog releases the wait if it never does.
TEST_F(SplitTest, CommandThreadWaitingAtItsSplitStillStopsOnTime) {
    Position& root = start(MIDDLEGAME, 2);
    search_state.limits.node_limit = ~uint64_t(0);
    search_state.limits.movetime_us = 0;
    search_state.limits.depth_limit = 255;
    search_state.limits.infinite = search_state.limits.pondering = false;
    search_state.search_start_us = tick_count_ms() * 1000 - 1000000;
    search_state.limits.last_info_us = 0;
    smp.thread[0].work = nullptr;
    __atomic_store_n(&root.worker_count, 1, __ATOMIC_RELEASE);
    std::atomic<bool> waited_out{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !waited_out; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        __atomic_store_n(&root.worker_count, 0, __ATOMIC_RELEASE);
        event_signal(smp.thread[0].work_event);
    });
    static volatile bool jumped;
    jumped = false;
    ::testing::internal::CaptureStdout();
    search_state.limits.search_active = true;
    if (setjmp(search_state.abort_point) == 0) work_loop(0, root);
    else jumped = true;
    search_state.limits.search_active = false;
    waited_out = true;
    watchdog.join();
    ::testing::internal::GetCapturedStdout();
    __atomic_store_n(&root.worker_count, 0, __ATOMIC_RELEASE);
    search_state.limits.stop_requested = false;
    search_state.limits.movetime_us = TIME_UNSET;
    EXPECT_TRUE(jumped) << "the wait ended only when the watchdog released it";
}

// The command thread leaves a deep split by the abort jump, as "stop" does,
// with four and with eight threads;
// the end of the search brings every worker back to its start wait, and the
// next search runs them again without creating threads.
TEST_F(SplitTest, AbortDeepInASplitReturnsWorkersForTheNextSearch) {
    for (const int threads : {4, 8}) {
        SCOPED_TRACE(threads);
        Position& root = start(MIDDLEGAME, threads);
        const int started_before = smp.started_threads.load();
        EXPECT_TRUE(smp.threads_created);
        EXPECT_EQ(smp.running_threads.load(), threads);

        MovePicker picker;
        full_picker(root, picker);
        search_state.limits.node_limit = 400000;
        search_state.limits.movetime_us = TIME_UNSET;
        search_state.limits.depth_limit = 255;
        search_state.limits.infinite = search_state.limits.pondering = false;
        search_state.search_start_us = tick_count_ms() * 1000;
        search_state.limits.last_info_us = 0;
        search_state.poll.count = 0;
        const uint64_t splits = smp.split_count.load();
        const bool jumped = search_until_abort(root, picker);
        search_state.limits.search_active = false;
        smp_end_search();
        started = false;
        ::testing::internal::GetCapturedStdout();
        search_state.limits.node_limit = ~uint64_t(0);
        search_state.limits.stop_requested = false;
        ASSERT_TRUE(jumped) << "the split finished before the node limit";
        EXPECT_GT(smp.split_count.load(), splits);
        EXPECT_EQ(smp.running_threads.load(), 1);
        EXPECT_EQ(parallel_search.idle.threads.load(), 0);
        EXPECT_TRUE(pool_free_except_root());

        // The next search: the same threads, and a split that works.
        Position& again = start(MIDDLEGAME, threads);
        EXPECT_EQ(smp.running_threads.load(), threads);
        EXPECT_EQ(smp.started_threads.load(), started_before);
        MovePicker fresh;
        full_picker(again, fresh);
        int out = 0;
        ASSERT_TRUE(split(again, fresh, 12, 3000, 3000, SPLIT_NODE_ALL, 1, out));
        EXPECT_EQ(out, 2999);
        smp_end_search();
        started = false;
    }
}

}  // namespace
