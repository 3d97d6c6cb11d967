/*
 * Brings positions into the orientation under which the tables number them. tb_symmetry_init fills
 * the plain square maps first, then the tables composed from them and last the king-pair numbers,
 * and it must run before tb_orient. For a probe, tb_collect_men lists the men as the mover sees
 * them, while tb_orient picks the map that takes the other king to its home region and looks up
 * the pair number. The caller applies that map to the men's squares.
 */
#include "tablebase/symmetry.h"

#include "board/tables.h"

uint8_t MirrorFiles[64], FlipRanks[64], Transpose[64];
// Codes 1 to 7 trade places with 9 to 15; 0 and 8 both give 0.
const Piece ColourSwap[16] = {0, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
uint8_t Symmetry8[8][64];
uint8_t PawnSymmetry4[4][64];
uint8_t KingSymmetry[64][64];
int16_t KingPairNoPawns[64][64];
int16_t KingPairPawns[64][64];
uint8_t BishopNumber[64];
uint8_t QuadrantNumber[64];

namespace {

// a1, b1, c1, d1, b2, c2, d2, c3, d3, d4: the king of the other side is
// always brought into this triangle when no pawn fixes the board's direction.
bool in_triangle(int s) {
    const int f = file_of(s), r = rank_of(s);
    return f <= 3 && r <= f;
}

// b decides the flips, and a follows each one so that the diagonal test sees both kings as moved.
// The sums match the bits of Symmetry8: b on h5 goes to a5, then a4, which lies above the
// diagonal, so t is 4 + 2 + 1 = 7 and the transpose ends on d1.
uint8_t king_symmetry(int a, int b) {
    uint8_t t = 0;
    if (file_of(b) >= 4) {
        a = MirrorFiles[a];
        b = MirrorFiles[b];
        t += 4;
    }
    if (rank_of(b) >= 4) {
        a = FlipRanks[a];
        b = FlipRanks[b];
        t += 2;
    }
    // On the diagonal the other king decides nothing: the mover's king is put
    // on or below it instead.
    if (rank_of(b) == file_of(b)) {
        if (rank_of(a) > file_of(a)) t += 1;
    } else if (rank_of(b) > file_of(b)) {
        t += 1;
    }
    return t;
}

void build_square_numbers() {
    int count = 0;
    for (int sum = 0; sum <= 14; ++sum)
        for (int r = 7; r >= 0; --r) {
            const int f = sum - r;
            // Only dark squares advance count, so a1 gets 0 and then a3, b2 and c1 get 1, 2 and 3.
            if (f >= 0 && f <= 7 && is_dark(square_of(f, r))) BishopNumber[square_of(f, r)] = uint8_t(count++);
        }
    // The mirror image of a light square is dark and already numbered: h1 takes 32 + 0 from a1.
    for (int s = 0; s < 64; ++s)
        if (!is_dark(s)) BishopNumber[s] = uint8_t(32 + BishopNumber[MirrorFiles[s]]);

    for (int s = 0; s < 64; ++s) {
        const int f = file_of(s), r = rank_of(s);
        const int q = 2 * (f >= 4) + (r >= 4);
        const int fd = f >= 4 ? 7 - f : f, rd = r >= 4 ? 7 - r : r;   // distances to the quadrant's corner
        // g8 lies in quadrant 3 with fd 1 and rd 0, which gives 48 + 2 = 50.
        QuadrantNumber[s] = uint8_t(16 * q + 8 * (fd / 2) + 4 * (rd / 2) + 2 * (fd % 2) + rd % 2);
    }
}

bool kings_apart(int k1, int k2) { return k1 != k2 && !(KingAttacks[k1] & SquareBit[k2]); }

}  // namespace

void tb_symmetry_init() {
    for (int s = 0; s < 64; ++s) {
        const int f = file_of(s), r = rank_of(s);
        MirrorFiles[s] = square_of(7 - f, r);
        FlipRanks[s] = square_of(f, 7 - r);
        Transpose[s] = square_of(r, f);
    }
    for (int t = 0; t < 8; ++t)
        for (int s = 0; s < 64; ++s) {
            int x = s;
            if (t & 4) x = MirrorFiles[x];
            if (t & 2) x = FlipRanks[x];
            if (t & 1) x = Transpose[x];
            Symmetry8[t][s] = uint8_t(x);
        }
    for (int s = 0; s < 64; ++s) {
        PawnSymmetry4[0][s] = uint8_t(s);
        PawnSymmetry4[1][s] = FlipRanks[s];
        PawnSymmetry4[2][s] = MirrorFiles[s];
        PawnSymmetry4[3][s] = uint8_t(63 - s);
    }
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) KingSymmetry[a][b] = king_symmetry(a, b);
    build_square_numbers();

    // Both numberings run over the other king first, then the mover's king.
    int no_pawns = 0, pawns = 0;
    for (int k1 = 0; k1 < 64; ++k1)
        for (int k2 = 0; k2 < 64; ++k2) KingPairNoPawns[k1][k2] = KingPairPawns[k1][k2] = -1;
    for (int k2 = 0; k2 < 64; ++k2)
        for (int k1 = 0; k1 < 64; ++k1) {
            if (!kings_apart(k1, k2)) continue;
            const bool on_diagonal = file_of(k2) == rank_of(k2);
            // The transpose leaves a king on the diagonal in place, so there only the mover's king
            // squares on or below it get a number; otherwise reflected pairs would be counted
            // twice.
            if (in_triangle(k2) && (!on_diagonal || file_of(k1) >= rank_of(k1)))
                KingPairNoPawns[k1][k2] = int16_t(no_pawns++);
            if (file_of(k2) <= 3) KingPairPawns[k1][k2] = int16_t(pawns++);
        }
}

bool tb_collect_men(const Position& pos, TbMen& men) {
    men.count = 0;
    men.pawns = (pos.pieces[WHITE_PAWN] | pos.pieces[BLACK_PAWN]) != 0;
    // tb_key reads all four codes, so the slots past count must be 0.
    for (int k = 0; k < 4; ++k) men.code[k] = 0;
    const bool swap = !pos.white_to_move;
    for (Bitboard b = pos.occupied & ~(pos.pieces[WHITE_KING] | pos.pieces[BLACK_KING]); b; b = clear_lsb(b)) {
        if (men.count == 4) return false;
        const int s = lsb(b);
        Piece c = pos.board[s];
        if (kind_of(c) == DARK_BISHOP) c = Piece(c - 1);
        if (swap) c = ColourSwap[c];
        men.square[men.count] = Square(s);
        men.code[men.count++] = c;
    }
    return true;
}

bool tb_orient(const Position& pos, bool pawns, TbOrientation& out) {
    const int k1 = pos.white_to_move ? pos.white_king_sq : pos.black_king_sq;
    const int k2 = pos.white_to_move ? pos.black_king_sq : pos.white_king_sq;
    if (pawns) {
        // The vertical flip makes the mover's pawns advance towards rank 8; the
        // mirror puts the other king on files a to d.
        const int t = (pos.white_to_move ? 0 : 1) + (file_of(k2) >= 4 ? 2 : 0);
        out.transform = PawnSymmetry4[t];
        out.king_pair = KingPairPawns[out.transform[k1]][out.transform[k2]];
    } else {
        out.transform = Symmetry8[KingSymmetry[k1][k2]];
        out.king_pair = KingPairNoPawns[out.transform[k1]][out.transform[k2]];
    }
    // The pair number is still -1 for kings that touch.
    return out.king_pair >= 0;
}

// Bishops get the light-square code, the one tb_collect_men merges both kinds into, so that keys
// made from names and from positions agree.
Piece tb_code_of_letter(char c) {
    switch (c) {
    case 'P': return WHITE_PAWN;
    case 'N': return WHITE_KNIGHT;
    case 'B': return WHITE_LIGHT_BISHOP;
    case 'R': return WHITE_ROOK;
    case 'Q': return WHITE_QUEEN;
    case 'p': return BLACK_PAWN;
    case 'n': return BLACK_KNIGHT;
    case 'b': return BLACK_LIGHT_BISHOP;
    case 'r': return BLACK_ROOK;
    case 'q': return BLACK_QUEEN;
    default: return EMPTY;
    }
}
