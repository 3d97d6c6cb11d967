// Where the time of the parallel search goes: per thread the time spent
// waiting for work and on locks, the splits offered, taken and refused, the
// time from a copy being handed out to its thread starting on it, and the
// nodes. Built only with -DMOLDRAK_SMP_STATS=ON (the "smpstats" command prints
// and clears the figures); in every other build each hook is an empty inline
// function and the records are never touched.
#pragma once

#include <cstdint>
#include <ctime>

#include "board/position.h"
#include "platform/platform.h"
#include "search/parallel.h"
#include "smp/spin_lock.h"

#if defined(MOLDRAK_SMP_STATS)
constexpr bool SMP_STATS = true;
#else
constexpr bool SMP_STATS = false;
#endif

// Why a split was declined, in the order the split routine checks.
enum SplitRefusal : int {
    REFUSED_NO_FREE_THREAD,
    REFUSED_CANCELLED,
    REFUSED_NO_SPLIT_POINT,
    REFUSED_NO_MOVES,
    REFUSED_NO_POOLED_COPY,
    SPLIT_REFUSALS
};

// Waits for work sorted by their length: below 10 us, 100 us, 1 ms, 10 ms,
// and longer. A wait of a few microseconds is the hand-over of work; a longer
// one means that no node deep enough to offer its moves was reached meanwhile.
constexpr int IDLE_LENGTHS = 5;
constexpr uint64_t IDLE_LENGTH_LIMIT_NS[IDLE_LENGTHS - 1] = {10'000, 100'000, 1'000'000, 10'000'000};
inline int idle_length_class(uint64_t ns) {
    int k = 0;
    while (k < IDLE_LENGTHS - 1 && ns >= IDLE_LENGTH_LIMIT_NS[k]) ++k;
    return k;
}

// One thread's figures; written only by that thread, except offered_at_ns,
// which the thread that hands it a copy sets, both atomically.
struct alignas(64) SmpThreadStats {
    uint64_t idle_ns;          // waiting for a copy with nothing to search (helpers and masters)
    uint64_t master_wait_ns;   // the part of idle_ns a master spent waiting for its own helpers
    uint64_t idle_by_length_ns[IDLE_LENGTHS];  // idle_ns by the length of each wait (idle_length_class)
    uint64_t lock_ns;          // waiting to get a lock of the parallel search
    uint64_t pool_lock_ns;     // the part of lock_ns spent on the pool lock
    uint64_t offered;          // splits this thread's nodes offered
    uint64_t taken;            // of those, splits that went ahead
    uint64_t refused[SPLIT_REFUSALS];
    uint64_t helpers;          // copies handed out by this thread's splits (its own included)
    uint64_t joined;           // copies this thread searched
    uint64_t late_joins;       // of those, copies it took at a split point already running
    uint64_t start_latency_ns; // summed over joined copies handed out by another thread
    uint64_t start_latency_max_ns;
    uint64_t latency_samples;
    uint64_t copy_ns;          // copying the split node into the thread's pooled record
    uint64_t nodes;
    // Nodes this thread searched on split copies, by the split point's node
    // kind code (SPLIT_NODE_PV .. SPLIT_NODE_ROOT), and of those the nodes of
    // copies that were cancelled (their work only lives on in the tables).
    uint64_t copy_nodes[SPLIT_NODE_ROOT + 1];
    uint64_t cancelled_nodes[SPLIT_NODE_ROOT + 1];
    // By the kind of split thread 0 waited at when a wait began: thread 0's
    // own waits there, and the other threads' waits that began meanwhile. The
    // command thread is the master of the principal variation's splits, so
    // these show how much idle time the tails of those splits leave.
    uint64_t idle_at_thread0_split_ns[SPLIT_NODE_ROOT + 1];
    int64_t offered_at_ns;     // when a copy was last handed to this thread, 0 once started
};

struct SmpStats {
    SmpThreadStats thread[MAX_THREADS];
    uint64_t searches;
    uint64_t wall_ns;          // summed length of the multi-core searches
    int threads;               // thread count of the last search
    int64_t search_start_ns;
    int32_t thread0_wait_kind; // kind code of the split thread 0 waits at, 0 while it does not
};
inline int64_t stats_clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
// The clock only in the statistics build; 0 elsewhere, so the hooks vanish.
inline int64_t stats_now() {
    if constexpr (SMP_STATS) return stats_clock_ns();
    else return 0;
}

// The figures live in smp_stats.cpp; these calls of the statistics build
// write them, and the inline hooks below reach them only in that build.
void smp_stats_lock_waited(uint64_t t, uint64_t ns, bool pool_lock);
void smp_stats_add(uint64_t SmpThreadStats::*field, uint64_t t, uint64_t amount);
void smp_stats_refused(uint64_t t, SplitRefusal why);
int smp_stats_wait_begins(uint64_t t, int kind);
void smp_stats_idle(uint64_t t, uint64_t ns, bool master, int thread0_kind);
void smp_stats_copy_started(uint64_t t);
void smp_stats_copy_finished(uint64_t t, const Position& copy, int node_type, uint64_t nodes_before);
void smp_stats_copy_offered(uint64_t t);
void smp_stats_search_begins();
void smp_stats_search_ends(int threads);

// spin_enter that counts the time thread t waited for the lock.
// The pool lock's share is counted apart as well.
inline void stats_lock_enter(SpinLock& l, uint64_t t, bool pool_lock = false) {
    if constexpr (SMP_STATS) {
        if (spin_try_enter(l)) return;
        const int64_t start = stats_clock_ns();
        spin_enter(l);
        smp_stats_lock_waited(t, uint64_t(stats_clock_ns() - start), pool_lock);
    } else {
        spin_enter(l);
    }
}

inline void stats_add(uint64_t SmpThreadStats::*field, uint64_t t, uint64_t amount = 1) {
    if constexpr (SMP_STATS) smp_stats_add(field, t, amount);
}

inline void stats_refused(uint64_t t, SplitRefusal why) {
    if constexpr (SMP_STATS) smp_stats_refused(t, why);
}

// Thread t begins to wait for work; thread 0 passes in kind the kind code of
// the split it waits at (0 when none), the others 0. Returns the kind of split
// thread 0 waits at, for stats_idle.
inline int stats_wait_begins(uint64_t t, int kind) {
    if constexpr (SMP_STATS) return smp_stats_wait_begins(t, kind);
    return 0;
}

// Thread t waited ns for work; master: it waited for its own helpers;
// thread0_kind: what stats_wait_begins returned.
inline void stats_idle(uint64_t t, uint64_t ns, bool master, int thread0_kind) {
    if constexpr (SMP_STATS) smp_stats_idle(t, ns, master, thread0_kind);
}

// Thread t starts on a copy.
inline void stats_copy_started(uint64_t t) {
    if constexpr (SMP_STATS) smp_stats_copy_started(t);
}

// Thread t is done with copy, which had searched nodes_before nodes when it started.
inline void stats_copy_finished(uint64_t t, const Position& copy, int node_type, uint64_t nodes_before) {
    if constexpr (SMP_STATS) smp_stats_copy_finished(t, copy, node_type, nodes_before);
}

// Prints the figures gathered since the last report and clears them.
void smp_stats_report();
