// Positions set without the FEN reader's checks, for tests of routines that
// read only the board: kings side by side, the side not to move in check, an
// en passant square that no pawn can use. Only the board, bitboards,
// occupancies, king squares, side, rights, en passant square and attack maps
// are set; keys, material and the evaluation are left alone.
#pragma once

#include <string>

#include "board/position.h"

// Places a man on an empty square (a king also sets its king square).
void put_man(Position& pos, int sq, Piece p);
// Empties the board, its bitboards and occupancies.
void clear_board(Position& pos);
// From the first four FEN fields onto a position with its ply stack: the
// current ply entry gets the rights and the en passant square as written.
void set_raw_fen(Position& pos, const std::string& fen);
