// Thread pool, position pool, split points and the split protocol.
#include "smp/smp.h"

#include <sched.h>

#include <cstring>

#include "movegen/history.h"
#include "search/trans.h"
#include "smp/smp_stats.h"

Lock smp_lock;
std::atomic<Position*> thread_work[MAX_THREADS];
std::atomic<uint8_t> thread_exit[MAX_THREADS];
Event work_event[MAX_THREADS];
Event start_event[MAX_THREADS];
std::jmp_buf restart_point[MAX_THREADS];
std::atomic<int> started_threads{1};
std::atomic<int> running_threads{1};
std::atomic<bool> stopping{false};
bool threads_created = false;
Position idle_sentinel;
Position position_pool[POOL_SIZE];
SplitPoint split_points[SPLIT_POINT_COUNT];
// The picker each split point hands its moves out from: a copy of the master's
// taken at the split. A thread that leaves a search by a long jump abandons its
// stack, and the other threads at its split points may still be taking moves
// until they see the cancellation; they must not be reading a dead frame.
// After a completed split the master never looks at its own picker again.
MovePicker split_pickers[SPLIT_POINT_COUNT];
std::atomic<int> search_threads{1};
int available_threads = MAX_THREADS;
std::atomic<uint64_t> split_count{0};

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
inline int32_t load_count(const int32_t& c) { return __atomic_load_n(&c, __ATOMIC_ACQUIRE); }
inline void store_count(int32_t& c, int32_t v) { __atomic_store_n(&c, v, __ATOMIC_RELEASE); }

// Cancels the search on a pooled position; its thread sees it at its next node.
inline void raise_stop_flag(Position& p) { __atomic_store_n(&p.thread_stop, 1, __ATOMIC_RELEASE); }

// Busy waits give the processor away: with more threads than cores the thread
// being waited for may need it.
inline void spin_pause() { sched_yield(); }

// Ply records of thread 0's root copy cleared at each search start, as many as
// the driver clears on the main position; a split copy clears the killers of
// as many.
constexpr int ROOT_CLEARED_PLIES = 256;

Position& pooled(int thread, int i) { return position_pool[POOL_PER_THREAD * thread + i]; }

int requested_threads() {
    const int64_t threads = search_options.threads;
    const int64_t t = threads < 1 ? 1 : threads > MAX_THREADS ? MAX_THREADS : threads;
    return int(t) < available_threads ? int(t) : available_threads;
}

// Gives copy the node of source: the board fields from board to height, the
// current ply record and the one before it as entries 0 and 1 of its own stack
// (the current one at entry 1), and the repetition stack up to its top.
static_assert(offsetof(Position, board) == 0, "the copied board fields start the record");
void copy_node(Position& copy, const Position& source) {
    std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(&source),
                offsetof(Position, height) + sizeof source.height);
    PlyState* const base = copy.ply_base;
    if (source.ply > source.ply_base) std::memcpy(static_cast<void*>(base), source.ply - 1, sizeof(PlyState));
    else std::memset(static_cast<void*>(base), 0, sizeof(PlyState));
    std::memcpy(static_cast<void*>(base + 1), source.ply, sizeof(PlyState));
    copy.ply = base + 1;
    copy.gain_chain = 0;   // copies start full-width nodes; an aborted search may have left one behind
    copy.key_stack_top = source.key_stack_top;
    if (source.key_stack_top >= 0)
        std::memcpy(copy.key_stack, source.key_stack, size_t(source.key_stack_top + 1) * sizeof(uint64_t));
}

// The ply records of a pooled copy above the node still hold the killers of
// its earlier splits, which may have been nodes of the other side to move: a
// castling word of the wrong side passes the validity test as an ordinary
// rook or queen move, and making it then moves a rook that is not there. Like
// the single-threaded search, whose records above the root start empty, a copy
// sees only killers recorded during its own search. Run by the thread that
// searches the copy, outside every lock.
void clear_killers_above_node(Position& copy) {
    for (PlyState* p = copy.ply + 1; p < copy.ply_base + ROOT_CLEARED_PLIES; ++p) {
        p->killer1 = 0;
        p->killer2 = 0;
    }
}

void clear_workers(Position& p, int threads) {
    for (int j = 0; j < threads; ++j) p.workers[j] = nullptr;
}

// Worker thread t: count itself started, then serve one search after another.
// A search ends for the worker with a long jump back to its restart point.
void* worker_main(void* arg) {
    const int t = int(reinterpret_cast<intptr_t>(arg));
    lock_enter(smp_lock);
    started_threads += 1;
    lock_leave(smp_lock);

    if (setjmp(restart_point[t]) != 0) {
        lock_enter(smp_lock);
        running_threads -= 1;
        lock_leave(smp_lock);
    }
    for (;;) {
        while (stopping.load()) spin_pause();
        event_wait(start_event[t]);
        // Cleared before the thread counts as running: the end of the search
        // cannot begin before that, so its exit request is never lost.
        thread_exit[t] = 0;
        lock_enter(smp_lock);
        running_threads += 1;
        lock_leave(smp_lock);
        work_loop(t, idle_sentinel);
    }
    return nullptr;
}

void create_worker_threads() {
    const int target = MAX_THREADS;
    int created = 1;
    while (created < target && thread_start(worker_main, reinterpret_cast<void*>(intptr_t(created)))) ++created;
    // A thread the system refuses is simply missing: the search uses fewer.
    available_threads = created;
    while (started_threads.load() < created) spin_pause();
    threads_created = true;
}

// Thread t is done with copy: hand the result word to the master, count the
// copy off and free it. Called with smp_lock held.
void finish_copy(int t, Position& copy) {
    SplitPoint& sp = *copy.split_point;
    stats_lock_enter(sp.lock, t);
    const uint32_t slot_move = sp.best_value >= sp.beta ? sp.cutoff_move : 0;
    lock_leave(sp.lock);

    Position& master = *copy.parent;
    stats_lock_enter(master.lock, t);
    master.ply->move = Move(slot_move);
    if (__atomic_sub_fetch(&master.worker_count, 1, __ATOMIC_ACQ_REL) == 0)
        event_signal(work_event[master.thread_index]);
    master.workers[t] = nullptr;
    lock_leave(master.lock);
    thread_work[t] = nullptr;
    copy.pool_busy = 0;
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------------

void smp_init() {
    static bool done = false;
    if (done) return;
    done = true;
    parallel_search = {split, smp_start_search, smp_end_search, smp_node_count, smp_tb_hits, smp_sel_height};
    lock_init(smp_lock);
    for (int t = 0; t < MAX_THREADS; ++t) {
        for (int i = 0; i < POOL_PER_THREAD; ++i) {
            Position& p = pooled(t, i);
            std::memset(static_cast<void*>(&p), 0, sizeof p);
            position_attach_ply_stack(p);
            p.pool_busy = 0;
            p.parent = nullptr;
            p.thread_index = uint64_t(t);
            lock_init(p.lock);
            // The node searches poll the cancellation flag without a lock, and
            // the node count is summed while its owner keeps counting.
            SMP_BENIGN_RACE(p.thread_stop, "cancellation flag polled by the node searches");
            SMP_BENIGN_RACE(p.nodes, "node counter summed by the command thread");
            SMP_BENIGN_RACE(p.tb_hits, "tablebase hits summed by the command thread");
            SMP_BENIGN_RACE(p.sel_height, "greatest height read by the command thread");
        }
        event_init(work_event[t]);
        event_init(start_event[t]);
        thread_work[t] = nullptr;
        thread_exit[t] = 0;
    }
    started_threads = 1;
    running_threads = 1;
    for (SplitPoint& sp : split_points) {
        sp.in_use = 0;
        lock_init(sp.lock);
    }
}

// ---- one search ----------------------------------------------------------------------------

Position* smp_start_search(const Position& main) {
    smp_init();   // normally done at start-up already
    search_threads = requested_threads();
    if (!threads_created) {
        create_worker_threads();
        search_threads = requested_threads();
    }
    const int T = search_threads;

    // 1. A clean pool, table and thread list.
    idle_threads = 0;
    for (int t = 0; t < T; ++t) {
        for (int i = 0; i < POOL_PER_THREAD; ++i) {
            pooled(t, i).nodes = 0;
            pooled(t, i).tb_hits = 0;
            pooled(t, i).sel_height = 0;
            pooled(t, i).pool_busy = 0;
        }
        thread_work[t] = nullptr;
        thread_exit[t] = 0;
    }
    for (SplitPoint& sp : split_points) sp.in_use = 0;
    store_count(idle_sentinel.worker_count, 123);

    // 2-3. Wake the workers that take part and wait until all run.
    for (int t = 1; t < T; ++t) event_signal(start_event[t]);
    while (running_threads.load() < T) spin_pause();

    // 4. Thread 0 searches on its first pooled position.
    Position& root = pooled(0, 0);
    root.pool_busy = 1;
    __atomic_store_n(&root.thread_stop, 0, __ATOMIC_RELEASE);
    copy_node(root, main);
    // Like the driver's own stack, the records above the root start empty: no
    // killers or slots of an earlier search.
    std::memset(static_cast<void*>(root.ply_base + 2), 0, (ROOT_CLEARED_PLIES - 2) * sizeof(PlyState));
    store_count(root.worker_count, 0);
    root.parent = nullptr;
    clear_workers(root, T);
    root.split_point = nullptr;
    thread_work[0] = &root;
    if constexpr (SMP_STATS) smp_stats.search_start_ns = stats_now();
    return &root;
}

void smp_end_search() {
    const int T = search_threads;
    if constexpr (SMP_STATS) {
        smp_stats.wall_ns += uint64_t(stats_now() - smp_stats.search_start_ns);
        smp_stats.searches += 1;
        smp_stats.threads = T;
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < POOL_PER_THREAD; ++i)
                smp_stats.thread[t].nodes += __atomic_load_n(&pooled(t, i).nodes, __ATOMIC_RELAXED);
    }
    // 1. Every worker leaves at its next wake-up; the events wake the waiting ones.
    stopping = true;
    lock_enter(smp_lock);
    for (int t = 1; t < T; ++t) thread_exit[t] = 1;
    lock_leave(smp_lock);
    for (int t = 1; t < T; ++t) {
        thread_exit[t] = 1;
        event_signal(work_event[t]);
    }
    // 2. Cancel all their work, again and again, until every worker is back at
    // its restart point (a copy handed out meanwhile starts uncancelled).
    for (;;) {
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < POOL_PER_THREAD; ++i) raise_stop_flag(pooled(t, i));
        if (running_threads.load() <= 1) break;
        spin_pause();
    }
    // 3. Everything free again. No thread waits for work now, so no node may
    // offer a split until the next search has started.
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) pooled(t, i).pool_busy = 0;
    for (SplitPoint& sp : split_points) sp.in_use = 0;
    idle_threads = 0;
    stopping = false;
}

uint64_t smp_tb_hits() {
    uint64_t sum = 0;
    for (int t = 0; t < search_threads; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) sum += __atomic_load_n(&pooled(t, i).tb_hits, __ATOMIC_RELAXED);
    return sum;
}

int smp_sel_height() {
    int most = 0;
    for (int t = 0; t < search_threads; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) {
            const int h = __atomic_load_n(&pooled(t, i).sel_height, __ATOMIC_RELAXED);
            if (h > most) most = h;
        }
    return most;
}

uint64_t smp_node_count() {
    const int T = search_threads;
    uint64_t sum = 0;
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < POOL_PER_THREAD; ++i) sum += __atomic_load_n(&pooled(t, i).nodes, __ATOMIC_RELAXED);
    return sum;
}

// ---- the split protocol ---------------------------------------------------------------------

void work_loop(int t, Position& waiting) {
    for (;;) {
        // 1-2. Wait for a copy to search, or for the waiting position's
        // workers to have finished.
        stats_lock_enter(smp_lock, t);
        idle_threads += 1;
        lock_leave(smp_lock);
        const int64_t idle_from = stats_now();
        while (!thread_work[t].load() && load_count(waiting.worker_count) != 0) {
            if (thread_exit[t].load()) break;
            event_wait(work_event[t]);
        }
        if constexpr (SMP_STATS) {
            const uint64_t idle = uint64_t(stats_now() - idle_from);
            stats_add(&SmpThreadStats::idle_ns, t, idle);
            if (&waiting != &idle_sentinel) stats_add(&SmpThreadStats::master_wait_ns, t, idle);
        }
        // 3. The search is over for this thread.
        if (thread_exit[t].load()) {
            thread_work[t] = nullptr;
            std::longjmp(restart_point[t], 1);
        }
        // 4. Nothing handed out: the waiting position's split is complete.
        stats_lock_enter(smp_lock, t);
        idle_threads -= 1;
        Position* const copy = thread_work[t].load();
        if (!copy) break;
        stats_copy_started(t);
        lock_leave(smp_lock);
        // 5-6. Search the copy, then report back to its master.
        clear_killers_above_node(*copy);
        split_point_search(*copy);
        stats_lock_enter(smp_lock, t);
        finish_copy(t, *copy);
        lock_leave(smp_lock);
    }
    thread_work[t] = &waiting;
    event_signal(work_event[t]);
    lock_leave(smp_lock);
}

bool split(Position& pos, MovePicker& picker, int depth, int bound_a, int bound_b, int node_type, int& out) {
    const int T = search_threads;
    const int me = int(pos.thread_index);

    // 1. Someone must be free, and the node still wanted.
    stats_lock_enter(smp_lock, me);
    bool free_thread = false;
    for (int j = 0; j < T; ++j) free_thread = free_thread || !thread_work[j].load();
    if (!free_thread || load_flag(pos.thread_stop)) {
        stats_refused(me, free_thread ? REFUSED_CANCELLED : REFUSED_NO_FREE_THREAD);
        lock_leave(smp_lock);
        return false;
    }
    // 2. The master offers itself too.
    thread_work[me] = nullptr;
    store_count(pos.worker_count, 0);

    // 3-4. A free split point gets the node's window and picker.
    SplitPoint* sp = nullptr;
    for (SplitPoint& s : split_points)
        if (!s.in_use) {
            sp = &s;
            break;
        }
    if (!sp) {
        stats_refused(me, REFUSED_NO_SPLIT_POINT);
        thread_work[me] = &pos;
        lock_leave(smp_lock);
        return false;
    }
    stats_lock_enter(sp->lock, me);
    sp->alpha = bound_b;
    sp->beta = bound_a;
    sp->depth = depth;
    sp->node_type = node_type;
    sp->best_value = node_type == SPLIT_NODE_PV ? bound_b : bound_a - 1;
    sp->cutoff_move = 0;
    sp->best_move = 0;
    sp->active = 0;
    MovePicker& shared = split_pickers[sp - split_points];
    shared = picker;
    sp->picker = &shared;
    __atomic_store_n(&sp->cutoff, 0, __ATOMIC_RELEASE);
    sp->in_use = 1;
    lock_leave(sp->lock);

    // 5. One copy of the node for every free thread that has a free pooled
    // position, the master's own thread included.
    Position* copies[MAX_THREADS] = {};
    int handed_out = 0;
    for (int j = 0; j < T; ++j) {
        pos.workers[j] = nullptr;
        if (thread_work[j].load()) continue;
        Position* copy = nullptr;
        for (int i = 0; i < POOL_PER_THREAD && !copy; ++i)
            if (!pooled(j, i).pool_busy) copy = &pooled(j, i);
        if (!copy) continue;
        copy->pool_busy = 1;
        __atomic_store_n(&copy->thread_stop, 0, __ATOMIC_RELEASE);
        clear_workers(*copy, T);
        copy_node(*copy, pos);
        copy->thread_index = uint64_t(j);
        copy->parent = &pos;
        copy->split_point = sp;
        pos.workers[j] = copy;
        __atomic_add_fetch(&pos.worker_count, 1, __ATOMIC_ACQ_REL);
        copies[j] = copy;
        ++handed_out;
    }
    // 6. Nobody could take a copy.
    if (!handed_out) {
        stats_refused(me, REFUSED_NO_POOLED_COPY);
        thread_work[me] = &pos;
        stats_lock_enter(sp->lock, me);
        sp->in_use = 0;
        lock_leave(sp->lock);
        lock_leave(smp_lock);
        return false;
    }
    // 7. Hand the copies out.
    for (int j = 0; j < T; ++j)
        if (copies[j]) {
            thread_work[j] = copies[j];
            if constexpr (SMP_STATS)
                if (j != me) smp_stats.thread[j].offered_at_ns = stats_now();
            event_signal(work_event[j]);
        }
    stats_add(&SmpThreadStats::offered, me);
    stats_add(&SmpThreadStats::taken, me);
    stats_add(&SmpThreadStats::helpers, me, uint64_t(handed_out));
    split_count.fetch_add(1, std::memory_order_relaxed);
    lock_leave(smp_lock);

    // 8. Work here (and elsewhere) until every copy of this node is done.
    work_loop(me, pos);

    // 9. Collect the node's value.
    stats_lock_enter(smp_lock, me);
    stats_lock_enter(sp->lock, me);
    out = sp->best_value;
    sp->in_use = 0;
    lock_leave(sp->lock);
    lock_leave(smp_lock);
    return true;
}

// Called with smp_lock held, which also keeps every workers list as it is, so
// each copy's lock is held only while its own flag is raised: pooled records
// change roles from one split to the next, and nested position locks would
// form orders that only smp_lock keeps apart.
void stop_copy(Position& copy) {
    const int T = search_threads;
    Position* below[MAX_THREADS];
    lock_enter(copy.lock);
    raise_stop_flag(copy);
    for (int j = 0; j < T; ++j) below[j] = copy.workers[j];
    lock_leave(copy.lock);
    for (int j = 0; j < T; ++j)
        if (below[j]) stop_copy(*below[j]);
}

void split_cutoff(Position& copy, uint32_t move) {
    SplitPoint& sp = *copy.split_point;
    // 1. Only the first refutation counts.
    stats_lock_enter(sp.lock, copy.thread_index);
    if (sp.cutoff || load_flag(copy.thread_stop)) {
        lock_leave(sp.lock);
        return;
    }
    __atomic_store_n(&sp.cutoff, 1, __ATOMIC_RELEASE);
    sp.cutoff_move = move;
    sp.best_value = sp.beta;
    const int depth = sp.depth, beta = sp.beta, node_type = sp.node_type;
    lock_leave(sp.lock);

    // 2. A quiet refutation earns history in this thread's slice.
    const int from = move_from(move), to = move_to(move);
    if (copy.board[to] == EMPTY && move_special(move) != SPECIAL_EP && !is_promotion(move)) {
        uint16_t& h = history_entry(copy.thread_index, copy.board[from], to);
        const int d = depth < 256 ? depth : 256;   // keeps the counter below 65281
        h = uint16_t(h + (((0xFF00 - h) * d) >> 8));
    }
    // 3. The node's lower bound.
    if (node_type == SPLIT_NODE_ALL) trans_store_lower_all(copy, move, depth, beta);
    else trans_store_lower(copy.ply->key, move, depth, beta);

    // 4. Everybody else at this split point stops, and all they split below it.
    // As in stop_copy, no position lock is held while another one is taken.
    const int T = search_threads;
    Position* others[MAX_THREADS] = {};
    stats_lock_enter(smp_lock, copy.thread_index);
    Position& master = *copy.parent;
    stats_lock_enter(master.lock, copy.thread_index);
    if (!load_flag(copy.thread_stop))
        for (int i = 0; i < T; ++i)
            if (i != int(copy.thread_index)) others[i] = master.workers[i];
    lock_leave(master.lock);
    for (int i = 0; i < T; ++i)
        if (others[i]) stop_copy(*others[i]);
    lock_leave(smp_lock);
}
