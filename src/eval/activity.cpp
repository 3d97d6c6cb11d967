// Piece activity, king safety and passed pawns. Every term is written once for
// the side S and instantiated for both colours; Black's terms are the exact
// rank mirror of White's and enter the total with the opposite sign.
#include "eval/activity.h"

#include <array>

#include "board/tables.h"
#include "eval/material.h"

namespace {

constexpr int32_t P(int opening, int endgame) { return pack_score(opening, endgame); }

inline int msb(Bitboard b) { return 63 - __builtin_clzll(b); }

constexpr Bitboard FILE_B = FILE_A << 1, FILE_D = FILE_A << 3, FILE_E = FILE_A << 4, FILE_G = FILE_A << 6;
constexpr Bitboard FILES_B_TO_G = 0x7E7E7E7E7E7E7E7EULL;

// Value of the single man between a slider and the enemy king, by the man's
// code as seen from the slider's side (White slider; a Black slider looks up
// the code with colours exchanged).
constexpr int32_t PinBishop[16] = {
    0, P(3, 5), P(3, 5), P(3, 5), 0, 0, P(3, 5), 0,
    0, P(2, 5), P(2, 5), 0, 0, 0, P(15, 25), P(10, 20),
};
constexpr int32_t PinRook[16] = {
    0, 0, P(3, 5), P(3, 5), P(3, 5), P(3, 5), 0, 0,
    0, P(2, 5), P(2, 5), 0, P(2, 5), P(2, 5), 0, P(10, 20),
};
constexpr int32_t PinQueenDiagonal[16] = {
    0, P(1, 2), P(2, 4), P(2, 4), 0, 0, P(2, 4), 0,
    0, 0, P(2, 5), 0, 0, 0, P(2, 5), 0,
};
constexpr int32_t PinQueenLine[16] = {
    0, 0, P(2, 4), P(2, 4), P(2, 4), P(2, 4), 0, 0,
    0, 0, P(2, 5), 0, P(2, 5), P(2, 5), 0, 0,
};

constexpr int KingDangerScale[9] = {0, 1, 4, 9, 16, 25, 36, 49, 50};

// Passed-pawn terms by the pawn's rank counted from its own side.
constexpr int32_t PassedFreeSquare[8] = {0, 0, 0, P(1, 2), P(2, 3), P(3, 5), P(5, 10), 0};
constexpr int32_t PassedNoOwnAhead[8] = {0, 0, 0, 0, 0, P(3, 5), P(5, 10), 0};
constexpr int32_t PassedNoEnemyAhead[8] = {0, 0, 0, 0, P(5, 10), P(15, 30), P(25, 50), 0};
constexpr int32_t PassedSafePath[8] = {0, 0, 0, 0, P(5, 10), P(10, 20), P(20, 40), 0};
constexpr int32_t PassedQueenEnding[8] = {0, 0, 0, P(5, 5), P(10, 10), P(20, 20), P(40, 40), 0};

// A bishop on one of these squares is shut in by an enemy pawn on t1, the
// more so with a second enemy pawn on t2 holding the first. The list is its
// own rank mirror, so both colours use it with the enemy's pawns.
struct BishopTrap {
    Bitboard t1, t2;
};
constexpr std::array<BishopTrap, 64> make_bishop_traps() {
    std::array<BishopTrap, 64> t{};
    constexpr int list[12][3] = {
        {A7, B6, C7}, {A6, B5, C6}, {B8, C7, D8}, {H7, G6, F7}, {H6, G5, F6}, {G8, F7, E8},
        {A2, B3, C2}, {A3, B4, C3}, {B1, C2, D1}, {H2, G3, F2}, {H3, G4, F3}, {G1, F2, E1},
    };
    for (const auto& e : list) t[e[0]] = {bit(e[1]), bit(e[2])};
    return t;
}
constexpr std::array<BishopTrap, 64> TrappedBishop = make_bishop_traps();

// Squares where an own rook is shut in by the king standing on the index square.
constexpr std::array<std::array<Bitboard, 64>, 2> make_rook_traps() {
    std::array<std::array<Bitboard, 64>, 2> t{};
    t[WHITE][B1] = bit(A1) | bit(A2);
    t[WHITE][C1] = bit(A1) | bit(B1) | bit(A2) | bit(B2);
    t[WHITE][F1] = bit(G1) | bit(H1) | bit(G2) | bit(H2);
    t[WHITE][G1] = bit(H1) | bit(H2);
    for (int s = 0; s < 64; s++) {
        Bitboard mirrored = 0;
        for (int q = 0; q < 64; q++)
            if (t[WHITE][s] & bit(q)) mirrored |= bit(q ^ 56);
        t[BLACK][s ^ 56] = mirrored;
    }
    return t;
}
constexpr std::array<std::array<Bitboard, 64>, 2> KingRookTrap = make_rook_traps();

// What mirrors between the colours beyond SideTraits: "ahead" and "behind"
// sets, the order of nearness along a file, and which attack fields belong to
// the side.
template <Side S> struct Mirror {
    static constexpr Side them = SideTraits<S>::them;
    static int relative_rank(int sq) { return SideTraits<S>::relative_rank(sq); }
    static constexpr Bitboard rank(int r) { return RANK_1 << (8 * (S == WHITE ? r : 7 - r)); }
    static Bitboard ahead(int sq) { return S == WHITE ? RanksAbove[rank_of(sq)] : RanksBelow[rank_of(sq)]; }
    static Bitboard behind(int sq) { return S == WHITE ? RanksBelow[rank_of(sq)] : RanksAbove[rank_of(sq)]; }
    static Bitboard forward_file(int sq) { return S == WHITE ? ForwardFileWhite[sq] : ForwardFileBlack[sq]; }
    // Men whose square directly ahead is in b.
    static Bitboard backward(Bitboard b) { return S == WHITE ? b >> 8 : b << 8; }
    // Lowest and highest square counted from the side's own first rank.
    static int lowest(Bitboard b) { return S == WHITE ? lsb(b) : msb(b); }
    static int highest(Bitboard b) { return S == WHITE ? msb(b) : lsb(b); }
    // First square in the rank-mirrored order: nearest rank to the side's own
    // first rank, then lowest file (the rank flip keeps the order within a rank).
    static int first_mirrored(Bitboard b) { return S == WHITE ? lsb(b) : lsb(__builtin_bswap64(b)) ^ 56; }
    static Bitboard pawn_attacks(Bitboard p) {
        return S == WHITE ? ((p & ~FILE_A) << 7) | ((p & ~FILE_H) << 9) : ((p & ~FILE_H) >> 7) | ((p & ~FILE_A) >> 9);
    }
    // Files b-g on the side's fourth to sixth ranks.
    static constexpr Bitboard outposts = FILES_B_TO_G & (S == WHITE ? RANK_4 | RANK_5 | RANK_6 : RANK_5 | RANK_4 | RANK_3);
    static Bitboard& attacks(PlyState& p) { return S == WHITE ? p.white_attacks : p.black_attacks; }
    static Bitboard& enemy_attacks(PlyState& p) { return S == WHITE ? p.black_attacks : p.white_attacks; }
    static Bitboard& enemy_king_checkers(PlyState& p) { return S == WHITE ? p.black_king_checkers : p.white_king_checkers; }
    static Bitboard& blockers(PlyState& p) { return S == WHITE ? p.white_blockers : p.black_blockers; }
    static Square* slider_sq(Position& pos) { return S == WHITE ? pos.white_slider_sq : pos.black_slider_sq; }
    static uint8_t passed_files(const PawnEntry& e) { return S == WHITE ? e.white_passed_files : e.black_passed_files; }
    static int32_t shelter(const PawnEntry& e) { return S == WHITE ? e.white_shelter : e.black_shelter; }
    static int light_weight(const PawnEntry& e) { return S == WHITE ? e.white_light : e.black_light; }
    static int dark_weight(const PawnEntry& e) { return S == WHITE ? e.white_dark : e.black_dark; }
    // Index into the pin rows, which are written for a White slider.
    static int pin_index(Piece blocker) { return S == WHITE ? blocker : blocker ^ 8; }
};

struct Context {
    Position& pos;
    PlyState& ply;
    const PawnEntry& entry;
    uint8_t flags;
    Bitboard pawn_attacks[2];
    int king_sq[2];
    Bitboard zone[2];
    int attackers[2];   // attackers counted against the king of each side
    int weight[2];
    int threats[2];     // threats made by each side
};

// Records the single man between a slider on sq and the enemy king, given the
// slider's attacks along the shared lines and the king's along the same lines.
template <Side S>
inline int32_t record_pin(Context& c, int sq, Bitboard between, const int32_t* row) {
    if (!between) return 0;
    using M = Mirror<S>;
    M::blockers(c.ply) |= between;
    const int blocker = lsb(between);
    M::slider_sq(c.pos)[blocker] = Square(sq);
    return row[M::pin_index(c.pos.board[blocker])];
}

// Terms 1-6 of one side: blocked pawns and the piece loops. Also ORs the
// pieces' attacks into the side's attack field and records checkers and line
// blockers against the enemy king.
template <Side S> int32_t piece_terms(Context& c) {
    using M = Mirror<S>;
    constexpr Side O = M::them;
    Position& pos = c.pos;
    const Bitboard own_men = pos.pieces[SideTraits<S>::men];
    const Bitboard their_men = pos.pieces[SideTraits<S>::enemy_men];
    const Bitboard own_pawns = pos.pieces[own<S>(PAWN)];
    const Bitboard own_rooks = pos.pieces[own<S>(ROOK)];
    const Bitboard own_queens = pos.pieces[own<S>(QUEEN)];
    const Bitboard their_pawns = pos.pieces[enemy<S>(PAWN)];
    const Bitboard their_knights = pos.pieces[enemy<S>(KNIGHT)];
    const Bitboard their_bishops = pos.pieces[enemy<S>(LIGHT_BISHOP)] | pos.pieces[enemy<S>(DARK_BISHOP)];
    const Bitboard their_rooks = pos.pieces[enemy<S>(ROOK)];
    const Bitboard their_queens = pos.pieces[enemy<S>(QUEEN)];
    const Bitboard enemy_pawn_attacks = c.pawn_attacks[O];
    const Bitboard own_pawn_attacks = c.pawn_attacks[S];
    const int enemy_king = c.king_sq[O];
    const Bitboard enemy_king_bit = bit(enemy_king);
    const Bitboard enemy_zone = c.zone[O];
    const Bitboard own_zone = c.zone[S];
    const Bitboard unprotected = their_men & ~enemy_pawn_attacks;
    const Bitboard pawns_or_king = their_pawns | enemy_king_bit;
    const Bitboard rank6 = M::rank(5), rank7 = M::rank(6), rank8 = M::rank(7);
    Bitboard& attacks = M::attacks(c.ply);
    Bitboard& checkers = M::enemy_king_checkers(c.ply);
    int32_t score = 0;

    // 1. Pawns whose square ahead is taken.
    score += P(-3, -10) * popcount(own_pawns & M::backward(pos.occupied));

    // 2. Queens.
    for (Bitboard b = own_queens; b;) {
        const int sq = pop_lsb(b);
        const Bitboard diagonal = bishop_attacks(pos, sq), line = rook_attacks(pos, sq);
        const Bitboard a = diagonal | line;
        attacks |= a;
        if (a & enemy_king_bit)
            checkers |= bit(sq);
        else if (BishopEmpty[sq] & enemy_king_bit)
            score += record_pin<S>(c, sq, diagonal & bishop_attacks(pos, enemy_king), PinQueenDiagonal);
        else if (RookEmpty[sq] & enemy_king_bit)
            score += record_pin<S>(c, sq, line & rook_attacks(pos, enemy_king), PinQueenLine);
        if (a & enemy_zone) {
            c.attackers[O]++;
            c.weight[O] += 40;
        }
        if (a & own_zone) score += P(5, 2);
        score += P(2, 2) * popcount(a & ~own_men & ~enemy_pawn_attacks);
        if (a & unprotected) score += P(4, 4);
        if (enemy_pawn_attacks & bit(sq)) {
            score += P(-8, -12);
            c.threats[O]++;
        }
        if ((bit(sq) & rank7) && (pawns_or_king & (rank7 | rank8))) {
            const bool king_cut_off = (enemy_king_bit & rank8) && (line & own_rooks & rank7);
            score += king_cut_off ? P(15, 40) : P(5, 25);
        }
    }

    // 3. Rooks.
    for (Bitboard b = own_rooks; b;) {
        const int sq = pop_lsb(b);
        const Bitboard a = rook_attacks(pos, sq);
        attacks |= a;
        if (a & enemy_king_bit)
            checkers |= bit(sq);
        else if (RookEmpty[sq] & enemy_king_bit)
            score += record_pin<S>(c, sq, a & rook_attacks(pos, enemy_king), PinRook);
        if (a & enemy_zone) {
            c.attackers[O]++;
            c.weight[O] += 25;
        }
        if (a & own_zone) score += P(3, 1);
        score += P(2, 3) * popcount(a & ~own_pawns & ~enemy_pawn_attacks);
        if (a & their_pawns & ~enemy_pawn_attacks) score += P(2, 3);
        if (a & (their_knights | their_bishops) & ~enemy_pawn_attacks) score += P(4, 5);
        if (a & their_queens) {
            score += P(5, 5);
            c.threats[S]++;
        }
        if (enemy_pawn_attacks & bit(sq)) {
            score += P(-7, -10);
            c.threats[O]++;
        }

        // File: no own pawn ahead makes it at least half open.
        const Bitboard ahead = M::forward_file(sq);
        if (!(ahead & own_pawns)) {
            int32_t file_score = P(3, 6);
            if (!(ahead & their_pawns)) {
                const Bitboard anchored = ahead & (their_knights | their_bishops) & enemy_pawn_attacks;
                if (!anchored) {
                    file_score = P(23, 16);
                } else {
                    // A minor held by a pawn can still be chased by an own pawn coming from behind.
                    const int minor = M::lowest(anchored);
                    file_score = (AdjacentFiles[file_of(minor)] & M::behind(minor) & own_pawns) ? P(18, 11) : P(13, 6);
                }
            } else {
                // A blocking pawn that no neighbour can come back to defend.
                const int pawn = M::lowest(ahead & their_pawns);
                if (!(AdjacentFiles[file_of(pawn)] & M::ahead(pawn) & their_pawns)) file_score = P(8, 11);
            }
            if (ahead & enemy_king_bit) file_score += P(15, 0);
            score += file_score;
        }

        if ((bit(sq) & M::outposts) && !(AdjacentFiles[file_of(sq)] & M::ahead(sq) & their_pawns) &&
            (own_pawn_attacks & bit(sq))) {
            const Bitboard along_rank = a & (RANK_1 << (8 * rank_of(sq)));
            score += (along_rank & (unprotected | enemy_zone)) ? P(4, 6) : P(1, 2);
        }

        switch (M::relative_rank(sq)) {
        case 7:
            if (enemy_king_bit & rank8) score += P(5, 10);
            break;
        case 6:
            if (pawns_or_king & (rank7 | rank8)) {
                const bool doubled = (enemy_king_bit & rank8) && (a & (own_queens | own_rooks) & rank7);
                score += doubled ? P(20, 50) : P(10, 30);
            }
            break;
        case 5:
            if (pawns_or_king & (rank6 | rank7 | rank8)) score += P(5, 15);
            break;
        default:
            break;
        }
    }

    // 4. Minor pieces count squares not held by own men nor covered by enemy
    // pawns, and every enemy piece they could take.
    const Bitboard minor_mobility = (~own_men & ~enemy_pawn_attacks) | (their_men & ~their_pawns);

    // 5. Bishops.
    for (Bitboard b = pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)]; b;) {
        const int sq = pop_lsb(b);
        const Bitboard a = bishop_attacks(pos, sq);
        attacks |= a;
        if (a & enemy_king_bit)
            checkers |= bit(sq);
        else if (BishopEmpty[sq] & enemy_king_bit)
            score += record_pin<S>(c, sq, a & bishop_attacks(pos, enemy_king), PinBishop);
        if (a & enemy_zone) {
            c.attackers[O]++;
            c.weight[O] += 15;
        }
        if (a & own_zone) score += P(2, 1);
        score += P(5, 5) * popcount(a & minor_mobility & M::ahead(sq));
        if (a & their_pawns & ~enemy_pawn_attacks) score += P(3, 4);
        if (a & their_knights & ~enemy_pawn_attacks) score += P(5, 5);
        if (a & (their_rooks | their_queens)) {
            score += P(7, 10);
            c.threats[S]++;
        }
        if (enemy_pawn_attacks & bit(sq)) {
            score += P(-5, -7);
            c.threats[O]++;
        }

        // Square colour: loose enemy pawns behind it are targets, pawns of its own colour hem it in.
        const bool dark = is_dark(sq);
        const Bitboard colour = dark ? DARK_SQUARES : ~DARK_SQUARES;
        score += P(0, 2) * popcount(their_pawns & colour & M::behind(sq) & ~enemy_pawn_attacks);
        const int own_weight = dark ? M::dark_weight(c.entry) : M::light_weight(c.entry);
        const int their_weight = dark ? Mirror<O>::dark_weight(c.entry) : Mirror<O>::light_weight(c.entry);
        score -= P(1, 1) * (own_weight + their_weight / 2);

        if ((bit(sq) & M::outposts) && !(AdjacentFiles[file_of(sq)] & M::ahead(sq) & their_pawns) &&
            (own_pawn_attacks & bit(sq)))
            score += (a & (unprotected | enemy_zone)) ? P(4, 6) : P(1, 2);

        if (TrappedBishop[sq].t1 & their_pawns)
            score += (TrappedBishop[sq].t2 & their_pawns) ? P(-80, -80) : P(-40, -40);
    }

    // 6. Knights.
    const Bitboard own_king_bit = bit(c.king_sq[S]);
    for (Bitboard b = pos.pieces[own<S>(KNIGHT)]; b;) {
        const int sq = pop_lsb(b);
        const Bitboard a = KnightAttacks[sq];
        attacks |= a;
        if (a & enemy_king_bit) checkers |= bit(sq);
        if (a & (enemy_zone | enemy_king_bit)) {
            c.attackers[O]++;
            c.weight[O] += 15;
        }
        if (a & (own_zone | own_king_bit)) score += P(4, 2);
        score += P(6, 8) * popcount(a & minor_mobility & M::ahead(sq));
        if (a & their_pawns & ~enemy_pawn_attacks) score += P(3, 4);
        if (a & their_bishops & ~enemy_pawn_attacks) score += P(5, 5);
        if (a & (their_rooks | their_queens)) {
            score += P(7, 10);
            c.threats[S]++;
        }
        if (enemy_pawn_attacks & bit(sq)) {
            score += P(-5, -7);
            c.threats[O]++;
        }

        if ((bit(sq) & M::outposts) && !(AdjacentFiles[file_of(sq)] & M::ahead(sq) & their_pawns)) {
            if (!(own_pawn_attacks & bit(sq))) {
                score += P(2, 3);
            } else if (!(a & (unprotected | enemy_zone))) {
                score += P(4, 6);
            } else {
                score += M::relative_rank(sq) == 4 ? P(11, 13) : P(9, 11);
                if (bit(sq) & (FILE_D | FILE_E)) score += P(3, 3);
            }
        }
    }
    return score;
}

// Terms 8-10 of one side: its king against loose pawns, its rook shut in by
// its king, and the danger to its king.
template <Side S> int32_t king_terms(Context& c) {
    using M = Mirror<S>;
    const Position& pos = c.pos;
    const int king = c.king_sq[S];
    const Bitboard own_pawns = pos.pieces[own<S>(PAWN)];
    int32_t score = 0;

    if (KingAttacks[king] & pos.pieces[enemy<S>(PAWN)] & ~M::enemy_attacks(c.ply)) score += P(0, 5);

    const Bitboard shut_in = KingRookTrap[S][king] & pos.pieces[own<S>(ROOK)];
    if (shut_in) {
        const Bitboard pawns_ahead = M::forward_file(M::first_mirrored(shut_in)) & own_pawns;
        if (pawns_ahead) score += P(10 * (M::relative_rank(M::lowest(pawns_ahead)) - 6), 0);
    }

    const int attackers = c.attackers[S] < 8 ? c.attackers[S] : 8;
    int danger = c.weight[S] * KingDangerScale[attackers] / 8 + score_opening(M::shelter(c.entry));
    if (!pos.pieces[enemy<S>(QUEEN)]) {
        const int pieces = popcount(pos.pieces[enemy<S>(KNIGHT)] | pos.pieces[enemy<S>(LIGHT_BISHOP)] |
                                    pos.pieces[enemy<S>(DARK_BISHOP)] | pos.pieces[enemy<S>(ROOK)]);
        danger = pieces * danger / 8;
    }
    return score - P(danger, 0);
}

// Term 13: the side's heavy pieces cutting off an enemy king on an edge file.
template <Side S> int32_t edge_king_terms(const Context& c) {
    const Position& pos = c.pos;
    const int file = file_of(c.king_sq[Mirror<S>::them]);
    if (file != 0 && file != 7) return 0;
    const Bitboard cut_file = file == 0 ? FILE_B : FILE_G;
    if (!((pos.pieces[own<S>(QUEEN)] | pos.pieces[own<S>(ROOK)]) & cut_file)) return 0;
    return ((pos.pieces[WHITE_PAWN] | pos.pieces[BLACK_PAWN]) & cut_file) ? P(0, 5) : P(5, 20);
}

// Term 14: the most advanced pawn of each passed file, from the fourth rank on.
template <Side S> int32_t passed_terms(Context& c) {
    using M = Mirror<S>;
    const Position& pos = c.pos;
    const Bitboard own_pawns = pos.pieces[own<S>(PAWN)];
    const Bitboard own_men = pos.pieces[SideTraits<S>::men];
    const Bitboard their_men = pos.pieces[SideTraits<S>::enemy_men];
    const Bitboard unsafe = M::enemy_attacks(c.ply) & ~M::attacks(c.ply);
    const int ending = c.flags & EG_CLASS_MASK;
    int32_t score = 0;

    for (unsigned files = M::passed_files(c.entry); files; files &= files - 1) {
        const int file = __builtin_ctz(files);
        const Bitboard on_file = own_pawns & (FILE_A << file);
        if (!on_file) continue;
        const int sq = M::highest(on_file);
        const int r = M::relative_rank(sq);
        if (r < 3) continue;
        const Bitboard ahead = M::forward_file(sq);

        if (ending == EG_ROOKS) {
            // A rook in front of its own passer blocks it.
            if (ahead & pos.pieces[own<S>(ROOK)]) {
                if (r == 6) score += P(-100, -100);
                else if (r == 5) score += P(-25, -25);
            }
            // An edge passer with its king in front, the enemy rook cutting the king off.
            const Bitboard cut_file = file == 0 ? FILE_B : file == 7 ? FILE_G : 0;
            if ((ahead & bit(c.king_sq[S])) && (pos.pieces[enemy<S>(ROOK)] & cut_file))
                score -= P(0, 1 << (r - 1));
        }

        if (!(bit(sq + SideTraits<S>::up) & pos.occupied)) score += PassedFreeSquare[r];
        if (!(ahead & own_men)) score += PassedNoOwnAhead[r];
        if (!(ahead & their_men)) score += PassedNoEnemyAhead[r];
        if (!(ahead & unsafe)) score += PassedSafePath[r];

        if (ending == EG_QUEENS) {
            if (r == 6 && (ahead & pos.pieces[own<S>(QUEEN)])) score += P(-10, -10);
            score += PassedQueenEnding[r];
        }
    }
    return score;
}

}  // namespace

int32_t evaluate_activity(Position& pos, const PawnEntry& entry, uint8_t flags) {
    PlyState& ply = *pos.ply;
    Context c{pos, ply, entry, flags, {}, {}, {}, {}, {}, {}};
    const Bitboard white_pawns = pos.pieces[WHITE_PAWN], black_pawns = pos.pieces[BLACK_PAWN];
    c.pawn_attacks[WHITE] = Mirror<WHITE>::pawn_attacks(white_pawns);
    c.pawn_attacks[BLACK] = Mirror<BLACK>::pawn_attacks(black_pawns);
    c.king_sq[WHITE] = pos.white_king_sq;
    c.king_sq[BLACK] = pos.black_king_sq;
    c.zone[WHITE] = KingAttacks[pos.white_king_sq];
    c.zone[BLACK] = KingAttacks[pos.black_king_sq];
    // Pawns near the king count as one attacker that adds no weight.
    c.attackers[BLACK] = (c.pawn_attacks[WHITE] & c.zone[BLACK]) ? 1 : 0;
    c.attackers[WHITE] = (c.pawn_attacks[BLACK] & c.zone[WHITE]) ? 1 : 0;

    ply.white_attacks = c.pawn_attacks[WHITE];
    ply.black_attacks = c.pawn_attacks[BLACK];
    ply.black_king_checkers = BlackPawnAttacks[pos.black_king_sq] & white_pawns;
    ply.white_king_checkers = WhitePawnAttacks[pos.white_king_sq] & black_pawns;
    ply.white_blockers = 0;
    ply.black_blockers = 0;

    int32_t score = piece_terms<WHITE>(c) - piece_terms<BLACK>(c);

    ply.white_attacks |= c.zone[WHITE];
    ply.black_attacks |= c.zone[BLACK];
    if (c.zone[WHITE] & bit(pos.black_king_sq)) {
        ply.black_king_checkers |= bit(pos.white_king_sq);
        ply.white_king_checkers |= bit(pos.black_king_sq);
    }

    score += king_terms<WHITE>(c) - king_terms<BLACK>(c);
    if (c.threats[WHITE] > 1) score += P(15, 25);
    if (c.threats[BLACK] > 1) score -= P(15, 25);
    score += edge_king_terms<WHITE>(c) - edge_king_terms<BLACK>(c);
    score += passed_terms<WHITE>(c) - passed_terms<BLACK>(c);
    return score;
}
