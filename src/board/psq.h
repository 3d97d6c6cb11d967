// Piece-square values: a positional bonus per piece code and square, packed as
// opening * 65536 + endgame (see pack_score in core/types.h). Make and unmake
// keep their running sum in PlyState::pst.
#pragma once

#include <cstdint>

#include "core/types.h"

extern int32_t PieceSquareValue[16][64];

// Builds the table once at start-up; read-only afterwards.
void init_piece_square_tables();
