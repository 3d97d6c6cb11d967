/*
 * Builds test tables by walking every index of a format, decoding it to a position and storing
 * that position's result under the index. A Layout gives the radix of each man's slot, split()
 * takes an index apart with it, and unfold() separates equal men before make_position() judges the
 * outcome. Values come from the solver or from a caller's function, and tbgen turns the finished
 * array into file bytes. The five-man and six-man formats share the king pairs and the splitting
 * but differ in square numbering and in how equal men are folded.
 */
#include "writers.h"

#include "tbgen/writers.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <queue>
#include <tuple>

namespace tbtest {

namespace {

// Multiplying before dividing keeps each step exact, since r is itself a binomial after every
// round: choose(64, 2) goes 64, then 64 * 63 / 2 = 2016. The zero for n < k is what lets unfold()
// start its search at k - 1.
uint64_t choose(uint64_t n, uint64_t k) {
    if (n < k) return 0;
    uint64_t r = 1;
    for (uint64_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
    return r;
}

int file_of(int s) { return s & 7; }
int rank_of(int s) { return s >> 3; }
bool adjacent_or_same(int a, int b) { return std::abs(file_of(a) - file_of(b)) <= 1 && std::abs(rank_of(a) - rank_of(b)) <= 1; }

// King pairs in the order both formats number them: the other king first, then the mover's.
const std::vector<std::pair<int, int>>& king_pairs(bool pawns) {
    static std::vector<std::pair<int, int>> lists[2];
    auto& list = lists[pawns];
    if (list.empty())
        for (int k2 = 0; k2 < 64; ++k2)
            for (int k1 = 0; k1 < 64; ++k1) {
                if (adjacent_or_same(k1, k2)) continue;
                if (pawns) {
                    if (file_of(k2) > 3) continue;
                } else {
                    const bool triangle = file_of(k2) <= 3 && rank_of(k2) <= file_of(k2);
                    if (!triangle) continue;
                    if (file_of(k2) == rank_of(k2) && file_of(k1) < rank_of(k1)) continue;
                }
                list.push_back({k1, k2});
            }
    return list;
}

// Inverse square numbers of the five-man format.
struct SquareNumbers {
    int bishop[64], quadrant[64];
    SquareNumbers() {
        // Dark squares are numbered diagonal by diagonal from a1, higher ranks first: a1, a3, b2,
        // c1 and so on. Numbers 32 to 63 repeat that order on the light squares, so 1 is a3 and 33
        // is h3.
        int dark[32], n = 0;
        for (int sum = 0; sum <= 14; ++sum)
            for (int r = 7; r >= 0; --r) {
                const int f = sum - r;
                if (f >= 0 && f < 8 && (f + r) % 2 == 0) dark[n++] = f + 8 * r;
            }
        for (int i = 0; i < 32; ++i) {
            bishop[i] = dark[i];
            bishop[32 + i] = (7 - file_of(dark[i])) + 8 * rank_of(dark[i]);   // the light square mirroring it
        }
        for (int number = 0; number < 64; ++number) {
            // The top two bits choose the quadrant and the other four interleave file and rank
            // within it. Number 27 has q = 1 and rest = 11, so fd = 3 and rd = 1; the rank is
            // mirrored to 6 and the square is 51, d7.
            const int q = number / 16, rest = number % 16;
            const int fd = 2 * (rest / 8) + (rest / 2) % 2, rd = 2 * ((rest / 4) % 2) + rest % 2;
            quadrant[number] = ((q & 2) ? 7 - fd : fd) + 8 * ((q & 1) ? 7 - rd : rd);
        }
    }
};
const SquareNumbers Numbers;
int bishop_square(int number) { return Numbers.bishop[number]; }
int quadrant_square(int number) { return Numbers.quadrant[number]; }

bool is_pawn(Piece c) { return (c & 7) == PAWN; }

// Unfolds a combination number of m equal men into m distinct numbers.
std::vector<int> unfold(uint64_t x, int m) {
    std::vector<int> out;
    for (int k = m; k >= 1; --k) {
        uint64_t u = k - 1;
        while (choose(u + 1, k) <= x) ++u;
        out.push_back(int(u));
        x -= choose(u, k);
    }
    return out;
}

// Many indices are impossible, because the men's numbers are independent of the kings and of other
// kinds of men. Such positions are still returned with their men, but marked invalid.
TablePosition make_position(int k1, int k2, const std::vector<Piece>& codes, const std::vector<int>& squares) {
    TablePosition t{true, k1, k2, {}};
    for (size_t k = 0; k < codes.size(); ++k) {
        if (!codes[k]) continue;
        const int s = squares[k];
        if (s < 0 || s > 63 || s == k1 || s == k2) t.valid = false;
        if (is_pawn(codes[k]) && (s < 8 || s > 55)) t.valid = false;
        for (const Man& m : t.men)
            if (m.sq == s) t.valid = false;
        t.men.push_back({codes[k], s});
    }
    // Legality is asked only once the squares are known to be distinct and on the board. The mover
    // is passed as White (1).
    if (t.valid) t.valid = legal_position(1, k1, k2, t.men);
    return t;
}

// The mixed-radix shape of one table's index. An empty slot has code 0 and factor 1, so it adds
// nothing to the index.
struct Layout {
    std::vector<Piece> codes;
    uint64_t factor[4];
    bool pawns;
    uint64_t pairs;
};

Layout make_triple_layout(const std::string& compact) {
    Layout l{name_codes(compact), {}, false, 0};
    for (int k = 0; k < 4; ++k) {
        l.factor[k] = !l.codes[k] ? 1 : is_pawn(l.codes[k]) ? 48 : 64;
        if (is_pawn(l.codes[k])) l.pawns = true;
    }
    const auto& c = l.codes;
    // A run of equal men is stored as one combination number in the first slot, and the slots it
    // absorbs get factor 1. Two equal queens thus take 2016 values instead of 64 * 64.
    if (c[0] && c[0] == c[1] && c[1] == c[2]) l.factor[0] = choose(l.factor[0], 3), l.factor[1] = l.factor[2] = 1;
    else if (c[0] && c[0] == c[1]) l.factor[0] = choose(l.factor[0], 2), l.factor[1] = 1;
    else if (c[1] && c[1] == c[2]) l.factor[1] = choose(l.factor[1], 2), l.factor[2] = 1;
    l.pairs = king_pairs(l.pawns).size();
    return l;
}

// Layouts are asked for once per index: keep them.
const Layout& triple_layout(const std::string& compact) {
    static std::map<std::string, Layout> known;
    auto it = known.find(compact);
    if (it == known.end()) it = known.emplace(compact, make_triple_layout(compact)).first;
    return it->second;
}

// Reuses the codes, pawn flag and king pairs of the five-man layout but resets the factors, as the
// folding here covers all four slots.
Layout make_total_layout(const std::string& compact) {
    Layout l = make_triple_layout(compact);
    for (int k = 0; k < 4; ++k) l.factor[k] = !l.codes[k] ? 1 : is_pawn(l.codes[k]) ? 48 : 64;
    const auto& c = l.codes;
    // Comparing only the ends of a run relies on equal men standing together in the name. Longer
    // runs are tested first, so the pairs in the last branch cannot overlap, and two separate
    // pairs such as QQRR are both folded.
    if (c[0] && c[0] == c[3]) l.factor[0] = choose(l.factor[0], 4), l.factor[1] = l.factor[2] = l.factor[3] = 1;
    else if (c[0] && c[0] == c[2]) l.factor[0] = choose(l.factor[0], 3), l.factor[1] = l.factor[2] = 1;
    else if (c[1] && c[1] == c[3]) l.factor[1] = choose(l.factor[1], 3), l.factor[2] = l.factor[3] = 1;
    else {
        if (c[0] && c[0] == c[1]) l.factor[0] = choose(l.factor[0], 2), l.factor[1] = 1;
        if (c[1] && c[1] == c[2]) l.factor[1] = choose(l.factor[1], 2), l.factor[2] = 1;
        if (c[2] && c[2] == c[3]) l.factor[2] = choose(l.factor[2], 2), l.factor[3] = 1;
    }
    return l;
}

// Kept apart from the five-man map because the same name can have other factors here. References
// into a std::map stay valid as more layouts are added.
const Layout& total_layout(const std::string& compact) {
    static std::map<std::string, Layout> known;
    auto it = known.find(compact);
    if (it == known.end()) it = known.emplace(compact, make_total_layout(compact)).first;
    return it->second;
}

uint64_t per_pair(const Layout& l) { return l.factor[0] * l.factor[1] * l.factor[2] * l.factor[3]; }

// An index split into its king pair and the men's numbers; equal men are still
// folded into the number of their first.
struct SplitIndex {
    int k1, k2;
    uint64_t x[4];
    std::vector<int> numbers;   // x, for the unfolding to overwrite
};

// Slot 3 varies fastest and the king pair slowest. With factors 64, 1, 1, 1, index 130 gives x[0]
// = 2 and king pair 2. The index must be below pairs * per_pair(l), or the pair lookup runs past
// the list.
SplitIndex split(const Layout& l, uint64_t index) {
    SplitIndex s;
    for (int k = 3; k >= 0; --k) {
        s.x[k] = index % l.factor[k];
        index /= l.factor[k];
    }
    std::tie(s.k1, s.k2) = king_pairs(l.pawns)[size_t(index)];
    s.numbers.assign(s.x, s.x + 4);
    return s;
}

// Least significant byte first: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> u32_bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

}  // namespace

// Lower case adds 8 for the other side's men. Bishops get LIGHT_BISHOP whatever their square,
// letters other than p, n, b and r become queens, and unused entries stay 0.
std::vector<Piece> name_codes(const std::string& compact) {
    std::vector<Piece> codes(4, 0);
    for (size_t k = 0; k < compact.size() && k < 4; ++k) {
        const char c = compact[k];
        const bool upper = c >= 'A' && c <= 'Z';
        const char l = upper ? char(c - 'A' + 'a') : c;
        const Piece kind = l == 'p' ? PAWN : l == 'n' ? KNIGHT : l == 'b' ? LIGHT_BISHOP : l == 'r' ? ROOK : QUEEN;
        codes[k] = Piece(kind + (upper ? 0 : 8));
    }
    return codes;
}

// The mover's men come first, each side led by its king: "Rp" becomes "KRKP" and "q" becomes
// "KKQ".
std::string display_name(const std::string& compact) {
    std::string upper = "K", lower = "K";
    for (char c : compact) {
        if (c >= 'A' && c <= 'Z') upper += c;
        else lower += char(c - 'a' + 'A');
    }
    return upper + lower;
}

uint64_t triple_positions(const std::string& compact) {
    const Layout& l = triple_layout(compact);
    return l.pairs * per_pair(l);
}

TablePosition triple_position(const std::string& compact, uint64_t index) {
    const Layout& l = triple_layout(compact);
    SplitIndex s = split(l, index);
    const uint64_t* x = s.x;
    std::vector<int>& numbers = s.numbers;
    const auto& c = l.codes;
    // These branches must mirror the folding in make_triple_layout(); otherwise a combination
    // number would be read as a single square number.
    if (c[0] && c[0] == c[1] && c[1] == c[2]) {
        const auto u = unfold(x[0], 3);
        numbers = {u[0], u[1], u[2], int(x[3])};
    } else if (c[0] && c[0] == c[1]) {
        const auto u = unfold(x[0], 2);
        numbers = {u[0], u[1], int(x[2]), int(x[3])};
    } else if (c[1] && c[1] == c[2]) {
        const auto u = unfold(x[1], 2);
        numbers = {int(x[0]), u[0], u[1], int(x[3])};
    }
    std::vector<int> squares(4, -1);
    for (int k = 0; k < 4; ++k) {
        if (!c[k]) continue;
        const int n = numbers[k];
        // Pawn numbers 0 to 47 cover squares 8 to 55, and black pawns are flipped afterwards.
        // total_position() adds 8 for both colours without a flip.
        if (c[k] == WHITE_PAWN) squares[k] = n + 8;
        else if (c[k] == BLACK_PAWN) squares[k] = flip_rank(n + 8);
        else if ((c[k] & 7) == LIGHT_BISHOP) squares[k] = bishop_square(n);
        else squares[k] = quadrant_square(n);
    }
    return make_position(s.k1, s.k2, c, squares);
}

uint64_t total_positions(const std::string& compact) {
    const Layout& l = total_layout(compact);
    return l.pairs * per_pair(l);
}

TablePosition total_position(const std::string& compact, uint64_t index) {
    const Layout& l = total_layout(compact);
    SplitIndex s = split(l, index);
    const uint64_t* x = s.x;
    std::vector<int>& numbers = s.numbers;
    const auto& c = l.codes;
    // Reads from x and writes to numbers, so unfolding one run leaves the packed value of another
    // intact.
    auto put = [&](int first, int count) {
        const auto u = unfold(x[first], count);
        for (int i = 0; i < count; ++i) numbers[first + i] = u[i];
    };
    if (c[0] && c[0] == c[3]) put(0, 4);
    else if (c[0] && c[0] == c[2]) put(0, 3);
    else if (c[1] && c[1] == c[3]) put(1, 3);
    else {
        if (c[0] && c[0] == c[1]) put(0, 2);
        if (c[1] && c[1] == c[2]) put(1, 2);
        if (c[2] && c[2] == c[3]) put(2, 2);
    }
    std::vector<int> squares(4, -1);
    for (int k = 0; k < 4; ++k)
        if (c[k]) squares[k] = numbers[k] + (is_pawn(c[k]) ? 8 : 0);
    return make_position(s.k1, s.k2, c, squares);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    assert(f);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    const auto b = u32_bytes(v);
    out.insert(out.end(), b.begin(), b.end());
}

void write_triple(const std::string& root, const std::string& compact, const TripleOptions& options,
                  const std::string& file_name, const SymbolOf& symbol_of) {
    const uint64_t n = triple_positions(compact);
    // Results per position as symbols 1 win, 2 draw, 3 loss.
    std::vector<uint8_t> symbol(n);
    // Starts as a draw, so invalid indices ahead of the first valid one also have a symbol to
    // repeat.
    uint8_t previous = 2;
    for (uint64_t i = 0; i < n; ++i) {
        const TablePosition t = triple_position(compact, i);
        if (!t.valid) {
            symbol[i] = previous;   // never read: extend the run
            continue;
        }
        // A caller's symbol is stored as given; neither the solver nor degrade applies to it.
        if (symbol_of) {
            symbol[i] = previous = uint8_t(symbol_of(t));
            continue;
        }
        const int v = solver_value(1, t.k1, t.k2, t.men).value;
        // Maps 1, 0 and -1 to symbols 1, 2 and 3. With degrade on, a draw that a capture already
        // secures is stored as 3, so a reader must weigh captures before trusting a stored loss.
        uint8_t s = uint8_t(2 - v);
        if (options.degrade && capture_value(1, t.k1, t.k2, t.men) == v) s = 3;
        symbol[i] = previous = s;
    }

    const std::vector<uint8_t> file = tbgen::triple_file(symbol.data(), n, options.block_size, options.symbol_rotation, false);
    // The two kings are not in the name, so "QR" goes to directory 4.
    const int men = int(compact.size()) + 2;
    write_file(root + "/" + std::to_string(men) + "/TRIPLE." + (file_name.empty() ? compact : file_name), file);
}

// The file is just the symbol and three zero bytes, with no encoded blocks; men only selects the
// directory.
void write_triple_constant(const std::string& root, const std::string& file_name, int symbol, int men) {
    write_file(root + "/" + std::to_string(men) + "/TRIPLE." + file_name, {uint8_t(symbol), 0, 0, 0});
}

std::vector<uint8_t> total_values(const std::string& compact, const SymbolOf& byte_of) {
    const uint64_t n = total_positions(compact);
    std::vector<uint8_t> values(n, 0);
    for (uint64_t i = 0; i < n; ++i) {
        const TablePosition t = total_position(compact, i);
        if (!t.valid) continue;
        if (byte_of) {
            values[i] = uint8_t(byte_of(t));
            continue;
        }
        const Outcome o = solver_value(1, t.k1, t.k2, t.men);
        // Only losses carry a distance: a dtm of 0 is stored as 3 and a dtm of 4 as 5. The byte
        // holds this up to a dtm / 2 of 252.
        values[i] = o.value == WIN ? 1 : o.value == DRAW ? 2 : uint8_t(3 + o.dtm / 2);
    }
    return values;
}

std::vector<uint8_t> compress_block(const uint8_t* data, size_t size) { return tbgen::compress_block(data, size); }

std::vector<uint8_t> pack_symbols(uint32_t primary, const std::vector<uint8_t>& symbols) {
    return tbgen::pack_symbols(primary, symbols);
}

void write_total_files(const std::string& dir, const std::string& display, const std::vector<uint8_t>& values,
                       const std::string& index_prefix) {
    const tbgen::TotalFiles files = tbgen::total_files(values.data(), values.size(), 1);
    write_file(dir + "/" + index_prefix + display, files.index);
    write_file(dir + "/COMP." + display, files.data);
}

// With the defaults, "q" is written as 3/iCOMP.KKQ and 3/COMP.KKQ under root; index_prefix changes
// only the first name.
void write_total(const std::string& root, const std::string& compact, const std::string& subdir,
                 const std::string& index_prefix, const SymbolOf& byte_of) {
    const std::string dir = root + "/" + (subdir.empty() ? std::to_string(compact.size() + 2) : subdir);
    write_total_files(dir, display_name(compact), total_values(compact, byte_of), index_prefix);
}

TempDir::TempDir() {
    // mkdtemp() replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/moldrak_tb_XXXXXX";
    path = mkdtemp(pattern);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string TempDir::sub(const std::string& name) const {
    const std::string p = path + "/" + name;
    // An existing directory is accepted, so repeated calls with one name return the same path.
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace tbtest
