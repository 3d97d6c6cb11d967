// The move loops that every thread at a split point runs on its own copy of the
// node: one for PV nodes, one for all nodes and one for cut nodes, each for
// White and for Black. They pull moves from the master's shared picker until
// it runs dry, a move refutes the node, or the copy is cancelled. The master
// already did the null move, internal deepening and singular tests before it
// split; the all and cut loops go on skipping and reducing the later moves by
// the node's own rules and move count, the PV loop extends and searches.
#include <algorithm>
#include <type_traits>

#include "eval/evaluate.h"
#include "search/late_moves.h"
#include "search/node.h"
#include "search/root.h"
#include "search/search.h"
#include "search/trans.h"
#include "smp/smp.h"
#include "smp/smp_stats.h"

namespace {

// One move taken from the split point, with what the loop needs to know of
// the node and the window at that moment.
struct TakenMove {
    uint32_t entry;   // the picker's entry: the move and its ordering bits
    uint32_t move;
    bool quiet_stage; // handed out in the picker's quiet stage
    int index;        // its place in the split point's moves
    int count;        // the node's move count before this move
    int alpha;
    int beta;
};
// The move loops are left by the workers' long jump like any search frame.
static_assert(std::is_trivially_destructible_v<TakenMove>);

inline bool stopped(const Position& copy) { return __atomic_load_n(&copy.thread_stop, __ATOMIC_ACQUIRE); }
inline bool cut_off(const SplitPoint& sp) { return __atomic_load_n(&sp.cutoff, __ATOMIC_ACQUIRE); }

// Takes the next move, without a lock: the moves were drawn before the split
// point opened, and each index goes to one thread. False when the loop is
// over: a refutation was found, the copy was cancelled, or every move has
// been handed out (the split point is then closed to late joiners). The
// node's own loop counts every move it reaches except the illegal ones, so
// the count is the index less the moves found illegal so far.
bool take_move(const Position& copy, SplitPoint& sp, TakenMove& taken) {
    if (cut_off(sp) || stopped(copy)) return false;
    const SplitMoves& moves = *sp.moves;
    const int i = __atomic_fetch_add(&sp.next, 1, __ATOMIC_RELAXED);
    if (i >= moves.count) {
        __atomic_store_n(&sp.exhausted, 1, __ATOMIC_RELEASE);
        return false;
    }
    taken.entry = moves.entry[i];
    taken.move = taken.entry & MOVE_MASK;
    taken.quiet_stage = moves.quiet[i];
    taken.index = i;
    taken.count = sp.move_count + i - __atomic_load_n(&sp.illegal, __ATOMIC_RELAXED);
    taken.alpha = __atomic_load_n(&sp.alpha, __ATOMIC_RELAXED);
    taken.beta = sp.beta;
    return true;
}
inline void count_illegal(SplitPoint& sp) { __atomic_add_fetch(&sp.illegal, 1, __ATOMIC_RELAXED); }

// A quiet move that stayed below the bound loses history, unless the node
// already stood clearly below it. The move has been taken back.
inline void quiet_failure(Position& copy, const SplitPoint& sp, uint32_t move, Piece captured) {
    const int alpha = __atomic_load_n(&sp.alpha, __ATOMIC_RELAXED);
    if (is_quiet(move, captured) && copy.ply->eval > alpha - 50) history_bad_move(copy, move, sp.depth);
}

// ---- PV node -----------------------------------------------------------------------------
template <Side S> void pv_loop(Position& copy, SplitPoint& sp) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    const int depth = sp.depth;
    TakenMove t;
    while (take_move(copy, sp, t)) {
        const uint32_t move = t.move;
        const int a = t.alpha, b = t.beta;
        // Taking the previous move back gains nothing when alpha is already positive.
        if (is_move_back(copy, a > 0, move)) continue;
        if (!make_legal<S>(copy, move, EVAL_FULL_LO, EVAL_FULL_HI)) {
            count_illegal(sp);
            continue;
        }
        const Piece captured = copy.ply->captured;
        const bool gives_check = N::enemy_checkers(copy.ply) != 0;

        // 1. The node's own extensions; a node that splits is not in check.
        const int d = depth - 2 + pv_extension<S>(copy, move, gives_check, false);

        // 2. Must the move beat alpha at all?
        int v = -zero_window_child_of_pv<them>(copy, -a, d, gives_check);

        // 3. It did: the full window, unless the node is already decided.
        if (v > a && !cut_off(sp) && !stopped(copy)) {
            v = -pv_search<them>(copy, -b, -a, d, gives_check);
            N::unmake(copy, move);
            if (stopped(copy)) return;
            if (v > a) {
                stats_lock_enter(sp.lock, copy.thread_index);
                if (v > sp.alpha) {
                    __atomic_store_n(&sp.alpha, v, __ATOMIC_RELAXED);
                    sp.best_value = v;
                    sp.best_move = move;
                }
                spin_leave(sp.lock);
                trans_store_lower(copy.ply->key, move, depth, v);
            }
        } else {
            N::unmake(copy, move);
            if (stopped(copy)) return;
        }

        // 4. Refuted, or one more move that failed low.
        if (v >= b) {
            split_cutoff(copy, move);
            return;
        }
        if (v <= a) quiet_failure(copy, sp, move, captured);
    }
}

// ---- all and cut nodes ------------------------------------------------------------------------
// Children of an all node are cut nodes and the reverse. Each move is
// skipped, dropped, reduced and searched as in the node's own loop, by the
// count of moves the node had reached when the move was taken.
template <Side S, bool CUT_NODE> void zero_window_loop(Position& copy, SplitPoint& sp) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    constexpr DeepNode child_kind = CUT_NODE ? DEEP_ALL : DEEP_CUT;
    constexpr const LateMoveRules& rules = CUT_NODE ? CUT_NODE_RULES : ALL_NODE_RULES;
    const int beta = sp.beta, depth = sp.depth;
    const LateMoveNode late = late_move_node<S>(copy, beta, depth);
    const bool window_positive = beta > 0;
    TakenMove t;
    while (take_move(copy, sp, t)) {
        const uint32_t move = t.move;
        const int m = t.count;
        const bool quiet_stage = t.quiet_stage;
        if (is_move_back(copy, window_positive, move) || skip_before_make<S>(copy, rules, late, t.entry, m, quiet_stage))
            continue;
        if (!make_legal<S>(copy, move, beta - LAZY_MARGIN, beta + LAZY_MARGIN)) {
            count_illegal(sp);
            continue;
        }
        const PlyState* const child = copy.ply;
        const Piece captured = child->captured;

        int v;
        if (N::enemy_checkers(child)) {
            v = CUT_NODE ? -all_search_evasions<them>(copy, 1 - beta, depth - 1)
                         : -cut_search_evasions<them>(copy, 1 - beta, depth - 1);
        } else {
            if (!captured && drop_after_make(rules, late, m, child->eval)) {
                N::unmake(copy, move);
                continue;
            }
            const int ext = far_passed_push<S>(copy, move_to(move));
            v = beta;
            int reduced;
            if (CUT_NODE ? cut_node_reduces(depth, m, quiet_stage, ext, reduced)
                         : all_node_reduces(depth, m, quiet_stage, ext, reduced))
                v = -zero_window_child<them, child_kind>(copy, 1 - beta, reduced);
            if (v >= beta) v = -zero_window_child<them, child_kind>(copy, 1 - beta, depth - 2 + ext);
        }
        N::unmake(copy, move);
        if (stopped(copy)) return;

        if (v >= beta) {
            split_cutoff(copy, move);
            return;
        }
        quiet_failure(copy, sp, move, captured);
    }
}

// ---- root --------------------------------------------------------------------------------
// Each later root move gets the zero-window tests against the root's alpha
// that the root search runs before any wider window. The first move that
// does not stay at or below alpha ends the split like a refutation: the root
// search then searches it itself, with its reports and signals.
template <Side S> void root_loop(Position& copy, SplitPoint& sp) {
    TakenMove t;
    while (take_move(copy, sp, t)) {
        const bool low = root_move_fails_low<S>(copy, t.move, t.alpha, sp.depth, sp.game);
        if (stopped(copy)) return;
        if (!low) {
            split_cutoff(copy, t.move);
            return;
        }
        sp.moves->failed_low[t.index] = 1;
    }
}

template <Side S> void run_loop(Position& copy, SplitPoint& sp) {
    switch (sp.node_type) {
    case SPLIT_NODE_ROOT: root_loop<S>(copy, sp); break;
    case SPLIT_NODE_PV: pv_loop<S>(copy, sp); break;
    case SPLIT_NODE_ALL: zero_window_loop<S, false>(copy, sp); break;
    default: zero_window_loop<S, true>(copy, sp); break;
    }
}

}  // namespace

void split_point_search(Position& copy) {
    // The count of threads in the loop is stepped atomically rather than under
    // the split point's lock: the threads of a split start at once, and the
    // lock shares its line with the window every move reads.
    SplitPoint& sp = *copy.split_point;
    __atomic_add_fetch(&sp.active, 1, __ATOMIC_ACQ_REL);

    if (copy.white_to_move) run_loop<WHITE>(copy, sp);
    else run_loop<BLACK>(copy, sp);

    // The last thread to leave a node whose moves all failed stores its bound.
    if (__atomic_sub_fetch(&sp.active, 1, __ATOMIC_ACQ_REL) != 0 || cut_off(sp) || stopped(copy)) return;
    stats_lock_enter(sp.lock, copy.thread_index);
    if (!sp.cutoff) {
        const uint64_t key = copy.ply->key;
        switch (sp.node_type) {
        case SPLIT_NODE_PV:
            if (const uint32_t best = sp.best_move) {
                trans_store_exact(copy, best, sp.depth, sp.best_value);
                if (copy.board[move_to(best)] == EMPTY && !(best & MOVE_EP_OR_PROMOTION))
                    history_reward(copy, best, sp.depth);
            } else {
                trans_store_upper(key, sp.depth, sp.best_value);
            }
            break;
        case SPLIT_NODE_ALL: trans_store_upper(key, sp.depth, sp.best_value); break;
        case SPLIT_NODE_ROOT: break;   // the root search keeps its own results
        default: trans_store_upper_cut(copy, sp.depth, sp.best_value); break;
        }
    }
    spin_leave(sp.lock);
}
