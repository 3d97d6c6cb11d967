// How a zero-window node not in check skips and reduces its later moves. The
// node's own move loop and the loops that threads run at a split point of the
// node both read these rules, so that a move is skipped, reduced or searched
// alike whichever thread takes it; a split point that searched its late moves
// without them would visit far more nodes than the node alone.
//
// m counts the moves the node has counted so far: made, skipped or taken
// back, but not the illegal ones. step is 2^(depth - 6) below 20 half-plies
// (shallow), where the skipping rules apply.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "movegen/gain.h"
#include "movegen/see.h"
#include "search/node.h"

struct LateMoveRules {
    int gain_step, gain_margin;   // a late quiet move whose recorded gain stays below the window is skipped
    bool see_pruning;             // a quiet move that loses material by the exchange test is skipped
    int late_move;                // from this count on a move whose child evaluates too low is dropped
};
constexpr LateMoveRules ALL_NODE_RULES{5, 35, true, 5};
constexpr LateMoveRules CUT_NODE_RULES{1, 35, false, 2};
constexpr LateMoveRules EXCLUSION_NODE_RULES{6, 30, true, 5};

// The depth-dependent part of the rules, fixed for a node.
struct LateMoveNode {
    int beta, eval, depth, step;
    bool shallow;
    Bitboard blockers;   // men of the side to move that uncover a check
};

template <Side S> inline LateMoveNode late_move_node(const Position& pos, int beta, int depth) {
    const bool shallow = depth < 20;
    return {beta, pos.ply->eval, depth, shallow ? 1 << (depth - 6) : 0, shallow, NodeSide<S>::blockers(pos.ply)};
}

// Before the move is made: whether entry (a picker entry) is skipped. Only
// quiet moves of the quiet stage are, and none that uncovers a check.
template <Side S>
inline bool skip_before_make(const Position& pos, const LateMoveRules& r, const LateMoveNode& n, uint32_t entry, int m,
                             bool quiet_stage) {
    if (!quiet_stage || !n.shallow) return false;
    const uint32_t move = entry & MOVE_MASK;
    const int from = move_from(move);
    if (n.blockers & bit(from)) return false;
    if (m > 5 && !(entry & ENTRY_NOT_PLAIN_QUIET) &&
        gain_entry(pos.thread_index, pos.board[from], move) + r.gain_step * n.step + n.eval < n.beta + r.gain_margin + 2 * m)
        return true;
    return r.see_pruning && 2 * n.step + n.eval < n.beta + 125 && pos.board[from] != NodeSide<S>::king &&
           !(entry & 0x8000) && !see_ok_for<S>(pos, move);
}

// After a move that captured nothing and gives no check is made: whether it
// is dropped because its child evaluates too low.
inline bool drop_after_make(const LateMoveRules& r, const LateMoveNode& n, int m, int child_eval) {
    return m > r.late_move && n.shallow && 2 * n.step - child_eval < n.beta + m - 15;
}

// Whether a quiet move is first searched reduced, to depth d: a cut node
// reduces every quiet move without an extension, an all node those from the
// third on. Only a move that holds beta there is searched to the full depth.
inline bool cut_node_reduces(int depth, int m, bool quiet_stage, int ext, int& d) {
    d = depth - 6 - floor_log2(unsigned(m + 4));
    return quiet_stage && ext == 0;
}
inline bool all_node_reduces(int depth, int m, bool quiet_stage, int ext, int& d) {
    d = depth - 2 + ext - floor_log2(unsigned(m + 1));
    return quiet_stage && m >= 3;
}
