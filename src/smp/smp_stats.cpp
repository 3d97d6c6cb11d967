/*
 * Collects the timing and split figures of the parallel search in one static record and prints
 * them as tables. The hooks add to the slot of the thread index they are given, mostly by plain
 * additions, so two threads must not pass the same index at once. Two values do cross threads and
 * are accessed atomically: the hand-over stamp of a copy and the kind of split thread 0 waits at.
 * The begin and end hooks bracket a search to sum its wall time, by which the report divides. The
 * report reads without synchronisation and then wipes the record, so it belongs between searches.
 */
#include "smp/smp_stats.h"

#include <cstdio>
#include <cstring>

namespace {
SmpStats smp_stats;
}  // namespace

void smp_stats_lock_waited(uint64_t t, uint64_t ns, bool pool_lock) {
    smp_stats.thread[t].lock_ns += ns;
    if (pool_lock) smp_stats.thread[t].pool_lock_ns += ns;
}

void smp_stats_add(uint64_t SmpThreadStats::*field, uint64_t t, uint64_t amount) { smp_stats.thread[t].*field += amount; }

// Counts the offer too, so a caller must not add a declined split to offered itself.
void smp_stats_refused(uint64_t t, SplitRefusal why) {
    smp_stats.thread[t].offered += 1;
    smp_stats.thread[t].refused[why] += 1;
}

// The kind is sampled once, at the start of a wait, and handed back to smp_stats_idle, so the
// whole wait is charged to it even if thread 0 moves on meanwhile. Relaxed order is enough because
// no other data depends on the value.
int smp_stats_wait_begins(uint64_t t, int kind) {
    if (t == 0) {
        __atomic_store_n(&smp_stats.thread0_wait_kind, kind, __ATOMIC_RELAXED);
        return kind;
    }
    return __atomic_load_n(&smp_stats.thread0_wait_kind, __ATOMIC_RELAXED);
}

void smp_stats_idle(uint64_t t, uint64_t ns, bool master, int thread0_kind) {
    SmpThreadStats& s = smp_stats.thread[t];
    s.idle_ns += ns;
    if (master) s.master_wait_ns += ns;
    // A wait of 50,000 ns passes the 10,000 limit but not 100,000, so it lands in class 1, printed
    // as "<100us".
    s.idle_by_length_ns[idle_length_class(ns)] += ns;
    s.idle_at_thread0_split_ns[thread0_kind] += ns;
    if (t == 0) __atomic_store_n(&smp_stats.thread0_wait_kind, 0, __ATOMIC_RELAXED);
}

void smp_stats_copy_started(uint64_t t) {
    SmpThreadStats& s = smp_stats.thread[t];
    s.joined += 1;
    // Taking and clearing the stamp in one step lets each hand-over give at most one sample. A
    // zero stamp counts as joined only, so the mean divides by latency_samples.
    if (const int64_t offered = __atomic_exchange_n(&s.offered_at_ns, 0, __ATOMIC_RELAXED)) {
        const uint64_t wait = uint64_t(stats_clock_ns() - offered);
        s.start_latency_ns += wait;
        if (wait > s.start_latency_max_ns) s.start_latency_max_ns = wait;
        s.latency_samples += 1;
    }
}

void smp_stats_copy_finished(uint64_t t, const Position& copy, int node_type, uint64_t nodes_before) {
    SmpThreadStats& s = smp_stats.thread[t];
    const uint64_t nodes = __atomic_load_n(&copy.nodes, __ATOMIC_RELAXED) - nodes_before;
    s.copy_nodes[node_type] += nodes;
    // A copy stopped at any point counts with all its nodes, which stay in copy_nodes as well.
    if (__atomic_load_n(&copy.thread_stop, __ATOMIC_ACQUIRE)) s.cancelled_nodes[node_type] += nodes;
}

// Here t is the receiving thread. The stamp must be set before t can start the copy, or it would
// stay behind and be charged to a later one.
void smp_stats_copy_offered(uint64_t t) { __atomic_store_n(&smp_stats.thread[t].offered_at_ns, stats_now(), __ATOMIC_RELAXED); }

void smp_stats_search_begins() { smp_stats.search_start_ns = stats_now(); }

void smp_stats_search_ends(int threads) {
    smp_stats.wall_ns += uint64_t(stats_now() - smp_stats.search_start_ns);
    smp_stats.searches += 1;
    smp_stats.threads = threads;
}

void smp_stats_report() {
    const SmpStats& s = smp_stats;
    const double wall_ms = double(s.wall_ns) / 1e6;
    std::printf("smpstats searches %llu threads %d wall %.0f ms\n", (unsigned long long)s.searches, s.threads,
                  wall_ms);
    std::printf("thread   busy%%   idle%%  master%%   lock%%   pool%%     nodes  offered  taken  nothread  "
                  "cancel  nosplit  nomoves  nocopy  helpers  joined  late  start-us  max-us\n");
    uint64_t nodes = 0;
    for (int t = 0; t < s.threads; ++t) {
        const SmpThreadStats& r = s.thread[t];
        const double idle = wall_ms > 0 ? 100.0 * double(r.idle_ns) / double(s.wall_ns) : 0;
        const double lock = wall_ms > 0 ? 100.0 * double(r.lock_ns) / double(s.wall_ns) : 0;
        const double master = wall_ms > 0 ? 100.0 * double(r.master_wait_ns) / double(s.wall_ns) : 0;
        const double latency = r.latency_samples ? double(r.start_latency_ns) / double(r.latency_samples) / 1e3 : 0;
        // Busy is what idle and lock leave: 25 and 5 give 70. Master and pool are parts of those
        // two and are not subtracted again.
        std::printf("%6d %7.1f %7.1f %8.1f %7.2f %7.2f %9llu %8llu %6llu %9llu %7llu %8llu %8llu %7llu %8llu %7llu %5llu %9.1f %7.0f\n",
                      t, 100.0 - idle - lock, idle, master, lock, wall_ms > 0 ? 100.0 * double(r.pool_lock_ns) / double(s.wall_ns) : 0, (unsigned long long)r.nodes,
                      (unsigned long long)r.offered, (unsigned long long)r.taken,
                      (unsigned long long)r.refused[REFUSED_NO_FREE_THREAD],
                      (unsigned long long)r.refused[REFUSED_CANCELLED],
                      (unsigned long long)r.refused[REFUSED_NO_SPLIT_POINT],
                      (unsigned long long)r.refused[REFUSED_NO_MOVES],
                      (unsigned long long)r.refused[REFUSED_NO_POOLED_COPY], (unsigned long long)r.helpers,
                      (unsigned long long)r.joined, (unsigned long long)r.late_joins, latency, double(r.start_latency_max_ns) / 1e3);
        nodes += r.nodes;
    }
    std::printf("total nodes %llu\n", (unsigned long long)nodes);
    // Whether the threads wait on the hand-over of work or for work to exist.
    static const char* const length_names[IDLE_LENGTHS] = {"<10us", "<100us", "<1ms", "<10ms", ">=10ms"};
    std::printf("idle by length of the wait (ms, all threads):");
    for (int k = 0; k < IDLE_LENGTHS; ++k) {
        uint64_t ns = 0;
        for (int t = 0; t < s.threads; ++t) ns += s.thread[t].idle_by_length_ns[k];
        std::printf("  %s %.1f", length_names[k], double(ns) / 1e6);
    }
    uint64_t copies = 0, copy_ns = 0;
    for (int t = 0; t < s.threads; ++t) copies += s.thread[t].joined, copy_ns += s.thread[t].copy_ns;
    std::printf("\ncopies %llu, copying them %.1f ms (%.2f us each)\n", (unsigned long long)copies,
                double(copy_ns) / 1e6, copies ? double(copy_ns) / 1e3 / double(copies) : 0.0);
    // Which kinds of split carry the helpers' work, and how much of it a
    // refutation (or a root move beating alpha) threw away.
    static const char* const kind_names[SPLIT_NODE_ROOT + 1] = {"", "pv", "all", "cut", "root"};
    std::printf("split copies: nodes (cancelled)");
    for (int k = SPLIT_NODE_PV; k <= SPLIT_NODE_ROOT; ++k) {
        uint64_t done = 0, cancelled = 0;
        for (int t = 0; t < s.threads; ++t) done += s.thread[t].copy_nodes[k], cancelled += s.thread[t].cancelled_nodes[k];
        std::printf("  %s %llu (%llu)", kind_names[k], (unsigned long long)done, (unsigned long long)cancelled);
    }
    // The tails of the splits on the principal variation, whose master is
    // thread 0: how long it waited there, and the others with it.
    std::printf("\nidle while thread 0 waits at its split (ms): thread 0, the others");
    for (int k = SPLIT_NODE_PV; k <= SPLIT_NODE_ROOT; ++k) {
        uint64_t others = 0;
        // Summed over threads, so three threads idle for 2 ms each show 6.0.
        for (int t = 1; t < s.threads; ++t) others += s.thread[t].idle_at_thread0_split_ns[k];
        std::printf("  %s %.1f, %.1f", kind_names[k], double(s.thread[0].idle_at_thread0_split_ns[k]) / 1e6,
                    double(others) / 1e6);
    }
    std::printf("\n");
    std::fflush(stdout);
    // This also clears search_start_ns, so a search still running would end by adding the raw
    // clock value to wall_ns.
    std::memset(static_cast<void*>(&smp_stats), 0, sizeof smp_stats);
}
