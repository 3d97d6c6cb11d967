// Zero-window searches of 8 half-plies and more below the principal
// variation, written once for the three node kinds:
// - an all node expects every move to fail and prunes and reduces them hard;
// - a cut node expects one move to refute the opponent's last move and is
//   searched for that move (a shallower search finds it when the table has
//   none, and a singular move earns an extension);
// - an exclusion node is searched like an all node with one move left out,
//   to test whether that move is singular; its results are no values of the
//   position, so they live in the table under a key of their own.
// Each has a form for a side in check. The kinds' constants and choices are
// in the traits records below; the named searches of search.h are thin
// instantiations at the end of the file.
#include "eval/evaluate.h"
#include "search/node.h"
#include "search/search.h"
#include "search/late_moves.h"
#include "search/syzygy_node.h"
#include "search/trans.h"

namespace {

enum ZeroWindowKind { ALL_NODE, CUT_NODE, EXCLUSION_NODE };

// What tells the kinds apart. A node not in check (a) goes to the captures and
// checks alone when beta - eval >= 48 * depth - captures_checks_margin, (b)
// offers its moves to idle threads from split_depth on (0: never), and (c)
// skips and reduces its later moves by its rules (search/late_moves.h, which
// the loops of a split point of the node read as well).
// Its children and its null move's reply are searched as child nodes.
// The stores go where the kind's entries live: all nodes keep a second
// lower bound under their own rule, cut nodes a second upper bound.
template <ZeroWindowKind K> struct ZeroWindowTraits;

template <> struct ZeroWindowTraits<ALL_NODE> {
    static constexpr ProbeKind probe = PROBE_ALL, probe_evasions = PROBE_ALL_EVASIONS;
    static constexpr DeepNode child = DEEP_CUT;
    static constexpr int captures_checks_margin = 192;
    static constexpr int split_depth = SPLIT_MIN_DEPTH_ALL;
    static constexpr SplitNodeKind split_kind = SPLIT_NODE_ALL;
    static constexpr LateMoveRules rules = ALL_NODE_RULES;
    static constexpr bool seeks_refutation = false;
    static void store_lower(Position& pos, uint64_t, uint32_t move, int depth, int v) {
        trans_store_lower_all(pos, move, depth, v);
    }
    static void store_upper(Position&, uint64_t key, int depth, int v) { trans_store_upper(key, depth, v); }
};

template <> struct ZeroWindowTraits<CUT_NODE> {
    static constexpr ProbeKind probe = PROBE_CUT, probe_evasions = PROBE_CUT_EVASIONS;
    static constexpr DeepNode child = DEEP_ALL;
    static constexpr int captures_checks_margin = 240;
    static constexpr int split_depth = SPLIT_MIN_DEPTH_CUT;
    static constexpr SplitNodeKind split_kind = SPLIT_NODE_CUT;
    static constexpr LateMoveRules rules = CUT_NODE_RULES;
    static constexpr bool seeks_refutation = true;
    static void store_lower(Position&, uint64_t key, uint32_t move, int depth, int v) {
        trans_store_lower(key, move, depth, v);
    }
    static void store_upper(Position& pos, uint64_t, int depth, int v) { trans_store_upper_cut(pos, depth, v); }
};

template <> struct ZeroWindowTraits<EXCLUSION_NODE> {
    static constexpr ProbeKind probe = PROBE_EXCL, probe_evasions = PROBE_EXCL_EVASIONS;
    static constexpr DeepNode child = DEEP_CUT;
    static constexpr int captures_checks_margin = 192;
    static constexpr int split_depth = 0;
    static constexpr LateMoveRules rules = EXCLUSION_NODE_RULES;
    static constexpr bool seeks_refutation = false;
    static void store_lower(Position&, uint64_t key, uint32_t move, int depth, int v) {
        trans_store_lower(key, move, depth, v);
    }
    static void store_upper(Position&, uint64_t key, int depth, int v) { trans_store_upper(key, depth, v); }
};

constexpr int max1(int depth) { return depth > 1 ? depth : 1; }

// The key of an exclusion node: the position's key mixed with two king
// piece-square keys (random numbers no real position uses for these squares
// together) chosen by the excluded move.
template <Side S> inline uint64_t exclusion_key(const Position& pos, uint32_t excluded) {
    return pos.ply->key ^ PieceSquareKey[own<S>(KING)][move_from(excluded)] ^
           PieceSquareKey[enemy<S>(KING)][move_to(excluded)];
}

template <ZeroWindowKind K, Side S> inline uint64_t node_key(const Position& pos, uint32_t excluded) {
    if constexpr (K == EXCLUSION_NODE) return exclusion_key<S>(pos, excluded);
    else return pos.ply->key;
}

// Singular extension of a cut node's hash move: how many half-plies it earns
// because every other move stays clearly below beta. The caller tests
// thread_stop afterwards.
template <Side S, bool IN_CHECK> int singular_extension(Position& pos, int beta, int depth, uint32_t hash_move) {
    const int half = depth / 2;
    const int excl_depth = depth - (half < 12 ? half : 12);
    auto exclusion = [&](int bound) {
        return IN_CHECK ? excl_search_evasions<S>(pos, bound, excl_depth, hash_move)
                        : excl_search<S>(pos, bound, excl_depth, hash_move);
    };
    if (exclusion(beta - depth) >= beta - depth || pos.thread_stop) return 0;
    // Near the root the extension is worth more.
    int se = 4 * pos.height <= depth ? 2 : 1;
    const int s2 = exclusion(beta - 2 * depth);
    if (pos.thread_stop) return 0;
    if (s2 < beta - 2 * depth) {
        ++se;
        if (8 * pos.height <= depth) ++se;
    }
    return se;
}

// ---- not in check ------------------------------------------------------------------
template <ZeroWindowKind K, Side S> int zero_window_search(Position& pos, int beta, int depth, uint32_t excluded) {
    using N = NodeSide<S>;
    using Z = ZeroWindowTraits<K>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    PlyState* const ply = pos.ply;
    const uint64_t key = node_key<K, S>(pos, excluded);
    const bool has_pieces = ply->flags & N::has_pieces;
    uint32_t hash_move;
    int value;
    if (trans_probe<Z::probe>(key, depth, 0, beta, has_pieces, &hash_slot(pos), hash_move, value)) return value;
    // An exclusion node's value is no value of the position: the tables cannot give it.
    if constexpr (K != EXCLUSION_NODE) {
        if (syzygy_ends_node(pos, depth, beta, value)) return value;
    }

    const int eval = ply->eval;
    if (eval >= beta && has_pieces) {
        const int v = null_move_value<S, Z::child>(pos, beta, depth);
        if (pos.thread_stop) return 0;
        if (v >= beta) {
            if (!hash_move) Z::store_lower(pos, key, 0, depth, v);
            return v;
        }
    }

    int se = 0;
    if constexpr (Z::seeks_refutation) {
        // Without a table move, a shallower search of the same node finds the
        // refutation to try first.
        if (!hash_move && depth >= 6) {
            const int v = depth < 12 ? low_search<S>(pos, beta, depth - 4) : cut_search<S>(pos, beta, depth - 4);
            if (pos.thread_stop) return 0;
            if (v >= beta) hash_move = hash_slot(pos);
        }
        if (depth >= 16 && hash_move && move_is_valid_for<S>(pos, hash_move)) {
            se = singular_extension<S, false>(pos, beta, depth, hash_move);
            if (pos.thread_stop) return 0;
        }
    }

    // Far below beta only captures and checks are tried; the first counted
    // move is then taken as already played, so pruning starts one move earlier.
    MovePicker picker;
    picker_init(picker, PICK_FULL, hash_move, N::enemy_men(pos));
    if constexpr (K == EXCLUSION_NODE) picker.excluded_move = excluded & MOVE_MASK;
    int m = 0;
    if (depth < 20 && beta - eval >= 48 * depth - Z::captures_checks_margin) {
        picker.stage = PICK_CAPTURES_CHECKS;
        m = 1;
        if (beta - eval >= 48 * depth - 96) picker.target &= ~N::enemy_pawns(pos);
    }

    const bool window_positive = beta > 0;
    const LateMoveNode late = late_move_node<S>(pos, beta, depth);
    [[maybe_unused]] bool split_tried = false;
    for (;;) {
        if constexpr (Z::split_depth > 0) {
            // The idle counts are asked last: other threads write them whenever
            // one of them runs out of work, so reading them often costs a miss.
            if (depth >= Z::split_depth && !split_tried && picker.stage >= 1 && picker.stage <= PICK_QUIETS &&
                m >= 1 && split_offer_allowed(pos)) {
                int out;
                const bool done = split_offer(pos, picker, depth, beta, beta, Z::split_kind, m, out, split_tried);
                if (pos.thread_stop) return 0;
                if (done) return out;
            }
        }
        const uint32_t e = N::pick(pos, picker);
        if (!e) break;
        const uint32_t move = e & MOVE_MASK;
        if constexpr (K == EXCLUSION_NODE) {
            if (move == picker.excluded_move) continue;
        }
        const int to = move_to(move);
        const bool quiet_stage = picker.stage == PICK_QUIETS;
        if (is_move_back(pos, window_positive, move) || skip_before_make<S>(pos, Z::rules, late, e, m, quiet_stage)) {
            ++m;
            continue;
        }

        if (!make_legal<S>(pos, move, beta - LAZY_MARGIN, beta + LAZY_MARGIN)) continue;
        const PlyState* const child = pos.ply;
        const Piece captured = child->captured;

        int ext = 0;
        if constexpr (Z::seeks_refutation) {
            // Passed pawns far up the board, and for the hash move already
            // from the fourth rank and a recapture on the square just taken on.
            const bool is_hash = move == hash_move;
            ext = is_hash ? passed_pawn_advance<S>(pos, to) : far_passed_push<S>(pos, to);
            if (is_hash && ply->captured && move_to(ply->move) == to) ++ext;
            // The singular extension is spent once another move has been
            // searched: a quiet check that repeats the hash move in the
            // captures-and-checks sequence does not earn it again.
            if (!is_hash) se = 0;
            else if (se > ext) ext = se;
        }

        int v;
        if (N::enemy_checkers(child)) {
            if constexpr (Z::seeks_refutation)
                v = -all_search_evasions<them>(pos, 1 - beta, depth - 2 + (ext > 1 ? ext : 1));
            else
                v = -cut_search_evasions<them>(pos, 1 - beta, depth - 1);
        } else {
            if (!captured && drop_after_make(Z::rules, late, m, child->eval)) {
                N::unmake(pos, move);
                ++m;
                continue;
            }
            if constexpr (!Z::seeks_refutation) ext = far_passed_push<S>(pos, to);
            // Later quiet moves are tried reduced first; only one that holds
            // beta there is searched to the full depth.
            v = beta;
            int reduced;
            if (Z::seeks_refutation ? cut_node_reduces(depth, m, quiet_stage, ext, reduced)
                                    : all_node_reduces(depth, m, quiet_stage, ext, reduced))
                v = -zero_window_child<them, Z::child>(pos, 1 - beta, reduced);
            if (v >= beta) v = -zero_window_child<them, Z::child>(pos, 1 - beta, depth - 2 + ext);
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        ++m;

        const bool quiet = is_quiet(move, captured);
        if (v >= beta) {
            if (quiet) history_good_move(pos, move, depth);
            Z::store_lower(pos, key, move, depth, v);
            return v;
        }
        if (quiet && eval > beta - 50) history_bad_move(pos, move, depth);
    }

    // A node that found no legal move is stalemate. Not so an exclusion node:
    // the excluded move may be the only legal one, and then it is singular.
    if constexpr (K != EXCLUSION_NODE) {
        if (m == 0 && ran_full_sequence(picker)) return 0;
    }
    Z::store_upper(pos, key, depth, beta - 1);
    return beta - 1;
}

// ---- in check -------------------------------------------------------------------------
template <ZeroWindowKind K, Side S> int zero_window_evasions(Position& pos, int beta, int depth, uint32_t excluded) {
    using N = NodeSide<S>;
    using Z = ZeroWindowTraits<K>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    const uint64_t key = node_key<K, S>(pos, excluded);
    excluded &= MOVE_MASK;
    uint32_t hash_move;
    int value;
    if (trans_probe<Z::probe_evasions>(key, depth, 0, beta, false, &hash_slot(pos), hash_move, value))
        return value;
    if constexpr (K != EXCLUSION_NODE) {
        if (syzygy_ends_node(pos, depth, beta, value)) return value;
    }
    // Only an exclusion node has a move to leave out (0 otherwise).
    if (hash_move && (hash_move == excluded || !move_is_valid_for<S>(pos, hash_move))) hash_move = 0;

    int se = 0;
    [[maybe_unused]] int depth_reduction = 0;
    if constexpr (Z::seeks_refutation) {
        if (depth >= 16 && hash_move) {
            se = singular_extension<S, true>(pos, beta, depth, hash_move);
            if (pos.thread_stop) return 0;
        }
        // Later evasions are reduced more the deeper the node.
        depth_reduction = depth > 8 ? floor_log2(depth - 7) : 0;
    }

    int best = int(pos.height) - VALUE_MATE;
    int count = 0;
    const bool window_positive = beta > 0;
    EvasionSequence moves;
    evasions_init(moves, hash_move, excluded);
    while (uint32_t e = evasions_next<S, EVASIONS_DROP_HASH>(pos, moves)) {
        const uint32_t move = e & MOVE_MASK;
        if (is_move_back(pos, window_positive, move)) {
            if (best < 0) best = 0;
            ++count;
            continue;
        }
        if (!make_legal<S>(pos, move, beta - LAZY_MARGIN, beta + LAZY_MARGIN)) continue;
        const int ext = Z::seeks_refutation && move == hash_move ? se : 0;
        int v;
        if (N::enemy_checkers(pos.ply)) {
            if constexpr (Z::seeks_refutation) {
                const int d = depth - 2 + (ext > 0 ? ext : 1);
                v = d <= 7 ? -low_search_evasions<them>(pos, 1 - beta, d) : -all_search_evasions<them>(pos, 1 - beta, d);
            } else {
                const int d = depth - 1;
                v = d <= 7 ? -low_search_evasions<them>(pos, 1 - beta, d) : -cut_search_evasions<them>(pos, 1 - beta, d);
            }
        } else {
            // With much material on the board an evasion gets a half-ply more,
            // unless it earned the singular extension.
            const int rich = material_phase(pos.ply->material) >= 18;
            v = beta;
            if (count >= 1) {
                int r = count < 2 ? count : 2;
                if constexpr (Z::seeks_refutation) r += 1 + depth_reduction;
                v = -zero_window_child<them, Z::child>(pos, 1 - beta, depth - 2 + rich - r);
            }
            if (v >= beta) v = -zero_window_child<them, Z::child>(pos, 1 - beta, depth - 2 + (ext ? ext : rich));
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) best = v;
        if (v >= beta) {
            Z::store_lower(pos, key, move, max1(depth), v);
            return v;
        }
        ++count;
    }

    Z::store_upper(pos, key, max1(depth), best);
    return best;
}

}  // namespace

// ---- the named searches ---------------------------------------------------------------
template <Side S> int all_search(Position& pos, int beta, int depth) {
    return zero_window_search<ALL_NODE, S>(pos, beta, depth, 0);
}
template <Side S> int cut_search(Position& pos, int beta, int depth) {
    return zero_window_search<CUT_NODE, S>(pos, beta, depth, 0);
}
template <Side S> int excl_search(Position& pos, int beta, int depth, uint32_t excluded) {
    return zero_window_search<EXCLUSION_NODE, S>(pos, beta, depth, excluded);
}
template <Side S> int all_search_evasions(Position& pos, int beta, int depth) {
    return zero_window_evasions<ALL_NODE, S>(pos, beta, depth, 0);
}
template <Side S> int cut_search_evasions(Position& pos, int beta, int depth) {
    return zero_window_evasions<CUT_NODE, S>(pos, beta, depth, 0);
}
template <Side S> int excl_search_evasions(Position& pos, int beta, int depth, uint32_t excluded) {
    return zero_window_evasions<EXCLUSION_NODE, S>(pos, beta, depth, excluded);
}

template int all_search<WHITE>(Position&, int, int);
template int all_search<BLACK>(Position&, int, int);
template int cut_search<WHITE>(Position&, int, int);
template int cut_search<BLACK>(Position&, int, int);
template int excl_search<WHITE>(Position&, int, int, uint32_t);
template int excl_search<BLACK>(Position&, int, int, uint32_t);
template int all_search_evasions<WHITE>(Position&, int, int);
template int all_search_evasions<BLACK>(Position&, int, int);
template int cut_search_evasions<WHITE>(Position&, int, int);
template int cut_search_evasions<BLACK>(Position&, int, int);
template int excl_search_evasions<WHITE>(Position&, int, int, uint32_t);
template int excl_search_evasions<BLACK>(Position&, int, int, uint32_t);
