// The "position" command: a FEN or the initial position, then the game moves
// played on it.
#pragma once

#include <cstdint>

#include "board/position.h"

// The move word a text such as "e2e4", "e1g1" or "e7e8q" names in pos: the
// castling and en passant codes come from the man on the origin square, a
// fifth letter n, b, r or q makes it a promotion. 0 when the text does not
// name two squares (or names a1a1). Whether the move is legal is the caller's
// question.
uint32_t decode_move_text(const Position& pos, const char* text);

// Sets pos from a FEN like set_from_fen, then evaluates it with the full
// window, which fills the entry's attack maps and evaluation fields as the
// search and the move decoder expect them. Returns the text after the FEN.
const char* set_position_from_fen(Position& pos, const char* text);

// The text after "position ": "startpos" or "fen <fen>", then "moves ...".
void position_command(Position& pos, const char* text);
