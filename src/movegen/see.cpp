#include "movegen/see.h"

#include "movegen/movegen.h"

namespace {

// Exchange values by piece code; a king as the moved man is worth so much that
// any recapture makes the move fail, which turns the test into the legality
// filter for king captures.
constexpr int SeeValue[16] = {0, 100, 325, 12345678, 325, 325, 500, 975,
                              0, 100, 325, 12345678, 325, 325, 500, 975};
// Kings capturing inside the exchange: the enemy's and our own.
constexpr int ENEMY_KING_CAPTURE = 12345, OWN_KING_CAPTURE = 23456;
// The enemy king can only have made the last capture if the balance went above
// this (its 12345 was added); our king may not take back what it defends.
constexpr int KING_RECAPTURE_LIMIT = 6174;
constexpr int SEE_MARGIN = -60;
constexpr uint8_t NO_LINE = 37;

// The first bishop or queen (diagonal) or rook or queen (rank, file) on the line
// from t through s, beyond s, with the current occupancy; empty when t and s
// share no line or the first man beyond s is not such a slider.
inline Bitboard slider_beyond(const Position& pos, int t, int s, Bitboard diagonal_sliders, Bitboard straight_sliders) {
    const int kind = LineKind[t][s];
    if (kind == NO_LINE) return 0;
    // Squares are numbered monotonically along every line, so "beyond s seen
    // from t" is the side of s away from t in square order.
    const Bitboard beyond = s > t ? (~Bitboard(0) << s) << 1 : bit(s) - 1;
    if (kind <= 1) return bishop_attacks(pos, s) & BishopEmpty[t] & BishopEmpty[s] & beyond & diagonal_sliders;
    return rook_attacks(pos, s) & RookEmpty[t] & RookEmpty[s] & beyond & straight_sliders;
}

template <Side S> bool see_ok(const Position& pos, uint32_t move) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const PlyState& ply = *pos.ply;
    const int f = move_from(move), t = move_to(move);
    const Bitboard enemy_men = pos.pieces[T::enemy_men];
    const int K = M::enemy_king(pos);

    // 1. Enemy men pinned by our sliders cannot recapture off their line, unless
    // the moving man is the pinner.
    Bitboard removed = 0;
    const Square* slider_sq = M::slider_sq(pos);
    for (Bitboard b = M::blockers(ply) & enemy_men; b; b = clear_lsb(b)) {
        const int p = lsb(b);
        if (slider_sq[p] != f && LineKind[t][p] != LineKind[p][K]) removed |= bit(p);
    }
    const Bitboard enemy_pawns = pos.pieces[enemy<S>(PAWN)] & ~removed;
    const Bitboard enemy_knights = pos.pieces[enemy<S>(KNIGHT)] & ~removed;
    const Bitboard enemy_bishops =
        (pos.pieces[enemy<S>(LIGHT_BISHOP)] | pos.pieces[enemy<S>(DARK_BISHOP)]) & ~removed;

    // 2-3. Quick refusals: the cheap defenders settle most cases.
    const int v = SeeValue[pos.board[f]], w = SeeValue[pos.board[t]];
    const int d = v - w;
    if (d > 100 && (M::pawn_attacks(t) & enemy_pawns)) return false;
    const Bitboard diagonal = bishop_attacks(pos, t);
    if (d > 325 && ((KnightAttacks[t] & enemy_knights) || (diagonal & enemy_bishops))) return false;

    // 4. Every man attacking t, both colours.
    const Bitboard queens = pos.pieces[WHITE_QUEEN] | pos.pieces[BLACK_QUEEN];
    const Bitboard diagonal_sliders = pos.pieces[WHITE_LIGHT_BISHOP] | pos.pieces[WHITE_DARK_BISHOP] |
                                      pos.pieces[BLACK_LIGHT_BISHOP] | pos.pieces[BLACK_DARK_BISHOP] | queens;
    const Bitboard straight_sliders = pos.pieces[WHITE_ROOK] | pos.pieces[BLACK_ROOK] | queens;
    Bitboard attackers = (KnightAttacks[t] & (pos.pieces[WHITE_KNIGHT] | pos.pieces[BLACK_KNIGHT])) |
                         (KingAttacks[t] & (pos.pieces[WHITE_KING] | pos.pieces[BLACK_KING])) |
                         (BlackPawnAttacks[t] & pos.pieces[WHITE_PAWN]) |
                         (WhitePawnAttacks[t] & pos.pieces[BLACK_PAWN]) |
                         (diagonal & diagonal_sliders) | (rook_attacks(pos, t) & straight_sliders) |
                         slider_beyond(pos, t, f, diagonal_sliders, straight_sliders);
    // Squares that may never join the exchange (again).
    Bitboard counted = bit(f) | bit(t) | removed;
    attackers &= ~counted;
    counted |= attackers;

    // Takes the cheapest man of the given side off the attacker set, uncovering
    // a slider behind it; returns its value, or 0 when the side has none.
    auto take_cheapest = [&](const Piece* codes, int count, const int* values) {
        for (int i = 0; i < count; ++i) {
            const Bitboard men = attackers & pos.pieces[codes[i]];
            if (!men) continue;
            const int s = lsb(men);
            attackers ^= bit(s);
            const int kind = kind_of(codes[i]);
            if (kind >= LIGHT_BISHOP) {
                const Bitboard behind = slider_beyond(pos, t, s, diagonal_sliders, straight_sliders) & ~counted;
                attackers |= behind;
                counted |= behind;
            }
            return values[i];
        }
        return 0;
    };
    // Both bishop codes cost the same; the lower square goes first within a kind.
    auto take_bishop_first = [&](Piece light, Piece dark) -> Piece {
        const Bitboard l = attackers & pos.pieces[light], dk = attackers & pos.pieces[dark];
        if (!dk) return light;
        if (!l) return dark;
        return lsb(l) < lsb(dk) ? light : dark;
    };

    // 5-6. Alternate recaptures, the enemy first.
    int balance = w - v;
    const int ordinary_values[6] = {100, 325, 325, 500, 975, ENEMY_KING_CAPTURE};
    const Bitboard own_king = bit(M::king(pos));
    for (;;) {
        const Piece enemy_order[6] = {enemy<S>(PAWN), enemy<S>(KNIGHT),
                                      take_bishop_first(enemy<S>(LIGHT_BISHOP), enemy<S>(DARK_BISHOP)),
                                      enemy<S>(ROOK), enemy<S>(QUEEN), enemy<S>(KING)};
        const int gained = take_cheapest(enemy_order, 6, ordinary_values);
        if (!gained) return true;
        balance += gained;
        if (balance < SEE_MARGIN) return false;

        const Piece own_order[5] = {own<S>(PAWN), own<S>(KNIGHT),
                                    take_bishop_first(own<S>(LIGHT_BISHOP), own<S>(DARK_BISHOP)),
                                    own<S>(ROOK), own<S>(QUEEN)};
        int lost = take_cheapest(own_order, 5, ordinary_values);
        if (!lost) {
            if (!(attackers & own_king)) return false;
            if (balance > KING_RECAPTURE_LIMIT) return true;
            attackers ^= own_king;
            lost = OWN_KING_CAPTURE;
        }
        balance -= lost;
        if (balance >= SEE_MARGIN) return true;
    }
}

template <Side S> bool move_is_valid(const Position& pos, uint32_t move) {
    using T = SideTraits<S>;
    using M = MoveSide<S>;
    const PlyState& ply = *pos.ply;
    const int f = move_from(move), t = move_to(move), special = move_special(move);
    const Piece mover = pos.board[f], victim = pos.board[t];
    if (!mover || colour_of(mover) != S) return false;
    // A castling word is judged by its right (a Chess960 one names the king's
    // own rook as its destination, so it comes before the victim test).
    if (special == SPECIAL_CASTLE) {
        if (kind_of(mover) != KING) return false;
        const int right = castle_right_of<S>(f, t);
        return t == pos.castling_rules.move_to[right] && castling_allowed<S>(pos, right, M::enemy_attacks(ply));
    }
    if (victim && (colour_of(victim) == S || kind_of(victim) == KING)) return false;
    // Make acts on the special code, so a word from the table or a killer slot
    // whose code its mover cannot carry (a bishop "promoting", a queen on e1
    // "castling") would corrupt the board: only kings castle, only pawns take
    // en passant or promote, and a pawn promotes exactly on the last rank.
    const int kind = kind_of(mover);
    if (special == 2) return false;
    if ((special == SPECIAL_EP || special >= SPECIAL_PROMO_N) && kind != PAWN) return false;

    switch (kind) {
    case PAWN:
        if (bool(bit(t) & T::rank_8) != (special >= SPECIAL_PROMO_N)) return false;
        if (special == SPECIAL_EP)
            return ply.ep_square && t == ply.ep_square && (f == t - T::up_left || f == t - T::up_right);
        if (f == t - T::up_left || f == t - T::up_right) return victim != EMPTY;
        if (f == t - T::up) return victim == EMPTY;
        if (f == t - 2 * T::up && (bit(f) & M::rank_2)) return !victim && !pos.board[t - T::up];
        return false;
    case KNIGHT: return (KnightAttacks[f] & bit(t)) != 0;
    case LIGHT_BISHOP: case DARK_BISHOP: return (bishop_attacks(pos, f) & bit(t)) != 0;
    default: break;
    }

    switch (kind) {
    case ROOK: return (rook_attacks(pos, f) & bit(t)) != 0;
    case QUEEN: return (queen_attacks(pos, f) & bit(t)) != 0;
    default: return (KingAttacks[f] & bit(t) & ~M::enemy_attacks(ply)) != 0;
    }
}

} // namespace

bool see_ok_white(const Position& pos, uint32_t move) { return see_ok<WHITE>(pos, move); }
bool see_ok_black(const Position& pos, uint32_t move) { return see_ok<BLACK>(pos, move); }
bool move_is_valid_white(const Position& pos, uint32_t move) { return move_is_valid<WHITE>(pos, move); }
bool move_is_valid_black(const Position& pos, uint32_t move) { return move_is_valid<BLACK>(pos, move); }
