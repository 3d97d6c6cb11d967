// Geometry, rotated-bitboard attack, mask and Zobrist key tables. Built once at
// start-up by init_tables() and read-only afterwards, so threads share them freely.
#pragma once

#include "core/types.h"

void init_tables();

// Occupancy index of the line through s: (orientation bitboard >> shift[s]) & 63.
extern int32_t RankShift[64], FileShift[64], AntidiagShift[64], DiagShift[64];

extern Bitboard SquareBit[64], SquareClear[64];
extern Bitboard SquareBitFile[64], SquareClearFile[64];
extern Bitboard SquareBitAntidiag[64], SquareClearAntidiag[64];
extern Bitboard SquareBitDiag[64], SquareClearDiag[64];

extern Bitboard RankAttacks[64][64], FileAttacks[64][64], AntidiagAttacks[64][64], DiagAttacks[64][64];

extern Bitboard KnightAttacks[64], KingAttacks[64], WhitePawnAttacks[64], BlackPawnAttacks[64];
extern Bitboard RookEmpty[64], BishopEmpty[64], QueenEmpty[64], NotRookEmpty[64], NotBishopEmpty[64];
extern Bitboard UpRight[64], UpLeft[64], DownRight[64], DownLeft[64];
extern Bitboard LeftOne[64], LeftTwo[64], RightOne[64], RightTwo[64], AdjacentOnRank[64];

extern Bitboard InterposeMask[64][64], EvasionKingMask[64][64];
extern uint8_t LineKind[64][64];   // 0 antidiag, 1 diag, 2 rank, 3 file, 37 none

extern Bitboard FileMinusSquare[64], ForwardFileWhite[64], ForwardFileBlack[64];
extern Bitboard PassedMaskWhite[64], PassedMaskBlack[64];
extern Bitboard AdjacentFilesFromRankWhite[64], AdjacentFilesToRankBlack[64], AdjacentFilesNear[64];
extern Bitboard CenterDiagonalRays[64];
extern Bitboard PromotionApproachWhite[64], PromotionApproachBlack[64];
extern Bitboard PawnSquareOutsideWhite[64], PawnSquareOutsideWhiteWide[64];
extern Bitboard PawnSquareOutsideBlack[64], PawnSquareOutsideBlackWide[64];

extern Bitboard RanksBelow[8], RanksBelowIncl[8], RanksAbove[8], RanksAboveIncl[8];
extern Bitboard FilesLeft[8], FilesRight[8], AdjacentFiles[8];

extern uint64_t SideKey, CastleKey[16], PieceSquareKey[16][64], EnPassantKey[8];

// One 64-bit noise state per search thread, stepped by every full evaluation.
// Each has a 128-byte block of its own, not just a cache line: the
// processor's prefetchers bring in the neighbouring line of a pair as well,
// so two threads' states on neighbouring lines still made each other miss.
struct alignas(128) ThreadSeed { uint64_t value; };
extern ThreadSeed ThreadRandomSeed[8];

// Rotation maps: bit position of a square in each orientation.
extern uint8_t FileMajorBit[64], AntidiagBit[64], DiagBit[64];

// Slider attacks from s with the position's rotated occupancies (two shifts,
// an AND and a read per line).
template <class P> inline Bitboard rook_attacks_rotated(const P& pos, int s) {
    return RankAttacks[s][(pos.occupied >> RankShift[s]) & 63] | FileAttacks[s][(pos.occupied_file >> FileShift[s]) & 63];
}
template <class P> inline Bitboard bishop_attacks_rotated(const P& pos, int s) {
    return AntidiagAttacks[s][(pos.occupied_antidiag >> AntidiagShift[s]) & 63] |
           DiagAttacks[s][(pos.occupied_diag >> DiagShift[s]) & 63];
}

// PEXT is one fast instruction on most processors with BMI2, but AMD's
// before Zen 3 run it in microcode for hundreds of cycles; the build marks
// those with MOLDRAK_SLOW_PEXT and they keep the rotated occupancies.
#if defined(__BMI2__) && !defined(MOLDRAK_SLOW_PEXT)
#define MOLDRAK_PEXT_SLIDERS 1
#endif

#ifdef MOLDRAK_PEXT_SLIDERS
// With BMI2 the squares that can block a slider on s are extracted from the
// plain occupancy in one instruction, and their pattern indexes a table of the
// attack sets: one read per slider instead of two, the same sets.
struct SliderIndex {
    const Bitboard* attacks;   // first entry of the square's patterns
    Bitboard mask;             // squares that can block, board edges left out
};
constexpr int ROOK_PATTERN_COUNT = 102400, BISHOP_PATTERN_COUNT = 5248;
extern SliderIndex RookIndex[64], BishopIndex[64];
extern Bitboard RookPatterns[ROOK_PATTERN_COUNT], BishopPatterns[BISHOP_PATTERN_COUNT];

template <class P> inline Bitboard rook_attacks(const P& pos, int s) {
    return RookIndex[s].attacks[__builtin_ia32_pext_di(pos.occupied, RookIndex[s].mask)];
}
template <class P> inline Bitboard bishop_attacks(const P& pos, int s) {
    return BishopIndex[s].attacks[__builtin_ia32_pext_di(pos.occupied, BishopIndex[s].mask)];
}
#else
template <class P> inline Bitboard rook_attacks(const P& pos, int s) { return rook_attacks_rotated(pos, s); }
template <class P> inline Bitboard bishop_attacks(const P& pos, int s) { return bishop_attacks_rotated(pos, s); }
#endif
template <class P> inline Bitboard queen_attacks(const P& pos, int s) { return rook_attacks(pos, s) | bishop_attacks(pos, s); }

// MT19937 with the 1998 seeding (seed 4357), seeded lazily on first use.
uint32_t mt_random32();
uint64_t mt_random64();   // first output the high half
