// What the node searches and the driver ask of the parallel search. The
// parallel search sits above the search (its split-point loops run the node
// searches), so it fills this record at start-up; left empty, every node
// searches alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "movegen/picker.h"
#include "search/limits.h"

struct ParallelSearch {
    // Searches the remaining moves of pos's node at a split point; see split() in smp/smp.h.
    bool (*split)(Position& pos, MovePicker& picker, int depth, int bound_a, int bound_b, int node_type, int& out);
    // Starts the worker threads on a copy of main's root and returns thread 0's copy.
    Position* (*start_search)(const Position& main);
    // Cancels the workers and frees the split points, also after an abort.
    void (*end_search)();
    // Nodes searched by every thread of the running search.
    uint64_t (*node_count)();
    // Syzygy probes of every thread, and the greatest height any thread reached.
    uint64_t (*tb_hits)();
    int (*sel_height)();
};
extern ParallelSearch parallel_search;

// Threads waiting inside the parallel search's work loop; read before every
// move of a deep node, so it is a plain counter rather than behind a call.
extern std::atomic<int> idle_threads;

// Whether a node may offer its moves at all: "Multicore" is on for this search
// and some thread is waiting for work.
inline bool split_allowed() {
    return search_options.multicore && idle_threads.load(std::memory_order_relaxed) > 0;
}
