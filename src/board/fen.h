// Setting a position from FEN text and the "position" command, deriving and
// checking everything the Position holds from its 64 squares, and writing the
// current position back as FEN.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Set once derive_and_validate accepts a position; "go" searches only then.
extern uint8_t position_valid;

// Sets pos from a FEN; returns the text just behind the sixth field and its
// blank (never beyond the terminator). Bad text ends the process.
const char* set_from_fen(Position& pos, const char* text);

// Recomputes bitboards, keys, material, piece-square sum, king squares and the
// attack maps from board, side, rights, en passant square and rule50; an
// impossible position ends the process.
void derive_and_validate(Position& pos);

// The text after "position ": "startpos" or "fen <fen>", then "moves ...".
void position_command(Position& pos, const char* text);

// The current position as FEN, in a buffer that the next call overwrites.
const char* write_fen(const Position& pos);
