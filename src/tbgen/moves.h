// Moves and unmoves of the generator's placements, on the engine's attack
// tables. The side to move owns the White-coded men; its pawns advance
// towards rank 8. Only the few men of a table are on the board, so every
// routine walks the men directly instead of keeping piece bitboards.
#pragma once

#include "board/tables.h"
#include "tbgen/material.h"

namespace tbgen {

struct Occupancy {
    Bitboard occupied, occupied_file, occupied_antidiag, occupied_diag;
};

TBGEN_HOT Occupancy occupancy_of(Bitboard occ) {
    Occupancy o{occ, 0, 0, 0};
#ifndef MOLDRAK_PEXT_SLIDERS
    for (Bitboard b = occ; b; b &= b - 1) {
        const int s = lsb(b);
        o.occupied_file |= SquareBitFile[s];
        o.occupied_antidiag |= SquareBitAntidiag[s];
        o.occupied_diag |= SquareBitDiag[s];
    }
#endif
    return o;
}

TBGEN_HOT Bitboard man_attacks(Piece c, int s, const Occupancy& o) {
    switch (c) {
    case WHITE_PAWN: return WhitePawnAttacks[s];
    case BLACK_PAWN: return BlackPawnAttacks[s];
    case WHITE_KNIGHT:
    case BLACK_KNIGHT: return KnightAttacks[s];
    case WHITE_LIGHT_BISHOP:
    case BLACK_LIGHT_BISHOP: return bishop_attacks(o, s);
    case WHITE_ROOK:
    case BLACK_ROOK: return rook_attacks(o, s);
    default: return queen_attacks(o, s);
    }
}

TBGEN_HOT Bitboard men_bits(const GenPos& p) {
    Bitboard b = 0;
    for (int i = 0; i < p.n; ++i) b |= bit(p.sq[i]);
    return b;
}

// Does the man `code` on `from` attack square s? A slider does when s lies on
// one of its lines with nothing between: one test of the squares between
// instead of the attack set, which would need the rotated occupancies.
TBGEN_HOT bool man_attacks_square(Piece code, int from, int s, Bitboard occ) {
    switch (code) {
    case WHITE_PAWN: return WhitePawnAttacks[from] & bit(s);
    case BLACK_PAWN: return BlackPawnAttacks[from] & bit(s);
    case WHITE_KNIGHT:
    case BLACK_KNIGHT: return KnightAttacks[from] & bit(s);
    case WHITE_LIGHT_BISHOP:
    case BLACK_LIGHT_BISHOP:
        if (!(BishopEmpty[from] & bit(s))) return false;
        break;
    case WHITE_ROOK:
    case BLACK_ROOK:
        if (!(RookEmpty[from] & bit(s))) return false;
        break;
    default:
        if (!(QueenEmpty[from] & bit(s))) return false;
    }
    return !(InterposeMask[from][s] & occ & ~bit(s));
}

// Is square s attacked by the men of the given colour (8: Black-coded) or by
// that side's king ksq?
TBGEN_HOT bool attacked_by(const GenPos& p, int s, int colour, int ksq, Bitboard occ) {
    if (KingAttacks[ksq] & bit(s)) return true;
    for (int i = 0; i < p.n; ++i)
        if ((p.code[i] & 8) == colour && man_attacks_square(p.code[i], p.sq[i], s, occ)) return true;
    return false;
}

// A legal placement: the side not to move is not in check.
TBGEN_HOT bool legal(const GenPos& p) {
    return !(KingAttacks[p.k1] & bit(p.k2)) && p.k1 != p.k2 &&
           !attacked_by(p, p.k2, 0, p.k1, men_bits(p) | bit(p.k1) | bit(p.k2));
}

TBGEN_HOT bool in_check(const GenPos& p) {
    return attacked_by(p, p.k1, 8, p.k2, men_bits(p) | bit(p.k1) | bit(p.k2));
}

enum MoveKind : uint8_t {
    QUIET = 0,         // stays in the material
    DOUBLE_PUSH = 1,   // stays in the material, may leave an en passant capture
    CAPTURE = 2,
    PROMOTION = 4,     // with CAPTURE for a capturing promotion
};

TBGEN_HOT void remove_man(GenPos& p, int i) {
    --p.n;
    p.code[i] = p.code[p.n];
    p.sq[i] = p.sq[p.n];
    p.code[p.n] = 0;
    p.sq[p.n] = 0;
}

// Calls f(child, kind, to) for every legal move of the side to move; the child
// is still seen from the mover's side (call other_side for the reply's view).
template <class F> inline void for_each_move(const GenPos& p, F&& f) {
    Bitboard own = 0, enemy = 0;
    for (int i = 0; i < p.n; ++i) ((p.code[i] & 8) ? enemy : own) |= bit(p.sq[i]);
    const Bitboard occ = own | enemy | bit(p.k1) | bit(p.k2);
    // Out of check, a man that leaves no line from its king to an enemy slider
    // cannot expose the king: only the king's own moves, evasions and moves
    // from such lines need the attack test.
    Bitboard sliders = 0;
    for (int i = 0; i < p.n; ++i)
        if ((p.code[i] & 8) && (p.code[i] & 7) >= LIGHT_BISHOP) sliders |= bit(p.sq[i]);
    const bool checked = attacked_by(p, p.k1, 8, p.k2, occ);
    const Bitboard tested_from = checked ? ~Bitboard(0) : (QueenEmpty[p.k1] & sliders) ? QueenEmpty[p.k1] : 0;
    auto emit = [&](GenPos& c, uint8_t kind, int to) {
        const Bitboard cocc = men_bits(c) | bit(c.k1) | bit(c.k2);
        if (!attacked_by(c, c.k1, 8, c.k2, cocc)) f(c, kind, to);
    };
    auto emit_man = [&](GenPos& c, uint8_t kind, int to, int from) {
        if (tested_from & bit(from)) emit(c, kind, to);
        else f(c, kind, to);
    };
    auto capture_at = [&](GenPos& c, int to) {
        for (int j = 0; j < c.n; ++j)
            if (c.sq[j] == to && (c.code[j] & 8)) {
                remove_man(c, j);
                return true;
            }
        return false;
    };
    for (Bitboard t = KingAttacks[p.k1] & ~own & ~KingAttacks[p.k2]; t; t &= t - 1) {
        GenPos c = p;
        c.k1 = uint8_t(lsb(t));
        const bool took = capture_at(c, c.k1);
        emit(c, took ? CAPTURE : QUIET, c.k1);
    }
    const Occupancy o = occupancy_of(occ);
    for (int i = 0; i < p.n; ++i) {
        const Piece code = p.code[i];
        if (code & 8) continue;
        const int from = p.sq[i];
        if (code == WHITE_PAWN) {
            auto advance = [&](int to, bool capture) {
                if (to >= 56) {
                    for (Piece promo : {WHITE_QUEEN, WHITE_ROOK, WHITE_LIGHT_BISHOP, WHITE_KNIGHT}) {
                        GenPos c = p;
                        c.sq[i] = uint8_t(to);
                        c.code[i] = promo;
                        if (capture) capture_at(c, to);
                        emit_man(c, uint8_t(PROMOTION | (capture ? CAPTURE : 0)), to, from);
                    }
                    return;
                }
                GenPos c = p;
                c.sq[i] = uint8_t(to);
                if (capture) capture_at(c, to);
                emit_man(c, capture ? CAPTURE : QUIET, to, from);
            };
            if (!(occ & bit(from + 8))) {
                advance(from + 8, false);
                if (from < 16 && !(occ & bit(from + 16))) {
                    GenPos c = p;
                    c.sq[i] = uint8_t(from + 16);
                    emit_man(c, DOUBLE_PUSH, from + 16, from);
                }
            }
            for (Bitboard t = WhitePawnAttacks[from] & enemy; t; t &= t - 1) advance(lsb(t), true);
            continue;
        }
        for (Bitboard t = man_attacks(code, from, o) & ~own & ~bit(p.k1) & ~bit(p.k2); t; t &= t - 1) {
            GenPos c = p;
            const int to = lsb(t);
            c.sq[i] = uint8_t(to);
            const bool took = (enemy & bit(to)) && capture_at(c, to);
            emit_man(c, took ? CAPTURE : QUIET, to, from);
        }
    }
}

// The legal moves of the side to move that stay in the material (no capture,
// no promotion), counted without making them: `inner` all of them, `counted`
// those that are not a double push an enemy pawn beside its square could take
// en passant. The same moves as the quiet ones of for_each_move. The captures
// and promotions are made and passed to f(child, kind, to) as for_each_move
// does: one pass makes the occupancy, the check test and each man's attacks
// for both.
template <class F> inline void count_inner_moves(const GenPos& p, int& inner, int& counted, F&& f) {
    Bitboard own = 0, enemy = 0, enemy_pawns = 0, sliders = 0;
    for (int i = 0; i < p.n; ++i) {
        const Piece c = p.code[i];
        if (!(c & 8)) {
            own |= bit(p.sq[i]);
            continue;
        }
        enemy |= bit(p.sq[i]);
        if (c == BLACK_PAWN) enemy_pawns |= bit(p.sq[i]);
        if ((c & 7) >= LIGHT_BISHOP) sliders |= bit(p.sq[i]);
    }
    const Bitboard occ = own | enemy | bit(p.k1) | bit(p.k2);
    const bool checked = attacked_by(p, p.k1, 8, p.k2, occ);
    const Bitboard tested_from = checked ? ~Bitboard(0) : (QueenEmpty[p.k1] & sliders) ? QueenEmpty[p.k1] : 0;
    auto emit = [&](GenPos& c, uint8_t kind, int to) {
        const Bitboard cocc = men_bits(c) | bit(c.k1) | bit(c.k2);
        if (!attacked_by(c, c.k1, 8, c.k2, cocc)) f(c, kind, to);
    };
    auto emit_man = [&](GenPos& c, uint8_t kind, int to, int from) {
        if (tested_from & bit(from)) emit(c, kind, to);
        else f(c, kind, to);
    };
    auto capture_at = [&](GenPos& c, int to) {
        for (int j = 0; j < c.n; ++j)
            if (c.sq[j] == to && (c.code[j] & 8)) {
                remove_man(c, j);
                return;
            }
    };
    int n = 0, pushes_answered = 0;
    const Bitboard king_to = KingAttacks[p.k1] & ~own & ~KingAttacks[p.k2];
    for (Bitboard t = king_to & ~occ; t; t &= t - 1) {
        const int to = lsb(t);
        n += !attacked_by(p, to, 8, p.k2, occ ^ bit(p.k1) ^ bit(to));
    }
    for (Bitboard t = king_to & enemy; t; t &= t - 1) {
        GenPos c = p;
        c.k1 = uint8_t(lsb(t));
        capture_at(c, c.k1);
        emit(c, CAPTURE, c.k1);
    }
    // A quiet move leaves the enemy men where they are: only the occupancy changes.
    auto legal_to = [&](int from, int to) { return !attacked_by(p, p.k1, 8, p.k2, occ ^ bit(from) ^ bit(to)); };
    const Occupancy o = occupancy_of(occ);
    for (int i = 0; i < p.n; ++i) {
        const Piece code = p.code[i];
        if (code & 8) continue;
        const int from = p.sq[i];
        const bool tested = tested_from & bit(from);
        if (code == WHITE_PAWN) {
            auto promote = [&](int to, bool capture) {
                for (Piece promo : {WHITE_QUEEN, WHITE_ROOK, WHITE_LIGHT_BISHOP, WHITE_KNIGHT}) {
                    GenPos c = p;
                    c.sq[i] = uint8_t(to);
                    c.code[i] = promo;
                    if (capture) capture_at(c, to);
                    emit_man(c, uint8_t(PROMOTION | (capture ? CAPTURE : 0)), to, from);
                }
            };
            if (!(occ & bit(from + 8))) {
                if (from >= 48) {
                    promote(from + 8, false);
                } else {
                    n += !tested || legal_to(from, from + 8);
                    if (from < 16 && !(occ & bit(from + 16)) && (!tested || legal_to(from, from + 16))) {
                        ++n;
                        const int to = from + 16;
                        pushes_answered +=
                            bool(enemy_pawns & (bit(to - 1) | bit(to + 1)) & (Bitboard(0xFF) << (8 * rank_of(to))));
                    }
                }
            }
            for (Bitboard t = WhitePawnAttacks[from] & enemy; t; t &= t - 1) {
                const int to = lsb(t);
                if (to >= 56) {
                    promote(to, true);
                    continue;
                }
                GenPos c = p;
                c.sq[i] = uint8_t(to);
                capture_at(c, to);
                emit_man(c, CAPTURE, to, from);
            }
            continue;
        }
        const Bitboard attacks = man_attacks(code, from, o);
        for (Bitboard t = attacks & enemy; t; t &= t - 1) {
            GenPos c = p;
            const int to = lsb(t);
            c.sq[i] = uint8_t(to);
            capture_at(c, to);
            emit_man(c, CAPTURE, to, from);
        }
        Bitboard t = attacks & ~occ;
        if (!tested) {
            n += popcount(t);
            continue;
        }
        for (; t; t &= t - 1) n += legal_to(from, lsb(t));
    }
    inner = n;
    counted = n - pushes_answered;
}

// Calls f(parent, double_push, at) for every placement from which the side that
// just moved (the Black-coded men here) reached p without a capture or a
// promotion, and which is legal; `at` is the moved man's square in p. The
// parent is seen from its mover's side.
template <class F> inline void for_each_unmove(const GenPos& p, F&& f) {
    const Bitboard occ = men_bits(p) | bit(p.k1) | bit(p.k2);
    auto emit = [&](GenPos& q, bool double_push, int at) {
        // In the parent the side now to move (White-coded here) must not be in check.
        const Bitboard qocc = men_bits(q) | bit(q.k1) | bit(q.k2);
        if (attacked_by(q, q.k1, 8, q.k2, qocc)) return;
        const GenPos parent = other_side(q);
        f(parent, double_push, at);
    };
    for (Bitboard t = KingAttacks[p.k2] & ~occ & ~KingAttacks[p.k1]; t; t &= t - 1) {
        GenPos q = p;
        q.k2 = uint8_t(lsb(t));
        emit(q, false, p.k2);
    }
    const Occupancy o = occupancy_of(occ);
    for (int i = 0; i < p.n; ++i) {
        const Piece code = p.code[i];
        if (!(code & 8)) continue;
        const int at = p.sq[i];
        if (code == BLACK_PAWN) {
            if (at + 8 < 56 && !(occ & bit(at + 8))) {
                GenPos q = p;
                q.sq[i] = uint8_t(at + 8);
                emit(q, false, at);
                if (rank_of(at) == 4 && !(occ & bit(at + 16))) {
                    q.sq[i] = uint8_t(at + 16);
                    emit(q, true, at);
                }
            }
            continue;
        }
        for (Bitboard t = man_attacks(code, at, o) & ~occ; t; t &= t - 1) {
            GenPos q = p;
            q.sq[i] = uint8_t(lsb(t));
            emit(q, false, at);
        }
    }
}

}  // namespace tbgen
