// The move loops that every thread at a split point runs on its own copy of the
// node: one for PV nodes, one for all nodes and one for cut nodes, each for
// White and for Black. They pull moves from the master's shared picker until
// it runs dry, a move refutes the node, or the copy is cancelled. The master
// already did the pruning, null move and internal deepening before it split,
// so the loops only extend, reduce a little and search.
#include <algorithm>
#include <type_traits>

#include "eval/evaluate.h"
#include "search/node.h"
#include "search/search.h"
#include "search/trans.h"
#include "smp/smp.h"
#include "smp/smp_stats.h"

namespace {

// One move taken from the shared picker, with what the loop needs to know of
// the picker and the window at that moment.
struct TakenMove {
    uint32_t move;
    uint32_t stage;   // picker stage right after the move was taken
    uint32_t index;   // picker index right after the move was taken
    int alpha;
    int beta;
};
// The move loops are left by the workers' long jump like any search frame.
static_assert(std::is_trivially_destructible_v<TakenMove>);

inline bool stopped(const Position& copy) { return __atomic_load_n(&copy.thread_stop, __ATOMIC_ACQUIRE); }
inline bool cut_off(const SplitPoint& sp) { return __atomic_load_n(&sp.cutoff, __ATOMIC_ACQUIRE); }

// Takes the next move under the split point's lock. False when the loop is
// over: a refutation was found, the copy was cancelled, or the picker is
// exhausted (it is then marked done so that no thread calls it again).
template <Side S> bool take_move(Position& copy, SplitPoint& sp, TakenMove& taken) {
    stats_lock_enter(sp.lock, copy.thread_index);
    if (sp.cutoff || stopped(copy)) {
        spin_leave(sp.lock);
        return false;
    }
    const uint32_t entry = NodeSide<S>::pick(copy, *sp.picker);
    if (!entry) {
        sp.picker->stage = PICK_DONE;
        __atomic_store_n(&sp.exhausted, 1, __ATOMIC_RELEASE);
        spin_leave(sp.lock);
        return false;
    }
    taken.move = entry & MOVE_MASK;
    taken.stage = sp.picker->stage;
    taken.index = sp.picker->index;
    taken.alpha = sp.alpha;
    taken.beta = sp.beta;
    spin_leave(sp.lock);
    return true;
}

// Makes the move and evaluates the child; false (with the move taken back)
// when it leaves the mover's own king attacked.
template <Side S> bool make_legal(Position& copy, uint32_t move) {
    using N = NodeSide<S>;
    N::make(copy, move);
    evaluate(copy, EVAL_FULL_LO, EVAL_FULL_HI, move);
    if (!N::own_checkers(copy.ply)) return true;
    N::unmake(copy, move);
    return false;
}

// A pawn that now stands on its sixth or seventh rank with no enemy pawn
// left in front of it on its own or the adjacent files.
template <Side S> bool push_to_front(const Position& copy, int to) {
    using N = NodeSide<S>;
    return copy.board[to] == N::pawn && N::on_sixth_or_beyond(to) && N::passed(copy, to);
}
// The same from the fourth rank on.
template <Side S> bool pawn_advance(const Position& copy, int to) {
    using N = NodeSide<S>;
    return copy.board[to] == N::pawn && N::on_fourth_or_beyond(to) && N::passed(copy, to);
}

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
    while (take_move<S>(copy, sp, t)) {
        const uint32_t move = t.move;
        const int a = t.alpha, b = t.beta;
        const int to = move_to(move);
        if (!make_legal<S>(copy, move)) continue;
        const PlyState* const child = copy.ply;
        const Piece captured = child->captured;
        const bool gives_check = N::enemy_checkers(child) != 0;

        // 1. Far passed pawns get two half-plies, captures, checks and passed
        // pawn advances one.
        int ext = 0;
        if (push_to_front<S>(copy, to)) ext = 2;
        else if (captured || move_special(move) == SPECIAL_EP || gives_check || pawn_advance<S>(copy, to)) ext = 1;
        const int d = depth - 2 + ext;

        // 2. Must the move beat alpha at all?
        int v = gives_check ? -cut_search_evasions<them>(copy, -a, d) : -cut_search<them>(copy, -a, d);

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
// Children of an all node are cut nodes and the reverse. Both loops reduce
// late quiet moves by the picker's position in the quiet list, the cut node
// harder since it expects an early refutation.
template <Side S, bool CUT_NODE> void zero_window_loop(Position& copy, SplitPoint& sp) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    const int beta = sp.beta, depth = sp.depth;
    auto child_search = [&](int d) {
        return CUT_NODE ? all_search<them>(copy, 1 - beta, d) : cut_search<them>(copy, 1 - beta, d);
    };
    TakenMove t;
    while (take_move<S>(copy, sp, t)) {
        const uint32_t move = t.move;
        if (!make_legal<S>(copy, move)) continue;
        const PlyState* const child = copy.ply;
        const Piece captured = child->captured;

        int v;
        if (N::enemy_checkers(child)) {
            v = CUT_NODE ? -all_search_evasions<them>(copy, 1 - beta, depth - 1)
                         : -cut_search_evasions<them>(copy, 1 - beta, depth - 1);
        } else {
            const int push = push_to_front<S>(copy, move_to(move));
            v = beta;
            if (t.stage == PICK_QUIETS && !push) {
                const int r = CUT_NODE ? 4 + floor_log2(t.index + 5) : 2 + floor_log2(t.index + 2);
                v = -child_search(std::max(depth - r, 8));
            }
            if (v >= beta) v = -child_search(depth - 2 + push);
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

template <Side S> void run_loop(Position& copy, SplitPoint& sp) {
    switch (sp.node_type) {
    case SPLIT_NODE_PV: pv_loop<S>(copy, sp); break;
    case SPLIT_NODE_ALL: zero_window_loop<S, false>(copy, sp); break;
    default: zero_window_loop<S, true>(copy, sp); break;
    }
}

}  // namespace

void split_point_search(Position& copy) {
    SplitPoint& sp = *copy.split_point;
    stats_lock_enter(sp.lock, copy.thread_index);
    sp.active += 1;
    spin_leave(sp.lock);

    if (copy.white_to_move) run_loop<WHITE>(copy, sp);
    else run_loop<BLACK>(copy, sp);

    // The last thread to leave a node whose moves all failed stores its bound.
    stats_lock_enter(sp.lock, copy.thread_index);
    sp.active -= 1;
    if (!sp.cutoff && sp.active == 0 && !stopped(copy)) {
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
        default: trans_store_upper_cut(copy, sp.depth, sp.best_value); break;
        }
    }
    spin_leave(sp.lock);
}
