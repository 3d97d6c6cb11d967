/*
 * Converts checksum records to a strict line-based text and back, and computes the size and CRC of
 * an open stream. Parsing moves one cursor through the text and measures each field against the
 * length of its line, so stray characters are refused rather than skipped. Reading gathers the
 * whole sidecar in memory before parsing it, and writing builds the whole text before handing it
 * to write_file_atomic. A change to the formatter needs the same change in the parser.
 */
#include "tablebase/checksums.h"

#include <cstring>

#include "core/checksum.h"
#include "platform/platform.h"

namespace {

constexpr const char* Header = "moldrak-checksums 1";

// Pads with zeros because parse_hex8 takes exactly eight digits: 0x1a2b becomes "00001a2b". The
// ninth byte holds the terminating zero.
void append_hex(std::string& s, uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    s += buf;
}

// Reads one line (without its '\n') from [p, end); false at the end of the text.
bool next_line(const char*& p, const char* end, const char*& line, size_t& len) {
    if (p >= end) return false;
    line = p;
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    len = size_t((nl ? nl : end) - p);
    // After a final '\n' p equals end, so the next call returns false and no empty last line
    // appears; an empty line in the middle does come back, with len 0.
    p = nl ? nl + 1 : end;
    return true;
}

// A decimal number with no sign, no leading zeros (other than "0" itself) and
// no overflow, filling exactly [s, s + n).
bool parse_decimal(const char* s, size_t n, uint64_t& v) {
    if (n == 0 || n > 20 || (n > 1 && s[0] == '0')) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        uint64_t d = uint64_t(s[i] - '0');
        // Tested before multiplying, since the product could already have wrapped: with v at
        // 1844674407370955161 a digit 5 just fits, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    return true;
}

// Exactly eight lower-case hex digits.
bool parse_hex8(const char* s, size_t n, uint32_t& v) {
    if (n != 8) return false;
    v = 0;
    for (size_t i = 0; i < 8; ++i) {
        char ch = s[i];
        uint32_t d;
        if (ch >= '0' && ch <= '9') d = uint32_t(ch - '0');
        else if (ch >= 'a' && ch <= 'f') d = uint32_t(ch - 'a' + 10);
        else return false;
        v = (v << 4) | d;
    }
    return true;
}

bool starts_with(const char* line, size_t len, const char* word, size_t& rest) {
    size_t w = std::strlen(word);
    if (len < w || std::memcmp(line, word, w) != 0) return false;
    rest = w;
    return true;
}

}  // namespace

std::string checksum_sidecar_path(const std::string& data_path) {
    size_t slash = data_path.rfind('/');
    if (slash == std::string::npos) return "CRC." + data_path;
    return data_path.substr(0, slash + 1) + "CRC." + data_path.substr(slash + 1);
}

std::string format_checksums(const FileChecksums& c) {
    std::string s = Header;
    s += "\nfile " + std::to_string(c.file_size) + " ";
    append_hex(s, c.file_crc);
    s += "\n";
    if (c.has_blocks) {
        s += "blocks " + std::to_string(c.blocks.size()) + "\n";
        s.reserve(s.size() + 9 * c.blocks.size());
        for (uint32_t b : c.blocks) {
            append_hex(s, b);
            s += "\n";
        }
    }
    return s;
}

bool parse_checksums(const char* text, size_t n, FileChecksums& out) {
    const char* p = text;
    const char* end = text + n;
    const char* line;
    size_t len, at;

    if (!next_line(p, end, line, len) || len != std::strlen(Header) || std::memcmp(line, Header, len) != 0)
        return false;

    if (!next_line(p, end, line, len) || !starts_with(line, len, "file ", at)) return false;
    const char* space = static_cast<const char*>(std::memchr(line + at, ' ', len - at));
    if (!space) return false;
    size_t size_len = size_t(space - (line + at));
    if (!parse_decimal(line + at, size_len, out.file_size)) return false;
    // What follows the space must be the eight digits and nothing else. For "file 120 0000beef"
    // len is 17, at is 5 and size_len is 3, which leaves 17 - 5 - 3 - 1 = 8.
    if (!parse_hex8(space + 1, len - at - size_len - 1, out.file_crc)) return false;

    out.has_blocks = false;
    out.blocks.clear();
    if (!next_line(p, end, line, len)) return true;
    uint64_t count;
    if (!starts_with(line, len, "blocks ", at) || !parse_decimal(line + at, len - at, count)) return false;
    // Every block line takes at least eight bytes of the text left: a count
    // beyond that is damage, and checking it first keeps a wild count from
    // asking for memory.
    if (count > uint64_t(end - p) / 8) return false;
    out.has_blocks = true;
    out.blocks.resize(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        if (!next_line(p, end, line, len) || !parse_hex8(line, len, out.blocks[size_t(i)])) return false;
    // Text after the last promised block line counts as damage too.
    return p == end;
}

SidecarStatus read_checksums(const std::string& sidecar_path, FileChecksums& out) {
    OpenFailure why;
    FILE* f = open_regular_file(sidecar_path.c_str(), &why);
    if (!f) return why == OpenFailure::Missing ? SidecarStatus::Absent : SidecarStatus::Unreadable;
    std::string text;
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, got);
        // Checked after every chunk, so the text outgrows the limit by at most one buffer; ok
        // stays true and the size test below reports Malformed, not Unreadable.
        if (text.size() > MAX_SIDECAR_BYTES) break;
        if (got < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) return SidecarStatus::Unreadable;
    if (text.size() > MAX_SIDECAR_BYTES) return SidecarStatus::Malformed;
    return parse_checksums(text.data(), text.size(), out) ? SidecarStatus::Ok : SidecarStatus::Malformed;
}

bool write_checksums(const std::string& sidecar_path, const FileChecksums& c, int* error) {
    const std::string text = format_checksums(c);
    const int e = write_file_atomic(sidecar_path.c_str(), text.data(), text.size());
    if (error) *error = e;
    return e == 0;
}

// Leaves f at its end, so a caller that wants the contents must seek back. On a read error size
// and crc cover just the bytes got so far.
bool stream_checksum(FILE* f, uint64_t& size, uint32_t& crc) {
    size = 0;
    crc = 0;
    static thread_local char buf[1 << 16];
    for (;;) {
        size_t got = std::fread(buf, 1, sizeof buf, f);
        // Passing the previous crc back in makes the chunks add up to one checksum over the whole
        // stream.
        crc = crc32(buf, got, crc);
        size += got;
        if (got < sizeof buf) return !std::ferror(f);
    }
}
