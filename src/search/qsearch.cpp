// Quiescence search: captures, and in the first plies checks, below the
// nominal depth, so that leaves are scored in quiet positions. Two zero-window
// routines (not in check, in check) and two full-window ones for the
// principal variation.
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

// The child of a quiescence node, in or out of check.
template <Side S> inline int qchild(Position& pos, int beta, int qdepth) {
    return NodeSide<S>::own_checkers(pos.ply) ? qsearch_evasions<S>(pos, beta, qdepth) : qsearch<S>(pos, beta, qdepth);
}
template <Side S> inline int pv_qchild(Position& pos, int alpha, int beta, int qdepth) {
    return NodeSide<S>::own_checkers(pos.ply) ? pv_qsearch_evasions<S>(pos, alpha, beta, qdepth)
                                              : pv_qsearch<S>(pos, alpha, beta, qdepth);
}

}  // namespace

// ---- zero window, not in check ---------------------------------------------------
template <Side S> int qsearch(Position& pos, int beta, int qdepth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    if (node_is_draw(pos)) return 0;

    PlyState* const ply = pos.ply;
    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_QSEARCH>(key, 0, 0, beta, false, nullptr, hash_move, value)) return value;

    // Standing pat: the side to move may decline every capture.
    const int eval = ply->eval;
    int best = eval + 5;
    if (best >= beta) return best;

    // Far below beta, small captures cannot help: leave them out, but credit a
    // pawn when one is there for the taking.
    Bitboard target = N::enemy_men(pos);
    if (best < beta - 160) {
        target &= ~N::enemy_pawns(pos);
        if (best < beta - 500) {
            target &= ~N::enemy_minors(pos);
            if (best < beta - 800) target &= ~N::enemy_rooks(pos);
        }
        if (N::attacks(ply) & N::enemy_pawns(pos)) best += 160;
    }

    uint32_t list[256];
    gen_captures_for<S>(pos, list, target);
    raise_hash_move(list, hash_move, RAISE_IN_CAPTURES);
    const Bitboard blockers = N::blockers(ply);

    for (uint32_t* p = list; *p; ++p) {
        const uint32_t e = select_largest(p);
        const uint32_t move = e & MOVE_MASK;
        // A losing capture is still worth a look when it may uncover a check.
        if (trade_class(e) == 0 && move != hash_move && !(blockers & bit(move_from(move))) &&
            !see_ok_for<S>(pos, move))
            continue;
        N::make(pos, move);
        evaluate(pos, beta - QUIESCENCE_LAZY_MARGIN, beta + QUIESCENCE_LAZY_MARGIN, move);
        if (N::own_checkers(pos.ply)) {
            N::unmake(pos, move);
            continue;
        }
        const int v = -qchild<them>(pos, 1 - beta, qdepth - 1);
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) {
            best = v;
            if (v >= beta) {
                trans_store_lower(key, move, 1, v);
                return v;
            }
        }
    }

    // Quiet checks in the first two quiescence plies, when the static score is
    // close enough to beta for a check to matter.
    if (qdepth >= -1 && eval >= beta - 100 - (12 << (qdepth + 4))) {
        gen_checks_for<S>(pos, list, target);
        for (uint32_t* p = list; *p; ++p) {
            const uint32_t move = *p & MOVE_MASK;
            N::make(pos, move);
            evaluate(pos, beta - QUIESCENCE_LAZY_MARGIN, beta + QUIESCENCE_LAZY_MARGIN, move);
            if (N::own_checkers(pos.ply)) {
                N::unmake(pos, move);
                continue;
            }
            // The generator also lists a few pawn captures that uncover
            // nothing; those children are not in check.
            const int v = -qchild<them>(pos, 1 - beta, qdepth - 1);
            N::unmake(pos, move);
            if (pos.thread_stop) return 0;
            if (v > best) {
                best = v;
                if (v >= beta) {
                    trans_store_lower(key, move, 1, v);
                    return v;
                }
            }
        }
    }

    trans_store_upper(key, 1, best);
    return best;
}

// ---- zero window, in check ---------------------------------------------------------
template <Side S> int qsearch_evasions(Position& pos, int beta, int qdepth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    if (node_is_draw(pos)) return 0;

    PlyState* const ply = pos.ply;
    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_QSEARCH>(key, 0, 0, beta, false, nullptr, hash_move, value)) return value;

    // Far below beta only capturing evasions can help; the node then does not
    // claim to be mated when none works.
    const int eval = ply->eval;
    int best = int(pos.height) - VALUE_MATE;
    Bitboard target = ALL_SQUARES;
    if (eval + 10 < beta) {
        target = N::enemy_men(pos);
        best = eval + 10;
        if (best < beta - 200) {
            target &= ~N::enemy_pawns(pos);
            best = eval + 210;
            if (best < beta - 500) target &= ~N::enemy_minors(pos);
        }
    }

    uint32_t list[256];
    const uint32_t* end = gen_evasions_for<S>(pos, list, target);
    // A forced reply costs no quiescence ply.
    const int child_qdepth = end - list > 1 ? qdepth - 1 : qdepth;
    raise_hash_move(list, hash_move, RAISE_IN_EVASIONS);

    const bool prune = beta > VALUE_NO_PRUNE_EVASIONS;
    const bool gain_prune = prune && (ply->flags & N::has_pieces);
    const uint64_t thread = pos.thread_index;
    int pruned = 0;
    for (uint32_t* p = list; *p; ++p) {
        const uint32_t e = select_largest(p);
        const uint32_t move = e & MOVE_MASK;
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
        N::make(pos, move);
        evaluate(pos, beta - QUIESCENCE_LAZY_MARGIN, beta + QUIESCENCE_LAZY_MARGIN, move);
        if (N::own_checkers(pos.ply)) {
            N::unmake(pos, move);
            continue;
        }
        const int v = -qchild<them>(pos, 1 - beta, child_qdepth);
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) {
            best = v;
            if (v >= beta) {
                trans_store_lower(key, move, 1, v);
                return v;
            }
        }
    }

    if (pruned && best < VALUE_NO_PRUNE_EVASIONS) best = beta - 1;
    trans_store_upper(key, 1, best);
    return best;
}

// ---- principal variation, not in check -----------------------------------------
namespace {

// Plays a capture or check of a PV quiescence node with the full window and
// folds its value into best, alpha and best_move. Returns true when the node
// is finished, with its value in result: cancelled (0) or cut off.
template <Side S>
inline bool pv_qsearch_play(Position& pos, uint32_t move, int& alpha, int beta, int child_qdepth, int& best,
                            uint32_t& best_move, int& result) {
    using N = NodeSide<S>;
    N::make(pos, move);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, move);
    if (N::own_checkers(pos.ply)) {
        N::unmake(pos, move);
        return false;
    }
    const int v = -pv_qchild<N::them>(pos, -beta, -alpha, child_qdepth);
    N::unmake(pos, move);
    if (pos.thread_stop) {
        result = 0;
        return true;
    }
    if (v > best) {
        best = v;
        if (v > alpha) {
            alpha = v;
            best_move = move;
            if (v >= beta) {
                trans_store_lower(pos.ply->key, move, 1, v);
                result = v;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

template <Side S> int pv_qsearch(Position& pos, int alpha, int beta, int qdepth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (node_is_draw(pos)) return 0;
    if (beta < -VALUE_MATE) return -VALUE_MATE;
    if (alpha > VALUE_MATE) return VALUE_MATE;

    PlyState* const ply = pos.ply;
    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_PV_QSEARCH>(key, 0, alpha, beta, false, nullptr, hash_move, value)) return value;

    const int eval = ply->eval;
    int best = eval + 5;
    if (best >= beta) return best;
    Bitboard target = N::enemy_men(pos);
    if (best > alpha) {
        alpha = best;
    } else if (best < alpha - 160) {
        target &= ~N::enemy_pawns(pos);
        if (best < alpha - 500) {
            target &= ~N::enemy_minors(pos);
            if (best < alpha - 800) target &= ~N::enemy_rooks(pos);
        }
        best += 160;
    }

    uint32_t best_move = 0;
    int result;
    uint32_t list[256], deferred[256];
    uint32_t* deferred_end = deferred;
    gen_captures_for<S>(pos, list, target);
    raise_hash_move(list, hash_move, RAISE_IN_CAPTURES);
    for (uint32_t* p = list; *p; ++p) {
        const uint32_t e = select_largest(p);
        const uint32_t move = e & MOVE_MASK;
        // Captures that look losing wait; only the first quiescence ply plays them.
        if (trade_class(e) == 0 && move != hash_move && !see_ok_for<S>(pos, move)) {
            *deferred_end++ = move;
            continue;
        }
        if (pv_qsearch_play<S>(pos, move, alpha, beta, qdepth - 1, best, best_move, result)) return result;
    }
    if (qdepth > 0)
        for (uint32_t* p = deferred; p < deferred_end; ++p)
            if (pv_qsearch_play<S>(pos, *p, alpha, beta, qdepth - 1, best, best_move, result)) return result;

    if (qdepth >= -2 && eval >= alpha - 100 - (12 << (qdepth + 5))) {
        gen_checks_for<S>(pos, list, target);
        for (uint32_t* p = list; *p; ++p)
            if (pv_qsearch_play<S>(pos, *p & MOVE_MASK, alpha, beta, qdepth - 1, best, best_move, result))
                return result;
    }

    // Quiet moves that have recently gained enough positionally to lift the
    // score over alpha. Their children keep qdepth 0, so both sides could go
    // on "gaining" from each other without end (evaluation noise around a
    // drawn score does it); the chain of such moves is cut at a length that
    // ordinary positions do not reach.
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
            const int v = -pv_qsearch<them>(pos, -beta, -alpha, 0);
            --pos.gain_chain;
            N::unmake(pos, move);
            if (pos.thread_stop) return 0;
            if (v > best) {
                best = v;
                if (v > alpha) {
                    alpha = v;
                    best_move = move;
                    trans_store_lower(key, move, 1, v);
                    if (v >= beta) return v;
                }
            }
        }
    }

    if (best_move) trans_store_exact(pos, best_move, 1, best);
    else trans_store_upper(key, 1, best);
    return best;
}

// ---- principal variation, in check ---------------------------------------------
template <Side S> int pv_qsearch_evasions(Position& pos, int alpha, int beta, int qdepth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (node_is_draw(pos)) return 0;
    if (beta < -VALUE_MATE) return -VALUE_MATE;
    if (alpha > VALUE_MATE) return VALUE_MATE;

    PlyState* const ply = pos.ply;
    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_PV_QSEARCH>(key, 0, alpha, beta, false, nullptr, hash_move, value)) return value;

    const int eval = ply->eval;
    int best = int(pos.height) - VALUE_MATE;
    Bitboard target = ALL_SQUARES;
    if (eval + 10 < alpha) {
        target = N::enemy_men(pos);
        best = eval + 10;
        if (best < alpha - 200) {
            target &= ~N::enemy_pawns(pos);
            best = eval + 210;
            if (best < alpha - 500) target &= ~N::enemy_minors(pos);
        }
    }

    uint32_t list[256];
    const uint32_t* end = gen_evasions_for<S>(pos, list, target);
    const int child_qdepth = end - list == 1 ? qdepth : qdepth - 1;
    raise_hash_move(list, hash_move, RAISE_IN_EVASIONS);

    uint32_t best_move = 0;
    for (uint32_t* p = list; *p; ++p) {
        const uint32_t move = select_largest(p) & MOVE_MASK;
        N::make(pos, move);
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, move);
        if (N::own_checkers(pos.ply)) {
            N::unmake(pos, move);
            continue;
        }
        const int v = -pv_qchild<them>(pos, -beta, -alpha, child_qdepth);
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                best_move = move;
                trans_store_lower(key, move, 1, v);
                if (v >= beta) return v;
            }
        }
    }

    if (best_move) trans_store_exact(pos, best_move, 1, best);
    else trans_store_upper(key, 1, best);
    return best;
}

template int qsearch<WHITE>(Position&, int, int);
template int qsearch<BLACK>(Position&, int, int);
template int qsearch_evasions<WHITE>(Position&, int, int);
template int qsearch_evasions<BLACK>(Position&, int, int);
template int pv_qsearch<WHITE>(Position&, int, int, int);
template int pv_qsearch<BLACK>(Position&, int, int, int);
template int pv_qsearch_evasions<WHITE>(Position&, int, int, int);
template int pv_qsearch_evasions<BLACK>(Position&, int, int, int);
