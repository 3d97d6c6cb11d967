// CRC-32 and the checksum sidecars beside the tablebase files.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/checksum.h"
#include "tablebase/checksums.h"

namespace {

// Bit by bit, straight from the definition.
uint32_t crc32_bitwise(const unsigned char* p, size_t n) {
    // The register starts as all ones and is inverted at the end, so empty input gives ~0xFFFFFFFF
    // = 0, the value KnownValues expects for "".
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Bits are taken lowest first, so the register shifts right and the polynomial is in its
        // reflected form, 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// mkdtemp writes the chosen suffix into its argument, so templ has to be a writable array and not
// a pointer to a literal. Nothing is removed here: each caller empties the directory and calls
// rmdir.
std::string temp_dir() {
    char templ[] = "/tmp/moldrak_crc_XXXXXX";
    return mkdtemp(templ);
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32("123456789", 9), 0xcbf43926u);
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("a", 1), 0xe8b7be43u);
}

// Every length and alignment around the eight-byte step, and every split
// point of the chained form, against the bitwise definition.
TEST(Crc32, MatchesDefinitionForAnyLengthAlignmentAndSplit) {
    unsigned char buf[80];
    uint32_t x = 12345;
    // A fixed seed gives the same bytes on each run. The top byte is used because the low bits of
    // such a generator repeat after short periods.
    for (unsigned char& b : buf) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
    // Eight consecutive starts reach each remainder modulo eight, whatever address buf has.
    for (size_t start = 0; start < 8; ++start)
        for (size_t n = 0; start + n <= sizeof buf; ++n) {
            uint32_t want = crc32_bitwise(buf + start, n);
            ASSERT_EQ(crc32(buf + start, n), want) << start << " " << n;
            // The third argument carries the checksum of the first part. Stepping by three still
            // starts the second part at each remainder modulo eight once n reaches 21, as 0, 3, 6,
            // ... 21 leave 0, 3, 6, 1, 4, 7, 2, 5.
            for (size_t cut = 0; cut <= n; cut += 3)
                ASSERT_EQ(crc32(buf + start + cut, n - cut, crc32(buf + start, cut)), want) << cut;
        }
}

TEST(Sidecar, PathSitsBesideTheDataFile) {
    EXPECT_EQ(checksum_sidecar_path("/tb/5/TRIPLE.QRr"), "/tb/5/CRC.TRIPLE.QRr");
    EXPECT_EQ(checksum_sidecar_path("3/iCOMP.KQK"), "3/CRC.iCOMP.KQK");
    EXPECT_EQ(checksum_sidecar_path("COMP.KQK"), "CRC.COMP.KQK");
}

TEST(Sidecar, FormatsTheAgreedLayoutAndReadsItBack) {
    FileChecksums c;
    c.file_size = 1234567;
    // The leading zero digit shows that the checksum is padded to eight digits.
    c.file_crc = 0x0badf00d;
    EXPECT_EQ(format_checksums(c), "moldrak-checksums 1\nfile 1234567 0badf00d\n");
    c.has_blocks = true;
    c.blocks = {0xcbf43926u, 0x00000001u};
    std::string text = format_checksums(c);
    EXPECT_EQ(text, "moldrak-checksums 1\nfile 1234567 0badf00d\nblocks 2\ncbf43926\n00000001\n");

    FileChecksums back;
    ASSERT_TRUE(parse_checksums(text.data(), text.size(), back));
    EXPECT_EQ(back.file_size, c.file_size);
    EXPECT_EQ(back.file_crc, c.file_crc);
    EXPECT_TRUE(back.has_blocks);
    EXPECT_EQ(back.blocks, c.blocks);
    // The last newline may be missing; "blocks 0" is kept apart from no blocks line.
    ASSERT_TRUE(parse_checksums(text.data(), text.size() - 1, back));
    EXPECT_EQ(back.blocks, c.blocks);
    // back still holds two blocks from the parse before, so the empty list below also shows that
    // parsing replaces old contents.
    std::string none = "moldrak-checksums 1\nfile 0 00000000\nblocks 0\n";
    ASSERT_TRUE(parse_checksums(none.data(), none.size(), back));
    EXPECT_TRUE(back.has_blocks);
    EXPECT_TRUE(back.blocks.empty());
}

TEST(Sidecar, RefusesAnythingOffTheLayout) {
    // Only the exact form that format_checksums writes is accepted, so "01" fails although it
    // means 1. The block count 18446744073709551615 is the largest 64-bit number: a text size
    // computed from it would wrap around.
    const char* bad[] = {
        "",
        "moldrak-checksums 2\nfile 1 00000000\n",
        "moldrak-checksums 1\n",
        "moldrak-checksums 1\nfile 1\n",
        "moldrak-checksums 1\nfile -1 00000000\n",
        "moldrak-checksums 1\nfile 01 00000000\n",
        "moldrak-checksums 1\nfile 99999999999999999999 00000000\n",   // over 64 bits
        "moldrak-checksums 1\nfile 1 0000000\n",                        // seven digits
        "moldrak-checksums 1\nfile 1 0000000A\n",                       // upper case
        "moldrak-checksums 1\nfile 1 00000000 \n",
        "moldrak-checksums 1\nfile 1 00000000\n\n",
        "moldrak-checksums 1\nfile 1 00000000\nblocks 2\n00000000\n",   // one block short
        "moldrak-checksums 1\nfile 1 00000000\nblocks 1\n00000000\n00000000\n",  // one too many
        "moldrak-checksums 1\nfile 1 00000000\nblocks 18446744073709551615\n00000000\n",
        "moldrak-checksums 1\r\nfile 1 00000000\r\n",
    };
    for (const char* text : bad) {
        FileChecksums c;
        EXPECT_FALSE(parse_checksums(text, std::strlen(text), c)) << text;
    }
}

TEST(Sidecar, WritesAtomicallyAndReadsOnlyRegularFiles) {
    std::string dir = temp_dir();
    FileChecksums c;
    c.file_size = 9;
    c.file_crc = crc32("123456789", 9);
    c.has_blocks = true;
    c.blocks = {1, 2, 3};
    std::string path = dir + "/CRC.COMP.KQK";
    // A FIFO left under the temporary name is replaced, not opened and waited on.
    const std::string stale = dir + "/.tmp-CRC.COMP.KQK-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(stale.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader comes. Should that happen, the alarm ends
    // the process after 30 seconds instead of letting it hang; alarm(0) then cancels it so that
    // later tests are not killed.
    alarm(30);
    ASSERT_TRUE(write_checksums(path, c));
    alarm(0);
    FileChecksums back;
    ASSERT_EQ(read_checksums(path, back), SidecarStatus::Ok);
    EXPECT_EQ(back.blocks, c.blocks);
    EXPECT_EQ(back.file_crc, 0xcbf43926u);

    EXPECT_EQ(read_checksums(dir + "/CRC.none", back), SidecarStatus::Absent);
    std::string fifo = dir + "/CRC.TRIPLE.Q";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_checksums(fifo, back), SidecarStatus::Unreadable);  // refused, not waited on
    EXPECT_EQ(read_checksums(dir, back), SidecarStatus::Unreadable);
    // Written directly, since write_checksums would not produce a file line without its checksum.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("moldrak-checksums 1\nfile 9", f);
    std::fclose(f);
    EXPECT_EQ(read_checksums(path, back), SidecarStatus::Malformed);

    // A failed write (no such directory) leaves nothing behind and says so.
    EXPECT_FALSE(write_checksums(dir + "/absent/CRC.X", c));
    // rmdir succeeds only on an empty directory, so the two known files go first and a leftover
    // temporary file would make it fail.
    unlink(fifo.c_str());
    unlink(path.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0);  // no temporary file left over
}

TEST(Sidecar, StreamChecksumCoversTheRestOfTheFile) {
    std::string dir = temp_dir();
    std::string path = dir + "/data";
    // 200000 is not a multiple of 128, so reading in larger power-of-two chunks ends with a
    // partial one.
    std::string content(200000, 'x');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7919 >> 3);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    uint64_t size;
    uint32_t crc;
    // The stream was just opened and stands at byte 0, so the rest is the whole file. The caller
    // still closes it.
    ASSERT_TRUE(stream_checksum(f, size, crc));
    std::fclose(f);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(crc, crc32(content.data(), content.size()));
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
