#include "movegen/attacks.h"

#include "board/tables.h"

namespace {

// The fields of one side: what it attacks, the enemy king's checkers and the
// blockers of its sliders against the enemy king.
template <Side S> struct AttackFields;
template <> struct AttackFields<WHITE> {
    static Bitboard& attacks(PlyState& p) { return p.white_attacks; }
    static Bitboard& enemy_king_checkers(PlyState& p) { return p.black_king_checkers; }
    static Bitboard& blockers(PlyState& p) { return p.white_blockers; }
    static Square* slider_sq(Position& pos) { return pos.white_slider_sq; }
    static Square enemy_king(const Position& pos) { return pos.black_king_sq; }
};
template <> struct AttackFields<BLACK> {
    static Bitboard& attacks(PlyState& p) { return p.black_attacks; }
    static Bitboard& enemy_king_checkers(PlyState& p) { return p.white_king_checkers; }
    static Bitboard& blockers(PlyState& p) { return p.black_blockers; }
    static Square* slider_sq(Position& pos) { return pos.black_slider_sq; }
    static Square enemy_king(const Position& pos) { return pos.white_king_sq; }
};

// Records the single man between a slider on s and the enemy king, if any.
// x is the slider's attacks along the shared line intersected with the same
// kind of attacks seen from the king: empty, or exactly the square between.
inline void note_blocker(Bitboard x, int s, Bitboard& blockers, Square* slider_sq) {
    blockers |= x;
    if (x) slider_sq[lsb(x)] = Square(s);
}

// Knights, bishops, rooks and queens of side S (steps 3 to 6 for one side). The
// kings were done by the caller, which also initialised the checker sets.
template <Side S> void piece_attacks(Position& pos) {
    using F = AttackFields<S>;
    PlyState& ply = *pos.ply;
    const int k = F::enemy_king(pos);
    const Bitboard king_bit = bit(k);
    Bitboard attacks = F::attacks(ply);
    Bitboard checkers = F::enemy_king_checkers(ply);
    Bitboard blockers = 0;
    Square* slider_sq = F::slider_sq(pos);

    for (Bitboard b = pos.pieces[own<S>(KNIGHT)]; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        const Bitboard a = KnightAttacks[s];
        attacks |= a;
        if (a & king_bit) checkers |= bit(s);
    }
    // A slider that gives check never records a blocker: the check test comes first.
    for (Bitboard b = pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)]; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        const Bitboard a = bishop_attacks(pos, s);
        attacks |= a;
        if (a & king_bit) checkers |= bit(s);
        else if (BishopEmpty[s] & king_bit) note_blocker(a & bishop_attacks(pos, k), s, blockers, slider_sq);
    }
    for (Bitboard b = pos.pieces[own<S>(ROOK)]; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        const Bitboard a = rook_attacks(pos, s);
        attacks |= a;
        if (a & king_bit) checkers |= bit(s);
        else if (RookEmpty[s] & king_bit) note_blocker(a & rook_attacks(pos, k), s, blockers, slider_sq);
    }
    for (Bitboard b = pos.pieces[own<S>(QUEEN)]; b; b = clear_lsb(b)) {
        const int s = lsb(b);
        const Bitboard diag = bishop_attacks(pos, s), orth = rook_attacks(pos, s);
        attacks |= diag | orth;
        // Only the queen's attacks along the shared line take part in the pin test,
        // so no square off that line can show up as a blocker.
        if ((diag | orth) & king_bit) checkers |= bit(s);
        else if (BishopEmpty[s] & king_bit) note_blocker(diag & bishop_attacks(pos, k), s, blockers, slider_sq);
        else if (RookEmpty[s] & king_bit) note_blocker(orth & rook_attacks(pos, k), s, blockers, slider_sq);
    }
    F::attacks(ply) = attacks;
    F::enemy_king_checkers(ply) = checkers;
    F::blockers(ply) = blockers;
}

} // namespace

void compute_attacks(Position& pos) {
    PlyState& ply = *pos.ply;
    const int wk = pos.white_king_sq, bk = pos.black_king_sq;

    // The kings start both maps; a king "checking" the other only initialises the
    // checker sets (it cannot happen in play).
    ply.white_attacks = KingAttacks[wk];
    ply.black_king_checkers = (KingAttacks[wk] & bit(bk)) ? bit(wk) : 0;
    ply.black_attacks = KingAttacks[bk];
    ply.white_king_checkers = (KingAttacks[bk] & bit(wk)) ? bit(bk) : 0;

    piece_attacks<WHITE>(pos);
    piece_attacks<BLACK>(pos);

    const Bitboard wp = pos.pieces[WHITE_PAWN], bp = pos.pieces[BLACK_PAWN];
    const Bitboard wking = bit(wk), bking = bit(bk);
    ply.white_attacks |= ((wp & ~FILE_A) << 7) | ((wp & ~FILE_H) << 9);
    ply.black_king_checkers |= ((bking >> 7) & wp & ~FILE_A) | ((bking >> 9) & wp & ~FILE_H);

    const Bitboard b_left = (bp >> 7) & ~FILE_A, b_right = (bp >> 9) & ~FILE_H;
    ply.black_attacks |= b_left | b_right;
    ply.white_king_checkers |= ((b_left & wking) << 7) | ((b_right & wking) << 9);
}
