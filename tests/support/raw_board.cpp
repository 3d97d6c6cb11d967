/*
 * Builds a position straight from FEN text, with no check that it is legal. set_raw_fen empties
 * the board, places the men one by one through put_man, then fills in side, rights and en passant
 * square, and computes the attack maps last, from the finished board.
 */
#include "support/raw_board.h"

#include <cstring>

#include "board/castling.h"
#include "board/tables.h"
#include "movegen/attacks.h"

// Only sets bits and never clears an earlier man's, so the square must be empty for the board and
// the bitboards to agree.
void put_man(Position& pos, int sq, Piece p) {
    pos.board[sq] = p;
    pos.pieces[p] |= SquareBit[sq];
    pos.pieces[colour_of(p) ? BLACK_MEN : WHITE_MEN] |= SquareBit[sq];
    pos.occupied |= SquareBit[sq];
    pos.occupied_file |= SquareBitFile[sq];
    pos.occupied_antidiag |= SquareBitAntidiag[sq];
    pos.occupied_diag |= SquareBitDiag[sq];
    if (p == WHITE_KING) pos.white_king_sq = Square(sq);
    if (p == BLACK_KING) pos.black_king_sq = Square(sq);
}

// The king squares keep their old values until put_man places a king.
void clear_board(Position& pos) {
    std::memset(pos.board, 0, sizeof pos.board);
    std::memset(pos.pieces, 0, sizeof pos.pieces);
    pos.occupied = pos.occupied_file = pos.occupied_antidiag = pos.occupied_diag = 0;
}

namespace {

// The square is needed because a bishop's code depends on it.
Piece piece_of_letter(char c, int sq) {
    switch (c) {
    case 'P': return WHITE_PAWN; case 'N': return WHITE_KNIGHT; case 'K': return WHITE_KING;
    case 'B': return bishop_code(WHITE, sq); case 'R': return WHITE_ROOK; case 'Q': return WHITE_QUEEN;
    case 'p': return BLACK_PAWN; case 'n': return BLACK_KNIGHT; case 'k': return BLACK_KING;
    case 'b': return bishop_code(BLACK, sq); case 'r': return BLACK_ROOK; case 'q': return BLACK_QUEEN;
    default: return EMPTY;
    }
}

}  // namespace

void set_raw_fen(Position& pos, const std::string& fen) {
    clear_board(pos);
    size_t i = 0;
    // FEN lists rank 8 first, from the a-file; in "4P3" the digit moves file to 4, where the pawn
    // goes.
    int rank = 7, file = 0;
    for (; i < fen.size() && fen[i] != ' '; ++i) {
        const char c = fen[i];
        if (c == '/') { --rank; file = 0; }
        else if (c >= '1' && c <= '8') file += c - '0';
        else { put_man(pos, square_of(file, rank), piece_of_letter(c, square_of(file, rank))); ++file; }
    }
    ++i;
    pos.white_to_move = i < fen.size() && fen[i] == 'w';
    // Steps over the side letter and the space after it.
    i += 2;
    pos.ply->castling = 0;
    castling_rules_standard(pos);
    for (; i < fen.size() && fen[i] != ' '; ++i) {
        if (fen[i] == 'K') pos.ply->castling |= 1;
        if (fen[i] == 'Q') pos.ply->castling |= 2;
        if (fen[i] == 'k') pos.ply->castling |= 4;
        if (fen[i] == 'q') pos.ply->castling |= 8;
    }
    ++i;
    // "e3" gives file 4, rank 2; a dash or an absent field gives 0.
    pos.ply->ep_square = i < fen.size() && fen[i] != '-' ? square_of(fen[i] - 'a', fen[i + 1] - '1') : 0;
    compute_attacks(pos);
}
