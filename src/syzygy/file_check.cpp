#include "syzygy/file_check.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr uint32_t WDL_MAGIC = 0x5d23e871u;
constexpr uint32_t DTZ_MAGIC = 0xa50c66d7u;
// Every published file ends with 16 bytes after its data, padded to 64 bytes.
constexpr size_t TRAILER = 16;
constexpr int MAX_SYMBOLS = 4096;
constexpr int MAX_SUBTABLES = 8;   // four pawn files, two sides to move

constexpr int PAWN_KIND = 1, KING_KIND = 6;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The compression record of one sub-table, as the prober reads it.
struct Pairs {
    bool constant;
    size_t offsets_at;   // the 16-bit first symbols of each code length
    int symbols;
    uint8_t flags;
    int block_size, index_bits, min_len, max_len;
    uint32_t real_blocks, blocks;   // blocks with data, and with the padding ones
};

struct Reader {
    const uint8_t* data;
    size_t size;
    char* reason;
    bool fail(const char* why) {
        std::snprintf(reason, SYZYGY_REASON_SIZE, "%s", why);
        return false;
    }
    bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
};

// Symbol lengths of the pair tree, walked without recursion; a symbol that
// refers to itself through its parts, or to a symbol outside the table, is
// damage (the prober's own walk would recurse for ever or read outside).
bool check_symbols(Reader& r, size_t pattern, int symbols, SyzygyKind kind, uint8_t* length) {
    uint8_t state[MAX_SYMBOLS] = {};   // 0 new, 1 on the current path, 2 done
    int path[MAX_SYMBOLS], phase[MAX_SYMBOLS];
    const uint8_t* w0 = r.data + pattern;
    for (int s = 0; s < symbols; ++s) {
        if (state[s]) continue;
        int top = 0;
        path[top] = s;
        phase[top++] = 0;
        state[s] = 1;
        while (top) {
            const int x = path[top - 1];
            const uint8_t* w = w0 + 3 * x;
            const int right = w[2] << 4 | w[1] >> 4;
            const int left = (w[1] & 0xf) << 8 | w[0];
            if (right == 0xfff) {
                // A leaf holds a result code (WDL) or a distance or map index (DTZ).
                if (kind == SYZYGY_WDL && left > 4) return r.fail("symbol with an impossible result");
                length[x] = 0;
                state[x] = 2;
                --top;
                continue;
            }
            if (left >= symbols || right >= symbols) return r.fail("symbol refers outside the symbol table");
            if (phase[top - 1] < 2) {
                const int part = phase[top - 1]++ == 0 ? left : right;
                if (state[part] == 1) return r.fail("symbol refers to itself");
                if (state[part] == 0) {
                    state[part] = 1;
                    path[top] = part;
                    phase[top++] = 0;
                }
                continue;
            }
            const int len = length[left] + length[right] + 1;
            if (len > 255) return r.fail("symbol expands too far");
            length[x] = uint8_t(len);
            state[x] = 2;
            --top;
        }
    }
    return true;
}

// The canonical code: every code the decoder can meet must name a symbol of
// the table. The decoder stops at the first length whose base the code
// reaches, so a length is only reached below the smallest earlier base.
bool check_code(Reader& r, size_t offsets, int min_len, int max_len, int symbols) {
    const int h = max_len - min_len + 1;
    uint64_t base[64];
    base[h - 1] = 0;
    for (int i = h - 2; i >= 0; --i)
        base[i] = (base[i + 1] + le16(r.data + offsets + 2 * i) - le16(r.data + offsets + 2 * i + 2)) / 2;
    for (int i = 0; i < h; ++i) base[i] <<= 64 - (min_len + i);
    uint64_t below = ~uint64_t(0);   // largest code still undecided before length i
    bool reachable = true;
    for (int i = 0; i < h && reachable; ++i) {
        if (below >= base[i]) {
            const uint64_t last = le16(r.data + offsets + 2 * i) + ((below - base[i]) >> (64 - (min_len + i)));
            if (last >= uint64_t(symbols)) return r.fail("code outside the symbol table");
        }
        if (base[i] == 0) reachable = false;
        else if (base[i] - 1 < below) below = base[i] - 1;
    }
    return true;
}

bool read_pairs(Reader& r, size_t& at, SyzygyKind kind, Pairs& p) {
    if (!r.has(at, 1)) return r.fail("header cut short");
    p.flags = r.data[at];
    if (p.flags & 0x80) {
        if (!r.has(at, 2)) return r.fail("header cut short");
        if (kind == SYZYGY_WDL && r.data[at + 1] > 4) return r.fail("impossible constant result");
        p.constant = true;
        p.block_size = p.index_bits = p.min_len = p.max_len = 0;
        p.real_blocks = p.blocks = 0;
        at += 2;
        return true;
    }
    if (!r.has(at, 12)) return r.fail("header cut short");
    const uint8_t* d = r.data + at;
    p.constant = false;
    p.block_size = d[1];
    p.index_bits = d[2];
    p.real_blocks = le32(d + 4);
    p.blocks = p.real_blocks + d[3];
    p.max_len = d[8];
    p.min_len = d[9];
    if (p.block_size < 3 || p.block_size > 24) return r.fail("impossible block size");
    if (p.index_bits < 1 || p.index_bits > 31) return r.fail("impossible index step");
    if (p.real_blocks == 0 || p.blocks < p.real_blocks) return r.fail("impossible block count");
    if (p.min_len < 1 || p.max_len < p.min_len || p.max_len > 32) return r.fail("impossible code lengths");
    const int h = p.max_len - p.min_len + 1;
    if (!r.has(at, 12 + 2 * size_t(h))) return r.fail("header cut short");
    const int symbols = le16(d + 10 + 2 * h);
    if (symbols < 1 || symbols >= MAX_SYMBOLS) return r.fail("impossible symbol count");
    const size_t pattern = at + 12 + 2 * size_t(h);
    if (!r.has(pattern, 3 * size_t(symbols))) return r.fail("header cut short");
    if (!check_code(r, at + 10, p.min_len, p.max_len, symbols)) return false;
    uint8_t length[MAX_SYMBOLS];
    if (!check_symbols(r, pattern, symbols, kind, length)) return false;
    p.offsets_at = at + 10;
    p.symbols = symbols;
    at = pattern + 3 * size_t(symbols) + (symbols & 1);
    return true;
}

// The order in which the prober places the men of one sub-table: a list of
// piece codes (1-6 the name's left side, 9-14 the right side) and two order
// nibbles. The codes must be exactly the table's men, the first group as the
// encoding needs it, and the orders within the groups the loop walks.
bool check_men(Reader& r, const uint8_t* bytes, int shift, const SyzygyMaterial& m, bool pawns, int lead,
               int second, bool kk) {
    const bool more_pawns = second > 0;
    int seen[2][7] = {};
    int code[8];
    for (int i = 0; i < m.men; ++i) {
        const int c = (bytes[i + 1 + more_pawns] >> shift) & 0x0f;
        const int side = c >> 3, kind = c & 7;
        if (kind < PAWN_KIND || kind > KING_KIND) return r.fail("impossible man in the header");
        ++seen[side][kind];
        code[i] = c;
    }
    if (std::memcmp(seen, m.count, sizeof seen)) return r.fail("header men differ from the name");

    // The first group: the leading pawns (and the other side's pawns), or the
    // two kings with the unique man when there is one.
    const int first = pawns ? lead : kk ? 2 : 3;
    const int grouped = first + (pawns ? second : 0);
    if (pawns) {
        for (int i = 0; i < lead; ++i)
            if ((code[i] & 7) != PAWN_KIND || (code[i] >> 3) != (code[0] >> 3)) return r.fail("leading pawns out of place");
        for (int i = lead; i < grouped; ++i)
            if ((code[i] & 7) != PAWN_KIND || (code[i] >> 3) == (code[0] >> 3)) return r.fail("pawns out of place");
    } else {
        for (int i = 0; i < first; ++i)
            for (int j = 0; j < i; ++j)
                if (code[i] == code[j]) return r.fail("first men not unique");
    }
    // Equal men after the first group stand together, one group each.
    int groups = 1 + (pawns && more_pawns);
    for (int i = grouped; i < m.men; ++i) {
        if (i == grouped || code[i] != code[i - 1]) {
            for (int j = grouped; j < i; ++j)
                if (code[j] == code[i]) return r.fail("equal men apart in the header");
            ++groups;
        }
    }
    const int order = (bytes[0] >> shift) & 0x0f;
    const int order2 = more_pawns ? (bytes[1] >> shift) & 0x0f : 0x0f;
    if (order >= groups) return r.fail("impossible placement order");
    if (more_pawns && (order2 >= groups || order2 == order)) return r.fail("impossible placement order");
    return true;
}

struct Sub {
    Pairs pairs;
    size_t index_at, sizes_at, data_at;
    uint64_t entries;   // index entries
};

// The reads the decoder makes in block b to find its last value: the same
// walk over the codes as the prober's, stopped where it would read past the end.
bool block_stays_inside(const Reader& r, const Sub& s, const uint64_t* base, const uint8_t* length, uint32_t b,
                        int last) {
    const Pairs& p = s.pairs;
    size_t at = s.data_at + (size_t(b) << p.block_size);
    if (!r.has(at, 8)) return false;
    uint64_t code = 0;
    for (int i = 0; i < 8; ++i) code = code << 8 | r.data[at + i];
    at += 8;
    int bits = 0;
    for (;;) {
        int l = p.min_len;
        while (code < base[l - p.min_len]) ++l;
        const uint32_t sym = le16(r.data + p.offsets_at + 2 * (l - p.min_len)) +
                             uint32_t((code - base[l - p.min_len]) >> (64 - l));
        if (last < length[sym] + 1) return true;
        last -= length[sym] + 1;
        code <<= l;
        bits += l;
        if (bits >= 32) {
            bits -= 32;
            if (!r.has(at, 4)) return false;
            const uint64_t word = uint64_t(r.data[at]) << 24 | r.data[at + 1] << 16 | r.data[at + 2] << 8 | r.data[at + 3];
            at += 4;
            code |= word << bits;
        }
    }
}

// Index entries must point at exactly the block and offset that hold their
// position, so that every walk from them stays inside the block list; and no
// block may let the decoder read past the end of the file.
bool check_blocks(Reader& r, const Sub& s, SyzygyKind kind) {
    const Pairs& p = s.pairs;
    const uint8_t* sizes = r.data + s.sizes_at;
    const uint64_t half = uint64_t(1) << (p.index_bits - 1);
    uint64_t start = 0;   // first position of block b
    uint32_t b = 0;
    for (uint64_t k = 0; k < s.entries; ++k) {
        const uint8_t* e = r.data + s.index_at + 6 * k;
        const uint32_t block = le32(e);
        const uint16_t offset = le16(e + 4);
        if (block >= p.blocks || block < b) return r.fail("index table points outside the blocks");
        for (; b < block; ++b) start += uint64_t(le16(sizes + 2 * b)) + 1;
        if (offset > le16(sizes + 2 * block) || start + offset != (k << p.index_bits) + half)
            return r.fail("index table disagrees with the block sizes");
    }
    // Blocks far from the end cannot reach it: a value costs at most max_len bits.
    const int h = p.max_len - p.min_len + 1;
    uint64_t base[64];
    base[h - 1] = 0;
    for (int i = h - 2; i >= 0; --i)
        base[i] = (base[i + 1] + le16(r.data + p.offsets_at + 2 * i) - le16(r.data + p.offsets_at + 2 * i + 2)) / 2;
    for (int i = 0; i < h; ++i) base[i] <<= 64 - (p.min_len + i);
    uint8_t length[MAX_SYMBOLS];
    const size_t pattern = p.offsets_at + 2 + 2 * size_t(h);
    if (!check_symbols(r, pattern, p.symbols, kind, length)) return false;
    for (uint32_t i = 0; i < p.real_blocks; ++i) {
        const int last = le16(sizes + 2 * i);
        const uint64_t bits = (uint64_t(last) + 1) * uint64_t(p.max_len);
        const uint64_t reach = (uint64_t(i) << p.block_size) + 12 + 4 * (bits / 32);
        if (s.data_at + reach > r.size && !block_stays_inside(r, s, base, length, i, last))
            return r.fail("a block reaches past the end");
    }
    return true;
}

// Positions covered by the blocks with data of a sub-table whose block sizes start at at.
uint64_t covered(const Reader& r, size_t at, const Pairs& p) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < p.real_blocks; ++i) n += uint64_t(le16(r.data + at + 2 * i)) + 1;
    return n;
}

// Lays the index, size and data tables out after the header for an index
// area of index_bytes, and checks that the pieces fit and end where the file does.
bool try_layout(Reader& r, Sub* subs, int count, size_t header_end, size_t index_bytes) {
    size_t at = header_end + index_bytes;
    for (int i = 0; i < count; ++i) {
        subs[i].sizes_at = at;
        at += 2 * size_t(subs[i].pairs.blocks);
    }
    if (!r.has(0, at)) return false;
    size_t index_at = header_end;
    uint64_t total_entries = 0;
    for (int i = 0; i < count; ++i) {
        subs[i].index_at = index_at;
        const Pairs& p = subs[i].pairs;
        subs[i].entries = p.constant ? 0 : (covered(r, subs[i].sizes_at, p) + (uint64_t(1) << p.index_bits) - 1) >> p.index_bits;
        total_entries += subs[i].entries;
        index_at += 6 * subs[i].entries;
    }
    if (6 * total_entries != index_bytes) return false;
    for (int i = 0; i < count; ++i) {
        at = (at + 63) & ~size_t(63);
        subs[i].data_at = at;
        at += size_t(subs[i].pairs.real_blocks) << subs[i].pairs.block_size;
    }
    return ((at + 63) & ~size_t(63)) + TRAILER == r.size;
}

}  // namespace

bool syzygy_parse_name(const char* name, SyzygyMaterial& out) {
    std::memset(&out, 0, sizeof out);
    int side = 0;
    for (const char* c = name; *c; ++c) {
        if (*c == 'v') {
            if (side || c == name) return false;
            side = 1;
            continue;
        }
        const char* kinds = "PNBRQK";
        const char* k = std::strchr(kinds, *c);
        if (!k) return false;
        ++out.count[side][k - kinds + 1];
        ++out.men;
    }
    return side == 1 && out.count[0][KING_KIND] == 1 && out.count[1][KING_KIND] == 1 && out.men >= 3 &&
           out.men <= 7 && name[0] == 'K' && std::strchr(name, 'v')[1] == 'K';
}

bool syzygy_check_bytes(const uint8_t* data, size_t size, const SyzygyMaterial& m, SyzygyKind kind, char* reason) {
    Reader r{data, size, reason};
    if (size < 64 + TRAILER || size % 64 != TRAILER) return r.fail("size is not that of a complete table");
    if (le32(data) != (kind == SYZYGY_WDL ? WDL_MAGIC : DTZ_MAGIC)) return r.fail("not a table of this kind");

    const bool pawns = m.count[0][PAWN_KIND] + m.count[1][PAWN_KIND] > 0;
    // The prober leads with the side that has fewer pawns, if it has any.
    int lead = m.count[0][PAWN_KIND], second = m.count[1][PAWN_KIND];
    if (second > 0 && (lead == 0 || second < lead)) {
        lead = second;
        second = m.count[0][PAWN_KIND];
    }
    int unique = 0;
    for (int s = 0; s < 2; ++s)
        for (int k = 1; k <= 6; ++k) unique += m.count[s][k] == 1;
    const bool kk = unique == 2;
    const bool split = kind == SYZYGY_WDL && (data[4] & 1);
    if (bool(data[4] & 2) != pawns) return r.fail("pawn flag differs from the name");
    const int tables = pawns ? 4 : 1;
    const int count = tables * (split ? 2 : 1);

    size_t at = 5;
    const size_t per_table = size_t(m.men) + 1 + (pawns && second > 0);
    for (int t = 0; t < tables; ++t) {
        if (!r.has(at, per_table)) return r.fail("header cut short");
        if (!check_men(r, data + at, 0, m, pawns, lead, second, kk)) return false;
        if (split && !check_men(r, data + at, 4, m, pawns, lead, second, kk)) return false;
        at += per_table;
    }
    at += at & 1;

    // Sub-tables in file order: by pawn file, each with its sides to move.
    Sub subs[MAX_SUBTABLES];
    for (int i = 0; i < count; ++i)
        if (!read_pairs(r, at, kind, subs[i].pairs)) return false;

    if (kind == SYZYGY_DTZ) {
        for (int t = 0; t < tables; ++t) {
            const uint8_t flags = subs[t].pairs.flags;   // DTZ files have one side, so t is the file order too
            if (!(flags & 2)) continue;
            const bool wide = flags & 16;
            if (wide) at += at & 1;
            for (int i = 0; i < 4; ++i) {
                if (!r.has(at, wide ? 2 : 1)) return r.fail("value map cut short");
                const size_t n = wide ? le16(data + at) : data[at];
                at += (wide ? 2 : 1) + (wide ? 2 : 1) * n;
                if (!r.has(0, at)) return r.fail("value map cut short");
            }
        }
        at += at & 1;
    }
    if (!r.has(0, at)) return r.fail("header cut short");

    // The index tables take what the other parts leave between the header
    // and the data, which ends 16 bytes before the end of the file.
    size_t data_bytes = 0, size_bytes = 0;
    for (int i = 0; i < count; ++i) {
        data_bytes += size_t(subs[i].pairs.real_blocks) << subs[i].pairs.block_size;
        size_bytes += 2 * size_t(subs[i].pairs.blocks);
        if (data_bytes > size || size_bytes > size) return r.fail("blocks larger than the file");
    }
    if (data_bytes + size_bytes + at + TRAILER > size) return r.fail("blocks larger than the file");
    // Padding before each data table and after the last (to 64 bytes) is at most 63 bytes.
    const size_t data_start = size - TRAILER - data_bytes;
    // Several index sizes can fit the padding; the one whose index agrees with
    // the block sizes is the file's.
    bool laid_out = false;
    for (size_t slack = 0; slack < 64 * size_t(count + 1); ++slack) {
        if (data_start < at + size_bytes + slack) break;
        const size_t index_bytes = data_start - at - size_bytes - slack;
        if (index_bytes % 6 || !try_layout(r, subs, count, at, index_bytes)) continue;
        laid_out = true;
        bool sound = true;
        for (int i = 0; i < count && sound; ++i) sound = subs[i].pairs.constant || check_blocks(r, subs[i], kind);
        if (sound) return true;
    }
    return laid_out ? false : r.fail("tables do not fit the file size");
}

namespace {

// A refusal in the words every tablebase loader uses, as the end of the line
// "Syzygy file ... not used: not a regular file".
bool refuse(FileRefusal why, char* reason) {
    const char* text = file_refusal_text(why);
    std::snprintf(reason, SYZYGY_REASON_SIZE, "%c%s", char(std::tolower((unsigned char)text[0])), text + 1);
    return false;
}

}  // namespace

bool syzygy_check_file(const char* path, const SyzygyMaterial& m, SyzygyKind kind, char* reason) {
    // Never a blocking open: a FIFO under a table's name would wait for a
    // writer for ever, and the engine with it.
    OpenFailure why;
    const int fd = open_regular_fd(path, &why);
    if (fd < 0) return refuse(refusal_of(why), reason);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return refuse(FileRefusal::Unreadable, reason);
    }
    const size_t size = size_t(st.st_size);
    if (size == 0) {
        close(fd);
        std::snprintf(reason, SYZYGY_REASON_SIZE, "is empty");
        return false;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return refuse(FileRefusal::Unreadable, reason);
    const bool ok = syzygy_check_bytes(static_cast<const uint8_t*>(map), size, m, kind, reason);
    munmap(map, size);
    return ok;
}
