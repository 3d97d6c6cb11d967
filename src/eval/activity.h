// Piece activity, king safety and passed-pawn terms of the full evaluation.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "eval/pawns.h"

// Scores blocked pawns, the activity of queens, rooks, bishops and knights,
// king attack and shelter, shut-in rooks, threats and the dynamic passed-pawn
// terms for both sides and returns their packed sum from White's view.
// flags are the material flags of the position, entry its valid pawn entry.
// While visiting the pieces it fills the attack fields of the current ply and
// the slider-square arrays exactly as compute_attacks does.
int32_t evaluate_activity(Position& pos, const PawnEntry& entry, uint8_t flags);
