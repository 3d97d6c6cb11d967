// The node search of the principal variation: a real window, exact values and
// EXACT stores. It prunes and reduces nothing; it spends its effort on move
// ordering (internal iterative deepening), extensions and singular extensions.
#include <algorithm>

#include "eval/evaluate.h"
#include "search/limits.h"
#include "search/node.h"
#include "search/search.h"
#include "search/syzygy_node.h"
#include "search/trans.h"

namespace {

// The sentinel below every real value: nothing has been searched yet.
constexpr int NO_VALUE = -32750;

template <Side S> inline int exclusion(Position& pos, bool in_check, int beta, int depth, uint32_t excluded) {
    return in_check ? excl_search_evasions<S>(pos, beta, depth, excluded) : excl_search<S>(pos, beta, depth, excluded);
}

template <Side S> int pv_node(Position& pos, int alpha, int beta, int depth, bool in_check) {
    using N = NodeSide<S>;
    constexpr Side O = SideTraits<S>::them;

    // 1-3. Window guard, the horizon, draws.
    if (beta < -VALUE_MATE) return -VALUE_MATE;
    if (alpha > VALUE_MATE) return VALUE_MATE;
    if (depth <= 1)
        return in_check ? pv_qsearch_evasions<S>(pos, alpha, beta, 1) : pv_qsearch<S>(pos, alpha, beta, 1);
    if (node_is_draw(pos)) return 0;

    // 4. Probe. Without a clock the node is searched even when an exact entry
    // would do, so that analysis keeps deepening the principal variation.
    Move& slot = hash_slot(pos);
    slot = 0;
    uint32_t hash_move;
    int table_depth, value;
    if (trans_probe_pv(pos.ply->key, depth, !search_state.limits.no_clock, &slot, hash_move, table_depth, value)) return value;

    // 5. Internal iterative deepening: a shallower search of this very node
    // leaves its best move in the slot.
    if ((!hash_move && depth >= 6) || (hash_move && depth >= 10 && depth > table_depth + 8)) {
        const int lo = alpha - depth, hi = beta + depth;
        bool deeper = true;
        if (depth >= 10) {
            const int v = pv_search<S>(pos, lo, hi, depth - 8, in_check);
            if (pos.thread_stop) return 0;
            deeper = v > lo;
            if (deeper) hash_move = slot;
        }
        if (deeper) {
            const int v = pv_search<S>(pos, lo, hi, depth - 4, in_check);
            if (pos.thread_stop) return 0;
            if (v > lo) hash_move = slot;
        }
    }

    // 6. Moves. In check the evasions are ordered here and handed out in
    // order; a forced reply (few evasions) earns the hash move an extension.
    // Every field is set: a split copies the whole picker.
    MovePicker picker;
    picker_init(picker, PICK_FULL, hash_move, N::enemy_men(pos));
    int ext0 = 0;
    if (in_check) {
        uint32_t* end = gen_evasions_for<S>(pos, picker.list, ~Bitboard(0));
        order_evasions<EVASIONS_RAISE_HASH>(pos, picker.list, end, hash_move);
        const long n = end - picker.list;
        ext0 = n <= 1 ? 2 : n == 2 ? 1 : 0;
        picker.stage = PICK_LIST;
    }

    // 7. Singular extension: the hash move is extended when every other move
    // stays clearly below what a reduced search of the hash move returns.
    if (depth >= 16 && hash_move && ext0 < 2 && move_is_valid_for<S>(pos, hash_move)) {
        if (make_legal<S>(pos, hash_move, EVAL_FULL_LO, EVAL_FULL_HI)) {
            const bool gives_check = N::enemy_checkers(pos.ply) != 0;
            const int r = -pv_search<O>(pos, -beta, -alpha, depth - 10, gives_check);
            N::unmake(pos, hash_move);
            if (pos.thread_stop) return 0;
            const int h = depth / 2;
            const int excl_depth = depth - std::min(h, 12);
            const int s1 = exclusion<S>(pos, in_check, r - h, excl_depth, hash_move);
            if (pos.thread_stop) return 0;
            if (s1 < r - h) {
                ext0 = 1;
                const int s2 = exclusion<S>(pos, in_check, r - depth, excl_depth, hash_move);
                if (pos.thread_stop) return 0;
                if (s2 < r - depth) ext0 = 2;
            }
        }
    }

    // 8-9. Move loop.
    int best = NO_VALUE;
    uint32_t best_move = 0;
    bool best_is_quiet = false;
    bool split_tried = false;
    for (;;) {
        // Once the first move is known, idle threads may share the rest.
        if (!in_check && depth >= SPLIT_MIN_DEPTH_PV && !split_tried && best != NO_VALUE &&
            split_offer_allowed(pos)) {
            int out;
            const bool completed = split_offer(pos, picker, depth, beta, alpha, SPLIT_NODE_PV, 1, out, split_tried);
            if (pos.thread_stop) return 0;
            if (completed) {
                if (out > alpha || !best_move) return out;
                best = out;
                break;
            }
        }

        const uint32_t entry = N::pick(pos, picker);
        if (!entry) break;
        const uint32_t move = entry & MOVE_MASK;

        // 9.1 Taking the previous move back gains nothing when alpha is already positive.
        if (is_move_back(pos, alpha > 0, move)) {
            best = std::max(best, 0);
            continue;
        }

        // 9.2 Make and evaluate; the mover's king must not be attacked.
        if (!make_legal<S>(pos, move, EVAL_FULL_LO, EVAL_FULL_HI)) continue;
        const bool gives_check = N::enemy_checkers(pos.ply) != 0;
        const bool quiet = is_quiet(move, pos.ply->captured);

        // 9.3 Extensions, by the rule a split point of this node follows too.
        const int ext = pv_extension<S>(pos, move, gives_check, in_check);

        // 9.4 The reserved extension belongs to the hash move alone.
        if (move != hash_move) ext0 = 0;
        const int d = depth - 2 + std::max(ext, ext0);

        // 9.5-9.6 The hash move gets the full window; the others must first
        // beat alpha with a zero window.
        int v;
        if (move == hash_move || d <= 1) {
            v = -pv_search<O>(pos, -beta, -alpha, d, gives_check);
        } else {
            v = -zero_window_child_of_pv<O>(pos, -alpha, d, gives_check);
            if (v > alpha) v = -pv_search<O>(pos, -beta, -alpha, d, gives_check);
        }

        // 9.7 Undo.
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;

        // 9.8-9.9 Bookkeeping.
        if (v <= alpha && quiet && pos.ply->eval > alpha - 50) history_bad_move(pos, move, depth);
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                best_move = move;
                best_is_quiet = quiet;
                trans_store_lower(pos.ply->key, move, depth, v);
                if (v >= beta) {
                    if (quiet) history_good_move(pos, move, depth);
                    return v;
                }
            }
        }
    }

    // 10. End of moves.
    slot = Move(best_move);
    if (best == NO_VALUE) return in_check ? pos.height - VALUE_MATE : 0;
    if (best_move) {
        if (best_is_quiet) history_good_move(pos, best_move, depth);
        trans_store_exact(pos, best_move, depth, best);
    } else {
        trans_store_upper(pos.ply->key, depth, best);
    }
    return best;
}

}  // namespace

// A tablebase win or loss that does not end the node still bounds its value:
// the moves are searched inside the narrower window and the result kept on
// the proven side of the bound.
template <Side S> int pv_search(Position& pos, int alpha, int beta, int depth, bool in_check) {
    int tb;
    switch (syzygy_node(pos, depth, alpha, beta, tb)) {
    case TB_NONE:
        break;
    case TB_CUT:
        return tb;
    case TB_AT_LEAST: {
        const int v = pv_node<S>(pos, std::max(alpha, tb), beta, depth, in_check);
        return pos.thread_stop ? 0 : std::max(v, tb);
    }
    case TB_AT_MOST: {
        const int v = pv_node<S>(pos, alpha, std::min(beta, tb), depth, in_check);
        return pos.thread_stop ? 0 : std::min(v, tb);
    }
    }
    return pv_node<S>(pos, alpha, beta, depth, in_check);
}

template int pv_search<WHITE>(Position&, int, int, int, bool);
template int pv_search<BLACK>(Position&, int, int, int, bool);
