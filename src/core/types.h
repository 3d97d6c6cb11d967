// Core types shared by every subsystem: squares, bitboards, piece codes, the
// move word, packed scores and the per-side traits that let one template body
// produce both the White and the Black twin of a routine.
#pragma once

#include <cstdint>
#include <cstddef>

using Square = uint8_t;    // 0..63, a1 = 0, h1 = 7, a8 = 56
using Bitboard = uint64_t; // bit n = square n
using Piece = uint8_t;     // 0..15, see the codes below
using Move = uint16_t;     // low 15 bits carry the move, bit 15 always 0

// Piece codes follow the display alphabet "0PNKBBRQ0pnkbbrq". Bishops carry the
// colour of the squares they travel on; codes 0 and 8 never stand on a square,
// their bitboard slots hold the union of each side's men.
enum : Piece {
    EMPTY = 0,
    WHITE_PAWN = 1, WHITE_KNIGHT = 2, WHITE_KING = 3, WHITE_LIGHT_BISHOP = 4,
    WHITE_DARK_BISHOP = 5, WHITE_ROOK = 6, WHITE_QUEEN = 7,
    BLACK_PAWN = 9, BLACK_KNIGHT = 10, BLACK_KING = 11, BLACK_LIGHT_BISHOP = 12,
    BLACK_DARK_BISHOP = 13, BLACK_ROOK = 14, BLACK_QUEEN = 15,
};
// Slots of Position::pieces that hold the side unions.
constexpr int WHITE_MEN = 0;
constexpr int BLACK_MEN = 8;

// Kind of a code (code & 7).
enum : uint8_t { PAWN = 1, KNIGHT = 2, KING = 3, LIGHT_BISHOP = 4, DARK_BISHOP = 5, ROOK = 6, QUEEN = 7 };

constexpr const char* PieceLetters = "0PNKBBRQ0pnkbbrq";

enum Side : int { WHITE = 0, BLACK = 1 };

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;

// Square names used in tables and tests.
enum : Square {
    A1, B1, C1, D1, E1, F1, G1, H1,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A8, B8, C8, D8, E8, F8, G8, H8,
};

constexpr int file_of(int sq) { return sq & 7; }
constexpr int rank_of(int sq) { return sq >> 3; }
constexpr Square square_of(int file, int rank) { return Square(file + 8 * rank); }
constexpr int colour_of(Piece p) { return p >> 3; }
constexpr int kind_of(Piece p) { return p & 7; }
constexpr bool is_dark(int sq) { return (DARK_SQUARES >> sq) & 1; }
// A bishop's code depends on the colour of its square.
constexpr Piece bishop_code(Side side, int sq) {
    return Piece((side == WHITE ? 0 : 8) + (is_dark(sq) ? DARK_BISHOP : LIGHT_BISHOP));
}

// ---- move word ------------------------------------------------------------
// bits 0-5 to, 6-11 from, 12-14 special:
//   0 ordinary, 1 castling (king's two-file move), 3 en passant, 4..7 promotion
//   to knight, bishop, rook, queen. Bit 14 set <=> promotion.
enum : int { SPECIAL_NONE = 0, SPECIAL_CASTLE = 1, SPECIAL_EP = 3,
             SPECIAL_PROMO_N = 4, SPECIAL_PROMO_B = 5, SPECIAL_PROMO_R = 6, SPECIAL_PROMO_Q = 7 };
constexpr Move MOVE_NONE = 0;
constexpr uint32_t MOVE_MASK = 0x7FFF;
constexpr int move_to(uint32_t m) { return m & 63; }
constexpr int move_from(uint32_t m) { return (m >> 6) & 63; }
constexpr int move_special(uint32_t m) { return (m >> 12) & 7; }
constexpr bool is_promotion(uint32_t m) { return m & 0x4000; }
constexpr Move make_move(int from, int to, int special = 0) { return Move(to | (from << 6) | (special << 12)); }

// ---- bit utilities --------------------------------------------------------
inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
inline int lsb(Bitboard b) { return __builtin_ctzll(b); }
inline Bitboard clear_lsb(Bitboard b) { return b & (b - 1); }
inline int pop_lsb(Bitboard& b) { int s = lsb(b); b &= b - 1; return s; }
constexpr Bitboard bit(int sq) { return Bitboard(1) << sq; }

// ---- packed scores --------------------------------------------------------
// opening * 65536 + endgame, the endgame half a signed 16-bit number.
constexpr int32_t pack_score(int opening, int endgame) { return int32_t(uint32_t(opening) * 65536u + uint32_t(endgame)); }
constexpr int score_endgame(int32_t s) { return int16_t(uint16_t(uint32_t(s) & 0xFFFF)); }
constexpr int score_opening(int32_t s) { return (s - score_endgame(s)) / 65536; }

// ---- per-side traits -------------------------------------------------------
// Everything that mirrors between the twins: push direction, relative ranks,
// piece codes and union slots. Both twins still walk squares in increasing order.
constexpr Bitboard RANK_1 = 0xFFULL, RANK_2 = RANK_1 << 8, RANK_3 = RANK_1 << 16, RANK_4 = RANK_1 << 24,
                   RANK_5 = RANK_1 << 32, RANK_6 = RANK_1 << 40, RANK_7 = RANK_1 << 48, RANK_8 = RANK_1 << 56;
constexpr Bitboard FILE_A = 0x0101010101010101ULL, FILE_H = FILE_A << 7;

template <Side S> struct SideTraits;

template <> struct SideTraits<WHITE> {
    static constexpr Side us = WHITE, them = BLACK;
    static constexpr int up = 8;                       // one step forward
    static constexpr int up_left = 7, up_right = 9;    // captures towards a / h file
    static constexpr int offset = 0;                   // added to a kind to get our code
    static constexpr int men = WHITE_MEN, enemy_men = BLACK_MEN;
    static constexpr Bitboard rank_3 = RANK_3, rank_4 = RANK_4, rank_7 = RANK_7, rank_8 = RANK_8;
    static constexpr int relative_rank(int sq) { return rank_of(sq); }
    static constexpr Bitboard forward(Bitboard b, int steps = 1) { return b << (8 * steps); }
    static constexpr Square king_start = E1, short_rook = H1, long_rook = A1;
};

template <> struct SideTraits<BLACK> {
    static constexpr Side us = BLACK, them = WHITE;
    static constexpr int up = -8;
    static constexpr int up_left = -9, up_right = -7;
    static constexpr int offset = 8;
    static constexpr int men = BLACK_MEN, enemy_men = WHITE_MEN;
    static constexpr Bitboard rank_3 = RANK_6, rank_4 = RANK_5, rank_7 = RANK_2, rank_8 = RANK_1;
    static constexpr int relative_rank(int sq) { return 7 - rank_of(sq); }
    static constexpr Bitboard forward(Bitboard b, int steps = 1) { return b >> (8 * steps); }
    static constexpr Square king_start = E8, short_rook = H8, long_rook = A8;
};

template <Side S> constexpr Piece own(int kind) { return Piece(kind + SideTraits<S>::offset); }
template <Side S> constexpr Piece enemy(int kind) { return Piece(kind + SideTraits<SideTraits<S>::them>::offset); }
