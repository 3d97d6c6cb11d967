// Board symmetries and king-pair numbering shared by both tablebase formats.
// Positions are stored from the side to move's point of view and reduced by
// the board's symmetries; every table index starts with the number of the
// pair of kings. Built once by tb_symmetry_init(), read-only afterwards.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr int KING_PAIRS_NO_PAWNS = 462;
constexpr int KING_PAIRS_PAWNS = 1806;

extern uint8_t MirrorFiles[64];   // (file, rank) -> (7 - file, rank)
extern uint8_t FlipRanks[64];     // (file, rank) -> (file, 7 - rank)
extern uint8_t Transpose[64];     // (file, rank) -> (rank, file)
extern const Piece ColourSwap[16];

// Symmetry8[t]: MirrorFiles if t & 4, then FlipRanks if t & 2, then Transpose if t & 1.
extern uint8_t Symmetry8[8][64];
// PawnSymmetry4[t]: identity, FlipRanks, MirrorFiles, both.
extern uint8_t PawnSymmetry4[4][64];
// The Symmetry8 transform for the kings (a = side to move's, b = other).
extern uint8_t KingSymmetry[64][64];
// Pair numbers indexed [side to move's king][other king], -1 when not a stored pair.
extern int16_t KingPairNoPawns[64][64];
extern int16_t KingPairPawns[64][64];

// Square numbers of the ZeltoTripleBase men: bishops over the 32 dark squares
// (by increasing file + rank, then decreasing rank) and then the light squares
// (32 + the number of their mirror image); other pieces in quadrant order
// (a1, a2, b1, b2, a3, a4, b3, b4, c1, ...).
extern uint8_t BishopNumber[64];
extern uint8_t QuadrantNumber[64];

void tb_symmetry_init();

// The non-king men of a position in increasing square order, with their codes
// as seen by the side to move (both bishop codes of a colour merged into the
// light-square code, colours exchanged when Black is to move).
struct TbMen {
    int count;
    bool pawns;          // a pawn of either colour is on the board
    Square square[4];
    Piece code[4];       // 0 past count
};

// False when more than four non-king men are on the board.
bool tb_collect_men(const Position& pos, TbMen& men);

// The transform to apply to every square and the king-pair number of the
// oriented kings; false when the kings stand next to each other.
struct TbOrientation {
    const uint8_t* transform;
    int king_pair;
};
bool tb_orient(const Position& pos, bool pawns, TbOrientation& out);

// Table key of four codes: c0 * 4096 + c1 * 256 + c2 * 16 + c3.
constexpr int tb_key(const Piece c[4]) { return (c[0] << 12) | (c[1] << 8) | (c[2] << 4) | c[3]; }

// Piece code of a name letter: upper case for the side to move, lower case for
// the other side; 0 for anything that is not P N B R Q in either case.
Piece tb_code_of_letter(char c);
