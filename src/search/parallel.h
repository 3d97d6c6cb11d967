// What the node searches and the driver ask of the parallel search, and the
// idle counts it keeps for them. The parallel search sits above the search
// (its split-point loops run the node searches), so it fills this record at
// start-up; left empty, every node searches alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "movegen/picker.h"
#include "search/limits.h"
#include "search/state.h"

// Node kind codes of a split point.
enum SplitNodeKind : int32_t { SPLIT_NODE_PV = 1, SPLIT_NODE_ALL = 2, SPLIT_NODE_CUT = 3, SPLIT_NODE_ROOT = 4 };

// What split leaves in its result when it declines.
enum : int { SPLIT_DECLINED = 0, SPLIT_DECLINED_NO_HELPER = 1 };

// The idle counts, read before the moves of deep nodes, so plain counters
// rather than behind a call. They change every time a thread runs out of work
// or gets some, so they fill a 128-byte block of their own (the processor
// fetches lines in pairs): their writes then never evict data that the nodes
// only read.
struct alignas(128) IdleCounts {
    // Threads waiting for work that nobody has handed them yet.
    std::atomic<int> threads{0};
    // Of those, the ones that are not masters waiting for their own helpers,
    // and so may help at any node.
    std::atomic<int> helpers{0};
};
static_assert(sizeof(IdleCounts) == 128);

struct ParallelSearch {
    // Searches the remaining moves of pos's node at a split point; see split() in smp/smp.h.
    bool (*split)(Position& pos, MovePicker& picker, int depth, int bound_a, int bound_b, int node_type,
                  int move_count, int& out);
    // Tests the root moves moves[0..n) of pos against alpha at a split point; see split_root() in smp/smp.h.
    bool (*split_root)(Position& pos, const uint32_t* moves, int n, int depth, int alpha, bool game,
                       uint8_t* failed_low, uint32_t& beat_alpha);
    // Starts the worker threads on a copy of main's root and returns thread 0's copy.
    Position* (*start_search)(const Position& main);
    // Cancels the workers and frees the split points, also after an abort.
    void (*end_search)();
    // Nodes searched by every thread of the running search.
    uint64_t (*node_count)();
    // Syzygy probes of every thread, and the greatest height any thread reached.
    uint64_t (*tb_hits)();
    int (*sel_height)();
    // Whether a master waiting for its own helpers could help at node.
    bool (*idle_master_above)(const Position& node);
    IdleCounts idle;   // kept by the parallel search, read by split_allowed
};
extern ParallelSearch parallel_search;

// The shallowest remaining depths, in half-plies, at which PV, all and cut
// nodes offer their moves. Below them a split costs more than the moves it
// shares. PV nodes split shallowest: the whole search waits on the principal
// variation, whose nodes can share their moves only once their first move is
// done. A cut node expects its first moves to refute it, which cancels
// whatever its helpers started, and at a shallow all node the copies cost
// more than the helpers bring.
constexpr int SPLIT_MIN_DEPTH_PV = 6;
constexpr int SPLIT_MIN_DEPTH_ALL = 12;
constexpr int SPLIT_MIN_DEPTH_CUT = 14;
// The root shares its later moves from this iteration depth on.
constexpr int SPLIT_MIN_DEPTH_ROOT = 10;

// Whether node may offer its moves at all: "Multicore" is on for this search
// and a thread that could help it waits for work. A master waiting for its
// own helpers helps only below its split, so when only masters wait the
// parallel search is asked.
inline bool split_allowed(const Position& node) {
    if (!search_state.options.multicore) return false;
    if (parallel_search.idle.helpers.load(std::memory_order_relaxed) > 0) return true;
    return parallel_search.idle.threads.load(std::memory_order_relaxed) > 0 && parallel_search.idle_master_above(node);
}
