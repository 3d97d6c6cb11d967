// The material table: one precomputed entry for every material configuration
// the signature in PlyState::material can name. An entry holds the balance
// (White's view, blended over the game phase and scaled down for material
// that can hardly win), a multiplier for the final score of some drawish
// endgame families, and a byte of endgame-class and piece-presence flags.
#pragma once

#include <cstdint>

#include "board/position.h"

struct MaterialEntry {
    int16_t value;   // centipawns, White's view, phase-blended and scaled
    uint8_t scale;   // multiplier of the final score in 128ths
    uint8_t flags;   // endgame class and piece-presence bits below
};
static_assert(sizeof(MaterialEntry) == 4, "an entry is one aligned word");

// 9 x 9 pawn counts x 3 x 3 knights x 2^4 bishops x 3 x 3 rooks x 2 x 2 queens.
constexpr int MATERIAL_TABLE_SIZE = 419904;
extern MaterialEntry MaterialTable[MATERIAL_TABLE_SIZE];

// Weights of the mixed-radix table index (the same as MaterialIncrement >> 8).
constexpr int MAT_WHITE_QUEEN = 1, MAT_BLACK_QUEEN = 2, MAT_WHITE_ROOK = 4, MAT_BLACK_ROOK = 12,
              MAT_WHITE_LIGHT_BISHOP = 36, MAT_WHITE_DARK_BISHOP = 72,
              MAT_BLACK_LIGHT_BISHOP = 144, MAT_BLACK_DARK_BISHOP = 288,
              MAT_WHITE_KNIGHT = 576, MAT_BLACK_KNIGHT = 1728,
              MAT_WHITE_PAWN = 5184, MAT_BLACK_PAWN = 46656;

// Flag bits.
constexpr uint8_t BLACK_HAS_PIECES = 0x01;   // more than a lone minor with few pawns
constexpr uint8_t WHITE_HAS_PIECES = 0x02;
constexpr uint8_t EG_CLASS_MASK = 0x1C;
constexpr uint8_t WHITE_LONE_MINOR = 0x20;   // no queen, no rook, exactly one minor
constexpr uint8_t BLACK_LONE_MINOR = 0x40;
constexpr uint8_t KBN_MATE = 0x80;           // king, bishop and knight against a bare king

// Endgame classes (flags & EG_CLASS_MASK).
constexpr uint8_t EG_QUEENS = 4;             // one queen each, nothing else
constexpr uint8_t EG_ROOKS = 8;              // one rook each
constexpr uint8_t EG_SAME_BISHOPS = 12;      // one bishop each, same square colour
constexpr uint8_t EG_OPPOSITE_BISHOPS = 16;  // one bishop each, opposite square colours
constexpr uint8_t EG_KNIGHTS = 20;           // one knight each
constexpr uint8_t EG_KNIGHT_BISHOP = 24;     // a knight against a bishop
constexpr uint8_t EG_ONE_PAWN = 28;          // no pieces, a single pawn on the board

// Fills every entry in increasing index order; run once at start-up.
void init_material_table();

// True when each side has at most one queen, two rooks, one bishop of each
// square colour and two knights, so that the signature index is exact again.
bool material_counts_in_range(const Position& pos);

// Plain count for material outside the table's ranges: 325 per minor, 500 per
// rook, 975 per queen, 100 per pawn, 50 for bishops on both square colours;
// White's minus Black's.
int irregular_material_value(const Position& pos);

// The entry used while the counts are out of range: the plain count, scale
// 128, and only the two has-pieces bits (any knight, bishop, rook or queen).
MaterialEntry material_entry_irregular(const Position& pos);

// The evaluation's material lookup for the current ply: the table entry, or,
// with the irregular bit set, either the table entry again after clearing the
// bit (counts back in range) or the irregular entry.
MaterialEntry material_entry(Position& pos);
