// Quiescence search: captures, and in the first plies checks, below the
// nominal depth, so that leaves are scored in quiet positions. One routine for
// a side not in check and one for a side in check, each written once for the
// two kinds of node: the zero-window node (window beta - 1, beta) and the
// full-window node of the principal variation, which also plays its losing
// captures in the first ply and quiet moves that recently gained. The named
// searches of search.h are thin instantiations at the end of the file.
#include "eval/evaluate.h"
#include "search/node.h"
#include "search/search.h"
#include "search/trans.h"

namespace {

constexpr Bitboard ALL_SQUARES = ~Bitboard(0);

// The hash move's entry is lifted above every other so that it is picked
// first: capture lists set bits 16-31, evasion lists bits 20-31.
constexpr uint32_t RAISE_IN_CAPTURES = 0xFFFF0000u;
constexpr uint32_t RAISE_IN_EVASIONS = 0xFFF00000u;

inline void raise_hash_move(uint32_t* list, uint32_t hash_move, uint32_t raise) {
    if (!hash_move) return;
    for (uint32_t* p = list; *p; ++p)
        if ((*p & MOVE_MASK) == hash_move) {
            *p |= raise;
            return;
        }
}

// Brings the largest entry of [p, end of list) to p; the selection order is
// all that counts, the rest of the list may be permuted.
inline uint32_t select_largest(uint32_t* p) {
    uint32_t* best = p;
    for (uint32_t* q = p + 1; *q; ++q)
        if (*q > *best) best = q;
    const uint32_t e = *best;
    *best = *p;
    *p = e;
    return e;
}

enum QuiescenceKind { ZERO_WINDOW_QUIESCENCE, PV_QUIESCENCE };

// What tells the two kinds apart beyond the window: the table entries they
// read, the evaluation window of a child (the zero-window node needs only the
// lazy band around beta), and the bound its margins are measured from (beta,
// or alpha of the real window).
template <QuiescenceKind K> struct QuiescenceTraits;
template <> struct QuiescenceTraits<ZERO_WINDOW_QUIESCENCE> {
    static constexpr ProbeKind probe = PROBE_QSEARCH;
    static constexpr bool pv = false;
    // Quiet checks from this many plies into the quiescence search, when the
    // static score is within 100 + (12 << (qdepth + check_shift)) of the bound.
    static constexpr int checks_from_qdepth = -1, check_shift = 4;
    static int eval_lo(int, int beta) { return beta - QUIESCENCE_LAZY_MARGIN; }
    static int eval_hi(int, int beta) { return beta + QUIESCENCE_LAZY_MARGIN; }
};
template <> struct QuiescenceTraits<PV_QUIESCENCE> {
    static constexpr ProbeKind probe = PROBE_PV_QSEARCH;
    static constexpr bool pv = true;
    static constexpr int checks_from_qdepth = -2, check_shift = 5;
    static int eval_lo(int, int) { return EVAL_FULL_LO; }
    static int eval_hi(int, int) { return EVAL_FULL_HI; }
};

template <QuiescenceKind K, Side S> int quiescence(Position& pos, int alpha, int beta, int qdepth);
template <QuiescenceKind K, Side S> int quiescence_evasions(Position& pos, int alpha, int beta, int qdepth);

// The child of a quiescence node, in or out of check; S is the child's side.
template <QuiescenceKind K, Side S> inline int quiescence_child(Position& pos, int alpha, int beta, int qdepth) {
    return NodeSide<S>::own_checkers(pos.ply) ? quiescence_evasions<K, S>(pos, alpha, beta, qdepth)
                                              : quiescence<K, S>(pos, alpha, beta, qdepth);
}

// How a child's value v reaches the node. Every node keeps its best; a PV node
// also raises alpha and keeps the move. Cut-offs store a lower bound; a PV
// node's evasions and gain moves store one at every raise of alpha. True when
// the node is finished with v.
template <QuiescenceKind K, bool STORE_ON_RAISE>
inline bool fold_value(uint64_t key, uint32_t move, int v, int& alpha, int beta, int& best, uint32_t& best_move) {
    if (v <= best) return false;
    best = v;
    if constexpr (QuiescenceTraits<K>::pv) {
        if (v <= alpha) return false;
        alpha = v;
        best_move = move;
        if constexpr (STORE_ON_RAISE) trans_store_lower(key, move, 1, v);
        if (v < beta) return false;
        if constexpr (!STORE_ON_RAISE) trans_store_lower(key, move, 1, v);
        return true;
    } else {
        if (v < beta) return false;
        trans_store_lower(key, move, 1, v);
        return true;
    }
}

// Makes a capture, check or evasion, searches its child and folds the value
// in. Returns true when the node is finished, with its value in result:
// cancelled (0) or cut off.
template <QuiescenceKind K, bool STORE_ON_RAISE, Side S>
inline bool play(Position& pos, uint64_t key, uint32_t move, int& alpha, int beta, int child_qdepth, int& best,
                 uint32_t& best_move, int& result) {
    using N = NodeSide<S>;
    using Q = QuiescenceTraits<K>;
    if (!make_legal<S>(pos, move, Q::eval_lo(alpha, beta), Q::eval_hi(alpha, beta))) return false;
    int v;
    if constexpr (Q::pv) v = -quiescence_child<K, N::them>(pos, -beta, -alpha, child_qdepth);
    else v = -quiescence_child<K, N::them>(pos, -beta, 1 - beta, child_qdepth);
    N::unmake(pos, move);
    if (pos.thread_stop) {
        result = 0;
        return true;
    }
    if (!fold_value<K, STORE_ON_RAISE>(key, move, v, alpha, beta, best, best_move)) return false;
    result = v;
    return true;
}

// The window guard and the draw test, in each kind's order. True when the
// node ends at once with result.
template <QuiescenceKind K> inline bool quiescence_preamble(Position& pos, int alpha, int beta, int& result) {
    if constexpr (QuiescenceTraits<K>::pv) {
        result = 0;
        if (node_is_draw(pos)) return true;
        result = -VALUE_MATE;
        if (beta < -VALUE_MATE) return true;
        result = VALUE_MATE;
        return alpha > VALUE_MATE;
    } else {
        result = -VALUE_ZERO_WINDOW_MAX;
        if (beta < -VALUE_ZERO_WINDOW_MAX) return true;
        result = VALUE_ZERO_WINDOW_MAX;
        if (beta > VALUE_ZERO_WINDOW_MAX) return true;
        result = 0;
        return node_is_draw(pos);
    }
}

// ---- not in check ----------------------------------------------------------------------
template <QuiescenceKind K, Side S> int quiescence(Position& pos, int alpha, int beta, int qdepth) {
    using N = NodeSide<S>;
    using Q = QuiescenceTraits<K>;
    constexpr Side them = N::them;
    int result;
    if (quiescence_preamble<K>(pos, alpha, beta, result)) return result;

    PlyState* const ply = pos.ply;
    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<Q::probe>(key, 0, Q::pv ? alpha : 0, beta, false, nullptr, hash_move, value)) return value;

    // Standing pat: the side to move may decline every capture.
    const int eval = ply->eval;
    int best = eval + 5;
    if (best >= beta) return best;

    // Far below the bound, small captures cannot help: leave them out, but
    // credit a pawn (the zero-window node only when one is there for the
    // taking). A PV node that stands above alpha raises it instead.
    const int bound = Q::pv ? alpha : beta;
    Bitboard target = N::enemy_men(pos);
    if (Q::pv && best > alpha) {
        alpha = best;
    } else if (best < bound - 160) {
        target &= ~N::enemy_pawns(pos);
        if (best < bound - 500) {
            target &= ~N::enemy_minors(pos);
            if (best < bound - 800) target &= ~N::enemy_rooks(pos);
        }
        if (Q::pv || (N::attacks(ply) & N::enemy_pawns(pos))) best += 160;
    }

    uint32_t best_move = 0;
    uint32_t list[256];
    [[maybe_unused]] uint32_t deferred[Q::pv ? 256 : 1];
    [[maybe_unused]] uint32_t* deferred_end = deferred;
    gen_captures_for<S>(pos, list, target);
    raise_hash_move(list, hash_move, RAISE_IN_CAPTURES);
    [[maybe_unused]] const Bitboard blockers = N::blockers(ply);
    for (uint32_t* p = list; *p; ++p) {
        const uint32_t e = select_largest(p);
        const uint32_t move = e & MOVE_MASK;
        if constexpr (Q::pv) {
            // Captures that look losing wait; only the first quiescence ply plays them.
            if (trade_class(e) == 0 && move != hash_move && !see_ok_for<S>(pos, move)) {
                *deferred_end++ = move;
                continue;
            }
        } else {
            // A losing capture is still worth a look when it may uncover a check.
            if (trade_class(e) == 0 && move != hash_move && !(blockers & bit(move_from(move))) &&
                !see_ok_for<S>(pos, move))
                continue;
        }
        if (play<K, false, S>(pos, key, move, alpha, beta, qdepth - 1, best, best_move, result)) return result;
    }
    if constexpr (Q::pv) {
        if (qdepth > 0)
            for (uint32_t* p = deferred; p < deferred_end; ++p)
                if (play<K, false, S>(pos, key, *p, alpha, beta, qdepth - 1, best, best_move, result)) return result;
    }

    // Quiet checks in the first quiescence plies, when the static score is
    // close enough to the bound for a check to matter; a PV node measures from
    // alpha as the captures have raised it. The generator also lists a few
    // pawn captures that uncover nothing; those children are not in check.
    const int check_bound = Q::pv ? alpha : beta;
    if (qdepth >= Q::checks_from_qdepth && eval >= check_bound - 100 - (12 << (qdepth + Q::check_shift))) {
        gen_checks_for<S>(pos, list, target);
        for (uint32_t* p = list; *p; ++p)
            if (play<K, false, S>(pos, key, *p & MOVE_MASK, alpha, beta, qdepth - 1, best, best_move, result))
                return result;
    }

    if constexpr (Q::pv) {
        // Quiet moves that have recently gained enough positionally to lift
        // the score over alpha. Their children keep qdepth 0, so both sides
        // could go on "gaining" from each other without end (evaluation noise
        // around a drawn score does it); the chain of such moves is cut at a
        // length that ordinary positions do not reach.
        if (qdepth >= 0 && alpha <= eval + 150 && pos.gain_chain < GAIN_CHAIN_LIMIT) {
            gen_gain_moves_for<S>(pos, list, alpha - eval);
            for (uint32_t* p = list; *p; ++p) {
                const uint32_t move = *p & MOVE_MASK;
                N::make(pos, move);
                evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, move);
                if (-pos.ply->eval < alpha || N::own_checkers(pos.ply) || N::enemy_checkers(pos.ply)) {
                    N::unmake(pos, move);
                    continue;
                }
                ++pos.gain_chain;
                const int v = -quiescence<K, them>(pos, -beta, -alpha, 0);
                --pos.gain_chain;
                N::unmake(pos, move);
                if (pos.thread_stop) return 0;
                if (fold_value<K, true>(key, move, v, alpha, beta, best, best_move)) return v;
            }
        }
        if (best_move) trans_store_exact(pos, best_move, 1, best);
        else trans_store_upper(key, 1, best);
    } else {
        trans_store_upper(key, 1, best);
    }
    return best;
}

// ---- in check ----------------------------------------------------------------------------
template <QuiescenceKind K, Side S> int quiescence_evasions(Position& pos, int alpha, int beta, int qdepth) {
    using N = NodeSide<S>;
    using Q = QuiescenceTraits<K>;
    int result;
    if (quiescence_preamble<K>(pos, alpha, beta, result)) return result;

    PlyState* const ply = pos.ply;
    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<Q::probe>(key, 0, Q::pv ? alpha : 0, beta, false, nullptr, hash_move, value)) return value;

    // Far below the bound only capturing evasions can help; the node then
    // does not claim to be mated when none works.
    const int bound = Q::pv ? alpha : beta;
    const int eval = ply->eval;
    int best = int(pos.height) - VALUE_MATE;
    Bitboard target = ALL_SQUARES;
    if (eval + 10 < bound) {
        target = N::enemy_men(pos);
        best = eval + 10;
        if (best < bound - 200) {
            target &= ~N::enemy_pawns(pos);
            best = eval + 210;
            if (best < bound - 500) target &= ~N::enemy_minors(pos);
        }
    }

    uint32_t list[256];
    const uint32_t* end = gen_evasions_for<S>(pos, list, target);
    // A forced reply costs no quiescence ply.
    const int child_qdepth = end - list > 1 ? qdepth - 1 : qdepth;
    raise_hash_move(list, hash_move, RAISE_IN_EVASIONS);

    // The zero-window node skips losing and gainless quiet evasions, unless
    // mate scores are at stake.
    [[maybe_unused]] const bool prune = beta > VALUE_NO_PRUNE_EVASIONS;
    [[maybe_unused]] const bool gain_prune = prune && (ply->flags & N::has_pieces);
    [[maybe_unused]] const uint64_t thread = pos.thread_index;
    [[maybe_unused]] int pruned = 0;
    uint32_t best_move = 0;
    for (uint32_t* p = list; *p; ++p) {
        const uint32_t e = select_largest(p);
        const uint32_t move = e & MOVE_MASK;
        if constexpr (!Q::pv) {
            if (move != hash_move) {
                if ((e & EVASION_TO_EMPTY) && prune && !see_ok_for<S>(pos, move)) {
                    ++pruned;
                    continue;
                }
                const int from = move_from(move), to = move_to(move);
                if (gain_prune && pos.board[to] == EMPTY && !(move & MOVE_EP_OR_PROMOTION) &&
                    gain_entry(thread, pos.board[from], move) + eval < beta + 25) {
                    ++pruned;
                    continue;
                }
            }
        }
        if (play<K, Q::pv, S>(pos, key, move, alpha, beta, child_qdepth, best, best_move, result)) return result;
    }

    if constexpr (Q::pv) {
        if (best_move) trans_store_exact(pos, best_move, 1, best);
        else trans_store_upper(key, 1, best);
    } else {
        if (pruned && best < VALUE_NO_PRUNE_EVASIONS) best = beta - 1;
        trans_store_upper(key, 1, best);
    }
    return best;
}

}  // namespace

// ---- the named searches ---------------------------------------------------------------
template <Side S> int qsearch(Position& pos, int beta, int qdepth) {
    return quiescence<ZERO_WINDOW_QUIESCENCE, S>(pos, beta - 1, beta, qdepth);
}
template <Side S> int qsearch_evasions(Position& pos, int beta, int qdepth) {
    return quiescence_evasions<ZERO_WINDOW_QUIESCENCE, S>(pos, beta - 1, beta, qdepth);
}
template <Side S> int pv_qsearch(Position& pos, int alpha, int beta, int qdepth) {
    return quiescence<PV_QUIESCENCE, S>(pos, alpha, beta, qdepth);
}
template <Side S> int pv_qsearch_evasions(Position& pos, int alpha, int beta, int qdepth) {
    return quiescence_evasions<PV_QUIESCENCE, S>(pos, alpha, beta, qdepth);
}

template int qsearch<WHITE>(Position&, int, int);
template int qsearch<BLACK>(Position&, int, int);
template int qsearch_evasions<WHITE>(Position&, int, int);
template int qsearch_evasions<BLACK>(Position&, int, int);
template int pv_qsearch<WHITE>(Position&, int, int, int);
template int pv_qsearch<BLACK>(Position&, int, int, int);
template int pv_qsearch_evasions<WHITE>(Position&, int, int, int);
template int pv_qsearch_evasions<BLACK>(Position&, int, int, int);

