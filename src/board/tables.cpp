// Builds the geometry, rotated-bitboard attack, mask and Zobrist key tables.
// Everything here runs once at start-up; speed of construction does not matter,
// clarity does, so the builders walk the board square by square.
#include "board/tables.h"

#include <initializer_list>

int32_t RankShift[64], FileShift[64], AntidiagShift[64], DiagShift[64];

Bitboard SquareBit[64], SquareClear[64];
Bitboard SquareBitFile[64], SquareClearFile[64];
Bitboard SquareBitAntidiag[64], SquareClearAntidiag[64];
Bitboard SquareBitDiag[64], SquareClearDiag[64];

Bitboard RankAttacks[64][64], FileAttacks[64][64], AntidiagAttacks[64][64], DiagAttacks[64][64];

Bitboard KnightAttacks[64], KingAttacks[64], WhitePawnAttacks[64], BlackPawnAttacks[64];
Bitboard RookEmpty[64], BishopEmpty[64], QueenEmpty[64], NotRookEmpty[64], NotBishopEmpty[64];
Bitboard UpRight[64], UpLeft[64], DownRight[64], DownLeft[64];
Bitboard LeftOne[64], LeftTwo[64], RightOne[64], RightTwo[64], AdjacentOnRank[64];

Bitboard InterposeMask[64][64], EvasionKingMask[64][64];
uint8_t LineKind[64][64];

Bitboard FileMinusSquare[64], ForwardFileWhite[64], ForwardFileBlack[64];
Bitboard PassedMaskWhite[64], PassedMaskBlack[64];
Bitboard AdjacentFilesFromRankWhite[64], AdjacentFilesToRankBlack[64], AdjacentFilesNear[64];
Bitboard CenterDiagonalRays[64];
Bitboard PromotionApproachWhite[64], PromotionApproachBlack[64];
Bitboard PawnSquareOutsideWhite[64], PawnSquareOutsideWhiteWide[64];
Bitboard PawnSquareOutsideBlack[64], PawnSquareOutsideBlackWide[64];

Bitboard RanksBelow[8], RanksBelowIncl[8], RanksAbove[8], RanksAboveIncl[8];
Bitboard FilesLeft[8], FilesRight[8], AdjacentFiles[8];

uint64_t SideKey, CastleKey[16], PieceSquareKey[16][64], EnPassantKey[8];
ThreadSeed ThreadRandomSeed[8];

uint8_t FileMajorBit[64], AntidiagBit[64], DiagBit[64];

#ifdef MOLDRAK_PEXT_SLIDERS
SliderIndex RookIndex[64], BishopIndex[64];
Bitboard RookPatterns[ROOK_PATTERN_COUNT], BishopPatterns[BISHOP_PATTERN_COUNT];
#endif

// ---- MT19937 ----------------------------------------------------------------

namespace {

constexpr int MT_N = 624, MT_M = 397;
constexpr uint32_t MT_MATRIX = 0x9908B0DFu, MT_UPPER = 0x80000000u, MT_LOWER = 0x7FFFFFFFu;

uint32_t mt_state[MT_N];
int mt_index = MT_N + 1;   // N + 1: not yet seeded

void mt_seed(uint32_t seed) {
    mt_state[0] = seed;
    for (int i = 1; i < MT_N; i++) mt_state[i] = 69069u * mt_state[i - 1];
    mt_index = MT_N;
}

void mt_refill() {
    auto twist = [](uint32_t a, uint32_t b, uint32_t m) {
        const uint32_t y = (a & MT_UPPER) | (b & MT_LOWER);
        return m ^ (y >> 1) ^ ((y & 1) ? MT_MATRIX : 0u);
    };
    int k = 0;
    for (; k < MT_N - MT_M; k++) mt_state[k] = twist(mt_state[k], mt_state[k + 1], mt_state[k + MT_M]);
    for (; k < MT_N - 1; k++) mt_state[k] = twist(mt_state[k], mt_state[k + 1], mt_state[k + MT_M - MT_N]);
    mt_state[MT_N - 1] = twist(mt_state[MT_N - 1], mt_state[0], mt_state[MT_M - 1]);
    mt_index = 0;
}

}  // namespace

uint32_t mt_random32() {
    if (mt_index >= MT_N) {
        if (mt_index == MT_N + 1) mt_seed(4357);
        mt_refill();
    }
    uint32_t y = mt_state[mt_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint64_t mt_random64() {
    const uint64_t high = mt_random32();
    const uint64_t low = mt_random32();
    return (high << 32) | low;
}

// ---- construction helpers ------------------------------------------------------

namespace {

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

Bitboard square_if(int file, int rank) { return on_board(file, rank) ? bit(square_of(file, rank)) : 0; }

// Squares with file in [f0, f1] and rank in [r0, r1] (bounds clipped to the board).
Bitboard box(int f0, int f1, int r0, int r1) {
    Bitboard b = 0;
    for (int r = r0 < 0 ? 0 : r0; r <= r1 && r < 8; r++)
        for (int f = f0 < 0 ? 0 : f0; f <= f1 && f < 8; f++) b |= bit(square_of(f, r));
    return b;
}

// Squares reached from s stepping (df, dr) until the edge or the first square of
// `blockers`, which is included.
Bitboard ray(int s, int df, int dr, Bitboard blockers) {
    Bitboard b = 0;
    int f = file_of(s) + df, r = rank_of(s) + dr;
    while (on_board(f, r)) {
        const Bitboard sq = bit(square_of(f, r));
        b |= sq;
        if (blockers & sq) break;
        f += df;
        r += dr;
    }
    return b;
}

// One orientation's layout: bit position of each square, start bit and length of
// the line each square lies on, and the inverse map.
struct Orientation {
    uint8_t bit_of[64];
    uint8_t line_start[64];
    uint8_t line_length[64];
    uint8_t square_at[64];
};

Orientation Normal, FileMajor, Antidiag, Diag;

void build_orientations() {
    for (int s = 0; s < 64; s++) {
        const int f = file_of(s), r = rank_of(s);

        Normal.bit_of[s] = uint8_t(s);
        Normal.line_start[s] = uint8_t(8 * r);
        Normal.line_length[s] = 8;

        FileMajor.bit_of[s] = uint8_t(8 * f + (7 - r));
        FileMajor.line_start[s] = uint8_t(8 * f);
        FileMajor.line_length[s] = 8;

        // f + r = k lines, packed k = 0..14, squares in increasing file.
        const int k = f + r;
        const int anti_start = k <= 7 ? k * (k + 1) / 2 : 64 - (15 - k) * (16 - k) / 2;
        const int anti_first_file = k <= 7 ? 0 : k - 7;
        Antidiag.bit_of[s] = uint8_t(anti_start + f - anti_first_file);
        Antidiag.line_start[s] = uint8_t(anti_start);
        Antidiag.line_length[s] = uint8_t(k <= 7 ? k + 1 : 15 - k);

        // f - r = d lines, packed d = 7, 6, ..., -7, squares in increasing file.
        const int d = f - r;
        int diag_start = 0;
        for (int line = 7; line > d; line--) diag_start += 8 - (line < 0 ? -line : line);
        const int diag_first_file = d > 0 ? d : 0;
        Diag.bit_of[s] = uint8_t(diag_start + f - diag_first_file);
        Diag.line_start[s] = uint8_t(diag_start);
        Diag.line_length[s] = uint8_t(8 - (d < 0 ? -d : d));
    }
    for (Orientation* o : {&Normal, &FileMajor, &Antidiag, &Diag})
        for (int s = 0; s < 64; s++) o->square_at[o->bit_of[s]] = uint8_t(s);
}

// The shift that brings the 6 bits after a line's first square down to bits 0-5.
// A one-square line at the very top of an orientation (h8 on the anti-diagonals,
// a8 on the diagonals) would need a shift by 64, which is undefined for a 64-bit
// value; its attack row is empty for every index, so 63 serves as well.
int32_t line_shift(const Orientation& o, int s) {
    const int shift = o.line_start[s] + 1;
    return shift > 63 ? 63 : shift;
}

// Fills table[s][i] for the line of s in orientation o, whose two directions on
// the board are (df, dr) and (-df, -dr).
void build_line_attacks(Bitboard table[64][64], const Orientation& o, int df, int dr) {
    for (int s = 0; s < 64; s++) {
        const int start = o.line_start[s], length = o.line_length[s];
        for (int index = 0; index < 64; index++) {
            Bitboard blockers = 0;
            for (int j = 0; j < 6; j++) {
                const int position = start + 1 + j;
                if (position < start + length && (index >> j) & 1) blockers |= bit(o.square_at[position]);
            }
            table[s][index] = ray(s, df, dr, blockers) | ray(s, -df, -dr, blockers);
        }
    }
}

void build_square_masks() {
    for (int s = 0; s < 64; s++) {
        FileMajorBit[s] = FileMajor.bit_of[s];
        AntidiagBit[s] = Antidiag.bit_of[s];
        DiagBit[s] = Diag.bit_of[s];

        RankShift[s] = line_shift(Normal, s);
        FileShift[s] = line_shift(FileMajor, s);
        AntidiagShift[s] = line_shift(Antidiag, s);
        DiagShift[s] = line_shift(Diag, s);

        SquareBit[s] = bit(s);
        SquareBitFile[s] = bit(FileMajor.bit_of[s]);
        SquareBitAntidiag[s] = bit(Antidiag.bit_of[s]);
        SquareBitDiag[s] = bit(Diag.bit_of[s]);
        SquareClear[s] = ~SquareBit[s];
        SquareClearFile[s] = ~SquareBitFile[s];
        SquareClearAntidiag[s] = ~SquareBitAntidiag[s];
        SquareClearDiag[s] = ~SquareBitDiag[s];
    }
}

void build_leapers_and_neighbours() {
    static constexpr int knight_steps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (int s = 0; s < 64; s++) {
        const int f = file_of(s), r = rank_of(s);
        Bitboard knight = 0, king = 0;
        for (const auto& step : knight_steps) knight |= square_if(f + step[0], r + step[1]);
        for (int df = -1; df <= 1; df++)
            for (int dr = -1; dr <= 1; dr++)
                if (df || dr) king |= square_if(f + df, r + dr);
        KnightAttacks[s] = knight;
        KingAttacks[s] = king;

        UpRight[s] = square_if(f + 1, r + 1);
        UpLeft[s] = square_if(f - 1, r + 1);
        DownRight[s] = square_if(f + 1, r - 1);
        DownLeft[s] = square_if(f - 1, r - 1);
        WhitePawnAttacks[s] = UpLeft[s] | UpRight[s];
        BlackPawnAttacks[s] = DownLeft[s] | DownRight[s];

        LeftOne[s] = square_if(f - 1, r);
        LeftTwo[s] = square_if(f - 2, r);
        RightOne[s] = square_if(f + 1, r);
        RightTwo[s] = square_if(f + 2, r);
        AdjacentOnRank[s] = LeftOne[s] | RightOne[s];
    }
}

void build_rank_file_sets() {
    for (int i = 0; i < 8; i++) {
        RanksBelow[i] = box(0, 7, 0, i - 1);
        RanksBelowIncl[i] = box(0, 7, 0, i);
        RanksAbove[i] = box(0, 7, i + 1, 7);
        RanksAboveIncl[i] = box(0, 7, i, 7);
        FilesLeft[i] = box(0, i - 1, 0, 7);
        FilesRight[i] = box(i + 1, 7, 0, 7);
        AdjacentFiles[i] = box(i - 1, i - 1, 0, 7) | box(i + 1, i + 1, 0, 7);
    }
}

void build_pawn_masks() {
    for (int s = 0; s < 64; s++) {
        const int f = file_of(s), r = rank_of(s);   // both 0-based here
        const Bitboard file = box(f, f, 0, 7);
        const Bitboard sides = AdjacentFiles[f];

        FileMinusSquare[s] = file & ~bit(s);
        ForwardFileWhite[s] = file & RanksAbove[r];
        ForwardFileBlack[s] = file & RanksBelow[r];
        PassedMaskWhite[s] = box(f - 1, f + 1, r + 1, 7);
        PassedMaskBlack[s] = box(f - 1, f + 1, 0, r - 1);
        AdjacentFilesFromRankWhite[s] = sides & RanksAboveIncl[r];
        AdjacentFilesToRankBlack[s] = sides & RanksBelowIncl[r];
        AdjacentFilesNear[s] = sides & box(0, 7, r - 2, r + 2);

        CenterDiagonalRays[s] = f <= 3 ? ray(s, 1, 1, 0) | ray(s, 1, -1, 0) : ray(s, -1, 1, 0) | ray(s, -1, -1, 0);

        // The promotion zone of an edge pawn is only the neighbouring file.
        const Bitboard zone_files = f == 0 ? box(1, 1, 0, 7) : f == 7 ? box(6, 6, 0, 7) : box(f - 1, f + 1, 0, 7);
        PromotionApproachWhite[s] = (r >= 4 ? zone_files & RANK_7 : 0) | (r >= 5 ? zone_files & RANK_8 : 0);
        PromotionApproachBlack[s] = (r <= 3 ? zone_files & RANK_2 : 0) | (r <= 2 ? zone_files & RANK_1 : 0);

        // Rule of the square: a pawn on its start rank still reaches the eighth
        // rank in as many moves as from one rank further on.
        if (r == 0) {
            PawnSquareOutsideWhite[s] = PawnSquareOutsideWhiteWide[s] = 0;
        } else {
            const int from_rank = r == 1 ? 2 : r;
            const int d = 7 - from_rank;
            PawnSquareOutsideWhite[s] = ~box(f - d, f + d, from_rank, 7);
            PawnSquareOutsideWhiteWide[s] = ~box(f - d - 1, f + d + 1, from_rank - 1, 7);
        }
        if (r == 7) {
            PawnSquareOutsideBlack[s] = PawnSquareOutsideBlackWide[s] = 0;
        } else {
            const int from_rank = r == 6 ? 5 : r;
            const int d = from_rank;
            PawnSquareOutsideBlack[s] = ~box(f - d, f + d, 0, from_rank);
            PawnSquareOutsideBlackWide[s] = ~box(f - d - 1, f + d + 1, 0, from_rank + 1);
        }
    }
}

// Direction (df, dr) from a towards b when they share a line, with its kind.
bool line_direction(int a, int b, int& df, int& dr, uint8_t& kind) {
    const int fa = file_of(a), ra = rank_of(a), fb = file_of(b), rb = rank_of(b);
    if (a == b) return false;
    df = (fb > fa) - (fb < fa);
    dr = (rb > ra) - (rb < ra);
    if (fa + ra == fb + rb) kind = 0;
    else if (fa - ra == fb - rb) kind = 1;
    else if (ra == rb) kind = 2;
    else if (fa == fb) kind = 3;
    else return false;
    return true;
}

void build_two_square_tables() {
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            int df = 0, dr = 0;
            uint8_t kind = 37;
            if (!line_direction(a, b, df, dr, kind)) {
                LineKind[a][b] = 37;
                InterposeMask[a][b] = bit(b);
                EvasionKingMask[a][b] = a == b ? 0 : KingAttacks[a];
                continue;
            }
            LineKind[a][b] = kind;
            InterposeMask[a][b] = ray(a, df, dr, bit(b));
            const Bitboard line = ray(a, df, dr, 0) | ray(a, -df, -dr, 0);
            EvasionKingMask[a][b] = KingAttacks[a] & ~(line & ~bit(b));
        }
    }
}

void build_empty_board_tables() {
    for (int s = 0; s < 64; s++) {
        RookEmpty[s] = RankAttacks[s][0] | FileAttacks[s][0];
        BishopEmpty[s] = AntidiagAttacks[s][0] | DiagAttacks[s][0];
        QueenEmpty[s] = RookEmpty[s] | BishopEmpty[s];
        NotRookEmpty[s] = ~RookEmpty[s];
        NotBishopEmpty[s] = ~BishopEmpty[s];
    }
}

#ifdef MOLDRAK_PEXT_SLIDERS
// Every blocker pattern of every square, walked ray by ray; the patterns of a
// square follow each other in the order of their extracted index.
void build_slider_patterns(SliderIndex* index, Bitboard* patterns, const int (&dirs)[4][2]) {
    int next = 0;
    for (int s = 0; s < 64; s++) {
        const Bitboard edges = ((RANK_1 | RANK_8) & ~(RANK_1 << (8 * rank_of(s)))) |
                               ((FILE_A | FILE_H) & ~(FILE_A << file_of(s)));
        Bitboard reach = 0;
        for (const auto& d : dirs) reach |= ray(s, d[0], d[1], 0);
        index[s] = {patterns + next, reach & ~edges};
        const Bitboard mask = index[s].mask;
        Bitboard blockers = 0;
        do {
            Bitboard attacks = 0;
            for (const auto& d : dirs) attacks |= ray(s, d[0], d[1], blockers);
            patterns[next + __builtin_ia32_pext_di(blockers, mask)] = attacks;
            blockers = (blockers - mask) & mask;   // next subset of the mask
        } while (blockers);
        next += 1 << popcount(mask);
    }
}
#endif

void draw_keys() {
    SideKey = mt_random64();
    CastleKey[0] = 0;
    for (int b = 1; b < 16; b <<= 1) CastleKey[b] = mt_random64();
    // Linear in the rights so that old XOR new keys the change in one lookup.
    for (int rights = 1; rights < 16; rights++) {
        uint64_t k = 0;
        for (int b = 1; b < 16; b <<= 1)
            if (rights & b) k ^= CastleKey[b];
        CastleKey[rights] = k;
    }
    for (int code = 0; code < 16; code++)
        for (int s = 0; s < 64; s++) PieceSquareKey[code][s] = mt_random64();
    for (int f = 0; f < 8; f++) EnPassantKey[f] = mt_random64();

    uint64_t x = mt_random64();
    for (int t = 0; t < 8; t++) {
        x = x * 0xB18EC564FF729005ULL + 0x86EE25701B5E244FULL;
        ThreadRandomSeed[t].value = x;
    }
}

}  // namespace

void init_tables() {
    // Built once: a second call would draw new keys and invalidate every key
    // already computed in a live position.
    static bool built = false;
    if (built) return;
    built = true;

    build_orientations();
    build_square_masks();
    build_leapers_and_neighbours();
    build_rank_file_sets();
    build_pawn_masks();
    build_two_square_tables();
    build_line_attacks(RankAttacks, Normal, 1, 0);
    build_line_attacks(FileAttacks, FileMajor, 0, 1);
    build_line_attacks(AntidiagAttacks, Antidiag, 1, -1);
    build_line_attacks(DiagAttacks, Diag, 1, 1);
    build_empty_board_tables();
#ifdef MOLDRAK_PEXT_SLIDERS
    static constexpr int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static constexpr int bishop_dirs[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    build_slider_patterns(RookIndex, RookPatterns, rook_dirs);
    build_slider_patterns(BishopIndex, BishopPatterns, bishop_dirs);
#endif
    draw_keys();
}
