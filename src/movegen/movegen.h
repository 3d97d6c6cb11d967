// Pseudo-legal move generators. Every generator writes 32-bit list entries (the
// move in bits 0-14, ordering data above) from the given pointer on, ends the list
// with a 0 entry and returns a pointer to that entry. Callers provide room for 256
// entries. All of them need compute_attacks (or the evaluation) to have run on
// the current ply.
#pragma once

#include "board/position.h"
#include "board/tables.h"

// Ordering word of a move by mover code and the code on its destination (0 for an
// empty square): most valuable victim / least valuable attacker in bits 24-31, the
// trade class in bits 20-21, bit 15 for non-king moves to empty squares.
extern uint32_t CaptureOrder[16][16];
void init_capture_order();

// Captures of enemy men inside target, en passant, queen promotions and checking
// knight promotions. The side to move must not be in check.
uint32_t* gen_captures_white(Position& pos, uint32_t* list, Bitboard target);
uint32_t* gen_captures_black(Position& pos, uint32_t* list, Bitboard target);
// Restricts target to the enemy's men and calls the side to move's twin.
uint32_t* gen_captures(Position& pos, uint32_t* list, Bitboard target);

// Castling, pushes, piece moves to empty squares and under-promotions, ordered by
// history (bits 16-31) and direct check (bit 15). The side to move must not be in check.
uint32_t* gen_quiets_white(Position& pos, uint32_t* list);
uint32_t* gen_quiets_black(Position& pos, uint32_t* list);
uint32_t* gen_quiets(Position& pos, uint32_t* list);

// Check evasions: king moves, then (single check only) captures of the checker and
// interpositions whose destination lies in target. The side to move must be in check.
uint32_t* gen_evasions_white(Position& pos, uint32_t* list, Bitboard target);
uint32_t* gen_evasions_black(Position& pos, uint32_t* list, Bitboard target);
uint32_t* gen_evasions(Position& pos, uint32_t* list);   // target = all squares

// Discovered checks, safe direct checks, checking pawn captures and supported
// checking pushes, none landing on a square of excluded. Not in check.
uint32_t* gen_checks_white(Position& pos, uint32_t* list, Bitboard excluded);
uint32_t* gen_checks_black(Position& pos, uint32_t* list, Bitboard excluded);

// Quiet non-castling, non-promotion moves whose recorded gain is at least
// threshold, the gain in bits 16-31, sorted by descending entry. Not in check.
uint32_t* gen_gain_moves_white(Position& pos, uint32_t* list, int threshold);
uint32_t* gen_gain_moves_black(Position& pos, uint32_t* list, int threshold);

// Compile-time choice of a twin, for code that is itself a template on the side.
template <Side S> inline uint32_t* gen_captures_for(Position& pos, uint32_t* list, Bitboard target) {
    if constexpr (S == WHITE) return gen_captures_white(pos, list, target);
    else return gen_captures_black(pos, list, target);
}
template <Side S> inline uint32_t* gen_quiets_for(Position& pos, uint32_t* list) {
    if constexpr (S == WHITE) return gen_quiets_white(pos, list);
    else return gen_quiets_black(pos, list);
}
template <Side S> inline uint32_t* gen_evasions_for(Position& pos, uint32_t* list, Bitboard target) {
    if constexpr (S == WHITE) return gen_evasions_white(pos, list, target);
    else return gen_evasions_black(pos, list, target);
}
template <Side S> inline uint32_t* gen_checks_for(Position& pos, uint32_t* list, Bitboard excluded) {
    if constexpr (S == WHITE) return gen_checks_white(pos, list, excluded);
    else return gen_checks_black(pos, list, excluded);
}
template <Side S> inline uint32_t* gen_gain_moves_for(Position& pos, uint32_t* list, int threshold) {
    if constexpr (S == WHITE) return gen_gain_moves_white(pos, list, threshold);
    else return gen_gain_moves_black(pos, list, threshold);
}

// Every pseudo-legal move of the side to move, for the walks over all of them
// (perft, the moves of "position", the ZeltoTotalBase root choice): the
// evasions when it is in check, otherwise the captures, then the quiet moves.
template <Side S> inline uint32_t* gen_all_moves_for(Position& pos, uint32_t* list) {
    if (S == WHITE ? pos.ply->white_king_checkers : pos.ply->black_king_checkers)
        return gen_evasions_for<S>(pos, list, ~Bitboard(0));
    return gen_quiets_for<S>(pos, gen_captures_for<S>(pos, list, pos.pieces[SideTraits<S>::enemy_men]));
}
inline uint32_t* gen_all_moves(Position& pos, uint32_t* list) {
    return pos.white_to_move ? gen_all_moves_for<WHITE>(pos, list) : gen_all_moves_for<BLACK>(pos, list);
}

// ---- per-side views shared by the generators and the exchange test -----------

template <Side S> struct MoveSide;

template <> struct MoveSide<WHITE> {
    static constexpr Bitboard rank_2 = RANK_2;
    static constexpr int short_right = CASTLE_WHITE_SHORT, long_right = CASTLE_WHITE_LONG;
    // Squares a pawn of ours on s attacks.
    static Bitboard pawn_attacks(int s) { return WhitePawnAttacks[s]; }
    // Squares from which a pawn of ours would attack s.
    static Bitboard pawn_attackers_of(int s) { return BlackPawnAttacks[s]; }
    static Bitboard attacks(const PlyState& p) { return p.white_attacks; }
    static Bitboard enemy_attacks(const PlyState& p) { return p.black_attacks; }
    static Bitboard king_checkers(const PlyState& p) { return p.white_king_checkers; }
    // Men between one of our sliders and the enemy king: our discovered-check
    // candidates and the enemy's pinned men.
    static Bitboard blockers(const PlyState& p) { return p.white_blockers; }
    static const Square* slider_sq(const Position& pos) { return pos.white_slider_sq; }
    static int king(const Position& pos) { return pos.white_king_sq; }
    static int enemy_king(const Position& pos) { return pos.black_king_sq; }
};

template <> struct MoveSide<BLACK> {
    static constexpr Bitboard rank_2 = RANK_7;
    static constexpr int short_right = CASTLE_BLACK_SHORT, long_right = CASTLE_BLACK_LONG;
    static Bitboard pawn_attacks(int s) { return BlackPawnAttacks[s]; }
    static Bitboard pawn_attackers_of(int s) { return WhitePawnAttacks[s]; }
    static Bitboard attacks(const PlyState& p) { return p.black_attacks; }
    static Bitboard enemy_attacks(const PlyState& p) { return p.white_attacks; }
    static Bitboard king_checkers(const PlyState& p) { return p.black_king_checkers; }
    static Bitboard blockers(const PlyState& p) { return p.black_blockers; }
    static const Square* slider_sq(const Position& pos) { return pos.black_slider_sq; }
    static int king(const Position& pos) { return pos.black_king_sq; }
    static int enemy_king(const Position& pos) { return pos.white_king_sq; }
};

// Whether side S, not in check, may castle by the right now: the right is
// held, nothing but the king and the rook stands on their paths, no square the
// king crosses or lands on is attacked, and no enemy rook or queen waits
// behind the rook for the king's new square.
template <Side S> inline bool castling_allowed(const Position& pos, int right, Bitboard enemy_attacks) {
    const CastlingRules& rules = pos.castling_rules;
    return (pos.ply->castling & (1 << right)) && !(pos.occupied & rules.must_be_empty[right]) &&
           !(enemy_attacks & rules.must_be_safe[right]) &&
           !(rules.rook_screen[right] & (pos.pieces[enemy<S>(ROOK)] | pos.pieces[enemy<S>(QUEEN)]));
}

// Shift by a signed square offset: positive towards h8, negative towards a1.
template <int D> constexpr Bitboard shift_by(Bitboard b) {
    if constexpr (D > 0) return b << D;
    else return b >> -D;
}

inline Bitboard file_line_attacks(const Position& pos, int s) {
    return FileAttacks[s][(pos.occupied_file >> FileShift[s]) & 63];
}
