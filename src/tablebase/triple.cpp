#include "tablebase/triple.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "board/makemove.h"
#include "board/tables.h"
#include "console/console.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "tablebase/checksums.h"
#include "tablebase/listing.h"
#include "tablebase/symmetry.h"
#include "tablebase/triple_walk.h"

namespace {
TripleBases triple_bases;
}  // namespace

int triple_table_count() { return triple_bases.count; }

void triple_add_constant(const TbMen& men, int symbol) {
    if (triple_bases.count >= TRIPLE_MAX_TABLES) return;
    TripleFile& t = triple_bases.files[triple_bases.count];
    t.constant = true;
    t.symbol[1] = uint8_t(symbol);
    triple_bases.key_table[tb_key(men.code)] = triple_bases.count++;
}

namespace {

int64_t data_total, index_total, block_total;
char working_directory[DIRECTORY_TEXT_SIZE];

enum : uint8_t { MARKS_NONE = 0, MARKS_BEING_MADE = 1, MARKS_MADE = 2 };

uint32_t binomial(uint32_t n, uint32_t k) {
    if (n < k) return 0;
    uint64_t r = 1;
    for (uint32_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
    return uint32_t(r);
}

// C(n, 2) and C(n, 3) for the folding of equal men, looked up by every probe.
uint32_t Choose2[64], Choose3[64];

void unload_all() {
    for (int i = 0; i < triple_bases.count; ++i) {
        std::free(triple_bases.files[i].data);
        std::free(triple_bases.files[i].index);
        std::free(triple_bases.files[i].marks);
        std::free(triple_bases.files[i].marked);
    }
    std::memset(static_cast<void*>(triple_bases.files), 0, sizeof triple_bases.files);
    for (auto& e : triple_bases.key_table) e = -1;
    triple_bases.count = 0;
    data_total = index_total = block_total = 0;
}

void compute_factors(TripleFile& t) {
    for (int k = 0; k < 4; ++k) {
        const Piece c = t.codes[k];
        t.factor[k] = c == 0 ? 1 : kind_of(c) == PAWN ? 48 : 64;
    }
    const Piece* c = t.codes;
    if (c[0] && c[0] == c[1] && c[1] == c[2]) {
        t.factor[0] = uint16_t(binomial(t.factor[0], 3));
        t.factor[1] = t.factor[2] = 1;
    } else if (c[0] && c[0] == c[1]) {
        t.factor[0] = uint16_t(binomial(t.factor[0], 2));
        t.factor[1] = 1;
    } else if (c[1] && c[1] == c[2]) {
        t.factor[1] = uint16_t(binomial(t.factor[1], 2));
        t.factor[2] = 1;
    }
}

// The six orderings of the first three men; the fourth stays last.
void register_keys(const Piece* c, int table) {
    struct Order { int a, b, c; uint32_t map; };
    static constexpr Order orders[6] = {
        {0, 1, 2, 0xE4}, {1, 0, 2, 0xE1}, {0, 2, 1, 0xD8}, {1, 2, 0, 0xD2}, {2, 0, 1, 0xC9}, {2, 1, 0, 0xC6},
    };
    for (const Order& o : orders) {
        const Piece key_codes[4] = {c[o.a], c[o.b], c[o.c], c[3]};
        triple_bases.key_table[tb_key(key_codes)] = int32_t(uint32_t(table) | (o.map << 16));
    }
}

uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads the whole of a table file into memory. The header's sizes must fit
// the file, and the block index must climb within the index space, so that a
// damaged table is refused rather than read past its end. Every size is
// worked out in 64 bits before it is trusted.
bool read_table(FILE* f, TripleFile& t, uint64_t file_size) {
    uint8_t head[16];
    if (std::fread(head, 1, 3, f) != 3) return false;
    t.symbol[1] = head[0];
    t.symbol[2] = head[1];
    t.symbol[3] = head[2];
    if (head[1] == 0) {
        t.constant = true;
        return true;
    }
    if (std::fread(head + 3, 1, 13, f) != 13) return false;
    t.data_size = read_u32(head + 4);
    t.positions = read_u32(head + 8);
    t.block_size = uint16_t(head[12] | head[13] << 8);
    if (t.block_size == 0) return false;
    const uint32_t blocks = t.data_size / t.block_size;
    if (blocks == 0) return false;
    // Index entries hold a position number times 4: larger spaces cannot be
    // described, and more blocks than that would not leave the padded index
    // length in 32 bits.
    if (t.positions >= (uint32_t(1) << 30) || blocks >= (uint32_t(1) << 30)) return false;
    if (file_size < 16 + 4 * uint64_t(blocks) + uint64_t(blocks) * t.block_size) return false;

    int depth = 0;
    while ((uint64_t(2) << depth) <= blocks) ++depth;   // floor(log2 B)
    t.depth = uint8_t(depth);
    t.padded_length = uint32_t(2) << depth;
    t.blocks = blocks;
    t.index = static_cast<uint32_t*>(std::malloc(size_t(t.padded_length) * 4));
    t.data = static_cast<uint8_t*>(std::malloc(size_t(blocks) * t.block_size));
    if (!t.index || !t.data) return false;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint8_t w[4];
        if (std::fread(w, 1, 4, f) != 4) return false;
        t.index[i] = read_u32(w);
        // Blocks start in order, inside the index space.
        if ((t.index[i] >> 2) > t.positions || (i && (t.index[i] >> 2) < (t.index[i - 1] >> 2))) return false;
    }
    for (uint32_t i = blocks; i < t.padded_length; ++i) t.index[i] = t.positions * 4;
    if (std::fread(t.data, 1, size_t(blocks) * t.block_size, f) != size_t(blocks) * t.block_size) return false;

    // Later states win for a repeated symbol; a symbol that no state carries
    // marks a block start that cannot be decoded.
    for (int s = 3; s >= 1; --s)
        if (t.symbol[s] < 4) t.state_of_symbol[t.symbol[s]] = uint8_t(s);
    // A block's marks are made by its first probe: loading stays a plain read.
    // Without memory for them the probes walk whole blocks.
    const int marks = triple_marks_per_block(t.block_size);
    if (marks > 0) {
        t.marks = static_cast<TripleMark*>(std::malloc(size_t(blocks) * size_t(marks) * sizeof(TripleMark)));
        t.marked = static_cast<uint8_t*>(std::calloc(blocks, 1));
        if (!t.marks || !t.marked) {
            std::free(t.marks);
            std::free(t.marked);
            t.marks = nullptr;
            t.marked = nullptr;
        }
    }
    data_total += t.data_size;
    index_total += t.padded_length;
    block_total += blocks;
    return true;
}

// What a sidecar says about the file f (of file_size bytes): nothing when there
// is none, else whether the whole file matches. Prints the refusal.
bool checksum_fits(FILE* f, uint64_t file_size, const char* path) {
    FileChecksums sums;
    const std::string sidecar = checksum_sidecar_path(path);
    const SidecarStatus status = read_checksums(sidecar, sums);
    if (status == SidecarStatus::Absent) return true;
    if (status != SidecarStatus::Ok || sums.file_size != file_size || sums.has_blocks) {
        console_print("info string %s %s\n", file_refusal_text(FileRefusal::BadChecksumFile), sidecar.c_str());
        return false;
    }
    uint64_t size;
    uint32_t crc;
    if (std::fseek(f, 0, SEEK_SET) != 0 || !stream_checksum(f, size, crc) || size != file_size ||
        crc != sums.file_crc) {
        console_print("info string %s %s\n", file_refusal_text(FileRefusal::ChecksumMismatch), path);
        return false;
    }
    return true;
}

void load_table(const char* found) {
    if (triple_bases.count >= TRIPLE_MAX_TABLES) return;
    char compact[64];
    if (!triple_normalise_name(found, compact)) return;
    char path[DIRECTORY_TEXT_SIZE + 320];
    std::snprintf(path, sizeof path, "%s/%d/TRIPLE.%s", working_directory, int(std::strlen(compact)) + 2, found);
    OpenFailure why;
    FILE* f = open_regular_file(path, &why);
    if (!f) {
        // A missing one gets the bare "No file" line it always had; anything
        // else says what it is, as an "info string" that interfaces show.
        if (why == OpenFailure::Missing) console_print("%s %s\n", file_refusal_text(FileRefusal::Missing), path);
        else console_print("info string %s %s\n", file_refusal_text(refusal_of(why)), path);
        return;
    }
    TripleFile& t = triple_bases.files[triple_bases.count];
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    // Letters that name no man (or a fifth man) cannot be registered.
    if (!triple_name_codes(compact, t.codes)) {
        std::fclose(f);
        return;
    }
    std::snprintf(t.name, sizeof t.name, "%s", compact);
    compute_factors(t);
    struct stat st;
    const bool sized = fstat(fileno(f), &st) == 0;
    const uint64_t file_size = sized ? uint64_t(st.st_size) : 0;
    bool ok = sized && checksum_fits(f, file_size, path);
    const bool checked = ok;
    if (ok) ok = std::fseek(f, 0, SEEK_SET) == 0 && read_table(f, t, file_size);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (!ok) {
        std::free(t.data);
        std::free(t.index);
        std::free(t.marks);
        std::free(t.marked);
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        if (!sized || read_error) console_print("info string %s %s\n", file_refusal_text(FileRefusal::Unreadable), path);
        else if (checked) console_print("info string %s %s\n", file_refusal_text(FileRefusal::Damaged), path);
        return;
    }
    register_keys(t.codes, triple_bases.count);
    ++triple_bases.count;
}

void scan_directory(const char* path) { scan_table_directory(path, "TRIPLE.", "triple.", load_table); }

// The marks of a block, made now when no probe has made them yet; null while
// another thread makes them (that probe walks the whole block).
const TripleMark* block_marks(const TripleFile& t, uint32_t block, int start) {
    if (!t.marks) return nullptr;
    TripleMark* const marks = t.marks + size_t(block) * size_t(triple_marks_per_block(t.block_size));
    uint8_t* const flag = t.marked + block;
    uint8_t seen = __atomic_load_n(flag, __ATOMIC_ACQUIRE);
    if (seen == MARKS_MADE) return marks;
    if (seen != MARKS_NONE ||
        !__atomic_compare_exchange_n(flag, &seen, MARKS_BEING_MADE, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return nullptr;
    triple_mark_block(t.data + size_t(block) * t.block_size, t.block_size, start, marks);
    __atomic_store_n(flag, MARKS_MADE, __ATOMIC_RELEASE);
    return marks;
}

bool symbol_value(int symbol, int* value) {
    if (symbol < 1 || symbol > 3) return false;
    *value = 2 - symbol;
    return true;
}

// The number of a man by its key code, from its oriented square.
inline uint32_t square_number(Piece code, int sq) {
    switch (code) {
    case WHITE_PAWN: return uint32_t(sq - 8);
    case BLACK_PAWN: return uint32_t(FlipRanks[sq] - 8);
    case WHITE_LIGHT_BISHOP:
    case BLACK_LIGHT_BISHOP: return BishopNumber[sq];
    default: return QuadrantNumber[sq];
    }
}

// Sorted numbers of equal men folded into one combination number.
inline uint32_t fold_two(uint32_t a, uint32_t b) {
    if (a < b) std::swap(a, b);
    return Choose2[a] + b;
}
inline uint32_t fold_three(uint32_t a, uint32_t b, uint32_t c) {
    if (a < b) std::swap(a, b);
    if (b < c) std::swap(b, c);
    if (a < b) std::swap(a, b);
    return Choose3[a] + Choose2[b] + c;
}

inline bool own_king_left_attacked(const Position& pos) {
    // After a move the side to move is the opponent: its attacks must miss our king.
    return pos.white_to_move ? (pos.ply->white_attacks & bit(pos.black_king_sq))
                             : (pos.ply->black_attacks & bit(pos.white_king_sq));
}

template <Side S> bool probe_node(Position& pos, int& value);

// Plays each listed move and probes the child. Returns false when a child has
// no answer; `win` when a child is lost for its side to move, `draw` when one is drawn.
template <Side S> bool probe_children(Position& pos, const uint32_t* list, bool& win, bool& draw) {
    constexpr Side Them = SideTraits<S>::them;
    win = draw = false;
    for (; *list; ++list) {
        const Move m = Move(*list & MOVE_MASK);
        if constexpr (S == WHITE) make_move_white(pos, m);
        else make_move_black(pos, m);
        compute_attacks(pos);
        int child = 0;
        bool found = true;
        const bool legal = !own_king_left_attacked(pos);
        if (legal) found = probe_node<Them>(pos, child);
        if constexpr (S == WHITE) unmake_move_white(pos, m);
        else unmake_move_black(pos, m);
        if (!legal) continue;
        if (!found) return false;
        if (child == -1) {
            win = true;
            return true;
        }
        if (child == 0) draw = true;
    }
    return true;
}

template <Side S> bool probe_node(Position& pos, int& value) {
    const PlyState& ply = *pos.ply;
    if (ply.castling || ply.ep_square) return false;
    using M = MoveSide<S>;
    if (M::attacks(ply) & bit(M::enemy_king(pos))) return false;
    // Chains of checks and captures end long before this, but the ply stack is finite.
    if (pos.ply - pos.ply_base >= PLY_STACK_SIZE - 2) return false;

    const bool in_check = M::enemy_attacks(ply) & bit(M::king(pos));
    const int men = popcount(pos.occupied);
    uint32_t list[256];
    bool win, draw;
    if (men >= 5 && in_check) {
        // Five-man tables hold no positions in check: search the evasions.
        gen_evasions_for<S>(pos, list, ~Bitboard(0));
        if (!probe_children<S>(pos, list, win, draw)) return false;
        value = win ? 1 : draw ? 0 : -1;
        return true;
    }
    if (triple_bases.count == 0) {
        // Without tables only the bare kings have an answer (a capture can
        // only reach them as a draw, which never decides before the lookup).
        if (pos.occupied != (pos.pieces[WHITE_KING] | pos.pieces[BLACK_KING])) return false;
        value = 0;
        return true;
    }
    // Captures are not stored: the best capture is worth at least what it wins.
    gen_captures_for<S>(pos, list, pos.pieces[SideTraits<S>::enemy_men]);
    if (!probe_children<S>(pos, list, win, draw)) return false;
    if (win) {
        value = 1;
        return true;
    }
    int stored;
    if (!triple_lookup(pos, &stored)) return false;
    value = std::max(stored, draw ? 0 : -1);
    return true;
}

}  // namespace

bool triple_normalise_name(const char* raw, char* compact) {
    int n = 0;
    const bool pairs = raw[0] == 'K' || raw[0] == 'k';
    // K followed by pairs of a colour (w: side to move, b: the other side) and a piece.
    for (const char* p = pairs ? raw + 1 : raw; *p; p += pairs ? 2 : 1) {
        if (n == 8) return false;
        if (pairs && !p[1]) break;
        compact[n++] = !pairs ? *p : p[0] == 'w' ? char(std::toupper((unsigned char)p[1])) : p[1];
    }
    compact[n] = 0;
    return n <= 7;
}

bool triple_name_codes(const char* compact, Piece* codes) {
    for (int k = 0; k < 4; ++k) codes[k] = 0;
    for (int k = 0; compact[k]; ++k) {
        if (k == 4 || !(codes[k] = tb_code_of_letter(compact[k]))) return false;
    }
    return true;
}

void triple_startup() {
    tb_symmetry_init();
    for (uint32_t n = 0; n < 64; ++n) {
        Choose2[n] = binomial(n, 2);
        Choose3[n] = binomial(n, 3);
    }
    unload_all();
}

void triple_load_all(const char* directory) {
    std::snprintf(working_directory, sizeof working_directory, "%s", directory);
    unload_all();
    char path[DIRECTORY_TEXT_SIZE + 8];
    std::snprintf(path, sizeof path, "%s", working_directory);
    scan_directory(path);
    for (int m = 2; m <= 5; ++m) {
        std::snprintf(path, sizeof path, "%s/%d", working_directory, m);
        scan_directory(path);
    }
    const int megabytes = int((data_total + 4 * index_total) / (1 << 20) + triple_bases.count / 256 + 1);
    console_print("%d ZeltoTripleBases (%dmb): %lld data %lld+%lld indici\n", triple_bases.count, megabytes,
                  (long long)data_total, (long long)index_total, (long long)block_total);
}

bool triple_lookup(const Position& pos, int* value) {
    TbMen men;
    if (!tb_collect_men(pos, men)) return false;
    if (men.count == 0) {
        *value = 0;
        return true;
    }
    const int32_t entry = triple_bases.key_table[tb_key(men.code)];
    if (entry < 0) return false;
    const TripleFile& t = triple_bases.files[entry & 0xFFFF];
    if (t.constant) return symbol_value(t.symbol[1], value);

    TbOrientation o;
    if (!tb_orient(pos, men.pawns, o)) return false;
    uint32_t x[4];
    for (int k = 0; k < 4; ++k) {
        const int p = (entry >> (16 + 2 * k)) & 3;
        x[k] = t.codes[k] ? square_number(t.codes[k], o.transform[men.square[p]]) : 0;
    }
    const Piece* c = t.codes;
    if (c[0] && c[0] == c[1] && c[1] == c[2]) {
        x[0] = fold_three(x[0], x[1], x[2]);
        x[1] = x[2] = 0;
    } else if (c[0] && c[0] == c[1]) {
        x[0] = fold_two(x[0], x[1]);
        x[1] = 0;
    } else if (c[1] && c[1] == c[2]) {
        x[1] = fold_two(x[1], x[2]);
        x[2] = 0;
    }
    const uint64_t i = (((uint64_t(o.king_pair) * t.factor[0] + x[0]) * t.factor[1] + x[1]) * t.factor[2] + x[2]) *
                           t.factor[3] + x[3];
    if (i >= t.positions) return false;

    // The last block whose first position is at most i.
    uint32_t block = 0;
    for (uint32_t step = uint32_t(1) << t.depth; step; step >>= 1)
        if ((t.index[block + step] >> 2) <= i) block += step;
    const uint32_t first = t.index[block] >> 2;
    const int start = t.state_of_symbol[t.index[block] & 3];
    if (first > i || start == 0 || block >= t.blocks) return false;
    const uint8_t* data = t.data + size_t(block) * t.block_size;
    const TripleMark* marks = block_marks(t, block, start);
    const int state = marks ? triple_walk_marked(data, t.block_size, start, i - first, marks)
                            : triple_walk(data, data + t.block_size, start, i - first);
    return symbol_value(t.symbol[state], value);
}

bool triple_probe(Position& pos, int* value) {
    const uint64_t nodes = pos.nodes;
    int v = 0;
    const bool found = pos.white_to_move ? probe_node<WHITE>(pos, v) : probe_node<BLACK>(pos, v);
    // Children overwrote the position's slider squares: give the caller its own back.
    if (pos.nodes != nodes) compute_attacks(pos);
    *value = v;
    return found;
}
