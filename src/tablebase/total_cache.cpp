// The four-way cache of decompressed ZeltoTotalBase blocks, the reading of
// compressed blocks from the data files and their decompression: Huffman
// codes, then move-to-front with run digits, the inverse block-sorting
// transform and a final run-length stage.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "console/console.h"
#include "core/checksum.h"
#include "platform/platform.h"
#include "tablebase/checksums.h"
#include "tablebase/total.h"

namespace {

struct CacheEntry {
    uint32_t block;     // 0xFFFFFFFF when empty
    uint32_t table;
    uint8_t* buffer;    // allocated on first fill
};

constexpr uint32_t EMPTY_BLOCK = 0xFFFFFFFFu;
// Cache sizes above this many megabytes are cut: the ways alone would not fit.
constexpr int64_t CACHE_MAX_MEGABYTES = 65536;

CacheEntry* Ways[4];
uint32_t EntriesPerWay;
int64_t CacheMegabytes;
uint64_t MissCount;

// The compressed block just read, with room for the bit reader to look ahead.
uint8_t CompressedBlock[TOTAL_BLOCK_SIZE + 16];

// ---- decompression ---------------------------------------------------------------

// Move-to-front input: the list (at most 256 bytes and its length) and at
// most a block's worth of indices.
constexpr int SYMBOL_LIMIT = TOTAL_BLOCK_SIZE + 512;
uint8_t HuffmanOut[SYMBOL_LIMIT];
uint8_t MtfOut[TOTAL_BLOCK_SIZE];
uint32_t Successor[TOTAL_BLOCK_SIZE];

// Lookup tables of the Huffman stage: 8 bits of the stream per level. A leaf
// holds its symbol and its whole code length; a link names the next level.
constexpr uint32_t LEAF = 0x80000000u, LINK = 0x40000000u;
constexpr int MAX_LEVEL_TABLES = 256;
uint32_t DecodeTables[MAX_LEVEL_TABLES][256];

struct BitReader {
    const uint8_t* data;
    int64_t size_bits;
    int64_t position = 0;   // bits consumed
    uint64_t window = 0;    // next bits, bit 0 first
    int filled = 0;
    int64_t next_byte = 0;

    void refill() {
        while (filled <= 56) {
            const uint64_t byte = next_byte < (size_bits >> 3) ? data[next_byte] : 0;
            window |= byte << filled;
            filled += 8;
            ++next_byte;
        }
    }
    uint32_t peek() {
        if (filled < 24) refill();
        return uint32_t(window);
    }
    void skip(int bits) {
        window >>= bits;
        filled -= bits;
        position += bits;
    }
    uint32_t read(int bits) {
        const uint32_t v = bits ? peek() & ((uint32_t(1) << bits) - 1) : 0;
        skip(bits);
        return v;
    }
    void align() {
        const int rest = int(position & 7);
        if (rest) skip(8 - rest);
    }
    bool overrun() const { return position > size_bits; }
};

// Enters one code into the level tables; false when it collides with another
// code (not prefix-free) or the tables run out.
bool enter_code(uint32_t code, int length, uint8_t symbol, int& tables_used) {
    int table = 0, consumed = 0;
    while (length - consumed > 8) {
        uint32_t& slot = DecodeTables[table][(code >> consumed) & 0xFF];
        if (slot & LEAF) return false;
        if (!(slot & LINK)) {
            if (tables_used == MAX_LEVEL_TABLES) return false;
            std::memset(DecodeTables[tables_used], 0, sizeof DecodeTables[0]);
            slot = LINK | uint32_t(tables_used++);
        }
        table = int(slot & 0xFFFF);
        consumed += 8;
    }
    const int rest = length - consumed;
    const uint32_t prefix = (code >> consumed) & ((uint32_t(1) << rest) - 1);
    for (uint32_t e = prefix; e < 256; e += uint32_t(1) << rest) {
        if (DecodeTables[table][e]) return false;
        DecodeTables[table][e] = LEAF | uint32_t(length) << 8 | symbol;
    }
    return true;
}

// Huffman stage: returns the number of symbols decoded into HuffmanOut, or -1.
int huffman_stage(const uint8_t* in, int size) {
    if (size < 11) return -1;
    const uint32_t count = uint32_t(in[4]) | uint32_t(in[5]) << 8 | uint32_t(in[6]) << 16 | uint32_t(in[7]) << 24;
    const int k = in[8];
    if (size < 11 + 2 * k || count > uint32_t(SYMBOL_LIMIT)) return -1;
    // Codes are at most 24 bits long: a longer one is damage, and the block
    // is refused like any other damaged block.
    for (int i = 0; i < k; ++i)
        if (in[11 + 2 * i + 1] > 24) return -1;
    BitReader bits{in + 11 + 2 * k, int64_t(size - 11 - 2 * k) * 8};
    std::memset(DecodeTables[0], 0, sizeof DecodeTables[0]);
    int tables_used = 1;
    for (int i = 0; i < k; ++i) {
        const uint8_t symbol = in[11 + 2 * i];
        const int length = in[11 + 2 * i + 1];
        if (!enter_code(bits.read(length), length, symbol, tables_used)) return -1;
    }
    bits.align();
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t window = bits.peek();
        uint32_t e = DecodeTables[0][window & 0xFF];
        for (int shift = 8; e & LINK; shift += 8) e = DecodeTables[e & 0xFFFF][(window >> shift) & 0xFF];
        if (!(e & LEAF)) return -1;
        bits.skip(int((e >> 8) & 31));
        HuffmanOut[n] = uint8_t(e);
    }
    if (bits.overrun()) return -1;
    return int(count);
}

// Move-to-front stage with run digits 253 and 254 after the symbol they
// repeat. Returns the number of bytes written to MtfOut, or -1.
int mtf_stage(int count) {
    if (count == 0) return 0;
    const int length = HuffmanOut[0];
    if (1 + length > count) return -1;
    uint8_t list[256];
    std::memcpy(list, HuffmanOut + 1, size_t(length));
    int out = 0;
    int64_t pending = 0, digit = 1;
    auto flush = [&]() {
        if (pending > TOTAL_BLOCK_SIZE - out || (pending && length == 0)) return false;
        std::memset(MtfOut + out, length ? list[0] : 0, size_t(pending));
        out += int(pending);
        return true;
    };
    for (int i = 1 + length; i < count; ++i) {
        const int y = HuffmanOut[i];
        if (y == 253 || y == 254) {
            pending += (y - 252) * digit;
            if (pending > TOTAL_BLOCK_SIZE) return -1;
            digit <<= 1;
            continue;
        }
        if (!flush() || y >= length) return -1;
        const uint8_t s = list[y];
        std::memmove(list + 1, list, size_t(y));
        list[0] = s;
        pending = 1;
        digit = 1;
    }
    return flush() ? out : -1;
}

// Inverse block-sorting transform of MtfOut[0..m) with primary index p, into out.
bool unsort_stage(int m, uint32_t p, uint8_t* out) {
    if (m == 0) return true;
    if (p >= uint32_t(m)) return false;
    uint32_t start[256] = {};
    for (int i = 0; i < m; ++i) ++start[MtfOut[i]];
    uint32_t sum = 0;
    for (auto& s : start) {
        const uint32_t c = s;
        s = sum;
        sum += c;
    }
    // The k-th occurrence of a byte in the sorted column is its k-th in the last column.
    for (int i = 0; i < m; ++i) Successor[start[MtfOut[i]]++] = uint32_t(i);
    uint32_t j = p;
    for (int i = 0; i < m; ++i) {
        j = Successor[j];
        out[i] = MtfOut[j];
    }
    return true;
}

// Final run-length stage, digits 251 and 252 before the byte they repeat.
int run_length_stage(const uint8_t* in, int m, uint8_t* out) {
    int written = 0;
    int64_t run = 1, digit = 1;
    for (int i = 0; i < m; ++i) {
        const int y = in[i];
        if (y == 251 || y == 252) {
            run += (y - 250) * digit;
            if (run > TOTAL_BLOCK_SIZE) return -1;
            digit <<= 1;
            continue;
        }
        if (run > TOTAL_BLOCK_SIZE - written) return -1;
        std::memset(out + written, y, size_t(run));
        written += int(run);
        run = 1;
        digit = 1;
    }
    return written;
}

// ---- reading ---------------------------------------------------------------------

// The one message about a table's data, naming the file; later failures of
// the same table decline silently, so that a damaged table cannot flood the
// interface with a line per probe.
void report_once(TotalFile& t, FileRefusal why, const char* path) {
    if (t.reported) return;
    t.reported = true;
    console_print("info string %s %s\n", file_refusal_text(why), path);
}

void data_path(const TotalFile& t, char* path, size_t size) { std::snprintf(path, size, "%sCOMP.%s", t.directory, t.name); }

// Reads the checksum file beside the data file, once: without one the blocks
// go unchecked as ever; one that does not parse or does not fit the data
// file and its index refuses the data.
void read_block_checksums(TotalFile& t, const char* path) {
    FileChecksums sums;
    const std::string sidecar = checksum_sidecar_path(path);
    const SidecarStatus status = read_checksums(sidecar, sums);
    if (status == SidecarStatus::Absent) {
        t.checks = TOTAL_CHECKS_NONE;
        return;
    }
    if (status != SidecarStatus::Ok || sums.file_size != t.data_bytes || !sums.has_blocks ||
        sums.blocks.size() != uint64_t(t.offset_count) - 1) {
        t.checks = TOTAL_CHECKS_REFUSED;
        report_once(t, FileRefusal::BadChecksumFile, sidecar.c_str());
        return;
    }
    t.block_crc = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (sums.blocks.size() + 1)));
    if (!t.block_crc) {
        t.checks = TOTAL_CHECKS_REFUSED;
        report_once(t, FileRefusal::Unreadable, sidecar.c_str());
        return;
    }
    std::memcpy(t.block_crc, sums.blocks.data(), sizeof(uint32_t) * sums.blocks.size());
    t.checks = TOTAL_CHECKS_BLOCKS;
}

FILE* open_data_file(TotalFile& t) {
    if (t.data) return t.data;
    if (t.checks == TOTAL_CHECKS_REFUSED) return nullptr;
    if (++total_bases.open_files >= TOTAL_MAX_OPEN_FILES + 1) {
        total_close_files();
        total_bases.open_files = 1;
    }
    char path[sizeof t.directory + 32];
    data_path(t, path, sizeof path);
    OpenFailure why;
    t.data = open_regular_file(path, &why);
    struct stat st;
    if (t.data && fstat(fileno(t.data), &st) != 0) {
        std::fclose(t.data);
        t.data = nullptr;
        why = OpenFailure::Unreadable;
    }
    if (!t.data) {
        --total_bases.open_files;
        report_once(t, refusal_of(why), path);
        return nullptr;
    }
    t.data_bytes = uint64_t(st.st_size);
    if (t.checks == TOTAL_CHECKS_UNREAD) read_block_checksums(t, path);
    if (t.checks == TOTAL_CHECKS_REFUSED) {
        std::fclose(t.data);
        t.data = nullptr;
        --total_bases.open_files;
    }
    return t.data;
}

// Reads and decodes block b of the table into out; false when it cannot.
// Every size and offset is worked out in 64 bits and checked against the
// data file before it is used.
bool load_block(TotalFile& t, uint32_t b, uint8_t* out) {
    if (uint64_t(b) + 1 >= t.offset_count) return false;
    const uint64_t first = uint64_t(b) * TOTAL_BLOCK_SIZE;
    if (first >= t.positions) return false;
    const uint32_t size = t.offsets[b + 1] - t.offsets[b];
    if (size > uint32_t(TOTAL_BLOCK_SIZE)) return false;
    FILE* f = open_data_file(t);
    if (!f) return false;
    char path[sizeof t.directory + 32];
    data_path(t, path, sizeof path);
    const uint64_t at = total_block_offset(t, b);
    if (at > t.data_bytes || size > t.data_bytes - at) {
        report_once(t, FileRefusal::Damaged, path);
        return false;
    }
    if (fseeko(f, off_t(at), SEEK_SET) != 0 || std::fread(CompressedBlock, 1, size, f) != size) {
        report_once(t, FileRefusal::Unreadable, path);
        return false;
    }
    if (t.checks == TOTAL_CHECKS_BLOCKS && crc32(CompressedBlock, size) != t.block_crc[b]) {
        report_once(t, FileRefusal::ChecksumMismatch, path);
        return false;
    }
    const int produced = total_decompress(CompressedBlock, int(size), out);
    const uint64_t expected = t.positions - first < uint64_t(TOTAL_BLOCK_SIZE) ? t.positions - first : TOTAL_BLOCK_SIZE;
    // A block may run longer than the table's last positions, never shorter.
    if (produced < 0 || uint64_t(produced) < expected) {
        report_once(t, FileRefusal::Damaged, path);
        return false;
    }
    return true;
}

void free_cache() {
    for (auto& way : Ways) {
        if (!way) continue;
        for (uint32_t i = 0; i < EntriesPerWay; ++i) std::free(way[i].buffer);
        std::free(way);
        way = nullptr;
    }
    EntriesPerWay = 0;
}

}  // namespace

int total_decompress(const uint8_t* in, int size, uint8_t* out) {
    if (size < 11) return -1;
    const uint32_t primary = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    const int symbols = huffman_stage(in, size);
    if (symbols < 0) return -1;
    const int m = mtf_stage(symbols);
    if (m < 0) return -1;
    static uint8_t unsorted[TOTAL_BLOCK_SIZE];
    if (!unsort_stage(m, primary, unsorted)) return -1;
    return run_length_stage(unsorted, m, out);
}

uint64_t total_block_offset(const TotalFile& t, uint32_t b) {
    uint64_t wraps = 0;
    for (uint32_t w : t.wrap)
        if (w != TOTAL_NO_WRAP && w <= b) ++wraps;
    return uint64_t(t.offsets[b]) + (wraps << 32);
}

void total_clear_record(TotalFile& t) {
    if (t.data) {
        std::fclose(t.data);
        --total_bases.open_files;
    }
    std::free(t.offsets);
    std::free(t.block_crc);
    std::memset(static_cast<void*>(&t), 0, sizeof t);
}

void total_close_files() {
    for (auto& t : total_bases.files)
        if (t.data) {
            std::fclose(t.data);
            t.data = nullptr;
        }
    total_bases.open_files = 0;
}

void total_cache_resize(int64_t megabytes) {
    free_cache();
    if (megabytes > CACHE_MAX_MEGABYTES) megabytes = CACHE_MAX_MEGABYTES;
    int64_t size = 1;
    while (size * 2 <= megabytes) size *= 2;
    // Four ways of 4 x size blocks of 64 KB: size megabytes in all.
    EntriesPerWay = uint32_t(4 * size);
    for (auto& way : Ways) {
        way = static_cast<CacheEntry*>(std::malloc(sizeof(CacheEntry) * EntriesPerWay));
        for (uint32_t i = 0; i < EntriesPerWay; ++i) way[i] = {EMPTY_BLOCK, 0, nullptr};
    }
    CacheMegabytes = size;
    console_print("TotalBaseCache is %lldmb\n", (long long)size);
}

int64_t total_cache_megabytes() { return CacheMegabytes; }

const uint8_t* total_block(TotalFile& t, uint64_t i) {
    const uint32_t b = uint32_t(i >> 16);
    const uint32_t n = uint32_t(t.number);
    const uint32_t mask = EntriesPerWay - 1;
    CacheEntry* candidates[4] = {
        &Ways[0][(321 * b + 123 * n) & mask],
        &Ways[1][(557 * b + 179 * n) & mask],
        &Ways[2][(409 * b + 671 * n) & mask],
        &Ways[3][(187 * b + 773 * n) & mask],
    };
    for (CacheEntry* e : candidates)
        if (e->block == b && e->table == n) return e->buffer;

    ++MissCount;
    uint64_t spread = 0;
    for (int j = 0; j < 16; ++j) spread += MissCount >> j;
    CacheEntry& victim = *candidates[spread & 3];
    if (!victim.buffer) victim.buffer = static_cast<uint8_t*>(std::malloc(TOTAL_BLOCK_SIZE));
    victim.block = EMPTY_BLOCK;
    if (!victim.buffer || !load_block(t, b, victim.buffer)) return nullptr;
    victim.block = b;
    victim.table = n;
    return victim.buffer;
}
