// Kings and pawns only: the pawn-ending evaluation and the exact
// king-and-pawn-against-king tables it settles single-pawn endings with.
#include "eval/pawn_endings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/tables.h"
#include "eval/material.h"

uint8_t KPKTable[2][KPK_SIZE];

namespace {

// ---- king and pawn against king ---------------------------------------------------
//
// The pawn side is White and the defender Black. For every pawn square and
// White king square, one bitboard holds the Black king squares that win for
// White: WinWhiteToMove with White to move, WinBlackToMove with Black to move.

Bitboard WinWhiteToMove[64][64], WinBlackToMove[64][64];

inline Bitboard white_pawn_attacks(Bitboard b) { return ((b & ~FILE_A) << 7) | ((b & ~FILE_H) << 9); }
inline Bitboard black_pawn_attacks(Bitboard b) { return ((b & ~FILE_A) >> 9) | ((b & ~FILE_H) >> 7); }

// Squares next to some square of b (a square of b counts only when another one touches it).
inline Bitboard neighbours(Bitboard b) {
    const Bitboard sideways = ((b & ~FILE_A) >> 1) | ((b & ~FILE_H) << 1);
    return sideways | (sideways << 8) | (sideways >> 8) | (b << 8) | (b >> 8);
}

// Black king squares that make a legal position with the kings apart and off the pawn.
inline Bitboard legal_black_kings(int pawn, int wk) {
    return ~(KingAttacks[wk] | bit(wk) | bit(pawn));
}
// With White to move the pawn must not be attacking the Black king.
inline Bitboard legal_black_kings_white_to_move(int pawn, int wk) {
    return wk == pawn ? 0 : legal_black_kings(pawn, wk) & ~white_pawn_attacks(bit(pawn));
}

// Immediate wins: the pawn on the seventh promotes and the queen survives.
void seed_promotions() {
    for (int pawn = A7; pawn <= H7; ++pawn) {
        const int queen = pawn + 8;
        for (int wk = 0; wk < 64; ++wk) {
            Bitboard bk;
            if (wk == queen) bk = 0;
            else if (KingAttacks[wk] & bit(queen)) bk = ~bit(queen);
            else bk = ~(KingAttacks[queen] | bit(queen));
            WinWhiteToMove[pawn][wk] = bk & legal_black_kings_white_to_move(pawn, wk);
        }
    }
}

// One sweep over every position; returns true when some win was added.
bool propagate() {
    bool changed = false;
    for (int pawn = H7; pawn >= A2; --pawn) {
        const int rank = rank_of(pawn);
        for (int wk = 0; wk < 64; ++wk) {
            if (wk == pawn) continue;

            // Black to move loses when it has a step and every step loses. A
            // stalemated king and a king taking an undefended pawn draw.
            const Bitboard steps = ~(KingAttacks[wk] | bit(wk) | white_pawn_attacks(bit(pawn)) | bit(pawn));
            const Bitboard drawing_steps = steps & ~WinWhiteToMove[pawn][wk];
            const Bitboard takes_pawn = (KingAttacks[wk] & bit(pawn)) ? 0 : KingAttacks[pawn];
            const Bitboard black_loses = neighbours(steps) & ~neighbours(drawing_steps) & ~takes_pawn &
                                         legal_black_kings(pawn, wk);
            if (black_loses & ~WinBlackToMove[pawn][wk]) {
                WinBlackToMove[pawn][wk] |= black_loses;
                changed = true;
            }

            // White to move wins when some move reaches a lost position for Black.
            Bitboard white_wins = WinWhiteToMove[pawn][wk];
            for (Bitboard k = KingAttacks[wk] & ~bit(pawn); k;) white_wins |= WinBlackToMove[pawn][pop_lsb(k)];
            if (rank <= 5 && wk != pawn + 8) {
                white_wins |= WinBlackToMove[pawn + 8][wk] & ~bit(pawn + 8);
                if (rank == 1 && wk != pawn + 16) white_wins |= WinBlackToMove[pawn + 16][wk] & ~bit(pawn + 8);
            }
            white_wins &= legal_black_kings_white_to_move(pawn, wk);
            if (white_wins != WinWhiteToMove[pawn][wk]) {
                WinWhiteToMove[pawn][wk] = white_wins;
                changed = true;
            }
        }
    }
    return changed;
}

// ---- the pawn ending ------------------------------------------------------------------

template <Side S> struct EndingSide;
template <> struct EndingSide<WHITE> {
    static constexpr Piece pawn = WHITE_PAWN;
    static Bitboard forward_file(int s) { return ForwardFileWhite[s]; }
    static Bitboard escort(int s) { return PromotionApproachWhite[s]; }
    // Pawns standing on a relative rank of at least r.
    static Bitboard ranks_from(int r) { return RanksAboveIncl[r]; }
    static int most_advanced(Bitboard b) { return 63 - __builtin_clzll(b); }
    static int king(const Position& pos) { return pos.white_king_sq; }
    static int enemy_king(const Position& pos) { return pos.black_king_sq; }
    static uint8_t passed_files(const PawnEntry& e) { return e.white_passed_files; }
    static constexpr Square corner_a = A8, corner_h = H8;
};
template <> struct EndingSide<BLACK> {
    static constexpr Piece pawn = BLACK_PAWN;
    static Bitboard forward_file(int s) { return ForwardFileBlack[s]; }
    static Bitboard escort(int s) { return PromotionApproachBlack[s]; }
    static Bitboard ranks_from(int r) { return RanksBelowIncl[7 - r]; }
    static int most_advanced(Bitboard b) { return lsb(b); }
    static int king(const Position& pos) { return pos.black_king_sq; }
    static int enemy_king(const Position& pos) { return pos.white_king_sq; }
    static uint8_t passed_files(const PawnEntry& e) { return e.black_passed_files; }
    static constexpr Square corner_a = A1, corner_h = H1;
};

inline int chebyshev(int a, int b) {
    return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
}

// Highest relative rank among side S's passed pawns that cannot be stopped:
// escorted by their own king, or out of reach of the enemy king with a free
// own path. 0 when there is none.
template <Side S> int unstoppable_rank(const Position& pos, const PawnEntry& entry, bool to_move) {
    using T = EndingSide<S>;
    using Tr = SideTraits<S>;
    const Bitboard pawns = pos.pieces[T::pawn];
    const Bitboard own_men = pos.pieces[Tr::men];
    int best = 0;
    for (unsigned files = T::passed_files(entry); files; files &= files - 1) {
        const Bitboard on_file = pawns & (FILE_A << __builtin_ctz(files));
        if (!on_file) continue;
        const int s = T::most_advanced(on_file);
        const int r = Tr::relative_rank(s);
        bool counts = T::escort(s) & bit(T::king(pos));
        if (!counts && !(T::forward_file(s) & own_men)) {
            const int moves = r == 1 ? 5 : 7 - r;
            const int promotion = file_of(s) + (S == WHITE ? 56 : 0);
            counts = chebyshev(T::enemy_king(pos), promotion) > moves + (to_move ? 0 : 1);
        }
        if (counts) best = std::max(best, r);
    }
    return best;
}

// The score of the side ahead, from its own view, after the rules that
// recognise endings it cannot win.
template <Side L> int leader_correction(const Position& pos, int score) {
    using T = EndingSide<L>;
    constexpr Side D = SideTraits<L>::them;
    const Bitboard pawns = pos.pieces[T::pawn];
    if (!pawns) return 0;
    const int defender = EndingSide<D>::king(pos);
    const Bitboard defender_bb = bit(defender);
    // A rook pawn with the defending king in its corner.
    if (!(pawns & ~FILE_H) && ((KingAttacks[T::corner_h] | bit(T::corner_h)) & defender_bb)) return 0;
    if (!(pawns & ~FILE_A) && ((KingAttacks[T::corner_a] | bit(T::corner_a)) & defender_bb)) return 0;

    if ((pos.ply->flags & EG_CLASS_MASK) == EG_ONE_PAWN) {
        const int pawn = lsb(pawns);
        const int attacker = T::king(pos);
        const bool pawn_side_to_move = pos.white_to_move == (L == WHITE);
        const bool wins = L == WHITE ? kpk_pawn_side_wins(pawn_side_to_move, attacker, defender, pawn)
                                     : kpk_pawn_side_wins(pawn_side_to_move, 63 - attacker, 63 - defender, 63 - pawn);
        if (!wins) return 0;
        const int pst = score_endgame(pos.ply->pst);
        return 250 + 75 * SideTraits<L>::relative_rank(pawn) + (L == WHITE ? pst : -pst);
    }
    return score;
}

template <Side S> void pawn_ending(Position& pos, int value, int scale, PawnEntry& entry) {
    constexpr Side O = SideTraits<S>::them;
    PlyState& ply = *pos.ply;
    if (!pawn_entry_valid(pos, entry)) evaluate_pawns(pos, entry);
    ply.white_blockers = 0;
    ply.black_blockers = 0;

    const int rank_us = unstoppable_rank<S>(pos, entry, true);
    const int rank_them = unstoppable_rank<O>(pos, entry, false);

    const int e = score_endgame(entry.score) + score_endgame(ply.pst);
    const int white_score = (value + e) * scale / 128;
    int eval = S == WHITE ? white_score : -white_score;

    // Pawn race: a runner that queens first and cannot be answered in time.
    const Bitboard our_pawns = pos.pieces[EndingSide<S>::pawn], their_pawns = pos.pieces[EndingSide<O>::pawn];
    if (rank_us > rank_them && !(their_pawns & EndingSide<O>::ranks_from(rank_us))) eval += (rank_us + 3) * 50;
    if (rank_them > rank_us + 1 && !(our_pawns & EndingSide<S>::ranks_from(rank_them - 1)))
        eval -= (rank_them + 3) * 50;

    // Attack fields as the attack maps would leave them: pawns and kings only.
    const Bitboard white = pos.pieces[WHITE_PAWN], black = pos.pieces[BLACK_PAWN];
    const int wk = pos.white_king_sq, bk = pos.black_king_sq;
    ply.white_attacks = white_pawn_attacks(white) | KingAttacks[wk];
    ply.black_attacks = black_pawn_attacks(black) | KingAttacks[bk];
    ply.black_king_checkers = BlackPawnAttacks[bk] & white;
    ply.white_king_checkers = WhitePawnAttacks[wk] & black;
    if (KingAttacks[wk] & bit(bk)) {
        ply.white_king_checkers |= bit(bk);
        ply.black_king_checkers |= bit(wk);
    }

    if (eval > 0) eval = leader_correction<S>(pos, eval);
    else if (eval < 0) eval = -leader_correction<O>(pos, -eval);
    ply.eval = eval;
}

}  // namespace

void init_kpk_tables() {
    std::memset(WinWhiteToMove, 0, sizeof WinWhiteToMove);
    std::memset(WinBlackToMove, 0, sizeof WinBlackToMove);
    seed_promotions();
    while (propagate()) {}

    std::memset(KPKTable, 0, sizeof KPKTable);
    for (int pawn = A2; pawn <= H7; ++pawn)
        for (int wk = 0; wk < 64; ++wk)
            for (int bk = 0; bk < 64; ++bk) {
                const int index = (wk * 64 + bk) * 6 + rank_of(pawn) - 1;
                const uint8_t file_bit = uint8_t(1u << file_of(pawn));
                if (WinWhiteToMove[pawn][wk] & bit(bk)) KPKTable[0][index] |= file_bit;
                if (WinBlackToMove[pawn][wk] & bit(bk)) KPKTable[1][index] |= file_bit;
            }
}

bool kpk_pawn_side_wins(bool pawn_side_to_move, int attacker_king, int defender_king, int pawn_sq) {
    const int index = (attacker_king * 64 + defender_king) * 6 + rank_of(pawn_sq) - 1;
    return (KPKTable[pawn_side_to_move ? 0 : 1][index] >> file_of(pawn_sq)) & 1;
}

void evaluate_pawn_ending_white(Position& pos, int value, int scale, PawnEntry& entry) {
    pawn_ending<WHITE>(pos, value, scale, entry);
}
void evaluate_pawn_ending_black(Position& pos, int value, int scale, PawnEntry& entry) {
    pawn_ending<BLACK>(pos, value, scale, entry);
}
