/*
 * Reduces both sides to piece counts and turns them into a balance, a score multiplier and flags,
 * precomputed for each configuration in the table's ranges. compute_entry values each army at four
 * phase points, blends the results, then shrinks the blend by a winning-chances rule chosen from
 * the stronger side's weight. init_material_table must run before the first lookup and visit
 * configurations in index order, since the index is only a running count. material_entry reads the
 * table for the current ply, and recounts the bitboards only while the ply's irregular bit is set,
 * falling back to a plain count if a side is still out of range.
 */
#include "eval/material.h"

// Zero-filled until init_material_table runs, so an earlier lookup would return value 0 and,
// worse, multiplier 0.
MaterialEntry MaterialTable[MATERIAL_TABLE_SIZE];

namespace {

// One side's men other than the king.
struct Army {
    // count_army fills these by position, so reordering the fields means reordering its
    // initialiser too.
    int queens, rooks, light_bishops, dark_bishops, knights, pawns;
};

constexpr int bishops(const Army& a) { return a.light_bishops + a.dark_bishops; }
constexpr int minors(const Army& a) { return a.knights + bishops(a); }
// Pawns do not count here: a king with eight pawns has no pieces.
constexpr bool has_pieces(const Army& a) { return a.queens + a.rooks + minors(a) > 0; }
// Weight and points drive the winning-chances rules.
constexpr int weight(const Army& a) { return minors(a) + 2 * a.rooks + 4 * a.queens; }
// Used only once the strong side's weight reaches 7, where listing individual piece sets gives way
// to a point difference.
constexpr int points(const Army& a) { return 3 * minors(a) + 5 * a.rooks + 9 * a.queens; }
// Exactly these pieces and nothing else (pawns aside).
constexpr bool only(const Army& a, int queens, int rooks, int minor_count) {
    // Bishops and knights are lumped together in the minor count, so callers that care which
    // minors they are must test further, as the helpers below do.
    return a.queens == queens && a.rooks == rooks && minors(a) == minor_count;
}
constexpr bool only_knights(const Army& a, int n) { return only(a, 0, 0, n) && a.knights == n; }
constexpr bool only_bishops(const Army& a, int n) { return only(a, 0, 0, n) && bishops(a) == n; }
constexpr bool bishop_and_knight(const Army& a) { return only(a, 0, 0, 2) && a.knights == 1; }
constexpr bool all_four_minors(const Army& a) { return only(a, 0, 0, 4); }

// Term values at the phase points 32, 24, 8 and 0.
constexpr int PawnValue[4] = {80, 90, 110, 125};
// Index 0 is the full board and index 3 the bare endgame, the order blend_balance expects. Piece
// and pawn values rise as material leaves the board.
constexpr int KnightValue[4] = {265, 280, 320, 355};
constexpr int BishopValue[4] = {280, 295, 325, 360};
constexpr int RookValue[4] = {405, 450, 550, 610};
constexpr int QueenValue[4] = {800, 875, 1025, 1150};
constexpr int BishopPairValue[4] = {35, 40, 50, 55};
constexpr int SecondRookValue[4] = {16, 20, 28, 32};
constexpr int HeavyRedundancyValue[4] = {8, 10, 14, 16};
constexpr int KnightPawnsValue[4] = {0, 2, 4, 5};
constexpr int RookPawnsValue[4] = {5, 4, 2, 0};
constexpr int MinorMajorityValue[4] = {20, 15, 10, 5};

// A side's own share of the balance at phase point k (the minor majority,
// which compares both sides, is added by the caller).
constexpr int army_balance(const Army& a, int k) {
    // Pawn-dependent corrections pivot on five own pawns. At k = 3, two knights with eight pawns
    // gain 2 * 3 * 5 = 30; at k = 0, a rook with two pawns gains 3 * 5 = 15, because the rook term
    // is subtracted and its pawn difference is negative.
    int v = a.pawns * PawnValue[k] + a.knights * KnightValue[k] + bishops(a) * BishopValue[k]
          + a.rooks * RookValue[k] + a.queens * QueenValue[k];
    // Within the table's ranges a side has at most one bishop per square colour, so two bishops
    // always cover both colours.
    if (bishops(a) == 2) v += BishopPairValue[k];
    if (a.rooks == 2) v -= SecondRookValue[k];
    // Adds to the rook-pair deduction: two rooks at k = 0 lose 16 + 8 = 24, while queen and one
    // rook lose only 8.
    if (a.rooks + a.queens >= 2) v -= HeavyRedundancyValue[k];
    v += a.knights * (a.pawns - 5) * KnightPawnsValue[k];
    v -= a.rooks * (a.pawns - 5) * RookPawnsValue[k];
    return v;
}

// Interpolates the four phase-point balances; divisions truncate towards zero.
constexpr int blend_balance(int phase, const int m[4]) {
    // In each branch the two weights sum to the divisor, so the segments meet without a jump:
    // phase 24 yields exactly m[1] and phase 8 exactly m[2]. The table's ranges cap the phase at
    // 32; a higher one would make the first weight negative.
    if (phase >= 24) return ((32 - phase) * m[1] + (phase - 24) * m[0]) / 8;
    if (phase >= 8) return ((24 - phase) * m[2] + (phase - 8) * m[1]) / 16;
    return (phase * m[2] + (8 - phase) * m[3]) / 8;
}

// Winning chances, in tenths, of a strong side with a single pawn.
constexpr int one_pawn_chances(const Army& s, const Army& w) {
    // A minor weighs 1, a rook 2 and a queen 4. Pairings not caught below keep the full balance.
    const int r = weight(s), t = weight(w);
    if (t == 1 && r == 1) return 3;
    if (t == 1 && r == 2 && s.rooks > 0) return 7;
    if (t == 1 && only_knights(s, 2)) return w.pawns > 0 ? 5 : 3;
    if (t == 2 && only(w, 0, 0, 2) && r == 2) return 4;
    if (t == 2 && only(w, 0, 1, 0) && s.rooks == 1) return 8;
    // Equal heavier material. Once minors are excluded the weak side has only rooks and queens, so
    // a lone queen gives 7 and, for example, two rooks give 5.
    if (r == t && t >= 3) {
        if (minors(w) >= 1) return 3;
        return only(w, 1, 0, 0) ? 7 : 5;
    }
    return 10;
}

// Winning chances, in tenths, of a strong side without pawns, by its pieces
// and the weak side's. Only two knights against a bare king differ between
// the colours: Black's pawns give White's knights some mating chances (the
// pawn removes stalemate), White's pawns are not counted for Black's knights.
template <Side S>
constexpr int no_pawn_chances(const Army& s, const Army& w) {
    // Within each case the exact piece sets must come before the tests on t alone, which would
    // otherwise swallow them: rook against knight gives 2 only because it is tested before t <= 2
    // gives 1.
    const int r = weight(s), t = weight(w);
    switch (r) {
    case 0:
        // Reached only with bare kings, where the balance is zero and the factor has no effect.
        return 10;
    case 1:
        // A single minor cannot force mate, so the whole advantage is cancelled.
        return 0;
    case 2:
        if (t == 0) {
            if (only_knights(s, 2)) return S == WHITE && w.pawns > 0 ? 3 : 0;
            return 10;
        }
        if (only(s, 0, 1, 0) && only_knights(w, 1)) return 2;
        if (only_bishops(s, 2) && only_knights(w, 1)) return 8;
        if (t <= 2) return 1;
        return 10;
    case 3:
        if (only(s, 0, 0, 3)) {
            if (t == 3) return 2;
            // Three minors hold at most two knights, so the choice is between a side with the
            // bishop pair and one with two knights and a bishop.
            if (only(w, 0, 1, 0)) return bishops(s) == 2 ? 7 : 2;
            if (only(w, 0, 0, 2)) return bishops(s) == 2 && w.knights == 2 ? 4 : 2;
            return 10;
        }
        // rook and one minor
        if (t == 3) return 2;
        if (only(w, 0, 1, 0)) return 1;
        if (only_knights(w, 2)) return bishops(s) ? 6 : 2;
        if (only_bishops(w, 2)) return 2;
        if (bishop_and_knight(w)) {
            // True when the two bishops run on opposite square colours, so neither can contest the
            // other's squares.
            const bool other_colour = (s.light_bishops && w.dark_bishops) || (s.dark_bishops && w.light_bishops);
            return other_colour ? 7 : 2;
        }
        return 10;
    case 4:
        if (only(s, 1, 0, 0)) {
            if (only_knights(w, 2)) return 2;
            if (bishop_and_knight(w)) return 8;
            if (only(w, 0, 1, 0) || only_bishops(w, 2)) return 7;
            if (t == 3 || t == 4) return 1;
            return 10;
        }
        if (only(s, 0, 2, 0)) {
            if (only(w, 0, 0, 2)) return 7;
            if (t == 3) return 2;
            if (t == 4) return 1;
            return 10;
        }
        if (all_four_minors(s)) {
            if (only(w, 0, 1, 1)) return 4;
            if (only(w, 0, 0, 3)) return 2;
            if (only(w, 1, 0, 0)) return 8;
            if (t == 4) return 1;
            return 10;
        }
        // rook and two minors
        if (only(w, 0, 1, 1)) return 3;
        if (only(w, 0, 0, 3) || t == 4) return 2;
        return 10;
    case 5:
        if (only(s, 1, 0, 1)) {
            if (only(w, 0, 2, 0)) return bishops(s) ? 7 : 3;
            if (t == 4) return 2;
            if (t == 5) return 1;
            return 10;
        }
        if (only(s, 0, 2, 1)) {
            if (only(w, 1, 0, 0)) return bishops(s) ? 8 : 7;
            if (only(w, 0, 2, 0)) return 3;
            if (only(w, 0, 1, 2)) return 2;
            if (all_four_minors(w)) return 1;
            if (t == 5) return 1;
            return 10;
        }
        // rook and three minors
        if (only(w, 1, 0, 0)) return 9;
        if (only(w, 0, 2, 0)) return 7;
        if (only(w, 0, 1, 2)) return 3;
        if (all_four_minors(w)) return 1;
        if (t == 5) return 2;
        return 10;
    case 6:
        if (only(s, 1, 1, 0)) {
            if (all_four_minors(w)) return 2;
            if (only(w, 0, 1, 2)) return 6;
            if (only(w, 0, 2, 0)) return 3;
            if (t == 5 || t == 6) return 1;
            return 10;
        }
        if (only(s, 1, 0, 2)) {
            if (all_four_minors(w)) return 5;
            if (only(w, 0, 2, 1) || only(w, 1, 0, 1)) return 2;
            if (only(w, 0, 1, 3)) return 1;
            if (t == 6) return 1;
            return 10;
        }
        if (only(s, 0, 2, 2)) {
            if (only(w, 0, 1, 3)) return 1;
            if (only(w, 0, 2, 1)) return 2;
            if (only(w, 1, 0, 1)) return 7;
            if (t == 6) return 1;
            return 10;
        }
        // rook and four minors
        if (only(w, 0, 2, 1)) return 3;
        if (only(w, 0, 1, 3)) return 2;
        if (only(w, 1, 0, 1)) return 9;
        if (only(w, 1, 1, 0)) return 4;
        if (only(w, 1, 0, 2)) return 2;
        if (t == 6) return 1;
        return 10;
    default: {
        // Weight 7 and above. The difference can be negative, since the strong side is picked by
        // blended balance and not by points; that also ends in 1. Queen, rook and bishop against
        // queen and rook is 17 - 14 = 3, giving 4.
        const int d = points(s) - points(w);
        if (d <= 1) return 1;
        if (d == 2) return 2;
        if (d == 3) return 4;
        if (d == 4) return 7;
        return 9;
    }
    }
}

template <Side S>
constexpr int winning_chances(const Army& strong, const Army& weak) {
    // Two pawns are taken as enough to win with, so no piece set reduces the balance.
    if (strong.pawns >= 2) return 10;
    if (strong.pawns == 1) return one_pawn_chances(strong, weak);
    return no_pawn_chances<S>(strong, weak);
}

constexpr bool one_knight(const Army& a) { return only_knights(a, 1); }
constexpr bool one_bishop(const Army& a) { return only_bishops(a, 1); }
constexpr bool same_bishop_colour(const Army& a, const Army& b) {
    // Comparing one colour is enough: with a single bishop each, equal light counts imply equal
    // dark counts.
    return a.light_bishops == b.light_bishops;   // both sides hold exactly one bishop here
}

// Multiplier of the final score, in 128ths, for drawish endgame families.
constexpr int score_multiplier(const Army& w, const Army& b) {
    // 128 leaves the score unchanged. More pawns soften the reduction, so opposite bishops with at
    // most five pawns a side get 48 + 20 = 68, about half. Pure pawn endings go the other way,
    // from 184 with one pawn down to 128 with eight. The largest result, 192, fits the entry's
    // byte.
    const int pmax = w.pawns > b.pawns ? w.pawns : b.pawns;
    if (one_knight(w) && one_knight(b)) return 128 + pmax;
    if (only(w, 1, 0, 0) && only(b, 1, 0, 0)) return 112 + pmax;
    if (only(w, 0, 1, 0) && only(b, 0, 1, 0)) return 96 + 2 * pmax;
    if (one_bishop(w) && one_bishop(b))
        return same_bishop_colour(w, b) ? 120 + 2 * pmax : 48 + 4 * pmax;
    if (only(w, 0, 1, 1) && only(b, 0, 1, 1) && bishops(w) == 1 && bishops(b) == 1
        && !same_bishop_colour(w, b))
        return 112 + pmax;
    if (!has_pieces(w) && !has_pieces(b)) return 192 - 8 * pmax;
    return 128;
}

constexpr int endgame_class(const Army& w, const Army& b) {
    // Pawns are ignored except in the last class. The classes exclude one another, so the order of
    // tests does not matter.
    if (only(w, 1, 0, 0) && only(b, 1, 0, 0)) return EG_QUEENS;
    if (only(w, 0, 1, 0) && only(b, 0, 1, 0)) return EG_ROOKS;
    if (one_bishop(w) && one_bishop(b))
        return same_bishop_colour(w, b) ? EG_SAME_BISHOPS : EG_OPPOSITE_BISHOPS;
    if (one_knight(w) && one_knight(b)) return EG_KNIGHTS;
    if ((one_knight(w) && one_bishop(b)) || (one_bishop(w) && one_knight(b))) return EG_KNIGHT_BISHOP;
    if (!has_pieces(w) && !has_pieces(b) && w.pawns + b.pawns == 1) return EG_ONE_PAWN;
    return 0;
}

// A lone minor with at most four pawns a side is not counted as pieces: the
// searches then avoid null moves and gain pruning for that side.
constexpr bool counts_as_pieces(const Army& a, const Army& other) {
    if (!has_pieces(a)) return false;
    // A fifth pawn on either side is enough to make the lone minor count again.
    return !(only(a, 0, 0, 1) && a.pawns <= 4 && other.pawns <= 4);
}

constexpr bool bishop_knight_mate(const Army& a, const Army& other) {
    return bishop_and_knight(a) && a.pawns == 0 && !has_pieces(other) && other.pawns == 0;
}

constexpr uint8_t material_flags(const Army& w, const Army& b) {
    // The class occupies bits 2 to 4 and the other flags use the remaining bits, so they can be
    // ORed together without clashing.
    int flags = endgame_class(w, b);
    if (counts_as_pieces(b, w)) flags |= BLACK_HAS_PIECES;
    if (counts_as_pieces(w, b)) flags |= WHITE_HAS_PIECES;
    // Unlike the has-pieces bits, these hold whatever the number of pawns.
    if (only(w, 0, 0, 1)) flags |= WHITE_LONE_MINOR;
    if (only(b, 0, 0, 1)) flags |= BLACK_LONE_MINOR;
    if (bishop_knight_mate(w, b) || bishop_knight_mate(b, w)) flags |= KBN_MATE;
    return uint8_t(flags);
}

// Rook against knight, no pawns: phase 4, minor majority to Black. The balances are 560 - 300 - 10
// = 250 at m[2] and 610 - 330 - 5 = 275 at m[3], which blend to 262. The rule gives 2 tenths, so
// the stored value is 52.
MaterialEntry compute_entry(const Army& w, const Army& b) {
    const int phase = 3 * (w.rooks + b.rooks) + 6 * (w.queens + b.queens) + minors(w) + minors(b);
    const int majority = minors(w) > minors(b) ? 1 : minors(w) < minors(b) ? -1 : 0;
    int m[4];
    for (int k = 0; k < 4; k++)
        m[k] = army_balance(w, k) - army_balance(b, k) + majority * MinorMajorityValue[k];
    const int f = blend_balance(phase, m);
    // The sign of the blend names the strong side. Zero falls to Black's branch, harmless because
    // the product is zero anyway.
    const int chances = f >= 1 ? winning_chances<WHITE>(w, b) : winning_chances<BLACK>(b, w);
    return MaterialEntry{int16_t(f * chances / 10), uint8_t(score_multiplier(w, b)), material_flags(w, b)};
}

}  // namespace

// The nesting must mirror the MAT_ weights: White's queen, weight 1, varies fastest and Black's
// pawns, weight 46656, slowest. Swapping two loops would file entries under the wrong index
// without any error.
void init_material_table() {
    // Nested loops from the heaviest digit down walk the index in increasing order.
    int index = 0;
    // The counts themselves serve as loop variables, so compute_entry receives the current
    // configuration directly.
    Army w{}, b{};
    for (b.pawns = 0; b.pawns <= 8; b.pawns++)
    for (w.pawns = 0; w.pawns <= 8; w.pawns++)
    for (b.knights = 0; b.knights <= 2; b.knights++)
    for (w.knights = 0; w.knights <= 2; w.knights++)
    for (b.dark_bishops = 0; b.dark_bishops <= 1; b.dark_bishops++)
    for (b.light_bishops = 0; b.light_bishops <= 1; b.light_bishops++)
    for (w.dark_bishops = 0; w.dark_bishops <= 1; w.dark_bishops++)
    for (w.light_bishops = 0; w.light_bishops <= 1; w.light_bishops++)
    for (b.rooks = 0; b.rooks <= 2; b.rooks++)
    for (w.rooks = 0; w.rooks <= 2; w.rooks++)
    for (b.queens = 0; b.queens <= 1; b.queens++)
    for (w.queens = 0; w.queens <= 1; w.queens++)
        MaterialTable[index++] = compute_entry(w, b);
}

namespace {

// Offset 0 selects White's bitboards and 8 Black's.
Army count_army(const Position& pos, int offset) {
    return Army{popcount(pos.pieces[offset + QUEEN]), popcount(pos.pieces[offset + ROOK]),
                popcount(pos.pieces[offset + LIGHT_BISHOP]), popcount(pos.pieces[offset + DARK_BISHOP]),
                popcount(pos.pieces[offset + KNIGHT]), popcount(pos.pieces[offset + PAWN])};
}

bool army_in_range(const Army& a) {
    // Beyond these limits a digit of the index carries into the next: a second White queen would
    // add 1 and look like one Black queen, weight 2. Pawns are not tested, as the rules of chess
    // allow at most eight.
    return a.queens <= 1 && a.rooks <= 2 && a.light_bishops <= 1 && a.dark_bishops <= 1 && a.knights <= 2;
}

int plain_count(const Army& a) {
    int v = 325 * minors(a) + 500 * a.rooks + 975 * a.queens + 100 * a.pawns;
    // Granted once for having both colours, however many bishops there are.
    if (a.light_bishops && a.dark_bishops) v += 50;
    return v;
}

}  // namespace

bool material_counts_in_range(const Position& pos) {
    return army_in_range(count_army(pos, 0)) && army_in_range(count_army(pos, 8));
}

int irregular_material_value(const Position& pos) {
    return plain_count(count_army(pos, 0)) - plain_count(count_army(pos, 8));
}

MaterialEntry material_entry_irregular(const Position& pos) {
    const Army w = count_army(pos, 0), b = count_army(pos, 8);
    // Here a lone minor sets its side's bit even with few pawns, unlike in table entries.
    const int flags = (has_pieces(w) ? WHITE_HAS_PIECES : 0) | (has_pieces(b) ? BLACK_HAS_PIECES : 0);
    return MaterialEntry{int16_t(plain_count(w) - plain_count(b)), 128, uint8_t(flags)};
}

MaterialEntry material_entry(Position& pos) {
    const uint32_t material = pos.ply->material;
    if (material & MATERIAL_IRREGULAR) {
        // The bit alone does not prove the counts are still out of range, for instance after an
        // extra queen is captured, so the board is recounted. Clearing it spares later lookups on
        // this ply the recount.
        if (!material_counts_in_range(pos)) return material_entry_irregular(pos);
        pos.ply->material = material & ~MATERIAL_IRREGULAR;
    }
    return MaterialTable[material_index(material)];
}
