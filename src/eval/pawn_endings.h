// Positions without knights, bishops, rooks or queens: scored from the
// endgame halves of the pawn structure and the piece-square sum, with a race
// bonus for unstoppable passed pawns, zeroed where the leading side cannot
// win, and settled exactly by a king-and-pawn-against-king table when a
// single pawn is left.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "eval/pawns.h"

// Two tables, [0] with the pawn's side to move, [1] with the defender to
// move. For a White pawn the byte at (attacker king * 64 + defender king) * 6
// + (pawn rank - 1), ranks counted 0..7, has bit (pawn file) set when the pawn
// side wins. A Black pawn is looked up on the board turned by 180 degrees.
constexpr int KPK_SIZE = 64 * 64 * 6;
extern uint8_t KPKTable[2][KPK_SIZE];

// Fills both tables by retrograde analysis (called from init_shelter_tables).
void init_kpk_tables();

// True when the side owning the pawn wins. pawn_side_to_move selects the table.
// For a Black pawn the caller passes squares turned by 180 degrees (63 - s).
bool kpk_pawn_side_wins(bool pawn_side_to_move, int attacker_king, int defender_king, int pawn_sq);

// Evaluates a position in which the phase byte of material is 0. value and
// scale are the material entry's value (White's view) and multiplier; entry is
// the caller's copy of the pawn entry, recomputed first when its check fails.
// Writes eval (side to move's view) and the attack fields of the current ply.
void evaluate_pawn_ending_white(Position& pos, int value, int scale, PawnEntry& entry);
void evaluate_pawn_ending_black(Position& pos, int value, int scale, PawnEntry& entry);
inline void evaluate_pawn_ending(Position& pos, int value, int scale, PawnEntry& entry) {
    if (pos.white_to_move) evaluate_pawn_ending_white(pos, value, scale, entry);
    else evaluate_pawn_ending_black(pos, value, scale, entry);
}
