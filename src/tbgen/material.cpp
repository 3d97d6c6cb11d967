/*
 * Turns a material's name into a numbered list of placements and converts between index and
 * placement both ways. Names are put in canonical order because make_layout folds only equal men
 * that stand next to each other; the layout then gives place and encode_with their slots, factors
 * and king numbering. An index is the king pair times per_pair plus one mixed-radix digit per
 * slot. index_init must have filled the shared tables before a layout is built or an index
 * converted; afterwards they are only read. The functions that list or rewrite names work on
 * letters alone.
 */
#include "tbgen/material.h"

#include <algorithm>
#include <set>

#include "board/tables.h"
#include "tablebase/symmetry.h"

namespace tbgen {

namespace {

// Binomial[n][k] counts the ways to choose k of n squares and is 0 when k exceeds n. Folding
// relies on those zeros: a smallest man with number 0 adds Binomial[0][1] = 0.
uint64_t Binomial[65][5];
// Pair number -> kings, for both numberings.
uint8_t PairKings[2][KING_PAIRS_PAWNS][2];
// Unfolded combination numbers of 2, 3 and 4 equal men, packed a byte per man
// (largest number first).
std::vector<uint32_t> Unfold[5];
// Inverses of BishopNumber and QuadrantNumber, read by place for the win/draw/loss numbering.
uint8_t BishopSquare[64], QuadrantSquare[64];

// Any letter but Q, R, B and N ranks last, so lower-case letters must be raised before they are
// sorted by this.
int kind_rank(char upper) {
    switch (upper) {
    case 'Q': return 0;
    case 'R': return 1;
    case 'B': return 2;
    case 'N': return 3;
    default: return 4;
    }
}

bool is_pawn(Piece c) { return (c & 7) == PAWN; }

std::string sorted_side(std::string men) {
    std::sort(men.begin(), men.end(), [](char a, char b) { return kind_rank(a) < kind_rank(b); });
    return men;
}

}  // namespace

// The done flag is set before the tables are filled, so the first call must return before anything
// else uses the index functions.
void index_init() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int n = 0; n <= 64; ++n) {
        Binomial[n][0] = 1;
        // Row n is built from row n - 1, hence the rising order; row 0 has no predecessor and gets
        // its zeros directly.
        for (int k = 1; k <= 4; ++k) Binomial[n][k] = n == 0 ? 0 : Binomial[n - 1][k - 1] + Binomial[n - 1][k];
    }
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            // A negative entry marks a king pair without a number of its own; storing it would
            // write outside PairKings.
            if (KingPairNoPawns[a][b] >= 0) {
                PairKings[0][KingPairNoPawns[a][b]][0] = uint8_t(a);
                PairKings[0][KingPairNoPawns[a][b]][1] = uint8_t(b);
            }
            if (KingPairPawns[a][b] >= 0) {
                PairKings[1][KingPairPawns[a][b]][0] = uint8_t(a);
                PairKings[1][KingPairPawns[a][b]][1] = uint8_t(b);
            }
        }
    for (int g = 2; g <= 4; ++g) {
        // The tables cover 64 squares but serve pawns too: combinations of numbers below 48 come
        // first in this order, so a pawn group uses just the first Binomial[48][g] entries.
        Unfold[g].resize(Binomial[64][g]);
        for (uint64_t x = 0; x < Binomial[64][g]; ++x) {
            uint64_t rest = x;
            uint32_t packed = 0;
            for (int k = g; k >= 1; --k) {
                // Takes the largest number whose binomial still fits the rest, starting where the
                // binomial is 0. For g = 2 and x = 4 it finds 3, as Binomial[3][2] = 3 and
                // Binomial[4][2] = 6, then 1 from the rest of 1; packed becomes 0x0103.
                int u = k - 1;
                while (u + 1 < 64 && Binomial[u + 1][k] <= rest) ++u;
                rest -= Binomial[u][k];
                packed |= uint32_t(u) << (8 * (g - k));
            }
            Unfold[g][x] = packed;
        }
    }
    for (int s = 0; s < 64; ++s) {
        BishopSquare[BishopNumber[s]] = uint8_t(s);
        QuadrantSquare[QuadrantNumber[s]] = uint8_t(s);
    }
}

bool name_codes(const std::string& compact, Piece codes[MAX_MEN]) {
    for (int k = 0; k < MAX_MEN; ++k) codes[k] = 0;
    if (compact.size() > size_t(MAX_MEN)) return false;
    for (size_t k = 0; k < compact.size(); ++k) {
        const Piece c = tb_code_of_letter(compact[k]);
        if (!c) return false;
        codes[k] = c;
    }
    return true;
}

std::string display_name(const std::string& compact) {
    std::string upper = "K", lower = "K";
    for (char c : compact) {
        if (c >= 'A' && c <= 'Z') upper += c;
        else lower += char(c - 'a' + 'A');
    }
    return upper + lower;
}

// Splits by case, sorts each half by kind and joins them upper case first: "nRq" gives "Rqn".
// Equal men end up adjacent, which the groups of make_layout need.
std::string canonical_name(const std::string& compact) {
    std::string upper, lower;
    for (char c : compact) {
        if (c >= 'A' && c <= 'Z') upper += c;
        else lower += char(c - 'a' + 'A');
    }
    std::string out = sorted_side(upper);
    for (char c : sorted_side(lower)) out += char(c - 'A' + 'a');
    return out;
}

// Exchanging the cases leaves the wrong half in front, so the result is sorted again: "QRb"
// becomes "qrB" and then "Bqr".
std::string swapped_name(const std::string& compact) {
    std::string s;
    for (char c : compact) s += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c - 'a' + 'A');
    return canonical_name(s);
}

// Each code takes four bits and absent men count as 0, so they sort to the end: codes 3 and 12 in
// either order give 0xC300. n must not exceed MAX_MEN.
uint16_t material_key(const Piece* codes, int n) {
    // Largest code first; a sorting network of four, since every capture's
    // lookup asks for its key.
    unsigned c[MAX_MEN] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) c[i] = codes[i];
    auto order = [&](int a, int b) {
        const unsigned hi = std::max(c[a], c[b]), lo = std::min(c[a], c[b]);
        c[a] = hi;
        c[b] = lo;
    };
    order(0, 1);
    order(2, 3);
    order(0, 2);
    order(1, 3);
    // The four exchanges before this put the largest code first and the smallest last; only the
    // middle two can still be out of order.
    order(1, 2);
    return uint16_t((c[0] << 12) | (c[1] << 8) | (c[2] << 4) | c[3]);
}

std::string parse_material(const std::string& text) {
    std::string first, second;
    const size_t v = text.find_first_of("vV");
    if (v != std::string::npos) {
        first = text.substr(0, v);
        second = text.substr(v + 1);
    } else {
        // Without a v the second K starts the other side; the search begins at 1 to pass the first
        // K.
        const size_t k = text.find('K', 1);
        if (text.empty() || text[0] != 'K' || k == std::string::npos) return "";
        first = text.substr(0, k);
        second = text.substr(k);
    }
    if (first.empty() || second.empty() || first[0] != 'K' || second[0] != 'K') return "";
    std::string compact;
    for (size_t i = 1; i < first.size(); ++i) {
        if (std::string("QRBNP").find(first[i]) == std::string::npos) return "";
        compact += first[i];
    }
    for (size_t i = 1; i < second.size(); ++i) {
        if (std::string("QRBNP").find(second[i]) == std::string::npos) return "";
        compact += char(second[i] - 'A' + 'a');
    }
    // Bare kings have no table, so they are refused like an oversized material.
    if (compact.empty() || compact.size() > size_t(MAX_MEN)) return "";
    return canonical_name(compact);
}

// Splits the men besides the kings between the sides, the larger share first. Four men give 15
// pairs against a bare king and 15 materials of one man each, 30 in all; a number of men out of
// range gives an empty list.
std::vector<std::string> materials_of(int men) {
    std::vector<std::string> out;
    const int k = men - 2;
    if (k < 1 || k > MAX_MEN) return out;
    const std::string kinds = "QRBNP";
    // Multisets of s men, in the generator's order.
    auto multisets = [&](int s) {
        std::vector<std::string> sets;
        std::string cur;
        auto rec = [&](auto&& self, int from, int left) -> void {
            if (left == 0) {
                sets.push_back(cur);
                return;
            }
            for (int i = from; i < 5; ++i) {
                cur.push_back(kinds[size_t(i)]);
                // Passing i rather than i + 1 allows the same kind again, while never stepping
                // back keeps each multiset from appearing in a second order.
                self(self, i, left - 1);
                cur.pop_back();
            }
        };
        rec(rec, 0, s);
        return sets;
    };
    for (int w = k; w * 2 >= k; --w) {
        const auto whites = multisets(w), blacks = multisets(k - w);
        for (size_t i = 0; i < whites.size(); ++i)
            for (size_t j = 0; j < blacks.size(); ++j) {
                // With equal shares both lists are the same, so Q against R (i = 0, j = 1) is kept
                // and R against Q is skipped.
                if (w * 2 == k && j < i) continue;   // the same material seen from the other side
                std::string name = whites[i];
                for (char c : blacks[j]) name += char(c - 'A' + 'a');
                out.push_back(canonical_name(name));
            }
    }
    return out;
}

// The set drops duplicates, such as the two captures of a rook pair, and returns the names in
// character order. Bare kings are left out, but a side without men is kept: "P" yields Q, R, B and
// N in both cases.
std::vector<std::string> successors(const std::string& compact) {
    std::set<std::string> out;
    auto add = [&](const std::string& name) {
        bool upper = false, lower = false;
        for (char c : name) (c >= 'A' && c <= 'Z' ? upper : lower) = true;
        if (name.empty() || (!upper && !lower)) return;
        out.insert(canonical_name(name));
        out.insert(swapped_name(name));
    };
    for (size_t i = 0; i < compact.size(); ++i) {
        std::string rest = compact;
        rest.erase(i, 1);
        add(rest);
        if (compact[i] == 'P' || compact[i] == 'p')
            for (char to : std::string("QRBN")) {
                std::string promoted = compact;
                promoted[i] = compact[i] == 'P' ? to : char(to - 'A' + 'a');
                add(promoted);
                // A promotion that captures.
                for (size_t j = 0; j < compact.size(); ++j) {
                    // Lower-case letters compare at or above 'a', so differing results mean
                    // opposite colours; the pawn itself never qualifies.
                    const bool enemy = (compact[j] >= 'a') != (compact[i] >= 'a');
                    if (!enemy) continue;
                    std::string both = promoted;
                    both.erase(j, 1);
                    add(both);
                }
            }
    }
    return {out.begin(), out.end()};
}

std::string material_label(const std::string& compact) {
    const std::string d = display_name(compact);
    const size_t k = d.find('K', 1);
    return d.substr(0, k) + "v" + d.substr(k);
}

namespace {

// Expects a valid canonical name, since the verdict of name_codes is not looked at. For "Qr" the
// factors are 64, 64, 1, 1, so per_pair is 4096 and the strides of the two men are 64 and 1.
Layout make_layout(const std::string& compact, bool triple) {
    Layout l{};
    name_codes(compact, l.codes);
    l.n = int(compact.size());
    l.triple = triple;
    for (int k = 0; k < 16; ++k) l.first_slot[k] = -1;
    for (int k = 0; k < MAX_MEN; ++k) {
        l.factor[k] = !l.codes[k] ? 1 : is_pawn(l.codes[k]) ? 48 : 64;
        if (l.codes[k] && is_pawn(l.codes[k])) l.pawns = true;
        if (l.codes[k] && l.first_slot[l.codes[k]] < 0) l.first_slot[l.codes[k]] = k;
    }
    for (int k = 0; k < l.n;) {
        int g = 1;
        while (k + g < l.n && l.codes[k + g] == l.codes[k]) ++g;
        l.group[k] = g;
        if (g > 1) {
            // The first slot of a run carries the whole combination: two rooks take
            // Binomial[64][2] = 2016 numbers, two pawns Binomial[48][2] = 1128. The other slots
            // get factor 1, so their digit stays 0.
            l.factor[k] = Binomial[l.factor[k]][g];
            for (int j = 1; j < g; ++j) l.factor[k + j] = 1, l.group[k + j] = 0;
        }
        k += g;
    }
    l.per_pair = l.factor[0] * l.factor[1] * l.factor[2] * l.factor[3];
    for (int k = 0; k < MAX_MEN; ++k) {
        l.runs |= l.group[k] > 1;
        l.stride[k] = 1;
        for (int j = k + 1; j < MAX_MEN; ++j) l.stride[k] *= l.factor[j];
    }
    l.pairs = l.pawns ? KING_PAIRS_PAWNS : KING_PAIRS_NO_PAWNS;
    l.positions = l.per_pair * uint64_t(l.pairs);
    return l;
}

}  // namespace

Layout total_layout(const std::string& compact) { return make_layout(compact, false); }
Layout triple_layout(const std::string& compact) { return make_layout(compact, true); }

// The last slot varies fastest. In "Qr", index 8519 is pair 2 with 327 left over, which gives 7
// for the rook and 5 for the queen.
IndexDigits index_digits(const Layout& l, uint64_t index) {
    IndexDigits d;
    d.pair = uint32_t(index / l.per_pair);
    // Below a pair every number fits 32 bits, whose divisions are the faster.
    uint32_t r = uint32_t(index - uint64_t(d.pair) * l.per_pair);
    for (int k = MAX_MEN - 1; k >= 0; --k) {
        const uint32_t f = uint32_t(l.factor[k]);
        d.x[k] = r % f;
        r /= f;
    }
    return d;
}

bool decode(const Layout& l, uint64_t index, GenPos& out) { return place(l, index_digits(l, index), out); }

// The pair must be below l.pairs, as it is not checked here. When false is returned, out is only
// partly filled and must not be used.
bool place(const Layout& l, const IndexDigits& d, GenPos& out) {
    const uint32_t* x = d.x;
    const uint32_t pair = d.pair;
    out.k1 = PairKings[l.pawns][pair][0];
    out.k2 = PairKings[l.pawns][pair][1];
    out.n = uint8_t(l.n);
    int number[MAX_MEN];
    for (int k = 0; k < l.n;) {
        const int g = l.group[k];
        if (g == 1) number[k] = int(x[k]);
        else {
            const uint32_t packed = Unfold[g][x[k]];
            for (int j = 0; j < g; ++j) number[k + j] = int((packed >> (8 * j)) & 255);
        }
        k += g;
    }
    Bitboard used = bit(out.k1) | bit(out.k2);
    for (int k = 0; k < MAX_MEN; ++k) {
        out.code[k] = k < l.n ? l.codes[k] : 0;
        out.sq[k] = 0;
        if (k >= l.n) continue;
        const Piece c = l.codes[k];
        int s;
        // Pawn numbers 0 to 47 stand for squares 8 to 55, which leaves out the first and last
        // ranks.
        if (!l.triple) s = number[k] + (is_pawn(c) ? 8 : 0);
        else if (c == WHITE_PAWN) s = number[k] + 8;
        else if (c == BLACK_PAWN) s = (number[k] + 8) ^ 56;
        else if ((c & 7) == LIGHT_BISHOP) s = BishopSquare[number[k]];
        else s = QuadrantSquare[number[k]];
        if (used & bit(s)) return false;
        used |= bit(s);
        out.sq[k] = uint8_t(s);
    }
    return true;
}

namespace {

// The pair is already that of the mapped kings; t and the optional transposition apply to the men
// alone. Numbers follow the total format, and p must hold exactly the layout's men, because a code
// without a slot has first_slot -1.
uint64_t encode_with(const Layout& l, const GenPos& p, const uint8_t* t, int pair, bool transpose) {
    if (!l.runs) {
        // Every code has one slot: no counting of equal men and no folding.
        uint64_t within = 0;
        for (int j = 0; j < p.n; ++j) {
            const Piece c = p.code[j];
            const int s = transpose ? Transpose[t[p.sq[j]]] : t[p.sq[j]];
            within += uint64_t(s - (is_pawn(c) ? 8 : 0)) * l.stride[l.first_slot[c]];
        }
        return uint64_t(pair) * l.per_pair + within;
    }
    uint32_t x[MAX_MEN] = {0, 0, 0, 0};
    int used[16] = {0};
    for (int j = 0; j < p.n; ++j) {
        const Piece c = p.code[j];
        // Equal men take successive slots of their run in whatever order p lists them; the sort
        // below removes that order.
        const int k = l.first_slot[c] + used[c]++;
        const int s = transpose ? Transpose[t[p.sq[j]]] : t[p.sq[j]];
        x[k] = uint32_t(s - (is_pawn(c) ? 8 : 0));
    }
    for (int k = 0; k < l.n;) {
        const int g = l.group[k];
        if (g > 1) {
            // Largest number first (a few men: insertion sort).
            uint32_t v[MAX_MEN];
            for (int j = 0; j < g; ++j) {
                int m = j;
                for (; m > 0 && v[m - 1] < x[k + j]; --m) v[m] = v[m - 1];
                v[m] = x[k + j];
            }
            uint64_t folded = 0;
            // Inverse of Unfold: numbers 9 and 5 give Binomial[9][2] + Binomial[5][1] = 36 + 5 =
            // 41, whichever man came first.
            for (int j = 0; j < g; ++j) folded += Binomial[v[j]][g - j];
            x[k] = uint32_t(folded);
            for (int j = 1; j < g; ++j) x[k + j] = 0;
        }
        k += g;
    }
    const uint64_t within = ((uint64_t(x[0]) * l.factor[1] + x[1]) * l.factor[2] + x[2]) * l.factor[3] + x[3];
    return uint64_t(pair) * l.per_pair + within;
}

}  // namespace

uint64_t encode(const Layout& l, const GenPos& p) {
    uint64_t out[2];
    encode_all(l, p, out);
    return out[0];
}

// The king pair's number is used unchecked, so the kings must stand where the tables give them
// one.
int encode_all(const Layout& l, const GenPos& p, uint64_t out[2]) {
    if (l.pawns) {
        // With pawns the half of the board holding the other king selects the symmetry, and there
        // is no second index.
        const uint8_t* t = PawnSymmetry4[file_of(p.k2) >= 4 ? 2 : 0];
        out[0] = encode_with(l, p, t, KingPairPawns[t[p.k1]][t[p.k2]], false);
        out[1] = ~uint64_t(0);
        return 1;
    }
    const uint8_t* t = Symmetry8[KingSymmetry[p.k1][p.k2]];
    const int a = t[p.k1], b = t[p.k2];
    const int pair = KingPairNoPawns[a][b];
    out[0] = encode_with(l, p, t, pair, false);
    out[1] = ~uint64_t(0);
    // Both kings on the diagonal: the men's mirror image across it is another
    // index of the same position (or the same one, for a placement that is
    // its own mirror image).
    if (file_of(a) != rank_of(a) || file_of(b) != rank_of(b)) return 1;
    // Transposing leaves both kings in place, so the pair is reused. A lone rook mapped to b1
    // (number 1) also gets the index for a2 (number 8); on d4 both indices agree and the count is
    // 1.
    out[1] = l.n == 0 ? out[0] : encode_with(l, p, t, pair, true);
    return out[1] == out[0] ? 1 : 2;
}

}  // namespace tbgen
