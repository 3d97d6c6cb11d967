// Low-depth search: zero-window nodes with 2 to 7 half-plies left. No node
// kinds, no reductions, no internal deepening; instead hard static pruning,
// because most nodes of the tree are searched here.
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "search/node.h"
#include "search/search.h"
#include "search/syzygy_node.h"
#include "search/trans.h"

// Scores zero-window nodes near the leaves, one routine for a side not in check and one for a side
// in check. They call each other with sides swapped and the bound negated, passing to the in-check
// form whenever a move gives check, and quiet lines end in quiescence. Each tests bounds, draws,
// the table and tablebases before any move is made, and takes each move back before testing for a
// stop or storing a result. The legality helper instead plays evasions as game moves until one
// leaves the mover's king unattacked.
bool has_legal_evasion(Position& pos) {
    uint32_t list[256];
    gen_evasions(pos, list);
    const bool white = pos.white_to_move;
    for (const uint32_t* p = list; *p; ++p) {
        const Move move = Move(*p & MOVE_MASK);
        make_game_move(pos, move);
        compute_attacks(pos);
        const bool safe = !(white ? pos.ply->white_king_checkers : pos.ply->black_king_checkers);
        unmake_game_move(pos, move);
        if (safe) return true;
    }
    return false;
}

template <Side S> int low_search(Position& pos, int beta, int depth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;

    PlyState* const ply = pos.ply;
    const int eval = ply->eval;
    // So far below beta that nothing within reach can close the gap.
    if (eval + 1125 < beta) return beta - 1;
    if (node_is_draw(pos)) return 0;

    const uint64_t key = ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_LOW>(key, depth, 0, beta, false, &hash_slot(pos), hash_move, value)) return value;
    if (syzygy_ends_node(pos, depth, beta, value)) return value;

    // So far above beta that the opponent cannot come back in time.
    if (eval - (10 * depth + 70) >= beta) return eval;
    // The static score acts as a floor but is capped below beta, so it cannot pass for a cutoff:
    // eval 120 with beta 100 starts best at 99.
    int best = eval < beta - 1 ? eval : beta - 1;

    const bool has_pieces = ply->flags & N::has_pieces;
    if (eval >= beta && has_pieces) {
        make_null_move(pos);
        const int v = -qsearch<them>(pos, 1 - beta, 0);
        undo_null_move(pos);
        if (v >= beta) {
            // A cancelled search must not leave its bogus value in the table.
            if (pos.thread_stop) return 0;
            // Passing yields no move of its own, so the entry keeps the table's earlier move.
            trans_store_lower(key, hash_move, depth, v);
            return v;
        }
    }

    MovePicker picker;
    picker_init(picker, PICK_FULL, hash_move, N::enemy_men(pos));
    if (eval + 8 * depth + 50 < beta) {
        // Only captures and checks can reach beta; far below it, only the
        // bigger captures, and the best score credits what stays out.
        picker.stage = PICK_CAPTURES_CHECKS;
        // With eval 0 and depth 3, captures and checks alone are tried once beta exceeds 74, pawns
        // leave the targets from 171, minors from 496 and rooks from 696. The credits then total
        // at most 625, so from depth 2 up they stay below beta.
        if (beta >= eval + 32 * depth + 75) {
            picker.target &= ~N::enemy_pawns(pos);
            if (N::attacks(ply) & N::enemy_pawns(pos)) best += 125;
            if (depth <= 3 && beta >= eval + 32 * depth + 400) {
                picker.target &= ~N::enemy_minors(pos);
                best += 300;
                if (beta >= eval + 32 * depth + 600) {
                    picker.target &= ~N::enemy_rooks(pos);
                    best += 200;
                }
            }
        }
    } else if (depth <= 3 && eval + 4 * depth < beta) {
        picker.stage = PICK_CAPTURES_CHECKS_GAINS;
        // With depth 3, eval 0 and beta 20 the threshold is 20 + 12 + 5 = 37.
        picker.gain_threshold = beta - eval + 4 * depth + 5;
    }

    const bool window_positive = beta > 0;
    const bool may_gain_prune = N::has_officers(pos);
    const Bitboard blockers = N::blockers(ply);
    const uint64_t thread = pos.thread_index;
    int m = 0;
    while (uint32_t e = N::pick(pos, picker)) {
        const uint32_t move = e & MOVE_MASK;
        const int from = move_from(move), to = move_to(move);
        if (is_move_back(pos, window_positive, move)) {
            // Undoing the last move heads for a repetition, worth 0. The window is positive here,
            // so raising best to 0 cannot reach beta.
            if (best < 0) best = 0;
            ++m;
            continue;
        }
        const bool discovers = blockers & bit(from);
        // Later moves face a stricter test because m grows. With depth 4, m 6, eval 0 and beta 30,
        // a plain quiet move is skipped when its recorded gain is below 74.
        if (m >= depth && picker.stage == PICK_QUIETS && !(e & ENTRY_NOT_PLAIN_QUIET) && !discovers &&
            may_gain_prune && gain_entry(thread, pos.board[from], move) + 2 * depth + eval < beta + 40 + 2 * m) {
            ++m;
            continue;
        }
        const bool capture = pos.board[to] != EMPTY;
        // Losing exchanges are dropped for quiet moves and, up to depth 5, for captures of a
        // lesser man.
        if ((!capture || (depth <= 5 && trade_class(e) == 0)) && !discovers && pos.board[from] != N::king &&
            move_special(move) != SPECIAL_EP && move != hash_move && !see_ok_for<S>(pos, move)) {
            ++m;
            continue;
        }

        // An illegal move leaves m unchanged, which the stalemate test after the loop relies on.
        if (!make_legal<S>(pos, move, beta - QUIESCENCE_LAZY_MARGIN, beta + QUIESCENCE_LAZY_MARGIN)) continue;
        const PlyState* const child = pos.ply;
        const bool gives_check = N::enemy_checkers(child);
        // A checking gain move was already tried by the check stage.
        if (gives_check && picker.stage == PICK_GAIN_MOVES) {
            N::unmake(pos, move);
            continue;
        }
        const Piece captured = child->captured;
        int v;
        if (gives_check) {
            v = -low_search_evasions<them>(pos, 1 - beta, depth - 1);
        } else if (m >= depth && 2 * depth - child->eval < beta + m) {
            // The child's eval is from the opponent's side. With depth 4, m 5 and beta 30, the
            // move is dropped when the mover's own eval is under 27.
            N::unmake(pos, move);
            ++m;
            continue;
        } else {
            // A checking move costs one half-ply, others two; depth 4 continues at 2, while 3 or
            // less drops to quiescence.
            v = depth <= 3 ? -qsearch<them>(pos, 1 - beta, 0) : -low_search<them>(pos, 1 - beta, depth - 2);
        }
        ++m;
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;

        const bool quiet = is_quiet(move, captured);
        if (v >= beta) {
            if (quiet) history_good_move(pos, move, depth);
            trans_store_lower(key, move, depth, v);
            return v;
        }
        if (v > best) best = v;
        if (quiet && eval > beta - 50) history_bad_move(pos, move, depth);
    }

    // No move at all from the full sequence: stalemate.
    if (m == 0 && ran_full_sequence(picker)) return 0;
    trans_store_upper(key, depth, best);
    return best;
}

// There is no static floor or null move here: a side in check must find a real evasion.
template <Side S> int low_search_evasions(Position& pos, int beta, int depth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    if (node_is_draw(pos)) return 0;

    const uint64_t key = pos.ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_LOW_EVASIONS>(key, depth, 0, beta, false, nullptr, hash_move, value)) return value;
    if (syzygy_ends_node(pos, depth, beta, value)) return value;
    // The sequence hands out the hash move before generating anything, so one that does not fit
    // this position must be dropped first.
    if (hash_move && !move_is_valid_for<S>(pos, hash_move)) hash_move = 0;

    // With no legal evasion this mate score stands, and a mate further from the root costs the
    // loser less.
    int best = int(pos.height) - VALUE_MATE;
    int pruned = 0;
    const bool window_positive = beta > 0;
    const bool prune = beta > VALUE_NO_PRUNE_EVASIONS;

    EvasionSequence moves;
    evasions_init(moves, hash_move);
    // History is shifted in by 15 bits, so an odd counter would set bit 15 and make a move look
    // like EVASION_TO_EMPTY; this ordering clears the low bit first.
    while (uint32_t e = evasions_next<S, EVASIONS_DROP_HASH_KEEP_BIT15>(pos, moves)) {
        const uint32_t move = e & MOVE_MASK;
        if (is_move_back(pos, window_positive, move)) {
            if (best < 0) best = 0;
            continue;
        }
        if ((e & EVASION_TO_EMPTY) && prune && move != hash_move && !see_ok_for<S>(pos, move)) {
            ++pruned;
            continue;
        }
        if (!make_legal<S>(pos, move, beta - QUIESCENCE_LAZY_MARGIN, beta + QUIESCENCE_LAZY_MARGIN)) continue;
        // With much material on the board an evasion is searched a half-ply deeper.
        const int e_ext = material_phase(pos.ply->material) >= 18;
        int v;
        if (N::enemy_checkers(pos.ply)) {
            // With the extension, a check given in reply costs no depth at all.
            v = -low_search_evasions<them>(pos, 1 - beta, depth - 1 + e_ext);
        } else {
            const int d = depth - 2 + e_ext;
            v = d <= 1 ? -qsearch<them>(pos, 1 - beta, 0) : -low_search<them>(pos, 1 - beta, d);
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) {
            best = v;
            if (v >= beta) {
                // Successive checks can bring depth to 0 or less, so entries are stored with at
                // least 1.
                trans_store_lower(key, move, depth > 1 ? depth : 1, v);
                return v;
            }
        }
    }

    // A skipped evasion might have been legal, so a mate score would be unproven; the node only
    // reports failing below beta.
    if (pruned && best < VALUE_NO_PRUNE_EVASIONS) best = beta - 1;
    trans_store_upper(key, depth > 1 ? depth : 1, best);
    return best;
}

// The template bodies live here, so both sides are instantiated for callers that see only
// declarations.
template int low_search<WHITE>(Position&, int, int);
template int low_search<BLACK>(Position&, int, int);
template int low_search_evasions<WHITE>(Position&, int, int);
template int low_search_evasions<BLACK>(Position&, int, int);
