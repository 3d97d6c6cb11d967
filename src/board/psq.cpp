/*
 * Fills the piece-square table from which position setup and make keep their running score. Each
 * entry packs an opening and an endgame value into one integer, summed from short lists by file,
 * rank and diagonal distance. white_value works out White's entries, and init_piece_square_tables
 * stores them and derives Black's from them. It has to run before a position is set up, because
 * the sums read the table directly.
 */
#include "board/psq.h"

// Indexed by piece code, then square. Black's rows are negative, so a plain sum over the men on
// the board is White's total minus Black's.
int32_t PieceSquareValue[16][64];

namespace {

using Terms = int[8];

// Term lists, indexed by file, rank, or diagonal distance A = |f + r - 7| from
// the a8-h1 diagonal and D = |f - r| from the a1-h8 diagonal.
constexpr Terms PawnOpeningFile = {-20, -8, -2, 5, 5, -2, -8, -20};
// The end entries go unread, because white_value returns early for a pawn on the first or last
// rank.
constexpr Terms PawnOpeningRank = {0, -3, -2, -1, 1, 2, 3, 0};
constexpr Terms PawnEndgameFile = {-4, -6, -8, -10, -10, -8, -6, -4};
constexpr Terms PawnEndgameRank = {0, -3, -3, -2, -1, 0, 2, 0};

constexpr Terms KnightOpeningFile = {-26, -10, 1, 5, 5, 1, -10, -26};
constexpr Terms KnightOpeningRank = {-32, -10, 6, 15, 21, 19, 10, -11};
constexpr Terms KnightEndgameFile = {-4, -1, 2, 4, 4, 2, -1, -4};
constexpr Terms KnightEndgameDiagonal = {2, 1, 0, -1, -2, -4, -7, -10};
constexpr Terms KnightEndgameRank = {-10, -5, -2, 1, 3, 5, 2, -3};
constexpr int KnightCornerOpening = -120;   // a8 and h8

constexpr Terms KingOpeningFile = {40, 45, 15, -5, -5, 15, 45, 40};
constexpr Terms KingOpeningRank = {4, 1, -2, -5, -10, -15, -25, -35};
constexpr Terms KingEndgameFile = {-15, 0, 10, 15, 15, 10, 0, -15};
constexpr Terms KingEndgameDiagonal = {2, 0, -2, -5, -8, -12, -20, -30};
constexpr Terms KingEndgameRank = {-30, -5, 0, 5, 10, 5, 0, -10};

constexpr Terms BishopOpeningDiagonal = {10, 5, 1, -3, -5, -7, -8, -12};
constexpr Terms BishopEndgameDiagonal = {3, 2, 0, 0, -2, -2, -3, -3};
constexpr int BishopFirstRankOpening = -5;

constexpr Terms RookOpeningFile = {-4, 0, 4, 8, 8, 4, 0, -4};
constexpr Terms RookEndgameRank = {0, 0, 0, 0, 1, 1, 1, -2};

constexpr Terms QueenOpeningDiagonal = {3, 2, 1, 0, -2, -4, -7, -10};
constexpr Terms QueenEndgameDiagonal = {1, 0, -1, -3, -4, -6, -8, -12};
constexpr Terms QueenCentre = {-2, 0, 1, 2, 2, 1, 0, -2};   // by file and by rank
constexpr int QueenFirstRankOpening = -5;

int32_t white_value(int kind, int s) {
    const int f = file_of(s), r = rank_of(s);
    // Both distances stay within 0 to 7 and so can index a term list. For b3, f is 1 and r is 2,
    // giving a = 4 and d = 1.
    const int a = f + r - 7 < 0 ? 7 - f - r : f + r - 7;
    const int d = f - r < 0 ? r - f : f - r;
    switch (kind) {
    case PAWN:
        if (r == 0 || r == 7) return 0;
        // A pawn on e4 gets 5 - 1 = 4 for the opening and -10 - 2 = -12 for the endgame.
        return pack_score(PawnOpeningFile[f] + PawnOpeningRank[r], PawnEndgameFile[f] + PawnEndgameRank[r]);
    case KNIGHT: {
        // The corner value replaces the opening file and rank terms; the endgame terms still
        // apply.
        const bool far_corner = s == A8 || s == H8;
        return pack_score(far_corner ? KnightCornerOpening : KnightOpeningFile[f] + KnightOpeningRank[r],
                          KnightEndgameFile[f] + KnightEndgameDiagonal[a] + KnightEndgameDiagonal[d] +
                              KnightEndgameRank[r]);
    }
    case KING:
        return pack_score(KingOpeningFile[f] + KingOpeningRank[r],
                          KingEndgameFile[f] + KingEndgameDiagonal[a] + KingEndgameDiagonal[d] + KingEndgameRank[r]);
    case LIGHT_BISHOP:
    case DARK_BISHOP:
        return pack_score(BishopOpeningDiagonal[a] + BishopOpeningDiagonal[d] + (r == 0 ? BishopFirstRankOpening : 0),
                          BishopEndgameDiagonal[a] + BishopEndgameDiagonal[d]);
    case ROOK:
        return pack_score(RookOpeningFile[f], RookEndgameRank[r]);
    case QUEEN:
        return pack_score(QueenOpeningDiagonal[a] + QueenOpeningDiagonal[d] + QueenCentre[f] + QueenCentre[r] +
                              (r == 0 ? QueenFirstRankOpening : 0),
                          QueenEndgameDiagonal[a] + QueenEndgameDiagonal[d] + QueenCentre[f] + QueenCentre[r]);
    default:
        return 0;
    }
}

}  // namespace

void init_piece_square_tables() {
    for (int s = 0; s < 64; s++) {
        PieceSquareValue[0][s] = PieceSquareValue[8][s] = 0;
        // Black's e5 (36) takes White's d4 (27), so a black pawn there holds -4 and 12, the
        // negated 4 and -12.
        for (int kind = PAWN; kind <= QUEEN; kind++) {
            PieceSquareValue[kind][s] = white_value(kind, s);
            // Black's row is White's seen through the centre of the board, negated;
            // the packing is linear, so negating the word negates both halves.
            PieceSquareValue[kind + 8][s] = int32_t(0u - uint32_t(white_value(kind, 63 - s)));
        }
    }
}
