// Exclusion search: does every move but one stay below a bound? Searched like
// an all node with the given move left out. Its results are no values of the
// position, so they live in the table under a key of their own.
#include "eval/evaluate.h"
#include "search/node.h"
#include "search/search.h"
#include "search/trans.h"

namespace {

// The position's key mixed with two king piece-square keys (random numbers
// no real position uses for these squares together) chosen by the move.
template <Side S> inline uint64_t exclusion_key(const Position& pos, uint32_t excluded) {
    // The origin square picks from the own king's numbers and the destination from the enemy
    // king's, so a move and its reverse mix in different numbers.
    return pos.ply->key ^ PieceSquareKey[own<S>(KING)][move_from(excluded)] ^
           PieceSquareKey[enemy<S>(KING)][move_to(excluded)];
}

constexpr int max1(int depth) { return depth > 1 ? depth : 1; }

}  // namespace

// Needs a side to move that is not in check, the ply's eval already filled in, and a depth of at
// least 6 for the shift in step. A result of beta or more means another move reaches the bound
// too; beta - 1 means none did. After a stop the returned 0 is no score.
template <Side S> int excl_search(Position& pos, int beta, int depth, uint32_t excluded) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    PlyState* const ply = pos.ply;
    const uint64_t key = exclusion_key<S>(pos, excluded);
    const bool has_pieces = ply->flags & N::has_pieces;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_EXCL>(key, depth, 0, beta, has_pieces, &hash_slot(pos), hash_move, value)) return value;

    const int eval = ply->eval;
    // Passing says little where zugzwang is likely, hence the has_pieces test. The bound found
    // carries no move, so it is stored only when the probe gave no hash move.
    if (eval >= beta && has_pieces) {
        const int v = null_move_value<S, DEEP_CUT>(pos, beta, depth);
        if (pos.thread_stop) return 0;
        if (v >= beta) {
            if (!hash_move) trans_store_lower(key, 0, depth, v);
            return v;
        }
    }

    MovePicker picker;
    picker_init(picker, PICK_FULL, hash_move, N::enemy_men(pos));
    picker.excluded_move = excluded & MOVE_MASK;
    int m = 0;
    // At depth 10 a gap to beta of 288 (480 - 192) leaves only captures and checks, and from 384
    // on pawns are no longer capture targets.
    if (depth < 20 && beta - eval >= 48 * depth - 192) {
        picker.stage = PICK_CAPTURES_CHECKS;
        m = 1;
        if (beta - eval >= 48 * depth - 96) picker.target &= ~N::enemy_pawns(pos);
    }

    const bool window_positive = beta > 0;
    const bool shallow = depth < 20;
    const int step = shallow ? 1 << (depth - 6) : 0;   // 2^(depth - 6), read only below depth 20
    const Bitboard blockers = N::blockers(ply);
    const uint64_t thread = pos.thread_index;
    while (const uint32_t e = N::pick(pos, picker)) {
        const uint32_t move = e & MOVE_MASK;
        if (move == picker.excluded_move) continue;
        const int from = move_from(move), to = move_to(move);
        if (is_move_back(pos, window_positive, move)) {
            ++m;
            continue;
        }
        const bool quiet_stage = picker.stage == PICK_QUIETS;
        const bool discovers = blockers & bit(from);
        // At depth 8 step is 4, so with m = 6 a move is dropped when eval plus its recorded gain
        // is below beta + 18 (30 + 12 - 24).
        if (m > 5 && quiet_stage && !(e & ENTRY_NOT_PLAIN_QUIET) && !discovers && shallow &&
            gain_entry(thread, pos.board[from], move) + 6 * step + eval < beta + 30 + 2 * m) {
            ++m;
            continue;
        }
        // The exchange test applies at depth 8 while eval is below beta + 117, at depth 12 only
        // below beta - 3. Direct checks carry bit 15 and are exempt.
        if (shallow && 2 * step + eval < beta + 125 && quiet_stage && pos.board[from] != N::king && !discovers &&
            !(e & 0x8000) && !see_ok_for<S>(pos, move)) {
            ++m;
            continue;
        }

        N::make(pos, move);
        evaluate(pos, beta - LAZY_MARGIN, beta + LAZY_MARGIN, move);
        const PlyState* const child = pos.ply;
        if (N::own_checkers(child)) {
            N::unmake(pos, move);
            continue;
        }
        const Piece captured = child->captured;
        int v;
        if (N::enemy_checkers(child)) {
            v = -cut_search_evasions<them>(pos, 1 - beta, depth - 1);
        } else {
            // The child's eval is the opponent's view, hence the minus. At depth 8 with m = 6 the
            // move is dropped when it leaves S below beta - 17.
            if (m > 5 && shallow && !captured && 2 * step - child->eval < beta + m - 15) {
                N::unmake(pos, move);
                ++m;
                continue;
            }
            const int ext = pos.board[to] == N::pawn && N::on_sixth_or_beyond(to) && N::passed(pos, to);
            const int full = depth - 2 + ext;
            // Starting v at beta makes the full-depth search run when no reduced one did. At depth
            // 12 without extension full is 10: m = 3 is first tried at 8, m = 7 at 7, and a result
            // of beta or more is checked again at 10.
            v = beta;
            if (quiet_stage && m >= 3) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full - floor_log2(m + 1));
            if (v >= beta) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full);
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        ++m;

        const bool quiet = is_quiet(move, captured);
        if (v >= beta) {
            if (quiet) history_good_move(pos, move, depth);
            trans_store_lower(key, move, depth, v);
            return v;
        }
        if (quiet && eval > beta - 50) history_bad_move(pos, move, depth);
    }

    // No stalemate test: the excluded move may be the only legal one, and then
    // it is singular.
    trans_store_upper(key, depth, beta - 1);
    return beta - 1;
}

// The in-check twin. It returns the best score found instead of a flat beta - 1, so when the
// excluded move is the only legal one the result is a mate score.
template <Side S> int excl_search_evasions(Position& pos, int beta, int depth, uint32_t excluded) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    const uint64_t key = exclusion_key<S>(pos, excluded);
    excluded &= MOVE_MASK;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_EXCL_EVASIONS>(key, depth, 0, beta, false, &hash_slot(pos), hash_move, value))
        return value;
    // The hash move comes out before any list is generated, so the excluded move or one that does
    // not fit the position has to be dropped here.
    if (hash_move && (hash_move == excluded || !move_is_valid_for<S>(pos, hash_move))) hash_move = 0;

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
        N::make(pos, move);
        evaluate(pos, beta - LAZY_MARGIN, beta + LAZY_MARGIN, move);
        if (N::own_checkers(pos.ply)) {
            N::unmake(pos, move);
            continue;
        }
        int v;
        if (N::enemy_checkers(pos.ply)) {
            const int d = depth - 1;
            v = d <= 7 ? -low_search_evasions<them>(pos, 1 - beta, d) : -cut_search_evasions<them>(pos, 1 - beta, d);
        } else {
            const int full = depth - 2 + (material_phase(pos.ply->material) >= 18);
            v = beta;
            // At depth 10 with much material full is 9: the first move gets 9, the second is tried
            // at 8, later ones at 7.
            if (count >= 1) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full - (count < 2 ? count : 2));
            if (v >= beta) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full);
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) best = v;
        if (v >= beta) {
            trans_store_lower(key, move, max1(depth), v);
            return v;
        }
        ++count;
    }

    // Checks can bring the depth down to 0 or less; the table gets at least 1.
    trans_store_upper(key, max1(depth), best);
    return best;
}

template int excl_search<WHITE>(Position&, int, int, uint32_t);
template int excl_search<BLACK>(Position&, int, int, uint32_t);
template int excl_search_evasions<WHITE>(Position&, int, int, uint32_t);
template int excl_search_evasions<BLACK>(Position&, int, int, uint32_t);
