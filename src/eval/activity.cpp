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

// ---- weights of terms 1-6, by piece -------------------------------------------------
// Each group follows the order of the piece's terms. KING_ATTACK is what a
// piece adds to the attack weight against the enemy king when it reaches the
// king's zone; OWN_ZONE rewards covering the own king's zone; MOBILITY is per
// counted square; the target weights are paid once per kind of target; PAWN_ATTACKED
// applies to a piece standing where an enemy pawn takes it.
struct PawnWeights {
    static constexpr int32_t BLOCKED = P(-3, -10);           // the square ahead is taken
};
struct QueenWeights {
    static constexpr int KING_ATTACK = 40;
    static constexpr int32_t OWN_ZONE = P(5, 2);
    static constexpr int32_t MOBILITY = P(2, 2);
    static constexpr int32_t UNPROTECTED_TARGET = P(4, 4);
    static constexpr int32_t PAWN_ATTACKED = P(-8, -12);
    static constexpr int32_t SEVENTH_RANK = P(5, 25);
    static constexpr int32_t SEVENTH_RANK_KING_CUT_OFF = P(15, 40);   // with a rook beside it, the king on the eighth
};
struct RookWeights {
    static constexpr int KING_ATTACK = 25;
    static constexpr int32_t OWN_ZONE = P(3, 1);
    static constexpr int32_t MOBILITY = P(2, 3);
    static constexpr int32_t PAWN_TARGET = P(2, 3);
    static constexpr int32_t MINOR_TARGET = P(4, 5);
    static constexpr int32_t QUEEN_TARGET = P(5, 5);
    static constexpr int32_t PAWN_ATTACKED = P(-7, -10);
    // The file, when no own pawn stands ahead.
    static constexpr int32_t HALF_OPEN_FILE = P(3, 6);
    static constexpr int32_t OPEN_FILE = P(23, 16);
    static constexpr int32_t OPEN_FILE_MINOR_CHASED = P(18, 11);   // a pawn-held minor an own pawn can chase
    static constexpr int32_t OPEN_FILE_MINOR_HELD = P(13, 6);
    static constexpr int32_t FILE_WEAK_PAWN = P(8, 11);            // a blocking pawn no neighbour can defend
    static constexpr int32_t FILE_TO_KING = P(15, 0);
    static constexpr int32_t OUTPOST = P(1, 2);
    static constexpr int32_t OUTPOST_ACTIVE = P(4, 6);
    // The ranks from the enemy's side.
    static constexpr int32_t EIGHTH_RANK = P(5, 10);
    static constexpr int32_t SEVENTH_RANK = P(10, 30);
    static constexpr int32_t SEVENTH_RANK_DOUBLED = P(20, 50);
    static constexpr int32_t SIXTH_RANK = P(5, 15);
};
struct BishopWeights {
    static constexpr int KING_ATTACK = 15;
    static constexpr int32_t OWN_ZONE = P(2, 1);
    static constexpr int32_t MOBILITY = P(5, 5);
    static constexpr int32_t PAWN_TARGET = P(3, 4);
    static constexpr int32_t KNIGHT_TARGET = P(5, 5);
    static constexpr int32_t MAJOR_TARGET = P(7, 10);
    static constexpr int32_t PAWN_ATTACKED = P(-5, -7);
    static constexpr int32_t LOOSE_PAWN_BEHIND = P(0, 2);          // per enemy pawn on its colour
    static constexpr int32_t PAWN_ON_COLOUR = P(1, 1);             // per unit of pawn weight on its colour
    static constexpr int32_t OUTPOST = P(1, 2);
    static constexpr int32_t OUTPOST_ACTIVE = P(4, 6);
    static constexpr int32_t TRAPPED = P(-40, -40);
    static constexpr int32_t TRAPPED_FAST = P(-80, -80);           // the trapping pawn is itself held
};
struct KnightWeights {
    static constexpr int KING_ATTACK = 15;
    static constexpr int32_t OWN_ZONE = P(4, 2);
    static constexpr int32_t MOBILITY = P(6, 8);
    static constexpr int32_t PAWN_TARGET = P(3, 4);
    static constexpr int32_t BISHOP_TARGET = P(5, 5);
    static constexpr int32_t MAJOR_TARGET = P(7, 10);
    static constexpr int32_t PAWN_ATTACKED = P(-5, -7);
    static constexpr int32_t OUTPOST = P(2, 3);
    static constexpr int32_t OUTPOST_PROTECTED = P(4, 6);
    static constexpr int32_t OUTPOST_ACTIVE = P(9, 11);
    static constexpr int32_t OUTPOST_ACTIVE_FIFTH_RANK = P(11, 13);
    static constexpr int32_t CENTRE_FILE = P(3, 3);                // d or e, on an active outpost
};

// What one side's piece terms read, taken from the position once.
template <Side S> struct SideView {
    Bitboard own_men, their_men, own_pawns, own_rooks, own_queens;
    Bitboard their_pawns, their_knights, their_bishops, their_rooks, their_queens;
    Bitboard enemy_pawn_attacks, own_pawn_attacks;
    int enemy_king;
    Bitboard enemy_king_bit, enemy_zone, own_zone;
    Bitboard unprotected;    // enemy men no enemy pawn protects
    Bitboard pawns_or_king;  // enemy pawns and king, for the ranks terms
    Bitboard rank6, rank7, rank8;
};

template <Side S> SideView<S> side_view(const Context& c) {
    using M = Mirror<S>;
    constexpr Side O = M::them;
    const Position& pos = c.pos;
    SideView<S> v;
    v.own_men = pos.pieces[SideTraits<S>::men];
    v.their_men = pos.pieces[SideTraits<S>::enemy_men];
    v.own_pawns = pos.pieces[own<S>(PAWN)];
    v.own_rooks = pos.pieces[own<S>(ROOK)];
    v.own_queens = pos.pieces[own<S>(QUEEN)];
    v.their_pawns = pos.pieces[enemy<S>(PAWN)];
    v.their_knights = pos.pieces[enemy<S>(KNIGHT)];
    v.their_bishops = pos.pieces[enemy<S>(LIGHT_BISHOP)] | pos.pieces[enemy<S>(DARK_BISHOP)];
    v.their_rooks = pos.pieces[enemy<S>(ROOK)];
    v.their_queens = pos.pieces[enemy<S>(QUEEN)];
    v.enemy_pawn_attacks = c.pawn_attacks[O];
    v.own_pawn_attacks = c.pawn_attacks[S];
    v.enemy_king = c.king_sq[O];
    v.enemy_king_bit = bit(v.enemy_king);
    v.enemy_zone = c.zone[O];
    v.own_zone = c.zone[S];
    v.unprotected = v.their_men & ~v.enemy_pawn_attacks;
    v.pawns_or_king = v.their_pawns | v.enemy_king_bit;
    v.rank6 = M::rank(5);
    v.rank7 = M::rank(6);
    v.rank8 = M::rank(7);
    return v;
}

// ---- the attack and pin maps ----------------------------------------------------------
// Every piece the terms visit writes the maps that move legality reads, as
// compute_attacks would: its attacks go into the side's attack field, it is a
// checker when it attacks the enemy king, and a slider that shares a line
// with the king without attacking it records the single man between them as
// a line blocker. diagonal and line are the slider's attacks along each kind
// of line (0 for a kind it does not move along). Returns the pin value of a
// recorded blocker from the piece's rows, 0 otherwise.
template <Side S>
inline int32_t write_attack_maps(Context& c, const SideView<S>& v, int sq, Bitboard attacks, Bitboard diagonal,
                                 Bitboard line, const int32_t* diagonal_pins, const int32_t* line_pins) {
    using M = Mirror<S>;
    M::attacks(c.ply) |= attacks;
    if (attacks & v.enemy_king_bit) {
        M::enemy_king_checkers(c.ply) |= bit(sq);
        return 0;
    }
    if (diagonal_pins && (BishopEmpty[sq] & v.enemy_king_bit))
        return record_pin<S>(c, sq, diagonal & bishop_attacks(c.pos, v.enemy_king), diagonal_pins);
    if (line_pins && (RookEmpty[sq] & v.enemy_king_bit))
        return record_pin<S>(c, sq, line & rook_attacks(c.pos, v.enemy_king), line_pins);
    return 0;
}

// A piece reaching the enemy king's zone is one more attacker of that weight.
template <Side S> inline void count_king_attacker(Context& c, int weight) {
    c.attackers[SideTraits<S>::them]++;
    c.weight[SideTraits<S>::them] += weight;
}

// A piece standing where an enemy pawn takes it is a threat of the enemy's.
template <Side S> inline int32_t pawn_attacked(Context& c, const SideView<S>& v, int sq, int32_t weight) {
    if (!(v.enemy_pawn_attacks & bit(sq))) return 0;
    c.threats[SideTraits<S>::them]++;
    return weight;
}

// ---- terms 1-6 of one side -------------------------------------------------------------
// 1. Pawns whose square ahead is taken.
template <Side S> int32_t blocked_pawn_terms(const Context& c, const SideView<S>& v) {
    return PawnWeights::BLOCKED * popcount(v.own_pawns & Mirror<S>::backward(c.pos.occupied));
}

// 2. Queens.
template <Side S> int32_t queen_terms(Context& c, const SideView<S>& v) {
    using W = QueenWeights;
    Position& pos = c.pos;
    int32_t score = 0;
    for (Bitboard b = v.own_queens; b;) {
        const int sq = pop_lsb(b);
        const Bitboard diagonal = bishop_attacks(pos, sq), line = rook_attacks(pos, sq);
        const Bitboard a = diagonal | line;
        score += write_attack_maps<S>(c, v, sq, a, diagonal, line, PinQueenDiagonal, PinQueenLine);
        if (a & v.enemy_zone) count_king_attacker<S>(c, W::KING_ATTACK);
        if (a & v.own_zone) score += W::OWN_ZONE;
        score += W::MOBILITY * popcount(a & ~v.own_men & ~v.enemy_pawn_attacks);
        if (a & v.unprotected) score += W::UNPROTECTED_TARGET;
        score += pawn_attacked<S>(c, v, sq, W::PAWN_ATTACKED);
        if ((bit(sq) & v.rank7) && (v.pawns_or_king & (v.rank7 | v.rank8))) {
            const bool king_cut_off = (v.enemy_king_bit & v.rank8) && (line & v.own_rooks & v.rank7);
            score += king_cut_off ? W::SEVENTH_RANK_KING_CUT_OFF : W::SEVENTH_RANK;
        }
    }
    return score;
}

// 3. Rooks.
template <Side S> int32_t rook_terms(Context& c, const SideView<S>& v) {
    using M = Mirror<S>;
    using W = RookWeights;
    Position& pos = c.pos;
    int32_t score = 0;
    for (Bitboard b = v.own_rooks; b;) {
        const int sq = pop_lsb(b);
        const Bitboard a = rook_attacks(pos, sq);
        score += write_attack_maps<S>(c, v, sq, a, 0, a, nullptr, PinRook);
        if (a & v.enemy_zone) count_king_attacker<S>(c, W::KING_ATTACK);
        if (a & v.own_zone) score += W::OWN_ZONE;
        score += W::MOBILITY * popcount(a & ~v.own_pawns & ~v.enemy_pawn_attacks);
        if (a & v.their_pawns & ~v.enemy_pawn_attacks) score += W::PAWN_TARGET;
        if (a & (v.their_knights | v.their_bishops) & ~v.enemy_pawn_attacks) score += W::MINOR_TARGET;
        if (a & v.their_queens) {
            score += W::QUEEN_TARGET;
            c.threats[S]++;
        }
        score += pawn_attacked<S>(c, v, sq, W::PAWN_ATTACKED);

        // File: no own pawn ahead makes it at least half open.
        const Bitboard ahead = M::forward_file(sq);
        if (!(ahead & v.own_pawns)) {
            int32_t file_score = W::HALF_OPEN_FILE;
            if (!(ahead & v.their_pawns)) {
                const Bitboard anchored = ahead & (v.their_knights | v.their_bishops) & v.enemy_pawn_attacks;
                if (!anchored) {
                    file_score = W::OPEN_FILE;
                } else {
                    // A minor held by a pawn can still be chased by an own pawn coming from behind.
                    const int minor = M::lowest(anchored);
                    file_score = (AdjacentFiles[file_of(minor)] & M::behind(minor) & v.own_pawns)
                                     ? W::OPEN_FILE_MINOR_CHASED
                                     : W::OPEN_FILE_MINOR_HELD;
                }
            } else {
                // A blocking pawn that no neighbour can come back to defend.
                const int pawn = M::lowest(ahead & v.their_pawns);
                if (!(AdjacentFiles[file_of(pawn)] & M::ahead(pawn) & v.their_pawns)) file_score = W::FILE_WEAK_PAWN;
            }
            if (ahead & v.enemy_king_bit) file_score += W::FILE_TO_KING;
            score += file_score;
        }

        if ((bit(sq) & M::outposts) && !(AdjacentFiles[file_of(sq)] & M::ahead(sq) & v.their_pawns) &&
            (v.own_pawn_attacks & bit(sq))) {
            const Bitboard along_rank = a & (RANK_1 << (8 * rank_of(sq)));
            score += (along_rank & (v.unprotected | v.enemy_zone)) ? W::OUTPOST_ACTIVE : W::OUTPOST;
        }

        switch (M::relative_rank(sq)) {
        case 7:
            if (v.enemy_king_bit & v.rank8) score += W::EIGHTH_RANK;
            break;
        case 6:
            if (v.pawns_or_king & (v.rank7 | v.rank8)) {
                const bool doubled = (v.enemy_king_bit & v.rank8) && (a & (v.own_queens | v.own_rooks) & v.rank7);
                score += doubled ? W::SEVENTH_RANK_DOUBLED : W::SEVENTH_RANK;
            }
            break;
        case 5:
            if (v.pawns_or_king & (v.rank6 | v.rank7 | v.rank8)) score += W::SIXTH_RANK;
            break;
        default:
            break;
        }
    }
    return score;
}

// 4. Minor pieces count squares not held by own men nor covered by enemy
// pawns, and every enemy piece they could take.
template <Side S> Bitboard minor_mobility_mask(const SideView<S>& v) {
    return (~v.own_men & ~v.enemy_pawn_attacks) | (v.their_men & ~v.their_pawns);
}

// 5. Bishops.
template <Side S> int32_t bishop_terms(Context& c, const SideView<S>& v, Bitboard minor_mobility) {
    using M = Mirror<S>;
    using W = BishopWeights;
    constexpr Side O = M::them;
    Position& pos = c.pos;
    int32_t score = 0;
    for (Bitboard b = pos.pieces[own<S>(LIGHT_BISHOP)] | pos.pieces[own<S>(DARK_BISHOP)]; b;) {
        const int sq = pop_lsb(b);
        const Bitboard a = bishop_attacks(pos, sq);
        score += write_attack_maps<S>(c, v, sq, a, a, 0, PinBishop, nullptr);
        if (a & v.enemy_zone) count_king_attacker<S>(c, W::KING_ATTACK);
        if (a & v.own_zone) score += W::OWN_ZONE;
        score += W::MOBILITY * popcount(a & minor_mobility & M::ahead(sq));
        if (a & v.their_pawns & ~v.enemy_pawn_attacks) score += W::PAWN_TARGET;
        if (a & v.their_knights & ~v.enemy_pawn_attacks) score += W::KNIGHT_TARGET;
        if (a & (v.their_rooks | v.their_queens)) {
            score += W::MAJOR_TARGET;
            c.threats[S]++;
        }
        score += pawn_attacked<S>(c, v, sq, W::PAWN_ATTACKED);

        // Square colour: loose enemy pawns behind it are targets, pawns of its own colour hem it in.
        const bool dark = is_dark(sq);
        const Bitboard colour = dark ? DARK_SQUARES : ~DARK_SQUARES;
        score += W::LOOSE_PAWN_BEHIND * popcount(v.their_pawns & colour & M::behind(sq) & ~v.enemy_pawn_attacks);
        const int own_weight = dark ? M::dark_weight(c.entry) : M::light_weight(c.entry);
        const int their_weight = dark ? Mirror<O>::dark_weight(c.entry) : Mirror<O>::light_weight(c.entry);
        score -= W::PAWN_ON_COLOUR * (own_weight + their_weight / 2);

        if ((bit(sq) & M::outposts) && !(AdjacentFiles[file_of(sq)] & M::ahead(sq) & v.their_pawns) &&
            (v.own_pawn_attacks & bit(sq)))
            score += (a & (v.unprotected | v.enemy_zone)) ? W::OUTPOST_ACTIVE : W::OUTPOST;

        if (TrappedBishop[sq].t1 & v.their_pawns)
            score += (TrappedBishop[sq].t2 & v.their_pawns) ? W::TRAPPED_FAST : W::TRAPPED;
    }
    return score;
}

// 6. Knights.
template <Side S> int32_t knight_terms(Context& c, const SideView<S>& v, Bitboard minor_mobility) {
    using M = Mirror<S>;
    using W = KnightWeights;
    Position& pos = c.pos;
    const Bitboard own_king_bit = bit(c.king_sq[S]);
    int32_t score = 0;
    for (Bitboard b = pos.pieces[own<S>(KNIGHT)]; b;) {
        const int sq = pop_lsb(b);
        const Bitboard a = KnightAttacks[sq];
        score += write_attack_maps<S>(c, v, sq, a, 0, 0, nullptr, nullptr);
        if (a & (v.enemy_zone | v.enemy_king_bit)) count_king_attacker<S>(c, W::KING_ATTACK);
        if (a & (v.own_zone | own_king_bit)) score += W::OWN_ZONE;
        score += W::MOBILITY * popcount(a & minor_mobility & M::ahead(sq));
        if (a & v.their_pawns & ~v.enemy_pawn_attacks) score += W::PAWN_TARGET;
        if (a & v.their_bishops & ~v.enemy_pawn_attacks) score += W::BISHOP_TARGET;
        if (a & (v.their_rooks | v.their_queens)) {
            score += W::MAJOR_TARGET;
            c.threats[S]++;
        }
        score += pawn_attacked<S>(c, v, sq, W::PAWN_ATTACKED);

        if ((bit(sq) & M::outposts) && !(AdjacentFiles[file_of(sq)] & M::ahead(sq) & v.their_pawns)) {
            if (!(v.own_pawn_attacks & bit(sq))) {
                score += W::OUTPOST;
            } else if (!(a & (v.unprotected | v.enemy_zone))) {
                score += W::OUTPOST_PROTECTED;
            } else {
                score += M::relative_rank(sq) == 4 ? W::OUTPOST_ACTIVE_FIFTH_RANK : W::OUTPOST_ACTIVE;
                if (bit(sq) & (FILE_D | FILE_E)) score += W::CENTRE_FILE;
            }
        }
    }
    return score;
}

// Terms 1-6 of one side: blocked pawns and the piece loops, which also write
// the side's attack and pin maps. The loops keep their order (queens, rooks,
// bishops, knights): a man pinned by two sliders records the last one.
template <Side S> int32_t piece_terms(Context& c) {
    const SideView<S> v = side_view<S>(c);
    int32_t score = blocked_pawn_terms<S>(c, v);
    score += queen_terms<S>(c, v);
    score += rook_terms<S>(c, v);
    const Bitboard minor_mobility = minor_mobility_mask<S>(v);
    score += bishop_terms<S>(c, v, minor_mobility);
    score += knight_terms<S>(c, v, minor_mobility);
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

    // A Chess960 king that may still castle (on b1 beside its a1 rook, say)
    // frees that rook by castling, so the rook counts as shut in only once
    // the rights are gone; a standard king with rights stands on e1, where
    // no rook is shut in.
    const Bitboard shut_in = KingRookTrap[S][king] & pos.pieces[own<S>(ROOK)];
    if (shut_in && !(c.ply.castling & (S == WHITE ? 3 : 12))) {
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
