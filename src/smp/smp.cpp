// Thread pool, position pool, split points and the split protocol.
#include "smp/smp.h"

#include <sched.h>

#include <cstring>
#include <ctime>

#include "board/makemove.h"
#include "movegen/history.h"
#include "search/node.h"
#include "search/state.h"
#include "search/trans.h"
#include "smp/smp_stats.h"

SmpPool smp;
bool spin_waits_pay = true;

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer is told which unlocked accesses the design makes on
// purpose, so that it reports every other one.
extern "C" void AnnotateBenignRaceSized(const char* file, int line, const volatile void* mem, size_t size,
                                        const char* description);
#define SMP_BENIGN_RACE(field, why) AnnotateBenignRaceSized(__FILE__, __LINE__, &(field), sizeof(field), why)
#else
#define SMP_BENIGN_RACE(field, why) ((void)0)
#endif

namespace {

// The flags and counters that other threads read without a lock are written
// and read here with atomic operations on the plain record fields.
inline uint8_t load_flag(const uint8_t& f) { return __atomic_load_n(&f, __ATOMIC_ACQUIRE); }
inline void store_flag(uint8_t& f, uint8_t v) { __atomic_store_n(&f, v, __ATOMIC_RELEASE); }
inline int32_t load_count(const int32_t& c) { return __atomic_load_n(&c, __ATOMIC_ACQUIRE); }
inline void store_count(int32_t& c, int32_t v) { __atomic_store_n(&c, v, __ATOMIC_RELEASE); }

// Cancels the search on a pooled position; its thread sees it at its next node.
inline void raise_stop_flag(Position& p) { __atomic_store_n(&p.thread_stop, 1, __ATOMIC_RELEASE); }

// Waits for other threads between searches give the processor away: with
// more threads than cores the thread being waited for may need it.
inline void spin_pause() { sched_yield(); }

// How long a thread without work watches for work before it sleeps on its
// event, and how many of its polls pass between looks for a split point to
// join (each look reads every split point's line).
constexpr int64_t IDLE_SPIN_NS = 1'000'000;
constexpr int JOIN_LOOK_EVERY = 32;
// How often thread 0 looks at the clock and the input while it waits.
constexpr int64_t CLOCK_POLL_NS = 500'000;

// Ply records of thread 0's root copy cleared at each search start, as many as
// the driver clears on the main position.
constexpr int ROOT_CLEARED_PLIES = 256;

Position& pooled(int thread, int i) { return smp.position_pool[POOL_PER_THREAD * thread + i]; }

int requested_threads() {
    const int64_t threads = search_state.options.threads;
    const int64_t t = threads < 1 ? 1 : threads > MAX_THREADS ? MAX_THREADS : threads;
    return int(t) < smp.available_threads ? int(t) : smp.available_threads;
}

inline int64_t clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// Gives copy the node of source: the board fields from board to height, the
// current ply record and the one before it as entries entry - 1 and entry of
// its own stack (the current one at entry), and the repetition stack up to
// its top.
static_assert(offsetof(Position, board) == 0, "the copied board fields start the record");
void copy_node(Position& copy, const Position& source, int entry) {
    std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(&source),
                offsetof(Position, height) + sizeof source.height);
    PlyState* const node = copy.ply_base + entry;
    if (source.ply > source.ply_base) std::memcpy(static_cast<void*>(node - 1), source.ply - 1, sizeof(PlyState));
    else std::memset(static_cast<void*>(node - 1), 0, sizeof(PlyState));
    std::memcpy(static_cast<void*>(node), source.ply, sizeof(PlyState));
    copy.ply = node;
    copy.castling_rules = source.castling_rules;
    copy.gain_chain = 0;   // copies start full-width nodes; an aborted search may have left one behind
    copy.key_stack_top = source.key_stack_top;
    if (source.key_stack_top >= 0)
        std::memcpy(copy.key_stack, source.key_stack, size_t(source.key_stack_top + 1) * sizeof(uint64_t));
}

void clear_workers(Position& p, int threads) {
    for (int j = 0; j < threads; ++j) p.workers[j] = nullptr;
}

// Idle bookkeeping, under smp.lock: a thread counts as idle from the moment it
// waits until work is handed to it (by whoever hands it) or it leaves the
// loop, so that split_allowed never sees a thread that already has work.
void enter_idle(int t) {
    SmpThread& th = smp.thread[t];
    if (th.idle.load(std::memory_order_relaxed)) return;
    th.idle = true;
    parallel_search.idle.threads.fetch_add(1, std::memory_order_relaxed);
    if (th.waiting.load(std::memory_order_relaxed) == &smp.idle_sentinel)
        parallel_search.idle.helpers.fetch_add(1, std::memory_order_relaxed);
}
void leave_idle(int t) {
    SmpThread& th = smp.thread[t];
    if (!th.idle.load(std::memory_order_relaxed)) return;
    th.idle = false;
    parallel_search.idle.threads.fetch_sub(1, std::memory_order_relaxed);
    if (th.waiting.load(std::memory_order_relaxed) == &smp.idle_sentinel)
        parallel_search.idle.helpers.fetch_sub(1, std::memory_order_relaxed);
}

// Whether node lies at or below the position that thread's work loop waits
// on: the chain of masters from node upward passes through it. Also read
// without smp.lock, for a first look that is checked again under it: the
// links may change meanwhile, so the walk is bounded (a chain of masters has
// at most one link per split point).
bool below(const Position* node, const Position* waiting) {
    for (int steps = 0; node && steps <= SPLIT_POINT_COUNT; ++steps) {
        if (node == waiting) return true;
        node = __atomic_load_n(&node->parent, __ATOMIC_ACQUIRE);
    }
    return false;
}

// Whether thread j may help at a split of node, under smp.lock: it has no
// work, and if it is a master waiting for its own helpers, the node belongs
// to the tree below its split, so that helping brings its own node closer to
// done instead of leaving it waiting on an unrelated search.
bool can_help(int j, const Position& node) {
    const SmpThread& th = smp.thread[j];
    if (th.work.load(std::memory_order_relaxed)) return false;
    const Position* const waiting = th.waiting.load(std::memory_order_relaxed);
    return waiting == &smp.idle_sentinel || below(&node, waiting);
}

// Whether a thread other than me could help at node. Under smp.lock the
// answer holds; without it, it may be out of date by the time it is used.
bool free_helper(const Position& node, int threads, int me) {
    for (int j = 0; j < threads; ++j)
        if (j != me && can_help(j, node)) return true;
    return false;
}

// The first free pooled record of thread j, or null.
Position* free_pooled(int j) {
    for (int i = 0; i < POOL_PER_THREAD; ++i)
        if (!pooled(j, i).pool_busy) return &pooled(j, i);
    return nullptr;
}

// Links pooled record copy of thread j to node's split point sp; the thread
// copies the node itself when it starts (the master's node does not change
// until every copy is finished). Under smp.lock.
void link_copy(Position& copy, int j, Position& node, SplitPoint& sp, int threads) {
    copy.pool_busy = 1;
    __atomic_store_n(&copy.thread_stop, 0, __ATOMIC_RELEASE);
    clear_workers(copy, threads);
    copy.thread_index = uint64_t(j);
    copy.poll = j == 0 ? &search_state.poll : nullptr;
    __atomic_store_n(&copy.parent, &node, __ATOMIC_RELEASE);
    copy.split_point = &sp;
    node.workers[j] = &copy;
    __atomic_add_fetch(&node.worker_count, 1, __ATOMIC_ACQ_REL);
}

// Gives thread j its copy, under smp.lock; wake(j) then rouses it if it sleeps.
void hand_out(int j, Position& copy) {
    smp.thread[j].work.store(&copy);
    leave_idle(j);
}
// A thread that spins sees its work without a signal, and one signal costs
// a lock and often a system call. The sleeper announces itself before it
// looks at its work a last time, and the giver stores the work before it
// looks at the announcement (both sequentially consistent), so that one of
// them always sees the other.
void wake(int j) {
    if (smp.thread[j].sleeping.load()) event_signal(smp.thread[j].work_event);
}

// Sleeps on thread me's event unless work came or waiting's split is done
// meanwhile.
void sleep_for_work(SmpThread& me, const Position& waiting) {
    me.sleeping.store(true);
    if (!me.work.load() && __atomic_load_n(&waiting.worker_count, __ATOMIC_SEQ_CST) != 0 && !me.exit.load())
        event_wait(me.work_event);
    me.sleeping.store(false);
}

}  // namespace

// A split point whose moves are not all handed out yet may take a thread that
// comes free late. Looks without the lock for the candidate with the most
// depth left among those thread t may join (a master waiting for its helpers
// only those below its own split: a look that settled on a deeper one
// elsewhere would leave it idle while its own helpers' splits have moves to
// share), then checks it again and links a copy under smp.lock. True when
// thread t has work afterwards.
bool try_late_join(int t, Position& waiting) {
    const int T = smp.search_threads.load(std::memory_order_relaxed);
    const bool master_waits = &waiting != &smp.idle_sentinel;
    SplitPoint* best = nullptr;
    int best_depth = 0;
    for (SplitPoint& sp : smp.split_points) {
        if (!load_flag(sp.in_use) || load_flag(sp.cutoff) || load_flag(sp.exhausted)) continue;
        const int depth = __atomic_load_n(&sp.depth, __ATOMIC_RELAXED);
        if (depth <= best_depth) continue;
        if (master_waits && !below(__atomic_load_n(&sp.master, __ATOMIC_ACQUIRE), &waiting)) continue;
        best = &sp, best_depth = depth;
    }
    if (!best) return false;

    spin_enter(smp.lock);   // time waited here is idle time
    bool joined = smp.thread[t].work.load() != nullptr;
    Position* copy = joined ? nullptr : free_pooled(t);
    const bool open = copy && load_flag(best->in_use) && !load_flag(best->cutoff) && !load_flag(best->exhausted);
    Position* const master = open ? best->master : nullptr;
    if (master && load_count(master->worker_count) > 0 && !load_flag(master->thread_stop) && !master->workers[t] &&
        (&waiting == &smp.idle_sentinel || below(master, &waiting))) {
        link_copy(*copy, t, *master, *best, T);
        smp.thread[t].work.store(copy);
        leave_idle(t);
        stats_add(&SmpThreadStats::late_joins, t);
        joined = true;
    }
    spin_leave(smp.lock);
    return joined;
}

namespace {

// Step 2 of the work loop: until work arrives, the waiting position's split is
// complete or the search ends. Spinning first, when the threads have a core
// each, saves the wake-up of a sleeping thread, which takes far longer than
// the search of many a small split.
//
// Thread 0 alone drives the clock and the input (its own moves call the poll
// hook), so while it waits at a split it polls them itself, and it never
// sleeps: a search must end on time and answer "stop" even while thread 0's
// helpers are deep in its split. The poll may leave by the abort jump; no lock
// is held here.
void wait_for_work(int t, Position& waiting) {
    SmpThread& me = smp.thread[t];
    const bool drives_clock = t == 0;
    int64_t spin_until = 0, next_poll = 0;
    int polls = 0, look_every = JOIN_LOOK_EVERY;
    while (!me.work.load() && load_count(waiting.worker_count) != 0) {
        if (me.exit.load()) break;
        if (!spin_waits_pay && !drives_clock) {
            if (try_late_join(t, waiting)) break;
            sleep_for_work(me, waiting);
            continue;
        }
        if (++polls % look_every == 0 || !spin_waits_pay) {
            if (try_late_join(t, waiting)) break;
            // A look that found nothing to join waits longer for the next.
            if (look_every < 1024) look_every *= 2;
            // On a machine busy with other work the spin must not keep a
            // searching thread off its core.
            sched_yield();
            const int64_t now = clock_ns();
            if (drives_clock) {
                if (now >= next_poll) {
                    next_poll = now + CLOCK_POLL_NS;
                    poll_in_search(waiting);
                }
            } else if (!spin_until) {
                spin_until = now + IDLE_SPIN_NS;
            } else if (now > spin_until) {
                sleep_for_work(me, waiting);
                spin_until = 0;
            }
        }
        cpu_relax();
    }
}

// Worker thread t: count itself started, then serve one search after another.
// A search ends for the worker with a long jump back to its restart point.
void* worker_main(void* arg) {
    const int t = int(reinterpret_cast<intptr_t>(arg));
    SmpThread& me = smp.thread[t];
    spin_enter(smp.lock);
    smp.started_threads += 1;
    spin_leave(smp.lock);

    if (setjmp(me.restart_point) != 0) {
        spin_enter(smp.lock);
        smp.running_threads -= 1;
        spin_leave(smp.lock);
    }
    for (;;) {
        while (smp.stopping.load()) spin_pause();
        event_wait(me.start_event);
        // Cleared before the thread counts as running: the end of the search
        // cannot begin before that, so its exit request is never lost.
        me.exit = 0;
        spin_enter(smp.lock);
        smp.running_threads += 1;
        spin_leave(smp.lock);
        work_loop(t, smp.idle_sentinel);
    }
    return nullptr;
}

void create_worker_threads() {
    const int target = MAX_THREADS;
    int created = 1;
    while (created < target && thread_start(worker_main, reinterpret_cast<void*>(intptr_t(created)))) ++created;
    // A thread the system refuses is simply missing: the search uses fewer.
    smp.available_threads = created;
    while (smp.started_threads.load() < created) spin_pause();
    smp.threads_created = true;
}

// Fills moves with every entry that picker, copied into scratch, still hands
// out at pos's node, in order; false when there is none.
bool draw_moves(Position& pos, const MovePicker& picker, MovePicker& scratch, SplitMoves& moves) {
    scratch = picker;
    int n = 0;
    while (n < SPLIT_MOVES_CAPACITY) {
        const uint32_t e = pick_next(pos, scratch);
        if (!e) break;
        moves.entry[n] = e;
        moves.quiet[n] = scratch.stage == PICK_QUIETS;
        ++n;
    }
    moves.count = n;
    return n > 0;
}

// Thread t is done with copy: count it off at its master and free it. The
// master itself writes the node's result word once all copies are done.
// Called with smp.lock held.
void finish_copy(int t, Position& copy) {
    Position& master = *copy.parent;
    if (__atomic_sub_fetch(&master.worker_count, 1, __ATOMIC_SEQ_CST) == 0) wake(int(master.thread_index));
    master.workers[t] = nullptr;
    smp.thread[t].work = nullptr;
    copy.pool_busy = 0;
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------------

void smp_init() {
    static bool done = false;
    if (done) return;
    done = true;
    ParallelSearch& seam = parallel_search;
    seam.split = split;
    seam.split_root = split_root;
    seam.start_search = smp_start_search;
    seam.end_search = smp_end_search;
    seam.node_count = smp_node_count;
    seam.tb_hits = smp_tb_hits;
    seam.sel_height = smp_sel_height;
    seam.idle_master_above = idle_master_above;
    for (int t = 0; t < MAX_THREADS; ++t) {
        for (int i = 0; i < POOL_PER_THREAD; ++i) {
            Position& p = pooled(t, i);
            std::memset(static_cast<void*>(&p), 0, sizeof p);
            position_attach_ply_stack(p);
            p.pool_busy = 0;
            p.parent = nullptr;
            p.thread_index = uint64_t(t);
            p.poll = t == 0 ? &search_state.poll : nullptr;
            lock_init(p.lock);
            // The node searches poll the cancellation flag without a lock, and
            // the node count is summed while its owner keeps counting.
            SMP_BENIGN_RACE(p.thread_stop, "cancellation flag polled by the node searches");
            SMP_BENIGN_RACE(p.nodes, "node counter summed by the command thread");
            SMP_BENIGN_RACE(p.tb_hits, "tablebase hits summed by the command thread");
            SMP_BENIGN_RACE(p.sel_height, "greatest height read by the command thread");
        }
        event_init(smp.thread[t].work_event);
        event_init(smp.thread[t].start_event);
    }
    smp.started_threads = 1;
    smp.running_threads = 1;
    smp.available_threads = MAX_THREADS;
    smp_reset_pool(MAX_THREADS);
}

void smp_reset_pool(int threads) {
    parallel_search.idle.threads = 0;
    parallel_search.idle.helpers = 0;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < POOL_PER_THREAD; ++i) {
            pooled(t, i).nodes = 0;
            pooled(t, i).tb_hits = 0;
            pooled(t, i).sel_height = 0;
            pooled(t, i).pool_busy = 0;
        }
        SmpThread& th = smp.thread[t];
        th.work = nullptr;
        th.exit = 0;
        th.idle = false;
        th.waiting = &smp.idle_sentinel;
        th.sleeping = false;
    }
    for (SplitPoint& sp : smp.split_points) store_flag(sp.in_use, 0);
    store_count(smp.idle_sentinel.worker_count, 123);
}

// ---- one search ----------------------------------------------------------------------------

Position* smp_start_search(const Position& main) {
    smp_init();   // normally done at start-up already
    smp.search_threads = requested_threads();
    if (!smp.threads_created) {
        create_worker_threads();
        smp.search_threads = requested_threads();
    }
    const int T = smp.search_threads;
    spin_waits_pay = T <= usable_cores();

    // 1. A clean pool, table and thread list.
    smp_reset_pool(T);

    // 2-3. Wake the workers that take part and wait until all run.
    for (int t = 1; t < T; ++t) event_signal(smp.thread[t].start_event);
    while (smp.running_threads.load() < T) spin_pause();

    // 4. Thread 0 searches on its first pooled position.
    Position& root = pooled(0, 0);
    root.pool_busy = 1;
    __atomic_store_n(&root.thread_stop, 0, __ATOMIC_RELEASE);
    copy_node(root, main, 1);
    // Like the driver's own stack, the records above the root start empty: no
    // killers or slots of an earlier search.
    std::memset(static_cast<void*>(root.ply_base + 2), 0, (ROOT_CLEARED_PLIES - 2) * sizeof(PlyState));
    store_count(root.worker_count, 0);
    __atomic_store_n(&root.parent, nullptr, __ATOMIC_RELEASE);
    clear_workers(root, T);
    root.split_point = nullptr;
    smp.thread[0].work = &root;
    if constexpr (SMP_STATS) smp_stats_search_begins();
    return &root;
}

void smp_end_search() {
    const int T = smp.search_threads;
    if constexpr (SMP_STATS) {
        smp_stats_search_ends(T);
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < POOL_PER_THREAD; ++i)
                stats_add(&SmpThreadStats::nodes, uint64_t(t), __atomic_load_n(&pooled(t, i).nodes, __ATOMIC_RELAXED));
    }
    // 1. Every worker leaves at its next wake-up; the events wake the waiting ones.
    smp.stopping = true;
    spin_enter(smp.lock);
    for (int t = 1; t < T; ++t) smp.thread[t].exit = 1;
    spin_leave(smp.lock);
    for (int t = 1; t < T; ++t) {
        smp.thread[t].exit = 1;
        event_signal(smp.thread[t].work_event);
    }
    // 2. Cancel all their work, again and again, until every worker is back at
    // its restart point (a copy handed out meanwhile starts uncancelled).
    for (;;) {
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < POOL_PER_THREAD; ++i) raise_stop_flag(pooled(t, i));
        if (smp.running_threads.load() <= 1) break;
        spin_pause();
    }
    // 3. Everything free again. No thread waits for work now, so no node may
    // offer a split until the next search has started.
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) pooled(t, i).pool_busy = 0;
    for (SplitPoint& sp : smp.split_points) store_flag(sp.in_use, 0);
    parallel_search.idle.threads = 0;
    parallel_search.idle.helpers = 0;
    smp.stopping = false;
}

uint64_t smp_tb_hits() {
    uint64_t sum = 0;
    for (int t = 0; t < smp.search_threads; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) sum += __atomic_load_n(&pooled(t, i).tb_hits, __ATOMIC_RELAXED);
    return sum;
}

int smp_sel_height() {
    int most = 0;
    for (int t = 0; t < smp.search_threads; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) {
            const int h = __atomic_load_n(&pooled(t, i).sel_height, __ATOMIC_RELAXED);
            if (h > most) most = h;
        }
    return most;
}

uint64_t smp_node_count() {
    const int T = smp.search_threads;
    uint64_t sum = 0;
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) sum += __atomic_load_n(&pooled(t, i).nodes, __ATOMIC_RELAXED);
    return sum;
}

// ---- the split protocol ---------------------------------------------------------------------

bool idle_master_above(const Position& node) {
    const int T = smp.search_threads.load(std::memory_order_relaxed);
    for (int j = 0; j < T; ++j) {
        const SmpThread& th = smp.thread[j];
        if (th.idle.load(std::memory_order_relaxed) && below(&node, th.waiting.load(std::memory_order_relaxed)))
            return true;
    }
    return false;
}

namespace {

// The kind code of the split whose master is node, 0 when there is none; for
// the statistics build only, which reads the split points without the lock.
[[maybe_unused]] int split_kind_of(const Position& node) {
    for (const SplitPoint& sp : smp.split_points)
        if (load_flag(sp.in_use) && __atomic_load_n(&sp.master, __ATOMIC_ACQUIRE) == &node)
            return __atomic_load_n(&sp.node_type, __ATOMIC_RELAXED);
    return 0;
}

}  // namespace

void work_loop(int t, Position& waiting) {
    SmpThread& me = smp.thread[t];
    stats_lock_enter(smp.lock, t, true);
    Position* const waited_before = me.waiting.load(std::memory_order_relaxed);
    me.waiting = &waiting;
    for (;;) {
        // 1-2. Wait for a copy to search, or for the waiting position's
        // workers to have finished. A master enters with its own copy of
        // its split already in hand, and is not idle then.
        if (!me.work.load()) enter_idle(t);
        spin_leave(smp.lock);
        const int64_t idle_from = stats_now();
        int thread0_kind = 0;
        if constexpr (SMP_STATS) thread0_kind = stats_wait_begins(t, t == 0 ? split_kind_of(waiting) : 0);
        wait_for_work(t, waiting);
        if constexpr (SMP_STATS)
            stats_idle(t, uint64_t(stats_now() - idle_from), &waiting != &smp.idle_sentinel, thread0_kind);
        // 3. The search is over for this thread.
        if (me.exit.load()) {
            me.work = nullptr;
            std::longjmp(me.restart_point, 1);
        }
        // 4. Nothing handed out: the waiting position's split is complete.
        // Whoever handed out a copy has already counted this thread busy.
        Position* copy = me.work.load();
        if (!copy) {
            stats_lock_enter(smp.lock, t, true);
            leave_idle(t);
            copy = me.work.load();
            if (!copy) break;
            spin_leave(smp.lock);
        }
        stats_copy_started(t);
        // 5-6. Copy the node, search it, then report back to its master (the
        // lock stays held for step 1 of the next round).
        const int64_t copy_from = stats_now();
        copy_node(*copy, *copy->parent, split_node_entry(copy->parent->white_to_move));
        if constexpr (SMP_STATS) stats_add(&SmpThreadStats::copy_ns, t, uint64_t(stats_now() - copy_from));
        const uint64_t nodes_before = copy->nodes;
        split_point_search(*copy);
        stats_copy_finished(t, *copy, copy->split_point->node_type, nodes_before);
        stats_lock_enter(smp.lock, t, true);
        finish_copy(t, *copy);
    }
    me.work = &waiting;
    me.waiting = waited_before;
    spin_leave(smp.lock);
}

namespace {

// The split protocol for every kind of node: fill(moves) draws the node's
// moves (false: there are none), collect(sp) takes the result from the split
// point before it is freed.
template <class Fill, class Collect>
bool open_split(Position& pos, int depth, int bound_a, int bound_b, int node_type, int move_count, bool game,
                int& out, Fill fill, Collect collect) {
    const int T = smp.search_threads;
    const int me = int(pos.thread_index);

    // 1. The node must still be wanted, and someone free to help it: looked
    // at first without the lock, which a node that finds every thread taken
    // then never touches.
    out = SPLIT_DECLINED;
    if (load_flag(pos.thread_stop)) {
        stats_refused(me, REFUSED_CANCELLED);
        return false;
    }
    if (!free_helper(pos, T, me)) {
        stats_refused(me, REFUSED_NO_FREE_THREAD);
        out = SPLIT_DECLINED_NO_HELPER;
        return false;
    }
    // 3-4. A free split point gets the node's window and picker; it is claimed
    // on its own flag, so that the copy of the picker is made outside the pool
    // lock. It stays closed to late joiners (exhausted) until it is handed out.
    SplitPoint* sp = nullptr;
    for (SplitPoint& s : smp.split_points)
        if (!load_flag(s.in_use) && !__atomic_exchange_n(&s.in_use, 1, __ATOMIC_ACQ_REL)) {
            sp = &s;
            break;
        }
    if (!sp) {
        stats_refused(me, REFUSED_NO_SPLIT_POINT);
        return false;
    }
    store_flag(sp->exhausted, 1);
    spin_enter(sp->lock);
    sp->alpha = bound_b;
    sp->beta = bound_a;
    __atomic_store_n(&sp->depth, depth, __ATOMIC_RELAXED);
    sp->node_type = node_type;
    sp->best_value = node_type == SPLIT_NODE_PV ? bound_b : bound_a - 1;
    sp->cutoff_move = 0;
    sp->best_move = 0;
    store_count(sp->active, 0);
    sp->move_count = move_count;
    sp->game = game;
    sp->moves = &smp.split_moves[sp - smp.split_points];
    sp->next = 0;
    sp->illegal = 0;
    store_flag(sp->cutoff, 0);
    spin_leave(sp->lock);
    if (!fill(*sp->moves)) {
        stats_refused(me, REFUSED_NO_MOVES);
        store_flag(sp->in_use, 0);
        return false;
    }

    // 1 again. Someone must be free to help here.
    stats_lock_enter(smp.lock, me, true);
    if (!free_helper(pos, T, me)) {
        stats_refused(me, REFUSED_NO_FREE_THREAD);
        out = SPLIT_DECLINED_NO_HELPER;
        store_flag(sp->in_use, 0);
        spin_leave(smp.lock);
        return false;
    }
    // 2. The master offers itself too. Late joiners read the split point's
    // master under the pool lock.
    smp.thread[me].work = nullptr;
    store_count(pos.worker_count, 0);
    __atomic_store_n(&sp->master, &pos, __ATOMIC_RELEASE);

    // 5. One copy of the node for every thread free to help that has a free
    // pooled position, the master's own thread included.
    Position* copies[MAX_THREADS] = {};
    int handed_out = 0;
    for (int j = 0; j < T; ++j) {
        pos.workers[j] = nullptr;
        if (j != me && !can_help(j, pos)) continue;
        Position* copy = free_pooled(j);
        if (!copy) continue;
        link_copy(*copy, j, pos, *sp, T);
        copies[j] = copy;
        ++handed_out;
    }
    // 6. Nobody else could take a copy (the master always has one: its own
    // split is the newest of its at most eight).
    if (handed_out < 2) {
        stats_refused(me, REFUSED_NO_POOLED_COPY);
        for (int j = 0; j < T; ++j)
            if (copies[j]) {
                copies[j]->pool_busy = 0;
                pos.workers[j] = nullptr;
            }
        store_count(pos.worker_count, 0);
        smp.thread[me].work = &pos;
        store_flag(sp->in_use, 0);
        spin_leave(smp.lock);
        return false;
    }
    // 7. Hand the copies out; from now on latecomers may join too.
    store_flag(sp->exhausted, 0);
    for (int j = 0; j < T; ++j)
        if (copies[j]) {
            if constexpr (SMP_STATS)
                if (j != me) smp_stats_copy_offered(uint64_t(j));
            hand_out(j, *copies[j]);
        }
    stats_add(&SmpThreadStats::offered, me);
    stats_add(&SmpThreadStats::taken, me);
    stats_add(&SmpThreadStats::helpers, me, uint64_t(handed_out));
    smp.split_count.fetch_add(1, std::memory_order_relaxed);
    spin_leave(smp.lock);
    for (int j = 0; j < T; ++j)
        if (copies[j] && j != me) wake(j);

    // 8. Work here (and below) until every copy of this node is done.
    work_loop(me, pos);

    // 9. Collect the node's value; the refutation, if any, goes into the
    // node's slot. No copy is left, and none can join one with no workers;
    // the split point is freed under the pool lock, so that a late joiner
    // looking at it finds it still in use or already free.
    stats_lock_enter(smp.lock, me, true);
    spin_enter(sp->lock);
    collect(*sp);
    store_flag(sp->in_use, 0);
    spin_leave(sp->lock);
    spin_leave(smp.lock);
    return true;
}

}  // namespace

bool split(Position& pos, MovePicker& picker, int depth, int bound_a, int bound_b, int node_type, int move_count,
           int& out) {
    // The moves are drawn from a copy: a declined split leaves the node's
    // picker as it was.
    auto fill = [&](SplitMoves& moves) {
        return draw_moves(pos, picker, smp.split_pickers[&moves - smp.split_moves], moves);
    };
    auto collect = [&](const SplitPoint& sp) {
        out = sp.best_value;
        pos.ply->move = Move(sp.best_value >= sp.beta ? sp.cutoff_move : 0);
    };
    return open_split(pos, depth, bound_a, bound_b, node_type, move_count, false, out, fill, collect);
}

bool split_root(Position& pos, const uint32_t* moves, int n, int depth, int alpha, bool game, uint8_t* failed_low,
                uint32_t& beat_alpha) {
    auto fill = [&](SplitMoves& m) {
        const int count = n < SPLIT_MOVES_CAPACITY ? n : SPLIT_MOVES_CAPACITY;
        for (int i = 0; i < count; ++i) {
            m.entry[i] = moves[i];
            m.quiet[i] = 0;
            m.failed_low[i] = 0;
        }
        m.count = count;
        return count > 0;
    };
    auto collect = [&](const SplitPoint& sp) {
        for (int i = 0; i < n; ++i) failed_low[i] = i < sp.moves->count && sp.moves->failed_low[i];
        beat_alpha = sp.cutoff ? sp.cutoff_move : 0;
    };
    int out;
    return open_split(pos, depth, alpha, alpha, SPLIT_NODE_ROOT, 0, game, out, fill, collect);
}

// Called with smp.lock held, which keeps every workers list as it is.
void stop_copy(Position& copy) {
    const int T = smp.search_threads;
    raise_stop_flag(copy);
    for (int j = 0; j < T; ++j)
        if (Position* below_copy = copy.workers[j]) stop_copy(*below_copy);
}

void split_cutoff(Position& copy, uint32_t move) {
    SplitPoint& sp = *copy.split_point;
    // 1. Only the first refutation counts.
    stats_lock_enter(sp.lock, copy.thread_index);
    if (sp.cutoff || load_flag(copy.thread_stop)) {
        spin_leave(sp.lock);
        return;
    }
    store_flag(sp.cutoff, 1);
    sp.cutoff_move = move;
    sp.best_value = sp.beta;
    const int depth = sp.depth, beta = sp.beta, node_type = sp.node_type;
    spin_leave(sp.lock);

    // 2. A quiet refutation earns history in this thread's slice.
    // 3. The node's lower bound. A root move that beat alpha is no
    // refutation: the root search searches it again itself.
    if (node_type != SPLIT_NODE_ROOT) {
        const int to = move_to(move);
        if (copy.board[to] == EMPTY && move_special(move) != SPECIAL_EP && !is_promotion(move))
            history_reward(copy, move, depth);
        if (node_type == SPLIT_NODE_ALL) trans_store_lower_all(copy, move, depth, beta);
        else trans_store_lower(copy.ply->key, move, depth, beta);
    }

    // 4. Everybody else at this split point stops, and all they split below it.
    const int T = smp.search_threads;
    stats_lock_enter(smp.lock, copy.thread_index, true);
    Position& master = *copy.parent;
    if (!load_flag(copy.thread_stop))
        for (int i = 0; i < T; ++i)
            if (i != int(copy.thread_index) && master.workers[i]) stop_copy(*master.workers[i]);
    spin_leave(smp.lock);
}
