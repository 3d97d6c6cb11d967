// Parallel search: the thread pool, the pooled positions every thread searches
// on, the split-point table and the split protocol by which a node hands its
// remaining moves to idle threads. All of it lives in one record, `smp`.
//
// Thread 0 is the command thread; it runs the root search on its first pooled
// position. Worker threads 1..7 wait for work and search only at split points,
// each on a private copy of the split node. A cancelled copy has its
// thread_stop flag set; every node search then returns 0 at once.
//
// Waiting: a thread without work spins for a while (when the search has no
// more threads than the machine has cores), watching for a copy handed to it
// and for split points it may join late; then it sleeps on its work event.
//
// Locks: smp.lock guards the thread table, the idle counts and the linking of
// positions (every workers list and parent link); every split point has a
// lock of its own, taken after smp.lock when both are held. The move loops
// take only the split point's lock. A helper copies its node from the master
// without a lock: the master's node stays as it is until every copy is done,
// and the master alone writes the node's result into it afterwards. The
// positions' own locks are therefore not needed.
//
// Worker threads leave a search by a long jump back to their restart point:
// no frame of the search may own an object with a destructor.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>

#include "board/position.h"
#include "movegen/picker.h"
#include "platform/platform.h"
#include "search/parallel.h"
#include "smp/spin_lock.h"

constexpr int SPLIT_POINT_COUNT = 16;
constexpr int POOL_PER_THREAD = 8;
constexpr int POOL_SIZE = MAX_THREADS * POOL_PER_THREAD;

// The node kind codes of a split point (SplitNodeKind) are in search/parallel.h.

// Where a split copy's node stands in its pooled record's ply stack: White's
// nodes on odd entries, Black's on even ones. A copy starts without clearing
// the records above its node, which would cost a write of 256 records per
// copy: the killers an earlier split left there are moves of the side that
// moves at that entry, as good a guess as the killers of the node's siblings,
// and the validity test refuses whatever does not fit the position.
constexpr int split_node_entry(bool white_to_move) { return white_to_move ? 1 : 2; }

// The remaining moves of a split node, drawn from the node's picker in its
// order before the split point opens, so that no thread generates or sorts
// moves while the others wait for it: a move is taken by one atomic step on
// the split point's next index.
constexpr int SPLIT_MOVES_CAPACITY = 256;
struct SplitMoves {
    uint32_t entry[SPLIT_MOVES_CAPACITY];  // the picker's entries: moves with their ordering bits
    uint8_t quiet[SPLIT_MOVES_CAPACITY];   // 1: handed out in the picker's quiet stage
    uint8_t failed_low[SPLIT_MOVES_CAPACITY];  // root: the move was searched and stayed at or below alpha
    int32_t count;
};

// The shared record of a node whose moves several threads search. The fields
// are written under lock, except next, illegal and active, which every
// thread steps atomically; in_use, cutoff, exhausted and depth are also read
// without the lock by threads looking for a split point to join, and alpha
// by the loops.
struct alignas(64) SplitPoint {
    int32_t alpha;        // PV: the node's alpha, raised by better moves; all/cut: beta
    int32_t beta;
    int32_t depth;        // remaining depth in half-plies
    int32_t node_type;    // SPLIT_NODE_PV, SPLIT_NODE_ALL or SPLIT_NODE_CUT
    int32_t best_value;   // handed back to the master
    uint32_t cutoff_move; // the move that reached beta, 0 before
    uint32_t best_move;   // PV: the move that last raised alpha, 0 before
    int32_t active;       // threads running a move loop here (stepped atomically)
    SplitMoves* moves;    // the node's remaining moves
    Position* master;     // the node that split
    uint8_t cutoff;       // a move reached beta
    uint8_t in_use;
    uint8_t exhausted;    // every move has been handed out
    uint8_t game;         // root: the game's root search, not the analysis one
    SpinLock lock;
    int32_t move_count;   // moves the node had counted at the split, as its own loop counts them
    // Stepped by every thread that takes a move: a line of their own, so that
    // taking a move does not evict the window and flags the loops read.
    alignas(64) int32_t next;     // index of the next move to hand out
    int32_t illegal;              // moves handed out that proved illegal: the node's loop counts none
};
static_assert(sizeof(SplitPoint) == 128, "a split point fills two cache lines");

// What one thread owns in the pool, a cache line apart from the next thread's
// so that one thread's flags and counters never make another's cache miss.
struct alignas(64) SmpThread {
    std::atomic<Position*> work;   // null: the thread is free to help
    std::atomic<uint8_t> exit;     // leave the work loop at the next wake-up
    std::atomic<bool> idle;        // counted in parallel_search.idle.threads (changed under smp.lock)
    std::atomic<Position*> waiting;  // what the innermost work loop waits for (changed under smp.lock)
    std::atomic<bool> sleeping;    // waits on work_event: whoever gives it work must signal it
    Event work_event;
    Event start_event;
    std::jmp_buf restart_point;
};

struct SmpPool {
    SpinLock lock;
    std::atomic<int> started_threads;  // threads that have begun running (thread 0 included)
    std::atomic<int> running_threads;  // threads inside a search (thread 0 included)
    std::atomic<bool> stopping;        // the end of a search is cancelling the workers
    bool threads_created;
    int available_threads;             // 1 + the worker threads that could be created
    std::atomic<int> search_threads;   // "Threads" as it was when the search started
    std::atomic<uint64_t> split_count; // splits that went ahead, over the program's life
    SmpThread thread[MAX_THREADS];
    Position idle_sentinel;            // never searched; keeps a worker's work loop running
    Position position_pool[POOL_SIZE]; // record 8 x t + i belongs to thread t
    SplitPoint split_points[SPLIT_POINT_COUNT];
    MovePicker split_pickers[SPLIT_POINT_COUNT];  // copies of the split nodes' pickers, drawn into split_moves
    SplitMoves split_moves[SPLIT_POINT_COUNT];    // what each split point's moves point to
};
extern SmpPool smp;

// ---- interfaces -------------------------------------------------------------------------
// Locks, events, the position pool and the split points; once at start-up.
void smp_init();

// Puts the pool of threads 0..threads-1 in its state before a search: every
// pooled record and split point free, no thread working, none idle.
void smp_reset_pool(int threads);

// Starts a multi-core search from the root of main (its current ply must not be
// the first entry of its stack) and returns thread 0's pooled copy, on which the
// driver searches from then on. Creates the worker threads on first use.
Position* smp_start_search(const Position& main);

// Cancels every worker, waits until all are back at their start wait and frees
// the pool and the split points. Also after an aborted search.
void smp_end_search();

// The idle counts (parallel_search.idle.threads, parallel_search.idle.helpers) and split_allowed() are
// declared with the search's view of this subsystem, in search/parallel.h.

// Whether a master that waits for its own helpers could help at node: a
// waiting master helps only at nodes below its own split, since work
// elsewhere could keep it away long after its own node is done.
bool idle_master_above(const Position& node);

// Searches the remaining moves of pos's node at a split point. bound_a and
// bound_b are (beta, alpha) for a PV node and (beta, beta) for all and cut
// nodes; node_type is the node kind code; move_count is the count of moves
// the node's loop has reached, by which the split point's loops go on
// skipping and reducing its later moves. Returns true with the node's value
// in out, or false when the split was declined and the node goes on alone
// with its picker untouched; out then holds SPLIT_DECLINED_NO_HELPER when
// no thread was free to help, SPLIT_DECLINED for every other reason (also
// when the picker has no move left). The split point hands out the moves of
// a copy of the picker, so after a completed split the node's own picker is
// stale.
bool split(Position& pos, MovePicker& picker, int depth, int bound_a, int bound_b, int node_type, int move_count,
           int& out);

// Tests the later root moves moves[0..n) of pos (the root copy, its
// iteration depth depth) at a split point: each is searched with the zero
// windows against alpha that the root search (game or analysis) tries before
// any wider window. The first that does not stay at or below alpha ends the
// split and comes back in beat_alpha, for the root search to search itself;
// failed_low[i] is set for every move that did stay there. False when the
// split was declined.
bool split_root(Position& pos, const uint32_t* moves, int n, int depth, int alpha, bool game, uint8_t* failed_low,
                uint32_t& beat_alpha);

// The loop in which thread t waits for and performs split-point work. It
// returns when waiting's worker_count drops to 0 and t has nothing else to do.
void work_loop(int t, Position& waiting);

// Thread t, idle in the work loop that waits for waiting, joins a running
// split point whose moves are not all handed out: the one with the most
// depth left of those it may help at (only ones below its own split when it
// is a master waiting for its helpers). True when t has work afterwards.
bool try_late_join(int t, Position& waiting);

// A move of copy reached beta at its split point: record it, reward it and
// cancel the other threads working there.
void split_cutoff(Position& copy, uint32_t move);

// Sets copy's thread_stop and that of every copy handed out below it; the
// caller holds smp.lock.
void stop_copy(Position& copy);

// Runs the move loop of copy's split point; the last thread to leave a fully
// searched node stores its bound.
void split_point_search(Position& copy);

// Nodes of the running multi-core search: the sum over every pooled position
// of the threads taking part.
uint64_t smp_node_count();
// The same sum for the Syzygy probes, and the greatest height any copy reached.
uint64_t smp_tb_hits();
int smp_sel_height();
