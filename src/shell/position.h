// The "position" command: a FEN or the initial position, then the game moves
// played on it.
#pragma once

#include "board/position.h"

// Sets pos from a FEN like set_from_fen, then evaluates it with the full
// window, which fills the entry's attack maps and evaluation fields as the
// search and the move decoder expect them. Returns the text after the FEN.
const char* set_position_from_fen(Position& pos, const char* text);

// The text after "position ": "startpos" or "fen <fen>", then "moves ...".
void position_command(Position& pos, const char* text);
