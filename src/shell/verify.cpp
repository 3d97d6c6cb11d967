/*
 * Compares two endgame tables by brute force: placements of both kings and up to four other men
 * are set up with Black to move, and wherever the first probe answers, the second has to give the
 * same result. verify_triple uses the caller's position as its scratch board, so save runs before
 * the first write and restore after the last. In between, put builds each placement on cleared
 * bitboards, and compute_attacks then fills the attack maps that the legality test reads. The
 * first disagreement ends the process.
 */
#include "shell/verify.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/tables.h"
#include "movegen/attacks.h"
#include "shell/perft.h"
#include "shell/shell.h"
#include "tablebase/symmetry.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"

namespace {

// Outside 0..63, so in the clash test it equals no king's square and no placed man's.
constexpr int ABSENT = -2;

// Kings are refused because verify_triple places both itself. A refused code, such as 0 or 8,
// means an absent man, not an error.
bool placeable(int code) {
    return code > 0 && code < 16 && code != 8 && kind_of(Piece(code)) != KING;
}

// Only adds bits: the bitboards must be cleared before the first man of a placement, and the
// square must be free.
void put(Position& pos, int sq, Piece p) {
    pos.board[sq] = p;
    pos.pieces[p] |= SquareBit[sq];
    pos.pieces[colour_of(p) ? BLACK_MEN : WHITE_MEN] |= SquareBit[sq];
    pos.occupied |= SquareBit[sq];
    pos.occupied_file |= SquareBitFile[sq];
    pos.occupied_antidiag |= SquareBitAntidiag[sq];
    pos.occupied_diag |= SquareBitDiag[sq];
}

// What verification overwrites, so that the position can be given back: the
// board part of the record (board, bitboards, occupancies, side and king
// squares all lie before the height) and the current ply entry.
struct SavedBoard {
    unsigned char board_part[offsetof(Position, height)];
    PlyState ply;
};

void save(const Position& pos, SavedBoard& s) {
    std::memcpy(s.board_part, static_cast<const void*>(&pos), sizeof s.board_part);
    s.ply = *pos.ply;
}

void restore(Position& pos, const SavedBoard& s) {
    std::memcpy(static_cast<void*>(&pos), s.board_part, sizeof s.board_part);
    *pos.ply = s.ply;
    // Has to follow the copies, as the maps are computed from the restored board.
    compute_attacks(pos);
}

}  // namespace

void verify_triple(Position& pos, int c0, int c1, int c2, int c3) {
    console_print("Start %d|%d|%d|%d\n", c0, c1, c2, c3);
    SavedBoard saved;
    save(pos, saved);
    // All placements share this one ply entry, and rights left from the caller's game would not
    // fit them.
    pos.ply->ep_square = 0;
    pos.ply->castling = 0;
    std::memset(pos.board, 0, sizeof pos.board);

    // Square lists: a placeholder for an absent man, ranks 2 to 7 for a pawn,
    // the quadrant order for any other man.
    const int codes[4] = {c0, c1, c2, c3};
    int squares[4][64], counts[4];
    int quadrant_order[64];
    // Inverts QuadrantNumber, which must number the squares 0 to 63 without repeats, or some entry
    // would stay unset.
    for (int s = 0; s < 64; ++s) quadrant_order[QuadrantNumber[s]] = s;
    for (int k = 0; k < 4; ++k) {
        counts[k] = 0;
        // The single placeholder makes this man's loop run once; an empty list would stop the
        // whole nest from visiting anything.
        if (!placeable(codes[k])) squares[k][counts[k]++] = ABSENT;
        else if (kind_of(Piece(codes[k])) == PAWN)
            for (int s = 8; s < 56; ++s) squares[k][counts[k]++] = s;
        else
            for (int s : quadrant_order) squares[k][counts[k]++] = s;
    }

    long long n = 0;
    int at[4];
    for (int wk = 0; wk < 64; ++wk)
        for (int bk = 0; bk < 64; ++bk) {
            if (wk == bk || (KingAttacks[wk] & SquareBit[bk])) continue;
            for (int i0 = 0; i0 < counts[0]; ++i0)
                for (int i1 = 0; i1 < counts[1]; ++i1)
                    for (int i2 = 0; i2 < counts[2]; ++i2)
                        for (int i3 = 0; i3 < counts[3]; ++i3) {
                            at[0] = squares[0][i0];
                            at[1] = squares[1][i1];
                            at[2] = squares[2][i2];
                            at[3] = squares[3][i3];
                            bool clash = false;
                            for (int k = 0; k < 4 && !clash; ++k) {
                                if (at[k] == ABSENT) continue;
                                if (at[k] == wk || at[k] == bk) clash = true;
                                for (int j = 0; j < k; ++j)
                                    if (at[j] == at[k]) clash = true;
                            }
                            // Nothing is on the board yet, so skipping the clean-up at the end of
                            // the body leaves nothing behind.
                            if (clash) continue;

                            std::memset(pos.pieces, 0, sizeof pos.pieces);
                            pos.occupied = pos.occupied_file = pos.occupied_antidiag = pos.occupied_diag = 0;
                            pos.white_to_move = 0;
                            pos.white_king_sq = Square(wk);
                            pos.black_king_sq = Square(bk);
                            put(pos, wk, WHITE_KING);
                            put(pos, bk, BLACK_KING);
                            for (int k = 0; k < 4; ++k) {
                                if (at[k] == ABSENT) continue;
                                Piece p = Piece(codes[k]);
                                // The bishop's code follows the colour of its square, so either
                                // bishop code given covers all 64 squares.
                                if (kind_of(p) == LIGHT_BISHOP || kind_of(p) == DARK_BISHOP)
                                    p = bishop_code(colour_of(p) ? BLACK : WHITE, at[k]);
                                put(pos, at[k], p);
                            }
                            compute_attacks(pos);

                            int trip;
                            // With Black to move, a white king under attack is an impossible
                            // position; it is neither probed nor counted.
                            if (!(pos.ply->black_attacks & SquareBit[wk]) && triple_probe(pos, &trip)) {
                                int byte = 0;
                                if (!total_probe(pos, &byte)) {
                                    byte = 0;
                                    console_print("TotalBase failed\n");
                                }
                                if (++n % (1 << 20) == 0) console_print("Done %lld\n", n);
                                // Brings byte to trip's scale: 2 becomes 0, 1 stays 1, and
                                // anything else, including the 0 set after a failed probe, becomes
                                // -1.
                                const int tot = byte == 2 ? 0 : byte == 1 ? 1 : -1;
                                if (tot != trip) {
                                    console_print("VerBad %lld %d+%d %d|%d|%d|%d trip:%d tot:%d\n", n, wk, bk, at[0], at[1],
                                                  at[2], at[3], trip, tot);
                                    print_board(pos);
                                    std::fflush(stdout);
                                    std::exit(1);
                                }
                            }
                            // The board is wiped only once, before the loops, so each placement
                            // must empty the squares it filled.
                            for (int k = 0; k < 4; ++k)
                                if (at[k] != ABSENT) pos.board[at[k]] = EMPTY;
                            pos.board[wk] = pos.board[bk] = EMPTY;
                        }
        }
    console_print("AllDone %lld %d|%d|%d|%d\n", n, c0, c1, c2, c3);
    restore(pos, saved);
}
