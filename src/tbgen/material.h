// Materials and the index spaces of both tablebase formats as the generator
// walks them: a table is named in the compact form (the side to move's men
// upper case), every index decodes to one placement of the men seen from the
// side to move, and any placement of the same men encodes to an index whose
// placement is its image under the board's symmetries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace tbgen {

// The few-line helpers of the move and unmove loops run for every man of
// billions of positions; the compiler would otherwise keep some of them calls.
#define TBGEN_HOT inline __attribute__((always_inline))

constexpr int MAX_MEN = 4;   // non-king men of a table

// A placement seen from the side to move: its men carry White codes (its pawns
// advance towards rank 8), the other side's men Black codes. Bishops always
// carry the light-square code of their colour.
struct GenPos {
    uint8_t k1, k2;   // side to move's king, the other king
    uint8_t n;        // non-king men
    Piece code[MAX_MEN];
    uint8_t sq[MAX_MEN];
};

// The same placement seen from the other side (colours exchanged, ranks flipped).
TBGEN_HOT GenPos other_side(const GenPos& p) {
    GenPos q;
    q.k1 = uint8_t(p.k2 ^ 56);
    q.k2 = uint8_t(p.k1 ^ 56);
    q.n = p.n;
    for (int i = 0; i < MAX_MEN; ++i) {
        q.code[i] = i < p.n ? Piece(p.code[i] ^ 8) : 0;
        q.sq[i] = i < p.n ? uint8_t(p.sq[i] ^ 56) : 0;
    }
    return q;
}

// Codes of a compact name in name order, 0 past its end; false for a letter
// that names no man or more than four men.
bool name_codes(const std::string& compact, Piece codes[MAX_MEN]);
// "Qr" -> "KQKR".
std::string display_name(const std::string& compact);
// The name of the same men seen from the other side ("Qr" -> "Rq"), in the
// generator's order: upper case first, then Q R B N P within each case.
std::string swapped_name(const std::string& compact);
std::string canonical_name(const std::string& compact);
// A material key independent of the order of the men (the sorted codes).
uint16_t material_key(const Piece* codes, int n);

// Parses "KQvKR", "KQKR" or a compact name; returns the compact name of the
// first side to move ("Qr"), or "" when it is not a material of 1 to 4 men
// besides the kings.
std::string parse_material(const std::string& text);
// Every material of exactly `men` men (kings included), one compact name per
// material, the stronger-looking side first.
std::vector<std::string> materials_of(int men);
// The compact names (both sides) that captures and promotions of this
// material reach directly.
std::vector<std::string> successors(const std::string& compact);
// "Qr" -> "KQvKR".
std::string material_label(const std::string& compact);

// One index space: the factors per man in name order and the king pairs.
struct Layout {
    Piece codes[MAX_MEN];
    int n;                    // men present
    bool pawns;
    bool triple;              // the win/draw/loss format's numbering
    uint64_t factor[MAX_MEN];
    int group[MAX_MEN];       // size of the run of equal men starting here (0 inside a run)
    uint64_t per_pair;
    int pairs;
    uint64_t positions;
    int first_slot[16];       // name slot of the first man of each code
    bool runs;                // some men are equal (a group folds their squares)
    uint64_t stride[MAX_MEN]; // index weight of each slot's number within a king pair
};

Layout total_layout(const std::string& compact);
Layout triple_layout(const std::string& compact);

// Builds the king-pair and combination tables; needs init_tables() and
// tb_symmetry_init() first. Safe to call more than once.
void index_init();

// The placement of an index; false for an index no position has (men on one
// square, on a king's square). Legality (the side not to move in check) is
// not tested here.
bool decode(const Layout& l, uint64_t index, GenPos& out);

// An index as its king pair and one number per man slot: passes over a range
// of indices step these instead of dividing every index again.
struct IndexDigits {
    uint32_t x[MAX_MEN];
    uint32_t pair;
};
IndexDigits index_digits(const Layout& l, uint64_t index);
inline void next_index(const Layout& l, IndexDigits& d) {
    for (int k = MAX_MEN - 1; k >= 0; --k) {
        if (++d.x[k] < l.factor[k]) return;
        d.x[k] = 0;
    }
    ++d.pair;
}
// decode of the index whose digits these are.
bool place(const Layout& l, const IndexDigits& d, GenPos& out);
// Index of a placement of the layout's men (total format only).
uint64_t encode(const Layout& l, const GenPos& p);
// Every index that holds the placement: without pawns and with both kings on
// the long diagonal the men's mirror image across it is a second one. Returns
// how many (1 or 2); out[1] equals out[0] for a placement that is its own
// mirror image, and is all ones when there is no mirror image.
int encode_all(const Layout& l, const GenPos& p, uint64_t out[2]);

}  // namespace tbgen
