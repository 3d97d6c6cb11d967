// Pseudo-legal move generators. Every generator writes 32-bit list entries (the
// move in bits 0-14, ordering data above) from the given pointer on, ends the list
// with a 0 entry and returns a pointer to that entry. Callers provide room for 256
// entries. All of them need compute_attacks (or the evaluation) to have run on
// the current ply.
#pragma once

#include "board/position.h"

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
