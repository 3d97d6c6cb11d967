// Zero-window searches of 8 half-plies and more below the principal
// variation. A cut node expects one move to refute the opponent's last move
// and is searched for that move; an all node expects every move to fail and
// prunes and reduces them harder. Each has a form for a side in check.
#include <cmath>

#include "eval/evaluate.h"
#include "search/node.h"
#include "search/search.h"
#include "search/syzygy_node.h"
#include "search/trans.h"

// Subtracts from depth a reduction that grows with depth and, through the square root, with
// margin. The base is at least 8, so the 0.18 slope only shows from depth 28 on. The clamp to
// 1..225 keeps the margin term between 0.1 and 1.5 and the root away from negative input. With
// depth 40 and margin 100, r is 10.3 + 1.0 = 11.3 and the result is 29. A depth below r gives 0,
// never a negative depth: at depth 8 the smallest r is already 8.1.
int null_child_depth(int depth, int margin) {
    const int m = margin < 1 ? 1 : margin > 225 ? 225 : margin;
    // The product is rounded to a double before the sum: a fused multiply-add
    // would move a few results whose exact sum is a whole number.
    const volatile double scaled = 0.18 * depth;
    double r = scaled + 3.1;
    if (r < 8.0) r = 8.0;
    r += std::sqrt(double(m)) / 10;
    return depth >= r ? depth - int(r) : 0;
}

namespace {

// Floor for the depths the evasion searches store, so that no table entry of theirs has a depth
// below 1.
constexpr int max1(int depth) { return depth > 1 ? depth : 1; }

// Singular extension of a cut node's hash move: how many half-plies it earns
// because every other move stays clearly below beta. The caller tests
// thread_stop afterwards.
template <Side S, bool IN_CHECK> int singular_extension(Position& pos, int beta, int depth, uint32_t hash_move) {
    // The exclusion searches run at half depth, but give up at most 12 half-plies: depth 16
    // becomes 8, depth 30 becomes 18.
    const int half = depth / 2;
    const int excl_depth = depth - (half < 12 ? half : 12);
    auto exclusion = [&](int bound) {
        return IN_CHECK ? excl_search_evasions<S>(pos, bound, excl_depth, hash_move)
                        : excl_search<S>(pos, bound, excl_depth, hash_move);
    };
    // One other move that comes within depth points of beta ends the matter. With beta 50 and
    // depth 24 the two bounds tried are 26 and then 2.
    if (exclusion(beta - depth) >= beta - depth || pos.thread_stop) return 0;
    // Near the root the extension is worth more.
    int se = 4 * pos.height <= depth ? 2 : 1;
    const int s2 = exclusion(beta - 2 * depth);
    if (pos.thread_stop) return 0;
    // The rest failing even this lower bound earns a third half-ply near the root, and a fourth
    // when 8 * height is within depth too. At depth 24 and height 3 the total can reach 4; at
    // height 6 it stops at 3, and at height 7 at 2.
    if (s2 < beta - 2 * depth) {
        ++se;
        if (8 * pos.height <= depth) ++se;
    }
    return se;
}

}  // namespace

// ---- all node, not in check --------------------------------------------------------
template <Side S> int all_search(Position& pos, int beta, int depth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    // A bound outside the zero-window range is answered unsearched: below it the result is at or
    // above beta, beyond it the result is under beta.
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    // Cleared before the first return that follows, because cut_search reads this slot after a
    // shallower search of the same node and must not pick up a move left by an earlier visit.
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    PlyState* const ply = pos.ply;
    const bool has_pieces = ply->flags & N::has_pieces;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_ALL>(ply->key, depth, 0, beta, has_pieces, &hash_slot(pos), hash_move, value))
        return value;
    if (syzygy_ends_node(pos, depth, beta, value)) return value;

    const int eval = ply->eval;
    // Passing is tried only when the static value already reaches beta and the has_pieces flag is
    // set, since in zugzwang, typical of bare pawn endings, a pass would look better than any real
    // move.
    if (eval >= beta && has_pieces) {
        const int v = null_move_value<S, DEEP_CUT>(pos, beta, depth);
        if (pos.thread_stop) return 0;
        if (v >= beta) {
            if (!hash_move) trans_store_lower_all(pos, 0, depth, v);
            return v;
        }
    }

    // Far below beta only captures and checks are tried; the first counted
    // move is then taken as already played, so pruning starts one move earlier.
    MovePicker picker;
    picker_init(picker, PICK_FULL, hash_move, N::enemy_men(pos));
    int m = 0;
    // At depth 10 the full sequence is given up from 288 points below beta, and capturing pawns as
    // well from 384. Because m then starts at 1, the no-move test after the loop cannot mistake
    // this shortened sequence for stalemate.
    if (depth < 20 && beta - eval >= 48 * depth - 192) {
        picker.stage = PICK_CAPTURES_CHECKS;
        m = 1;
        if (beta - eval >= 48 * depth - 96) picker.target &= ~N::enemy_pawns(pos);
    }

    const bool window_positive = beta > 0;
    const bool shallow = depth < 20;
    // The shift needs depth to be at least 6, as a negative shift count is undefined. Depth 8
    // gives 4, depth 10 gives 16 and depth 19 gives 8192, so the margins built on it soon stop
    // pruning anything.
    const int step = shallow ? 1 << (depth - 6) : 0;   // 2^(depth - 6), read only below depth 20
    const Bitboard blockers = N::blockers(ply);
    const uint64_t thread = pos.thread_index;
    bool split_tried = false;
    for (;;) {
        // A node is offered to other threads at most once, and only after a move has been counted.
        // When the offer is taken, out is already the value of the whole node and the loop is not
        // resumed.
        if (split_offer_allowed(pos) && depth >= SPLIT_MIN_DEPTH_ALL && !split_tried && picker.stage >= 1 &&
            picker.stage <= PICK_QUIETS && m >= 1) {
            split_tried = true;
            int out;
            const bool done = split_offer(pos, picker, depth, beta, beta, SPLIT_ALL, out);
            if (pos.thread_stop) return 0;
            if (done) return out;
        }
        const uint32_t e = N::pick(pos, picker);
        if (!e) break;
        const uint32_t move = e & MOVE_MASK;
        const int from = move_from(move), to = move_to(move);
        // The skipped move still counts, so a node whose moves are all skipped is not taken for
        // one without legal moves.
        if (is_move_back(pos, window_positive, move)) {
            ++m;
            continue;
        }
        const bool quiet_stage = picker.stage == PICK_QUIETS;
        const bool discovers = blockers & bit(from);
        // Prunes before the move is made, on the gain recorded for this piece and move. At depth
        // 10 with m = 6 and beta 0, the recorded gain plus eval must be below 47 - 80 = -33. Men
        // standing on a blockers square are exempt here and in the next test.
        if (m > 5 && quiet_stage && !(e & ENTRY_NOT_PLAIN_QUIET) && !discovers && shallow &&
            gain_entry(thread, pos.board[from], move) + 5 * step + eval < beta + 35 + 2 * m) {
            ++m;
            continue;
        }
        // Applies from the first quiet move on. At depth 10 a quiet move that fails the exchange
        // test is dropped when eval is less than 93 above beta.
        if (shallow && 2 * step + eval < beta + 125 && quiet_stage && pos.board[from] != N::king && !discovers &&
            !(e & 0x8000) && !see_ok_for<S>(pos, move)) {
            ++m;
            continue;
        }

        N::make(pos, move);
        evaluate(pos, beta - LAZY_MARGIN, beta + LAZY_MARGIN, move);
        const PlyState* const child = pos.ply;
        // Generated moves may leave the own king attacked, which shows only after the move is
        // made. Such a move is taken back without raising m, so m == 0 at the end really means
        // that no legal move was found.
        if (N::own_checkers(child)) {
            N::unmake(pos, move);
            continue;
        }
        // Read while the child's record is current; is_quiet needs it after the move has been
        // taken back.
        const Piece captured = child->captured;
        int v;
        if (N::enemy_checkers(child)) {
            // A checking move costs one half-ply instead of two. The child gets the window 1 -
            // beta, so its failing low, negated, is a value of at least beta here.
            v = -cut_search_evasions<them>(pos, 1 - beta, depth - 1);
        } else {
            // child->eval is from the opponent's view, hence the minus sign. At depth 10 with m =
            // 6, a non-capture is dropped when the own value after it is more than 41 below beta.
            if (m > 5 && shallow && !captured && 2 * step - child->eval < beta + m - 15) {
                N::unmake(pos, move);
                ++m;
                continue;
            }
            const int ext = pos.board[to] == N::pawn && N::on_sixth_or_beyond(to) && N::passed(pos, to);
            const int full = depth - 2 + ext;
            // Starting at beta makes the full-depth search run when no reduced one was made.
            // Otherwise it runs only to confirm a reduced search that reached beta: at depth 10
            // with m = 3, first 6 half-plies, then 8.
            v = beta;
            if (quiet_stage && m >= 3) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full - floor_log2(m + 1));
            if (v >= beta) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full);
        }
        N::unmake(pos, move);
        // Tested after unmake, so the board is restored, and before v is used, because the value
        // of a stopped search must reach neither the history nor the table.
        if (pos.thread_stop) return 0;
        ++m;

        const bool quiet = is_quiet(move, captured);
        if (v >= beta) {
            if (quiet) history_good_move(pos, move, depth);
            trans_store_lower_all(pos, move, depth, v);
            return v;
        }
        // With eval 50 or more below beta a failed quiet move is not held against it in the
        // history.
        if (quiet && eval > beta - 50) history_bad_move(pos, move, depth);
    }

    // No legal move and no check is stalemate, hence a draw; ran_full_sequence makes sure that
    // quiet moves were looked at too.
    if (m == 0 && ran_full_sequence(picker)) return 0;
    trans_store_upper(ply->key, depth, beta - 1);
    return beta - 1;
}

// ---- cut node, not in check --------------------------------------------------------
template <Side S> int cut_search(Position& pos, int beta, int depth) {
    using N = NodeSide<S>;
    // The children are searched as all nodes, and all_search hands its own children back as cut
    // nodes, so the two kinds alternate down the tree.
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    PlyState* const ply = pos.ply;
    const bool has_pieces = ply->flags & N::has_pieces;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_CUT>(ply->key, depth, 0, beta, has_pieces, &hash_slot(pos), hash_move, value))
        return value;
    if (syzygy_ends_node(pos, depth, beta, value)) return value;

    const int eval = ply->eval;
    if (eval >= beta && has_pieces) {
        const int v = null_move_value<S, DEEP_ALL>(pos, beta, depth);
        if (pos.thread_stop) return 0;
        if (v >= beta) {
            if (!hash_move) trans_store_lower(ply->key, 0, depth, v);
            return v;
        }
    }

    // Without a table move, a shallower search of the same node finds the
    // refutation to try first.
    if (!hash_move && depth >= 6) {
        // Only the move is kept, the value is dropped. From depth 12 on this recurses, so depth 20
        // asks depth 16, then 12, then 8, until low_search takes over with depth 4. A result below
        // beta leaves hash_move empty.
        const int v = depth < 12 ? low_search<S>(pos, beta, depth - 4) : cut_search<S>(pos, beta, depth - 4);
        if (pos.thread_stop) return 0;
        if (v >= beta) hash_move = hash_slot(pos);
    }

    int se = 0;
    // The table move is tested against the board first, because a stored move may belong to
    // another position with the same check bits.
    if (depth >= 16 && hash_move && move_is_valid_for<S>(pos, hash_move)) {
        se = singular_extension<S, false>(pos, beta, depth, hash_move);
        if (pos.thread_stop) return 0;
    }

    MovePicker picker;
    picker_init(picker, PICK_FULL, hash_move, N::enemy_men(pos));
    int m = 0;
    // The shortened sequence starts 48 points earlier than in all_search: at depth 10 from 240
    // below beta, with pawn captures dropped from the same 384.
    if (depth < 20 && beta - eval >= 48 * depth - 240) {
        picker.stage = PICK_CAPTURES_CHECKS;
        m = 1;
        if (beta - eval >= 48 * depth - 96) picker.target &= ~N::enemy_pawns(pos);
    }

    const bool window_positive = beta > 0;
    const bool shallow = depth < 20;
    const int step = shallow ? 1 << (depth - 6) : 0;
    const Bitboard blockers = N::blockers(ply);
    const uint64_t thread = pos.thread_index;
    bool split_tried = false;
    for (;;) {
        if (split_offer_allowed(pos) && depth >= SPLIT_MIN_DEPTH_CUT && !split_tried && picker.stage >= 1 &&
            picker.stage <= PICK_QUIETS && m >= 1) {
            split_tried = true;
            int out;
            const bool done = split_offer(pos, picker, depth, beta, beta, SPLIT_CUT, out);
            if (pos.thread_stop) return 0;
            if (done) return out;
        }
        const uint32_t e = N::pick(pos, picker);
        if (!e) break;
        const uint32_t move = e & MOVE_MASK;
        const int from = move_from(move), to = move_to(move);
        if (is_move_back(pos, window_positive, move)) {
            ++m;
            continue;
        }
        const bool quiet_stage = picker.stage == PICK_QUIETS;
        // The allowance is one step, not five: at depth 10 with m = 6 and beta 0, gain plus eval
        // below 31 is enough to prune.
        if (m > 5 && quiet_stage && !(e & ENTRY_NOT_PLAIN_QUIET) && !(blockers & bit(from)) && shallow &&
            gain_entry(thread, pos.board[from], move) + step + eval < beta + 35 + 2 * m) {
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

        // Passed pawns far up the board, and for the hash move already from
        // the fourth rank and a recapture on the square just taken on.
        const bool is_hash = move == hash_move;
        int ext = pos.board[to] == N::pawn &&
                  (is_hash ? N::on_fourth_or_beyond(to) : N::on_sixth_or_beyond(to)) && N::passed(pos, to);
        // A hash move that recaptures on the square of the opponent's last capture gains one more,
        // so ext can be 2 before the singular extension is considered.
        if (is_hash && ply->captured && move_to(ply->move) == to) ++ext;
        // The singular extension is spent once another move has been
        // searched: a quiet check that repeats the hash move in the
        // captures-and-checks sequence does not earn it again.
        if (!is_hash) se = 0;
        else if (se > ext) ext = se;

        int v;
        if (N::enemy_checkers(child)) {
            // A check always gains at least one half-ply. An ext of 3 or 4 makes the child deeper
            // than this node, which singular_extension grants only while 4 * height is within
            // depth, so the growth ends as height rises.
            v = -all_search_evasions<them>(pos, 1 - beta, depth - 2 + (ext > 1 ? ext : 1));
        } else {
            if (m > 2 && shallow && !captured && 2 * step - child->eval < beta + m - 15) {
                N::unmake(pos, move);
                ++m;
                continue;
            }
            v = beta;
            // Unlike in all_search, even the first quiet move is reduced: at depth 16 with m = 1
            // it gets 8 half-plies before the full 14. At depth 8 the reduced depth is 0 or less,
            // so zero_window_child has to accept such depths.
            if (quiet_stage && ext == 0)
                v = -zero_window_child<them, DEEP_ALL>(pos, 1 - beta, depth - 6 - floor_log2(m + 4));
            if (v >= beta) v = -zero_window_child<them, DEEP_ALL>(pos, 1 - beta, depth - 2 + ext);
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        ++m;

        const bool quiet = is_quiet(move, captured);
        if (v >= beta) {
            if (quiet) history_good_move(pos, move, depth);
            trans_store_lower(ply->key, move, depth, v);
            return v;
        }
        if (quiet && eval > beta - 50) history_bad_move(pos, move, depth);
    }

    if (m == 0 && ran_full_sequence(picker)) return 0;
    trans_store_upper_cut(pos, depth, beta - 1);
    return beta - 1;
}

// ---- all node in check ---------------------------------------------------------------
template <Side S> int all_search_evasions(Position& pos, int beta, int depth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    const uint64_t key = pos.ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_ALL_EVASIONS>(key, depth, 0, beta, false, &hash_slot(pos), hash_move, value))
        return value;
    if (syzygy_ends_node(pos, depth, beta, value)) return value;
    // evasions_init is to put this move first, so one that does not fit the board is dropped here.
    if (hash_move && !move_is_valid_for<S>(pos, hash_move)) hash_move = 0;

    // The score of being mated at this height. If no evasion is legal it is returned as it stands,
    // and a mate further from the root scores higher, so the loser prefers the longer line.
    int best = int(pos.height) - VALUE_MATE;
    int count = 0;
    const bool window_positive = beta > 0;
    EvasionSequence moves;
    evasions_init(moves, hash_move);
    while (uint32_t e = evasions_next<S, EVASIONS_DROP_HASH>(pos, moves)) {
        const uint32_t move = e & MOVE_MASK;
        if (is_move_back(pos, window_positive, move)) {
            // The skipped move is worth a draw, which also lifts best off the mate score when no
            // other evasion is legal.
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
            // Depths of 7 and less belong to the low search, so a check given at depth 8 already
            // goes there.
            const int d = depth - 1;
            v = d <= 7 ? -low_search_evasions<them>(pos, 1 - beta, d) : -cut_search_evasions<them>(pos, 1 - beta, d);
        } else {
            // The phase is taken after the evasion, so a capture counts. At depth 10 with a phase
            // of 18 or more, the first evasion gets 9 half-plies, the second is tried at 8 and
            // later ones at 7.
            const int full = depth - 2 + (material_phase(pos.ply->material) >= 18);
            v = beta;
            if (count >= 1) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full - (count < 2 ? count : 2));
            if (v >= beta) v = -zero_window_child<them, DEEP_CUT>(pos, 1 - beta, full);
        }
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;
        if (v > best) best = v;
        if (v >= beta) {
            trans_store_lower_all(pos, move, max1(depth), v);
            return v;
        }
        ++count;
    }

    // Unlike the searches out of check, which store and return beta - 1, this keeps the best value
    // found, so a mate score reaches the parent intact.
    trans_store_upper(key, max1(depth), best);
    return best;
}

// ---- cut node in check ---------------------------------------------------------------
template <Side S> int cut_search_evasions(Position& pos, int beta, int depth) {
    using N = NodeSide<S>;
    constexpr Side them = N::them;
    if (beta < -VALUE_ZERO_WINDOW_MAX) return -VALUE_ZERO_WINDOW_MAX;
    if (beta > VALUE_ZERO_WINDOW_MAX) return VALUE_ZERO_WINDOW_MAX;
    hash_slot(pos) = MOVE_NONE;
    if (node_is_draw(pos)) return 0;

    const uint64_t key = pos.ply->key;
    uint32_t hash_move;
    int value;
    if (trans_probe<PROBE_CUT_EVASIONS>(key, depth, 0, beta, false, &hash_slot(pos), hash_move, value))
        return value;
    if (syzygy_ends_node(pos, depth, beta, value)) return value;
    if (hash_move && !move_is_valid_for<S>(pos, hash_move)) hash_move = 0;

    int se = 0;
    // The hash move was already tested against the board above, so being non-zero is enough here.
    if (depth >= 16 && hash_move) {
        se = singular_extension<S, true>(pos, beta, depth, hash_move);
        if (pos.thread_stop) return 0;
    }

    int best = int(pos.height) - VALUE_MATE;
    int count = 0;
    const bool window_positive = beta > 0;
    // Later evasions are reduced more the deeper the node.
    const int depth_reduction = depth > 8 ? floor_log2(depth - 7) : 0;
    EvasionSequence moves;
    evasions_init(moves, hash_move);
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
        const int ext = move == hash_move ? se : 0;
        int v;
        if (N::enemy_checkers(pos.ply)) {
            const int d = depth - 2 + (ext > 0 ? ext : 1);
            v = d <= 7 ? -low_search_evasions<them>(pos, 1 - beta, d) : -all_search_evasions<them>(pos, 1 - beta, d);
        } else {
            const int rich = material_phase(pos.ply->material) >= 18;
            v = beta;
            if (count >= 1) {
                // At depth 15 this is 5 for the second evasion and 6 for later ones, so without
                // the material bonus they are tried at 8 and 7 half-plies before the full 13.
                const int r = (count < 2 ? count : 2) + 1 + depth_reduction;
                v = -zero_window_child<them, DEEP_ALL>(pos, 1 - beta, depth - 2 + rich - r);
            }
            // The singular extension replaces the material bonus instead of adding to it.
            if (v >= beta)
                v = -zero_window_child<them, DEEP_ALL>(pos, 1 - beta, depth - 2 + ext + (ext == 0 ? rich : 0));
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

    trans_store_upper_cut(pos, max1(depth), best);
    return best;
}

// The template bodies are visible only in this source file, so both sides are instantiated here
// for the other files to link against.
template int all_search<WHITE>(Position&, int, int);
template int all_search<BLACK>(Position&, int, int);
template int cut_search<WHITE>(Position&, int, int);
template int cut_search<BLACK>(Position&, int, int);
template int all_search_evasions<WHITE>(Position&, int, int);
template int all_search_evasions<BLACK>(Position&, int, int);
template int cut_search_evasions<WHITE>(Position&, int, int);
template int cut_search_evasions<BLACK>(Position&, int, int);
