// The castling layout of a game: reading and writing the rights of a FEN in
// standard, X-FEN and Shredder-FEN form, and the tables of CastlingRules that
// make and the generators use.
#pragma once

#include <cstdint>

#include "board/position.h"

// Reads the castling field of a FEN into a rights mask and records each
// right's rook square in pos.castling_rules.rook_from; the men must already
// stand on pos.board. In standard mode only the sixteen texts "-", "K", ...,
// "KQkq" are accepted, as always. In Chess960 mode the letters may come in
// any order: K and Q name the outermost rook on the king's h-side or a-side,
// a file letter (upper case for White) names the rook on that file. A text
// that is none of these ends the process with the FEN message; a right whose
// king or rook is missing with the positional one.
uint8_t parse_castling_field(Position& pos, const char* field);

// Puts the rooks of all four rights in the corners, as a new standard game has them.
void castling_rooks_in_corners(Position& pos);

// Refuses, with the positional fatal message, rights whose king or rook is not
// where the layout needs it, and fills the tables of pos.castling_rules from
// the king squares and rook_from. Needs the king squares and bitboards.
void castling_rules_build(Position& pos, uint8_t rights);

// The standard layout with all four rights, for men placed by hand (tests);
// checks nothing.
void castling_rules_standard(Position& pos);

// Switches Chess960 mode for later FENs and rewrites the castling move words
// of the current position to the mode's form.
void castling_rules_set_chess960(Position& pos, bool chess960);

// Writes the castling field (at most 4 letters, or "-") at out; returns the end.
char* write_castling_field(const Position& pos, char* out);
