/*
 * Finds table files by name, records their material and block offsets, and turns a position into a
 * table number and an index within that table. total_startup has to run first: it builds the
 * numbering arrays and marks every material key as free. Registration then stores each table under
 * all orders of its men, together with the order used, so that total_index needs one lookup and no
 * search. The factors computed at registration and the numbering in total_index describe the same
 * layout and must change together. Both work on the shared total_bases.
 */
#include "tablebase/total.h"

#include <cstring>
#include <sys/stat.h>

#include "console/console.h"
#include "platform/platform.h"
#include "tablebase/checksums.h"
#include "tablebase/listing.h"
#include "tablebase/symmetry.h"

TotalBases total_bases;
// Number of two like men, the same in either order: with hi > lo it is hi * (hi - 1) / 2 + lo, so
// (5, 2) and (2, 5) both give 10 + 2 = 12.
int32_t PairIndex[64][64];
// The same for three like men, sorted a > b > c: squares 5, 3 and 1 in any order give 10 + 3 + 1 =
// 14.
int32_t TripleIndex[64][64][64];

namespace {

// Base directory of the current total_register_all call, kept here because the scan's callback
// receives nothing but the rest of the file name.
char registry_directory[DIRECTORY_TEXT_SIZE];

uint64_t binomial(uint64_t n, uint64_t k) {
    if (n < k) return 0;
    uint64_t r = 1;
    // Each division is exact, because r is itself a binomial after every step: for n = 5, k = 3 it
    // runs 5, 10, 10.
    for (uint64_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
    return r;
}

// The 24 orderings of four men, as maps from table man k to position man (w >> 2k) & 3.
constexpr uint8_t Permutations[24] = {
    0xE4, 0xE1, 0xD8, 0xD2, 0xC9, 0xC6, 0xB4, 0x9C, 0xB1, 0x93, 0x8D, 0x87,
    0x78, 0x6C, 0x72, 0x63, 0x4E, 0x4B, 0x39, 0x2D, 0x36, 0x27, 0x1E, 0x1B,
};

// Fills, or with clear frees, the key of every order in which a position may list these men. An
// entry holds the table number in its low 16 bits and the order above them. Like men make several
// orders share a key and the last one written stays, which does no harm because like men are
// numbered without regard to order.
void set_keys(const Piece* codes, int32_t word_base, bool clear) {
    for (uint8_t w : Permutations) {
        Piece key_codes[4];
        for (int k = 0; k < 4; ++k) key_codes[(w >> (2 * k)) & 3] = codes[k];
        total_bases.key_table[tb_key(key_codes)] = clear ? -1 : int32_t(uint32_t(word_base) | uint32_t(w) << 16);
    }
}

// Works out how many placements each slot contributes. A group of like men is counted once, as a
// combination in its first slot, and its other slots become 1. Like men must stand next to each
// other in codes, since c[0] == c[2] is taken as three alike. Two queens give 64 * 63 / 2 = 2016
// per king pair, and 462 * 2016 = 931392 positions.
void compute_factors(TotalFile& t) {
    const Piece* c = t.codes;
    uint64_t* f = t.factor;
    // An empty slot counts as 1 so that it drops out of the product; pawns have 48 squares, as
    // they never stand on the first or last rank.
    for (int k = 0; k < 4; ++k) f[k] = c[k] == 0 ? 1 : kind_of(c[k]) == PAWN ? 48 : 64;
    if (c[0] && c[0] == c[3]) {
        f[0] = binomial(f[0], 4);
        f[1] = f[2] = f[3] = 1;
    } else if (c[0] && c[0] == c[2]) {
        f[0] = binomial(f[0], 3);
        f[1] = f[2] = 1;
    } else if (c[1] && c[1] == c[3]) {
        f[1] = binomial(f[1], 3);
        f[2] = f[3] = 1;
    } else {
        if (c[0] && c[0] == c[1]) {
            f[0] = binomial(f[0], 2);
            f[1] = 1;
        }
        if (c[1] && c[1] == c[2]) {
            f[1] = binomial(f[1], 2);
            f[2] = 1;
        }
        if (c[2] && c[2] == c[3]) {
            f[2] = binomial(f[2], 2);
            f[3] = 1;
        }
    }
    t.per_king_pair = f[0] * f[1] * f[2] * f[3];
    t.positions = t.per_king_pair * (t.pawns ? KING_PAIRS_PAWNS : KING_PAIRS_NO_PAWNS);
}

uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads the block offsets of the index file. The magic bytes and the offset
// count must fit the file, and a checksum file beside it must match it;
// anything else is refused.
enum class IndexRead { OK, MISSING, NOT_REGULAR, UNREADABLE, BAD_DATA, BAD_CHECKSUMS, CHECKSUM_MISMATCH };
IndexRead read_index(TotalFile& t, const char* path) {
    OpenFailure why;
    FILE* f = open_regular_file(path, &why);
    if (!f) {
        return why == OpenFailure::Missing      ? IndexRead::MISSING
               : why == OpenFailure::NotRegular ? IndexRead::NOT_REGULAR
                                                : IndexRead::UNREADABLE;
    }
    IndexRead result = IndexRead::BAD_DATA;
    struct stat st;
    const int64_t size = fstat(fileno(f), &st) == 0 ? int64_t(st.st_size) : -1;
    FileChecksums sums;
    const SidecarStatus sidecar = read_checksums(checksum_sidecar_path(path), sums);
    uint64_t read_size;
    uint32_t crc;
    uint8_t head[16];
    if (size < 0) {
        result = IndexRead::UNREADABLE;
    } else if (sidecar != SidecarStatus::Absent &&
               (sidecar != SidecarStatus::Ok || sums.file_size != uint64_t(size) || sums.has_blocks)) {
        result = IndexRead::BAD_CHECKSUMS;
    } else if (sidecar == SidecarStatus::Ok &&
               (!stream_checksum(f, read_size, crc) || read_size != sums.file_size || crc != sums.file_crc)) {
        result = std::ferror(f) ? IndexRead::UNREADABLE : IndexRead::CHECKSUM_MISMATCH;
    } else if (fseeko(f, 0, SEEK_SET) == 0 && std::fread(head, 1, 16, f) == 16 && head[0] == 0xCA &&
               head[1] == 0x7F && head[2] == 0x0B && head[3] == 0xAA) {
        const uint32_t word = read_u32(head + 4);
        t.header_low = word & 0x0FFFFFFF;
        t.header_high = uint8_t(word >> 28);
        const uint32_t n = read_u32(head + 12);
        // Computed in 64 bits so that a huge count cannot wrap; it also bounds the allocations by
        // the real file size. Three offsets need 16 + 12 = 28 bytes, and a longer file is
        // accepted.
        if (n >= 1 && size >= 16 + 4 * int64_t(n)) {
            t.offsets = static_cast<uint32_t*>(std::malloc(size_t(n) * 4));
            uint8_t* raw = static_cast<uint8_t*>(std::malloc(size_t(n) * 4));
            if (t.offsets && raw && std::fread(raw, 1, size_t(n) * 4, f) == size_t(n) * 4) {
                for (uint32_t i = 0; i < n; ++i) t.offsets[i] = read_u32(raw + 4 * i);
                t.offset_count = n;
                result = IndexRead::OK;
            }
            std::free(raw);
            // A refused file must not leave a half-filled array in the record.
            if (result != IndexRead::OK) {
                std::free(t.offsets);
                t.offsets = nullptr;
            }
        }
    }
    // A short read looks like bad data at first; the stream's error flag tells a failing disk from
    // a damaged file.
    if (result == IndexRead::BAD_DATA && std::ferror(f)) result = IndexRead::UNREADABLE;
    std::fclose(f);
    if (result != IndexRead::OK) return result;
    int wraps = 0;
    for (auto& w : t.wrap) w = TOTAL_NO_WRAP;
    // The offsets have 32 bits, so a drop from one to the next marks a wrap: 10, 4000000000, 500
    // records position 2. At most eight are noted, and unused entries stay TOTAL_NO_WRAP.
    for (uint32_t i = 1; i < t.offset_count && wraps < 8; ++i)
        if (t.offsets[i] < t.offsets[i - 1]) t.wrap[wraps++] = i;
    return IndexRead::OK;
}

void register_table(const char* found) {
    if (total_bases.count >= TOTAL_MAX_TABLES) return;
    char compact[8];
    if (!total_normalise_name(found, compact)) return;
    Piece codes[4] = {0, 0, 0, 0};
    for (int k = 0; compact[k]; ++k) codes[k] = tb_code_of_letter(compact[k]);
    // The first directory that yields a material wins.
    if (total_bases.key_table[tb_key(codes)] != -1) return;

    const int number = total_bases.count;
    TotalFile& t = total_bases.files[number];
    total_clear_record(t);
    // The two kings are not in compact: "Qr" has 4 men, which selects the directory ending in
    // "/4/".
    const int men = int(std::strlen(compact)) + 2;
    std::snprintf(t.directory, sizeof t.directory, "%s/%d/", registry_directory, men);
    int n = 0;
    t.name[n++] = 'K';
    // Rebuilds the K-form in upper case, the side to move's men first: "Qr" becomes "KQKR".
    for (int k = 0; compact[k]; ++k)
        if (compact[k] >= 'A' && compact[k] <= 'Z') t.name[n++] = compact[k];
    t.name[n++] = 'K';
    for (int k = 0; compact[k]; ++k)
        if (compact[k] >= 'a' && compact[k] <= 'z') t.name[n++] = char(compact[k] - 'a' + 'A');
    t.name[n] = 0;
    console_print("Adding ZeltoTotalBase #%d %s\n", number, t.name);
    for (int k = 0; k < 4; ++k) {
        t.codes[k] = codes[k];
        if (kind_of(codes[k]) == PAWN) t.pawns = true;
    }
    compute_factors(t);
    t.number = number;
    t.block_format = 5;
    t.data = nullptr;
    set_keys(t.codes, number, false);
    ++total_bases.count;

    char path[sizeof t.directory + 32];
    std::snprintf(path, sizeof path, "%siCOMP.%s", t.directory, t.name);
    const IndexRead r = read_index(t, path);
    if (r != IndexRead::OK) {
        switch (r) {
        case IndexRead::MISSING: console_print("FOPEN failed %s\n", path); break;
        case IndexRead::NOT_REGULAR:
            console_print("info string %s %s\n", file_refusal_text(FileRefusal::NotRegular), path);
            break;
        case IndexRead::UNREADABLE:
            console_print("info string %s %s\n", file_refusal_text(FileRefusal::Unreadable), path);
            break;
        case IndexRead::BAD_CHECKSUMS:
            console_print("info string %s %s\n", file_refusal_text(FileRefusal::BadChecksumFile),
                          checksum_sidecar_path(path).c_str());
            break;
        case IndexRead::CHECKSUM_MISMATCH:
            console_print("info string %s %s\n", file_refusal_text(FileRefusal::ChecksumMismatch), path);
            break;
        default: console_print("DATA failed %s\n", path); break;
        }
        // Undoes the registration made above, so that the slot is reused and a later file with the
        // same material gets its chance.
        set_keys(t.codes, number, true);
        --total_bases.count;
        total_clear_record(t);
    }
}

}  // namespace

// Brings both spellings of a name to one form, upper case for the side to move and lower case for
// the other: "KQRKB" becomes "QRb". compact needs room for five characters, and may be partly
// written when the result is false.
bool total_normalise_name(const char* raw, char* compact) {
    char rewritten[64];
    int n = 0;
    if (raw[0] == 'K' || raw[0] == 'k') {
        // K-form: the side to move's men between the kings, the other side's after.
        bool second_king = false;
        for (const char* p = raw + 1; *p && n < 63; ++p) {
            if (!second_king && (*p == 'K' || *p == 'k')) {
                second_king = true;
                continue;
            }
            const char c = *p;
            if (second_king) rewritten[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            else rewritten[n++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
    } else {
        for (const char* p = raw; *p && n < 63; ++p) rewritten[n++] = *p;
    }
    rewritten[n] = 0;
    // A '0' ends the name (Q000 is Q); only four men count.
    int length = 0;
    while (length < 4 && rewritten[length] && rewritten[length] != '0') ++length;
    if (rewritten[0] == '.') return false;
    for (int k = 0; k < length; ++k) {
        if (!tb_code_of_letter(rewritten[k])) return false;
        compact[k] = rewritten[k];
    }
    compact[length] = 0;
    return true;
}

void total_startup() {
    tb_symmetry_init();
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const int hi = i > j ? i : j, lo = i > j ? j : i;
            PairIndex[i][j] = i == j ? 0 : int32_t(binomial(hi, 2) + lo);
            for (int k = 0; k < 64; ++k) {
                int a = i, b = j, c = k;
                // Three compare-and-swap steps sort into a >= b >= c. Entries with equal squares
                // are filled too, but two men never share a square.
                if (a < b) std::swap(a, b);
                if (b < c) std::swap(b, c);
                if (a < b) std::swap(a, b);
                TripleIndex[i][j][k] = int32_t(binomial(a, 3) + binomial(b, 2) + c);
            }
        }
    total_close_files();
    for (TotalFile& t : total_bases.files) total_clear_record(t);
    // Free keys are -1 because 0 is a valid table number; total_index takes any negative entry as
    // no table.
    for (auto& e : total_bases.key_table) e = -1;
    total_bases.count = 0;
    total_cache_resize(1);
}

// The order of the subdirectories matters, since the first file that loads for a material keeps
// it. Tables add to those already registered until total_startup runs again.
void total_register_all(const char* directory) {
    std::snprintf(registry_directory, sizeof registry_directory, "%s", directory);
    static constexpr const char* subdirectories[] = {"", "/3", "/4", "/32", "/41", "/5", "/33", "/42", "/51", "/6"};
    for (const char* sub : subdirectories) {
        char path[DIRECTORY_TEXT_SIZE + 8];
        std::snprintf(path, sizeof path, "%s%s", registry_directory, sub);
        scan_table_directory(path, "iCOMP.", "icomp.", register_table);
    }
}

// Fails, with out untouched, when there are too many men, no table for the material, or kings next
// to each other.
bool total_index(const Position& pos, TotalIndex& out) {
    TbMen men;
    if (!tb_collect_men(pos, men)) return false;
    const int32_t entry = total_bases.key_table[tb_key(men.code)];
    if (entry < 0) return false;
    const TotalFile& t = total_bases.files[entry & 0xFFFF];
    TbOrientation o;
    if (!tb_orient(pos, men.pawns, o)) return false;

    int x[4];
    for (int k = 0; k < 4; ++k) {
        // p is the position's man that fills table slot k: an order byte of 0xE1 gives slot 0 man
        // 1, slot 1 man 0, and leaves the other two in place.
        const int p = (entry >> (16 + 2 * k)) & 3;
        x[k] = 0;
        // Pawn squares 8 to 55 become 0 to 47, matching their factor of 48; an empty slot stays 0.
        if (t.codes[k]) x[k] = o.transform[men.square[p]] - (kind_of(t.codes[k]) == PAWN ? 8 : 0);
    }
    // These branches mirror compute_factors: wherever a slot's factor was set to 1, its number
    // must become 0 here.
    const Piece* c = t.codes;
    if (c[0] && c[0] == c[3]) {
        int u = x[0], v = x[1], w = x[2], z = x[3];
        // Sort into u > v > w > z.
        if (u < v) std::swap(u, v);
        if (w < z) std::swap(w, z);
        if (u < w) std::swap(u, w);
        if (v < z) std::swap(v, z);
        if (v < w) std::swap(v, w);
        // The sum is unique only for men in descending order: squares 7, 5, 3 and 1 give 35 + 10 +
        // 3 + 1 = 49.
        x[0] = int(binomial(u, 4) + binomial(v, 3) + binomial(w, 2) + z);
        x[1] = x[2] = x[3] = 0;
    } else if (c[0] && c[0] == c[2]) {
        x[0] = TripleIndex[x[0]][x[1]][x[2]];
        x[1] = x[2] = 0;
    } else if (c[1] && c[1] == c[3]) {
        x[1] = TripleIndex[x[1]][x[2]][x[3]];
        x[2] = x[3] = 0;
    } else {
        if (c[0] && c[0] == c[1]) {
            x[0] = PairIndex[x[0]][x[1]];
            x[1] = 0;
        }
        if (c[1] && c[1] == c[2]) {
            x[1] = PairIndex[x[1]][x[2]];
            x[2] = 0;
        }
        if (c[2] && c[2] == c[3]) {
            x[2] = PairIndex[x[2]][x[3]];
            x[3] = 0;
        }
    }
    const uint64_t* f = t.factor;
    // Mixed-radix number with slot 0 as the highest digit. For a queen on 10 and a rook on 5 it is
    // 10 * 64 + 5 = 645; king pair 3 then adds 3 * 4096, giving index 12933.
    const uint64_t r = ((uint64_t(x[0]) * f[1] + uint64_t(x[1])) * f[2] + uint64_t(x[2])) * f[3] + uint64_t(x[3]);
    out.table = entry & 0xFFFF;
    out.king_pair = o.king_pair;
    out.index = uint64_t(o.king_pair) * t.per_king_pair + r;
    return true;
}
