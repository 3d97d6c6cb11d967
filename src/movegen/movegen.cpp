/*
 * Turns bitboards into lists of 32-bit entries whose high bits can be compared as plain numbers.
 * Each generator is a template on the side, wrapped at the end by public functions. Captures and
 * evasions take their ordering from CaptureOrder, quiet moves from the history counters, gain
 * moves from the gain table, and checking moves carry none. The generators read the attack maps,
 * checkers or blockers of pos.ply, so these must be current before a call. Promotions are split:
 * captures writes the queen and checking knight ones, quiets the rest, so a change to one side of
 * that split needs the other.
 */
#include "movegen/movegen.h"

#include "movegen/gain.h"
#include "movegen/history.h"
#include "movegen/see.h"

// ---- capture ordering --------------------------------------------------------

namespace {

// Attacker and victim index of a kind: pawn 0, knight 1, bishop 2, rook 3,
// queen 4, king 5.
constexpr int order_index(int kind) {
    switch (kind) {
    case PAWN: return 0;
    case KNIGHT: return 1;
    // Both bishop kinds share one index, so the square colour of a bishop never affects ordering.
    case LIGHT_BISHOP: case DARK_BISHOP: return 2;
    case ROOK: return 3;
    case QUEEN: return 4;
    default: return 5;
    }
}
// Knights and both bishops are all worth 325, so exchanging one for another counts as an even
// trade. The king's entry is 0 and is never compared, because the caller keeps kings out on both
// sides.
constexpr int trade_value(int kind) {
    constexpr int values[8] = {0, 100, 325, 0, 325, 325, 500, 975};
    return values[kind];
}

// Gives 0 for codes that hold no man and for impossible captures. Pawn takes queen gives 0xA8 +
// 8*5 - 0 = 0xD0 with trade 2, so 0xD0200000; queen takes pawn gives 0xA8 + 8 - 4 = 0xAC with
// trade 0, so 0xAC000000.
constexpr uint32_t capture_order_word(int mover, int victim) {
    if (mover == 0 || mover == 8) return 0;
    const int mk = kind_of(Piece(mover));
    if (victim == 0) {
        // Evasions move to empty squares too: the king first, then the cheapest
        // blocker; bit 15 marks every non-king mover.
        return mk == KING ? 0x07000000u : (uint32_t(6 - order_index(mk)) << 24) | 0x8000u;
    }
    const int vk = kind_of(Piece(victim));
    if (victim == 8 || colour_of(Piece(victim)) == colour_of(Piece(mover)) || vk == KING) return 0;
    // The victim step of 8 exceeds the largest attacker index of 5, so victim groups cannot
    // overlap: captures of a pawn span 0xAB to 0xB0, those of a knight 0xB3 to 0xB8.
    const uint32_t mvv_lva = 0xA8u + 8u * uint32_t(order_index(vk) + 1) - uint32_t(order_index(mk));
    uint32_t trade = 0;   // 2: wins material, 1: even trade, 0: needs an exchange test
    // A capturing king keeps trade 0 whatever it takes, because it cannot be given up in return
    // and the values say nothing about whether the victim is defended.
    if (mk != KING) {
        if (trade_value(vk) > trade_value(mk)) trade = 2;
        else if (trade_value(vk) == trade_value(mk)) trade = 1;
    }
    return (mvv_lva << 24) | (trade << 20);
}

struct CaptureOrderTable { uint32_t w[16][16]; };
// Covers all 256 code pairs, including those without a man, so a lookup by two board codes needs
// no range test.
constexpr CaptureOrderTable build_capture_order() {
    CaptureOrderTable t{};
    for (int m = 0; m < 16; ++m)
        for (int v = 0; v < 16; ++v) t.w[m][v] = capture_order_word(m, v);
    return t;
}
constexpr CaptureOrderTable CaptureOrderInit = build_capture_order();

} // namespace

// Filled at load time already, so that no generator ever sees an empty table;
// the builder writes the same words again.
uint32_t CaptureOrder[16][16] = {
#define ROW(m) { CaptureOrderInit.w[m][0], CaptureOrderInit.w[m][1], CaptureOrderInit.w[m][2], CaptureOrderInit.w[m][3], \
                 CaptureOrderInit.w[m][4], CaptureOrderInit.w[m][5], CaptureOrderInit.w[m][6], CaptureOrderInit.w[m][7], \
                 CaptureOrderInit.w[m][8], CaptureOrderInit.w[m][9], CaptureOrderInit.w[m][10], CaptureOrderInit.w[m][11], \
                 CaptureOrderInit.w[m][12], CaptureOrderInit.w[m][13], CaptureOrderInit.w[m][14], CaptureOrderInit.w[m][15] }
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7),
    ROW(8), ROW(9), ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15),
#undef ROW
};

// Writes constants only, so repeated calls change nothing.
void init_capture_order() {
    for (int m = 0; m < 16; ++m)
        for (int v = 0; v < 16; ++v) CaptureOrder[m][v] = CaptureOrderInit.w[m][v];
}

// ---- generators --------------------------------------------------------------

namespace {

// The promotion constants share the scale of CaptureOrder, whose captures run from 0xAB (king
// takes pawn) to 0xD0 (pawn takes queen). A queen promotion by push at 0xD8 thus sorts above every
// plain capture, while a checking knight push at 0xC2 lands above pawn takes bishop (0xC0) and
// below any capture of a rook (0xC3 and up).
constexpr uint32_t PROMO_PUSH_QUEEN = 0xD8000000u;
constexpr uint32_t PROMO_PUSH_KNIGHT = 0xC2000000u;
// Added to the pawn's capture word. Pawn takes rook becomes 0xC8200000 + 0x28000000 = 0xF0200000;
// the largest sum, with a queen as victim, is 0xF8200000 and still fits 32 bits.
constexpr uint32_t PROMO_CAPTURE_QUEEN_BONUS = 0x28000000u;
constexpr uint32_t PROMO_CAPTURE_KNIGHT_BONUS = 0x1A000000u;
// Lifts even the cheapest promoting capture, of a knight at 0xB8, to 0xD8, above the best plain
// capture at 0xD0.
constexpr uint32_t EVASION_PROMO_QUEEN_BONUS = 0x20000000u;
// Equals the word of pawn takes pawn: 0xB0 with trade class 1. It is a constant because the
// destination square is empty and a table lookup would give the word of a blocking move.
constexpr uint32_t EN_PASSANT_ORDER = 0xB0100000u;
// The lowest bit above the move itself, so it only decides between quiet moves with equal history.
constexpr uint32_t DIRECT_CHECK_BIT = 0x8000u;

// The order word must leave bits 0-14 clear, since it is merged with the move by OR. Even with
// order 0 the entry is nonzero, because from and to differ, so it cannot be taken for the end
// mark. There is no bounds check here.
inline uint32_t* put(uint32_t* list, uint32_t order, int from, int to, int special = SPECIAL_NONE) {
    *list = order | make_move(from, to, special);
    return list + 1;
}
// The counter is 16 bits wide and fills bits 16-31 exactly. A counter of 2048 gives 0x08000000, or
// 0x08008000 once the check bit is added.
inline uint32_t history_order(const Position& pos, int piece, int to) {
    return uint32_t(history_entry(pos.thread_index, piece, to)) << 16;
}

// Moves of one group of men to the target squares, each entry carrying the
// capture-ordering word of mover and victim (the victim code is 0 on an empty
// square). Captures and evasions both use it.
template <class Attacks>
inline uint32_t* put_ordered_moves(const Position& pos, uint32_t* list, Bitboard men, Bitboard target, Attacks attacks_of) {
    for (; men; men = clear_lsb(men)) {
        const int from = lsb(men);
        // The row is chosen from the board code of each man, so one call can mix men of different
        // codes, as the two bishop sets do.
        const uint32_t* order = CaptureOrder[pos.board[from]];
        for (Bitboard d = attacks_of(from) & target; d; d = clear_lsb(d)) {
            const int to = lsb(d);
            list = put(list, order[pos.board[to]], from, to);
        }
    }
    return list;
}

// Knights, bishops, rooks and queens of side S to the target squares.
template <Side S> inline uint32_t* put_piece_moves(const Position& pos, uint32_t* list, Bitboard target) {
    list = put_ordered_moves(pos, list, pos.pieces[own<S>(KNIGHT)], target, [](int s) { return KnightAttacks[s]; });
    list = put_ordered_moves(pos, list, pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)], target,
                             [&](int s) { return bishop_attacks(pos, s); });
    list = put_ordered_moves(pos, list, pos.pieces[own<S>(ROOK)], target, [&](int s) { return rook_attacks(pos, s); });
    return put_ordered_moves(pos, list, pos.pieces[own<S>(QUEEN)], target, [&](int s) { return queen_attacks(pos, s); });
}

// Apart from en passant and promotion pushes, which ignore it, target decides what is written. It
// must hold enemy men only: pawn captures are tested against nothing else, so an empty square in
// it would yield diagonal pawn moves onto nothing.
template <Side S> uint32_t* captures(Position& pos, uint32_t* list, Bitboard target) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const PlyState& ply = *pos.ply;
    const Piece pawn = own<S>(PAWN);
    const Bitboard pawns = pos.pieces[pawn];
    const Bitboard enemy_king = bit(M::enemy_king(pos));

    // En passant first; the target set does not apply to it.
    if (const int e = ply.ep_square) {
        // These are the squares a capturing pawn would come from. The file tests reject a wrapped
        // square: with e on the h-file, a falls on the a-file, where no capture towards the a-side
        // can start.
        const int a = e - T::up_left, b = e - T::up_right;
        if (!(bit(a) & FILE_A) && pos.board[a] == pawn) list = put(list, EN_PASSANT_ORDER, a, e, SPECIAL_EP);
        if (!(bit(b) & FILE_H) && pos.board[b] == pawn) list = put(list, EN_PASSANT_ORDER, b, e, SPECIAL_EP);
    }

    // No piece loop at all when nothing in the target set is attacked.
    if (target & M::attacks(ply)) {
        // Pawns one step from promotion are left out, as their captures need a promotion code and
        // are written by the loop further down.
        const Bitboard capturers = pawns & ~T::rank_7;
        for (Bitboard d = shift_by<T::up_left>(capturers & ~FILE_A) & target; d; d = clear_lsb(d)) {
            const int to = lsb(d);
            // Shifting the whole pawn set loses the origin, which is recovered by subtracting the
            // same offset.
            list = put(list, CaptureOrder[pawn][pos.board[to]], to - T::up_left, to);
        }
        for (Bitboard d = shift_by<T::up_right>(capturers & ~FILE_H) & target; d; d = clear_lsb(d)) {
            const int to = lsb(d);
            list = put(list, CaptureOrder[pawn][pos.board[to]], to - T::up_right, to);
        }
        list = put_piece_moves<S>(pos, list, target);
        // King captures into defended men are left to the exchange test.
        list = put_ordered_moves(pos, list, pos.pieces[own<S>(KING)], target, [](int s) { return KingAttacks[s]; });
    }

    // Queen promotions, and the knight promotions that give check (the only
    // promotion that checks where the queen would not).
    for (Bitboard b = pawns & T::rank_7; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        const int ahead = s + T::up;
        // A push is written whatever target holds, so a caller that narrows target still receives
        // these promotions.
        if (!pos.board[ahead]) {
            list = put(list, PROMO_PUSH_QUEEN, s, ahead, SPECIAL_PROMO_Q);
            if (KnightAttacks[ahead] & enemy_king) list = put(list, PROMO_PUSH_KNIGHT, s, ahead, SPECIAL_PROMO_N);
        }
        // The word of the pawn capture is read once and raised by the bonus of the promoted piece.
        // Knight and rook or bishop promotions not written here come from quiets.
        auto promo_capture = [&](int to) {
            const uint32_t order = CaptureOrder[pawn][pos.board[to]];
            list = put(list, order + PROMO_CAPTURE_QUEEN_BONUS, s, to, SPECIAL_PROMO_Q);
            if (KnightAttacks[to] & enemy_king) list = put(list, order + PROMO_CAPTURE_KNIGHT_BONUS, s, to, SPECIAL_PROMO_N);
        };
        if (!(bit(s) & FILE_A) && (bit(s + T::up_left) & target)) promo_capture(s + T::up_left);
        if (!(bit(s) & FILE_H) && (bit(s + T::up_right) & target)) promo_capture(s + T::up_right);
    }
    *list = 0;
    // Returning the address of the end mark lets a second generator start there and overwrite it,
    // which joins two lists without a gap.
    return list;
}

// Marks direct checks in bit 15 but not discovered ones. Pinned men are not filtered out, so a
// listed move may expose the king.
template <Side S> uint32_t* quiets(Position& pos, uint32_t* list) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const PlyState& ply = *pos.ply;
    const Bitboard empty = ~pos.occupied;
    const Bitboard enemy_attacks = M::enemy_attacks(ply);
    const int king = M::king(pos);
    const Piece king_code = own<S>(KING), pawn = own<S>(PAWN);

    // Castling; the generator never runs in check.
    if (ply.castling) {
        const Square* const move_to = pos.castling_rules.move_to;
        // Both rights are tested with the attack map fetched once above. The destination in
        // move_to also selects the king's history counter.
        if (castling_allowed<S>(pos, M::short_right, enemy_attacks))
            list = put(list, history_order(pos, king_code, move_to[M::short_right]), king, move_to[M::short_right], SPECIAL_CASTLE);
        if (castling_allowed<S>(pos, M::long_right, enemy_attacks))
            list = put(list, history_order(pos, king_code, move_to[M::long_right]), king, move_to[M::long_right], SPECIAL_CASTLE);
    }

    // Squares from which each kind of ours would check the enemy king.
    const int k = M::enemy_king(pos);
    const Bitboard enemy_king = bit(k);
    // Attacks are symmetric, so looking outwards from the enemy king gives the squares that attack
    // it. For pawns the direction matters, hence the lookup in the other colour's table.
    const Bitboard pawn_checks = M::pawn_attackers_of(k);
    const Bitboard knight_checks = KnightAttacks[k];
    // The slider lookup is skipped when no piece of ours could use the result; 0 then means that
    // no square checks along these lines.
    const Bitboard rook_checks =
        (pos.pieces[own<S>(ROOK)] | pos.pieces[own<S>(QUEEN)]) ? rook_attacks(pos, k) : 0;
    const Bitboard bishop_checks =
        (pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)] | pos.pieces[own<S>(QUEEN)])
            ? bishop_attacks(pos, k) : 0;

    auto quiet = [&](int piece, int from, int to, Bitboard checks) {
        const uint32_t check = (checks & bit(to)) ? DIRECT_CHECK_BIT : 0;
        return put(list, history_order(pos, piece, to) | check, from, to);
    };

    // Pushes by single-push destination; a double push comes just before the
    // single push of the same pawn.
    const Bitboard pawns = pos.pieces[pawn];
    // Last-rank destinations are removed because those pushes are promotions.
    for (Bitboard d = shift_by<T::up>(pawns) & empty & ~T::rank_8; d; d = clear_lsb(d)) {
        const int to = lsb(d);
        // Only a pawn from its starting rank lands on rank_3 after one step. Its first square is
        // already known to be empty, so only the second is tested.
        if ((bit(to) & T::rank_3) && !pos.board[to + T::up])
            list = quiet(pawn, to - T::up, to + T::up, pawn_checks);
        list = quiet(pawn, to - T::up, to, pawn_checks);
    }

    auto piece_moves = [&](Bitboard men, Bitboard checks, auto attacks_of) {
        for (; men; men = clear_lsb(men)) {
            const int from = lsb(men);
            const int piece = pos.board[from];   // a bishop's code follows its square colour
            for (Bitboard d = attacks_of(from) & empty; d; d = clear_lsb(d)) list = quiet(piece, from, lsb(d), checks);
        }
    };
    piece_moves(pos.pieces[own<S>(QUEEN)], rook_checks | bishop_checks, [&](int s) { return queen_attacks(pos, s); });
    piece_moves(pos.pieces[own<S>(ROOK)], rook_checks, [&](int s) { return rook_attacks(pos, s); });
    piece_moves(pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)], bishop_checks,
                [&](int s) { return bishop_attacks(pos, s); });
    // A king cannot give check itself, so its check set is 0. Attacked squares are dropped here,
    // while other pieces are listed wherever they land.
    piece_moves(pos.pieces[king_code], 0, [&](int s) { return KingAttacks[s] & ~enemy_attacks; });
    piece_moves(pos.pieces[own<S>(KNIGHT)], knight_checks, [](int s) { return KnightAttacks[s]; });

    // Under-promotions; a checking knight promotion was already given by the
    // capture generator.
    const Bitboard enemy_men = pos.pieces[T::enemy_men];
    for (Bitboard b = pawns & T::rank_7; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        // A push to a square where a knight would not check gets knight, rook and bishop entries
        // here and the queen from captures. Where it would check, captures writes queen and
        // knight, leaving two for this list. Otherwise a move would appear in both.
        auto under = [&](int to) {
            const uint32_t order = history_order(pos, pawn, to);
            if (!(KnightAttacks[to] & enemy_king)) list = put(list, order, s, to, SPECIAL_PROMO_N);
            list = put(list, order, s, to, SPECIAL_PROMO_R);
            list = put(list, order, s, to, SPECIAL_PROMO_B);
        };
        if (!pos.board[s + T::up]) under(s + T::up);
        if (!(bit(s) & FILE_A) && (bit(s + T::up_left) & enemy_men)) under(s + T::up_left);
        if (!(bit(s) & FILE_H) && (bit(s + T::up_right) & enemy_men)) under(s + T::up_right);
    }
    *list = 0;
    return list;
}

// There must be at least one checker, since the first is read without a test. King moves come
// first, as they are the only answers to a double check.
template <Side S> uint32_t* evasions(Position& pos, uint32_t* list, Bitboard target) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const PlyState& ply = *pos.ply;
    const int k = M::king(pos);
    const Piece king_code = own<S>(KING), pawn = own<S>(PAWN), enemy_pawn = enemy<S>(PAWN);
    const Bitboard own_men = pos.pieces[T::men];
    Bitboard checkers = M::king_checkers(ply);

    // The mask drops the squares on the checker's line, including the one behind
    // the king that the attack map (computed with the king in place) misses. A
    // pawn checker has no such square behind the king.
    const int c1 = lsb(checkers);
    Bitboard king_moves = EvasionKingMask[k][c1];
    if (pos.board[c1] == enemy_pawn) king_moves |= KingAttacks[k];
    // The caller's target is applied to king moves here, before it is narrowed to the line of the
    // checker.
    king_moves &= ~own_men & ~M::enemy_attacks(ply) & target;

    // Reads king_moves by reference, so a narrowing done between this point and the call takes
    // effect.
    auto write_king_moves = [&] {
        for (Bitboard d = king_moves; d; d = clear_lsb(d)) {
            const int to = lsb(d);
            list = put(list, CaptureOrder[king_code][pos.board[to]], k, to);
        }
    };

    checkers = clear_lsb(checkers);
    if (checkers) {
        // Double check: only the king can move.
        const int c2 = lsb(checkers);
        // With two checkers the king must leave both lines, so the masks are intersected. A pawn
        // gives no line and removes nothing; the squares it guards are already out through the
        // attack map.
        if (pos.board[c2] != enemy_pawn) king_moves &= EvasionKingMask[k][c2];
        write_king_moves();
        *list = 0;
        return list;
    }

    // From here on target means the checker's square and the squares between it and the king. King
    // moves were fixed earlier and are not limited by this, since the king normally steps off that
    // line.
    target &= InterposeMask[k][c1] & ~own_men;
    write_king_moves();
    if (!target) {
        *list = 0;
        return list;
    }

    // Pawn captures of the checker, the pawn from the file on the a-side first.
    const Bitboard pawns = pos.pieces[pawn];
    // Squares between checker and king are empty, so this holds at most the checker itself.
    const Bitboard victims = target & pos.pieces[T::enemy_men];
    // Only the queen promotion gets an ordering word. The other three carry 0 and sort behind
    // everything else, but must be listed for the evasions to be complete.
    auto pawn_capture = [&](int from, int to) {
        const uint32_t order = CaptureOrder[pawn][pos.board[to]];
        if (bit(to) & T::rank_8) {
            list = put(list, order + EVASION_PROMO_QUEEN_BONUS, from, to, SPECIAL_PROMO_Q);
            list = put(list, 0, from, to, SPECIAL_PROMO_N);
            list = put(list, 0, from, to, SPECIAL_PROMO_R);
            list = put(list, 0, from, to, SPECIAL_PROMO_B);
        } else {
            list = put(list, order, from, to);
        }
    };
    for (Bitboard d = shift_by<T::up_right>(pawns & ~FILE_H) & victims; d; d = clear_lsb(d))
        pawn_capture(lsb(d) - T::up_right, lsb(d));
    for (Bitboard d = shift_by<T::up_left>(pawns & ~FILE_A) & victims; d; d = clear_lsb(d))
        pawn_capture(lsb(d) - T::up_left, lsb(d));

    // En passant only removes the checker when the pawn that just moved is it.
    if (const int e = ply.ep_square; e && (target & bit(e - T::up))) {
        // Here the file test is on the destination: from the a-file no pawn can have arrived from
        // further left. This matches the test on the origin square in captures.
        if (!(bit(e) & FILE_A) && pos.board[e - T::up_right] == pawn)
            list = put(list, EN_PASSANT_ORDER, e - T::up_right, e, SPECIAL_EP);
        if (!(bit(e) & FILE_H) && pos.board[e - T::up_left] == pawn)
            list = put(list, EN_PASSANT_ORDER, e - T::up_left, e, SPECIAL_EP);
    }

    // Blocking pushes: all single pushes first, then the double pushes.
    const uint32_t push_order = CaptureOrder[pawn][EMPTY];
    const Bitboard empty = ~pos.occupied;
    // Deliberately not limited to target: a double push may block the check although its first
    // square lies off the line, and the loop for double pushes starts from this set.
    const Bitboard single = shift_by<T::up>(pawns) & empty;
    for (Bitboard d = single & target; d; d = clear_lsb(d)) {
        const int to = lsb(d), from = to - T::up;
        if (bit(to) & T::rank_8) {
            // The queen promotion keeps the word of a blocking pawn, 0x06008000, just below a king
            // move to an empty square at 0x07000000.
            list = put(list, push_order, from, to, SPECIAL_PROMO_Q);
            list = put(list, 0, from, to, SPECIAL_PROMO_N);
            list = put(list, 0, from, to, SPECIAL_PROMO_R);
            list = put(list, 0, from, to, SPECIAL_PROMO_B);
        } else {
            list = put(list, push_order, from, to);
        }
    }
    for (Bitboard d = shift_by<T::up>(single & T::rank_3) & empty & target; d; d = clear_lsb(d)) {
        const int to = lsb(d);
        list = put(list, push_order, to - 2 * T::up, to);
    }

    // Handles captures of the checker and interpositions in one pass, because target holds both
    // kinds of square. Pinned pieces are included and have to be caught by a legality test.
    list = put_piece_moves<S>(pos, list, target);
    *list = 0;
    return list;
}

// Writes bare moves without ordering data. The four steps are independent, so one move can be
// listed twice: with a rook on e1, a knight on e4 and the enemy king on e6, Ng5 opens the file and
// also attacks the king.
template <Side S> uint32_t* checks(Position& pos, uint32_t* list, Bitboard excluded) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const PlyState& ply = *pos.ply;
    const Bitboard own_men = pos.pieces[T::men], enemy_men = pos.pieces[T::enemy_men];
    const Bitboard allowed = ~own_men & ~excluded;
    const Bitboard enemy_attacks = M::enemy_attacks(ply);
    // Holds men of both colours: ours can discover a check, the enemy's are pinned. Steps 1 and 3
    // use one half each.
    const Bitboard blockers = M::blockers(ply);
    const int K = M::enemy_king(pos);
    const Piece pawn = own<S>(PAWN);
    const Bitboard pawns = pos.pieces[pawn];

    auto put_all = [&](int from, Bitboard dests) {
        for (; dests; dests = clear_lsb(dests)) list = put(list, 0, from, lsb(dests));
    };

    // 1. Discovered checks: any move of a man of ours that stands alone between
    // one of our sliders and the enemy king, except queens (they are the slider's
    // kind themselves) and pawns about to promote (the promotion generators have them).
    for (Bitboard b = blockers & own_men; b; b = clear_lsb(b)) {
        const int m = lsb(b);
        switch (kind_of(pos.board[m])) {
        case PAWN: {
            if (bit(m) & T::rank_7) break;
            // On the king's own file a push would keep the line closed, so only captures can open
            // it. On a rank or diagonal a push always leaves the line.
            if (file_of(m) != file_of(K) && !pos.board[m + T::up]) {
                list = put(list, 0, m, m + T::up);
                if ((bit(m) & M::rank_2) && !pos.board[m + 2 * T::up]) list = put(list, 0, m, m + 2 * T::up);
            }
            if (!(bit(m) & FILE_H) && (bit(m + T::up_right) & enemy_men & allowed)) list = put(list, 0, m, m + T::up_right);
            if (!(bit(m) & FILE_A) && (bit(m + T::up_left) & enemy_men & allowed)) list = put(list, 0, m, m + T::up_left);
            break;
        }
        // A knight never stays on the line it leaves, so all its moves discover the check.
        case KNIGHT: put_all(m, KnightAttacks[m] & allowed); break;
        case KING: {
            // The king must leave the line it blocks.
            Bitboard d = KingAttacks[m] & allowed & ~enemy_attacks;
            // LineKind tells a rank or file from a diagonal. The mask then removes the squares on
            // the enemy king's lines of that type, where our king would go on blocking.
            d &= LineKind[m][K] >= 2 ? NotRookEmpty[K] : NotBishopEmpty[K];
            put_all(m, d);
            break;
        }
        // A bishop found here blocks a rank or file, for on a diagonal it would already attack the
        // enemy king; any bishop move therefore opens the line. The same holds for a rook on a
        // diagonal.
        case LIGHT_BISHOP: case DARK_BISHOP: put_all(m, bishop_attacks(pos, m) & allowed); break;
        case ROOK: put_all(m, rook_attacks(pos, m) & allowed); break;
        default: break;
        }
    }

    // 2. Pawn captures onto the squares from which a pawn checks (not promotions).
    const Bitboard pawn_checks = M::pawn_attackers_of(K) & enemy_men & allowed & ~T::rank_8;
    for (Bitboard d = shift_by<T::up_left>(pawns & ~FILE_A) & pawn_checks; d; d = clear_lsb(d))
        list = put(list, 0, lsb(d) - T::up_left, lsb(d));
    for (Bitboard d = shift_by<T::up_right>(pawns & ~FILE_H) & pawn_checks; d; d = clear_lsb(d))
        list = put(list, 0, lsb(d) - T::up_right, lsb(d));

    // 3. Direct checks by pieces onto squares not cheaply lost. Enemy men pinned
    // by our sliders are ignored as defenders.
    const Bitboard enemy_pawns = pos.pieces[enemy<S>(PAWN)] & ~blockers;
    const Bitboard enemy_knights = pos.pieces[enemy<S>(KNIGHT)] & ~blockers;
    // Computed from the king's square with the present occupancy, so a slider arriving on one of
    // these squares has a clear path to the king.
    const Bitboard rook_checks = rook_attacks(pos, K), bishop_checks = bishop_attacks(pos, K);
    // The two table lookups reject most hopeless squares before the costlier exchange test.
    // Captures pass too, unless excluded covers the enemy men.
    auto direct = [&](Bitboard men, Bitboard check_squares, bool knight_test, auto attacks_of) {
        for (; men; men = clear_lsb(men)) {
            const int from = lsb(men);
            for (Bitboard d = attacks_of(from) & allowed & check_squares; d; d = clear_lsb(d)) {
                const int to = lsb(d);
                // The squares our pawn would attack from here are those an enemy pawn would
                // capture from.
                if (M::pawn_attacks(to) & enemy_pawns) continue;
                // Asked for queens and rooks only, which lose material to a knight; a bishop or
                // knight would be traded evenly, so the exchange test decides.
                if (knight_test && (KnightAttacks[to] & enemy_knights)) continue;
                const Move mv = make_move(from, to);
                if (see_ok_for<S>(pos, mv)) *list++ = mv;
            }
        }
    };
    direct(pos.pieces[own<S>(QUEEN)], rook_checks | bishop_checks, true, [&](int s) { return queen_attacks(pos, s); });
    direct(pos.pieces[own<S>(ROOK)], rook_checks, true, [&](int s) { return rook_attacks(pos, s); });
    direct(pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)], bishop_checks, false,
           [&](int s) { return bishop_attacks(pos, s); });
    direct(pos.pieces[own<S>(KNIGHT)], KnightAttacks[K], false, [](int s) { return KnightAttacks[s]; });

    // 4. Pawn pushes onto a square that attacks the king, only when the pawn will
    // be defended there or from behind along its file.
    const int king_rank = T::relative_rank(K);
    // Ranks count from 0 on our side. The pawn must land one rank below the king, and rank 2 is
    // the lowest a push can reach. The limit also keeps the squares computed below on the board.
    if (king_rank >= 3) {
        const Bitboard heavy = pos.pieces[own<S>(ROOK)] | pos.pieces[own<S>(QUEEN)];
        auto push_check = [&](int d) {
            if (pos.board[d]) return;
            int from = d - T::up;
            if (pos.board[from] != pawn) {
                // A double push ends on rank 3, so it can check only a king on rank 4: for White,
                // a king on e5 is checked by d2-d4 or f2-f4. The skipped square must be empty.
                if (king_rank != 4 || pos.board[from] || pos.board[d - 2 * T::up] != pawn) return;
                from = d - 2 * T::up;
            }
            // The attack map predates the push and misses a rook or queen standing behind the
            // pawn, since the pawn still blocks it. Looking along the file from the origin finds
            // that support.
            if (!(M::attacks(ply) & bit(d)) && !(file_line_attacks(pos, from) & heavy)) return;
            const Move mv = make_move(from, d);
            if (see_ok_for<S>(pos, mv)) *list++ = mv;
        };
        // A king on the h-file has no square to its right from which a pawn could check it, and
        // the subtraction would wrap to the other edge. The next line mirrors this for the a-file.
        if (!(bit(K) & FILE_H)) push_check(K - T::up_left);
        if (!(bit(K) & FILE_A)) push_check(K - T::up_right);
    }
    *list = 0;
    return list;
}

// Filters by threshold while generating, so rejected moves are never stored or sorted. Castling
// and promotions are left out.
template <Side S> uint32_t* gain_moves(Position& pos, uint32_t* list, int threshold) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const Bitboard empty = ~pos.occupied;
    uint32_t* const start = list;

    auto consider = [&](int piece, int from, int to) {
        const Move mv = make_move(from, to);
        const int g = gain_entry(pos.thread_index, piece, mv);
        // The gain is compared as a signed number, then stored as its 16-bit pattern so that a
        // sign cannot spill over the move bits. A gain of 40 puts 0x0028 in the upper half.
        if (g >= threshold) *list++ = mv | (uint32_t(uint16_t(g)) << 16);
    };

    const Piece pawn = own<S>(PAWN);
    for (Bitboard d = shift_by<T::up>(pos.pieces[pawn]) & empty & ~T::rank_8; d; d = clear_lsb(d)) {
        const int to = lsb(d);
        if ((bit(to) & T::rank_3) && !pos.board[to + T::up]) consider(pawn, to - T::up, to + T::up);
        consider(pawn, to - T::up, to);
    }
    // Takes a piece code rather than a set of men, because the code selects the gain row; the two
    // bishop kinds therefore need separate calls.
    auto piece_moves = [&](Piece piece, auto attacks_of) {
        for (Bitboard men = pos.pieces[piece]; men; men = clear_lsb(men)) {
            const int from = lsb(men);
            for (Bitboard d = attacks_of(from) & empty; d; d = clear_lsb(d)) consider(piece, from, lsb(d));
        }
    };
    piece_moves(own<S>(KNIGHT), [](int s) { return KnightAttacks[s]; });
    piece_moves(own<S>(LIGHT_BISHOP), [&](int s) { return bishop_attacks(pos, s); });
    piece_moves(own<S>(DARK_BISHOP), [&](int s) { return bishop_attacks(pos, s); });
    piece_moves(own<S>(ROOK), [&](int s) { return rook_attacks(pos, s); });
    piece_moves(own<S>(QUEEN), [&](int s) { return queen_attacks(pos, s); });
    const Bitboard enemy_attacks = M::enemy_attacks(*pos.ply);
    piece_moves(own<S>(KING), [&](int s) { return KingAttacks[s] & ~enemy_attacks; });

    // Stable insertion sort, largest entry first.
    for (uint32_t* p = start + 1; p < list; ++p) {
        const uint32_t e = *p;
        uint32_t* q = p;
        // Compares whole entries, so equal gains are ordered by their move bits. With no entry or
        // one, the outer loop does not run.
        while (q > start && q[-1] < e) {
            *q = q[-1];
            --q;
        }
        *q = e;
    }
    *list = 0;
    return list;
}

} // namespace

// The templates are local to this file; these wrappers instantiate both sides and give them
// external names.
uint32_t* gen_captures_white(Position& pos, uint32_t* list, Bitboard target) { return captures<WHITE>(pos, list, target); }
uint32_t* gen_captures_black(Position& pos, uint32_t* list, Bitboard target) { return captures<BLACK>(pos, list, target); }
uint32_t* gen_captures(Position& pos, uint32_t* list, Bitboard target) {
    // Unlike the twins above, this one may be given any target, as the mask leaves only enemy men.
    return pos.white_to_move ? captures<WHITE>(pos, list, target & pos.pieces[BLACK_MEN])
                             : captures<BLACK>(pos, list, target & pos.pieces[WHITE_MEN]);
}

uint32_t* gen_quiets_white(Position& pos, uint32_t* list) { return quiets<WHITE>(pos, list); }
uint32_t* gen_quiets_black(Position& pos, uint32_t* list) { return quiets<BLACK>(pos, list); }
uint32_t* gen_quiets(Position& pos, uint32_t* list) {
    return pos.white_to_move ? quiets<WHITE>(pos, list) : quiets<BLACK>(pos, list);
}

uint32_t* gen_evasions_white(Position& pos, uint32_t* list, Bitboard target) { return evasions<WHITE>(pos, list, target); }
uint32_t* gen_evasions_black(Position& pos, uint32_t* list, Bitboard target) { return evasions<BLACK>(pos, list, target); }
uint32_t* gen_evasions(Position& pos, uint32_t* list) {
    return pos.white_to_move ? evasions<WHITE>(pos, list, ~Bitboard(0)) : evasions<BLACK>(pos, list, ~Bitboard(0));
}

uint32_t* gen_checks_white(Position& pos, uint32_t* list, Bitboard excluded) { return checks<WHITE>(pos, list, excluded); }
uint32_t* gen_checks_black(Position& pos, uint32_t* list, Bitboard excluded) { return checks<BLACK>(pos, list, excluded); }

uint32_t* gen_gain_moves_white(Position& pos, uint32_t* list, int threshold) { return gain_moves<WHITE>(pos, list, threshold); }
uint32_t* gen_gain_moves_black(Position& pos, uint32_t* list, int threshold) { return gain_moves<BLACK>(pos, list, threshold); }
