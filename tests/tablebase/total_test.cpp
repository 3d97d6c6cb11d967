/*
 * Checks the six-man table format from file to answer: tests write small tables into a temporary
 * directory, register them, and compare what the probe returns with the solver, with synthetic
 * values or with bytes set by hand. The registry total_bases and the block cache belong to the
 * whole process, so a test that registers tables first goes through fresh_registry, and tests that
 * place positions run engine_setup before that. Other tests feed the block decoder directly or
 * damage the files to see how the probe declines. The last one drives a separate engine process
 * through its text commands.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "support/engine_process.h"
#include "tablebase/symmetry.h"
#include "tablebase/total.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

// Turns a declined probe into -1, which no value byte can equal, so tests can compare one int; v
// is read only after a successful probe because it starts unset.
int total_answer(Position& pos) {
    int v;
    return total_probe(pos, &v) ? v : -1;
}

// A fresh registry and cache, then the tables of root.
std::string fresh_registry(const std::string& root) {
    // The start-up output is captured and dropped, so the returned text holds the registration
    // messages alone.
    captured([] { total_startup(); });
    return register_totals(root);
}

// The smallest index that registers: the four leading bytes, two zero words, an offset count of 1
// at byte 12 and a single offset at byte 16. A block needs two offsets, its start and its end, so
// this table has no block to read and serves only tests that stop at registration or indexing.
std::vector<uint8_t> minimal_index() {
    std::vector<uint8_t> f = {0xCA, 0x7F, 0x0B, 0xAA};
    put_u32(f, 0);
    put_u32(f, 0);
    put_u32(f, 1);
    put_u32(f, 0);
    return f;
}

}  // namespace

// Probes every legal position twice, once as it stands and once with colours exchanged. Both must
// give the solver's byte, since the tables know only the side to move and its opponent.
TEST(TotalBase, ThreeMenAgreeWithTheSolverEverywhere) {
    engine_setup();
    TempDir dir;
    write_three_man_totals(dir.path);
    fresh_registry(dir.path);
    // Ten tables share block number 0: the cache tells them apart by table number.
    for (const auto& material : std::vector<std::vector<Piece>>{{WHITE_QUEEN}, {WHITE_ROOK}, {WHITE_PAWN}}) {
        SCOPED_TRACE(PieceLetters[material[0]]);
        const Solution& s = solve(material);
        long wrong = 0;
        for_each_position(s, -1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
            // The solver's index takes two squares; with a single man the second is a fixed 0.
            const int sq[2] = {men[0].sq, 0};
            const size_t i = s.index(stm, wk, bk, sq);
            // A win is 1, a draw 2 and a loss 3 plus half the distance to mate: mated now gives 3,
            // mated in four half-moves gives 5.
            const int expected = total_byte({s.value[i], s.dtm[i]});
            const int direct = total_answer(place(stm, wk, bk, men));
            // The exchanged position moves each king to the other colour as well as to the
            // mirrored rank: flip_rank is sq ^ 56, so square 12 becomes 52.
            const int flipped = total_answer(place(1 - stm, flip_rank(bk), flip_rank(wk),
                                                   {{swap_colour(men[0].code), flip_rank(men[0].sq)}}));
            // The && order makes wrong count every mismatch while only the first five are printed.
            if ((direct != expected || flipped != expected) && ++wrong <= 5)
                ADD_FAILURE() << "stm " << stm << " wk " << wk << " bk " << bk << " man " << men[0].sq << ": "
                              << direct << "/" << flipped << " instead of " << expected;
        });
        EXPECT_EQ(wrong, 0);
    }
}

// Goes the other way round from the solver test: it starts from table indices, rebuilds the
// position for each, disguises it by a random symmetry and colour, and expects the probe to find
// the byte written at that index.
TEST(TotalBase, FourMenIndexSpacesReadBackUnderEverySymmetry) {
    engine_setup();
    TempDir dir;
    // Value bytes that the board's symmetries keep; with a 1 MB cache (16
    // blocks) the reads also keep evicting blocks.
    auto byte = [](const TablePosition& t) { return 1 + synthetic_value(t.k1, t.k2, t.men) % 250; };
    // Display names put the side to move's men first: Rb, not bR.
    const char* names[] = {"BN", "NN", "Pn", "Rb"};
    for (const char* name : names) write_total(dir.path, name, "", "iCOMP.", byte);
    fresh_registry(dir.path);
    ASSERT_EQ(total_bases.count, 4);
    std::mt19937 rng(11);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const bool pawns = std::string(name).find_first_of("Pp") != std::string::npos;
        const uint64_t n = total_positions(name);
        long checked = 0, wrong = 0;
        // Samples one index in eleven from a random start between 0 and 10; the fixed seed makes a
        // failure repeat.
        for (uint64_t i = rng() % 11; i < n; i += 11) {
            const TablePosition t = total_position(name, i);
            if (!t.valid) continue;
            // Pawns have a direction, so with them only entries 0 and 4 of Symmetry8 are drawn;
            // without pawns any of the eight may be used.
            const int sym = pawns ? int(rng() % 2) * 4 : int(rng() % 8);
            auto map = [&](int s) { return int(Symmetry8[sym][s]); };
            const bool black = rng() % 2;
            std::vector<Man> men;
            for (const Man& m : t.men)
                men.push_back(black ? Man{swap_colour(m.code), flip_rank(map(m.sq))} : Man{m.code, map(m.sq)});
            // k1 is the king of the side to move. With Black to move it therefore goes in the
            // black king's place, and k2 becomes the white king.
            Position& pos = black ? place(0, flip_rank(map(t.k2)), flip_rank(map(t.k1)), men)
                                  : place(1, map(t.k1), map(t.k2), men);
            ++checked;
            // Must stay the same formula as the byte function that wrote the tables. The remainder
            // is taken first, so a synthetic value of 250 is stored as 1 and 499 as 250.
            if (total_answer(pos) != 1 + synthetic_value(pos) % 250 && ++wrong <= 5) ADD_FAILURE() << "index " << i;
        }
        EXPECT_EQ(wrong, 0) << "of " << checked;
        // Without this floor a test whose samples were nearly all skipped as invalid would still
        // pass.
        EXPECT_GT(checked, 50000);
    }
}

TEST(TotalBase, Registration) {
    engine_setup();
    TempDir dir;
    const std::string d = dir.path;
    write_total(d, "Q");                               // 3/iCOMP.KQK
    // Being empty does no harm here: a listed name only tells the material, and the table is then
    // opened under its standard name, as the KRPKR and KRK entries below show.
    write_file(d + "/3/icomp.Q", {});                  // the same material again
    write_file(d + "/3/iCOMP.Q000", {});               // and again
    write_file(d + "/3/iCOMP..hidden", {});
    write_file(d + "/4/iCOMP.KQKR", minimal_index());
    write_file(d + "/4/icomp.Qr", {});                 // Qr once
    write_file(d + "/4/iCOMP.KRKN", minimal_index());
    write_file(d + "/4/iCOMP.KNKN", {0xCA, 0x7F, 0x0B, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0});   // 9 offsets promised
    write_file(d + "/32/iCOMP.KRPKR", minimal_index());   // opened as 5/iCOMP.KRPKR
    write_file(d + "/5/iCOMP.KRPKR", minimal_index());
    write_file(d + "/41/iCOMP.KRK", {});               // listed, but 3/iCOMP.KRK is missing
    // Differs from minimal_index only in the fourth byte, 0xAB for 0xAA, so that byte alone must
    // make the registration fail.
    write_file(d + "/5/iCOMP.KQRKR", {0xCA, 0x7F, 0x0B, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    const std::string out = fresh_registry(d);
    // A table's number is printed before its file is checked and is kept only on success. KNKN is
    // announced as #1 and fails, so KQKR is announced as #1 again; KRK and KQRKR likewise share
    // #4.
    const std::string expected_lines[] = {
        "Reading directory " + d + "\n",
        "Reading directory " + d + "/3\n",
        "Adding ZeltoTotalBase #0 KQK\n",
        "Adding ZeltoTotalBase #1 KNKN\n",
        "DATA failed " + d + "/4/iCOMP.KNKN\n",
        "Adding ZeltoTotalBase #1 KQKR\n",
        "Adding ZeltoTotalBase #2 KRKN\n",
        "Reading directory " + d + "/32\n",
        "Adding ZeltoTotalBase #3 KRPKR\n",
        "Adding ZeltoTotalBase #4 KRK\n",
        "FOPEN failed " + d + "/3/iCOMP.KRK\n",
        "Adding ZeltoTotalBase #4 KQRKR\n",
        "DATA failed " + d + "/5/iCOMP.KQRKR\n",
        "Directory " + d + "/33 not found\n",
        "Directory " + d + "/6 not found\n",
    };
    // Each search starts where the last match ended, so the lines must come in this order, though
    // others may stand between them.
    size_t at = 0;
    for (const std::string& line : expected_lines) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "in\n" << out;
        at = found + line.size();
    }
    EXPECT_EQ(total_bases.count, 4);
    // Seven announcements: the four tables that register and the three that fail. The duplicate
    // names must not announce anything.
    EXPECT_EQ(std::count(out.begin(), out.end(), '#'), 7) << out;
    // Table 3 is KRPKR, which was listed in directory 32 but must be read from directory 5.
    EXPECT_STREQ(total_bases.files[3].directory, (d + "/5/").c_str());

    // Registering again adds nothing for the tables known; the failed ones are tried again.
    const std::string again = register_totals(d);
    for (const char* known : {" KQK\n", " KQKR\n", " KRKN\n", " KRPKR\n"})
        EXPECT_EQ(again.find(known), std::string::npos) << again;
    // The three announcements are the retries of KNKN, KRK and KQRKR.
    EXPECT_EQ(std::count(again.begin(), again.end(), '#'), 3) << again;
    EXPECT_EQ(total_bases.count, 4);
}

// The same men belong to two tables, depending on who moves. With Black to move and a white queen
// against a black rook, the mover owns the rook, so the table is KRKQ.
TEST(TotalBase, TheSideToMoveOwnsTheUpperCaseMen) {
    engine_setup();
    TempDir dir;
    write_file(dir.path + "/4/iCOMP.KQKR", minimal_index());
    write_file(dir.path + "/4/iCOMP.KRKQ", minimal_index());
    fresh_registry(dir.path);
    struct Case {
        int stm;
        Piece queen, rook;
        const char* table;
    };
    const Case cases[] = {
        {1, WHITE_QUEEN, BLACK_ROOK, "KQKR"},
        {0, WHITE_QUEEN, BLACK_ROOK, "KRKQ"},
        {0, BLACK_QUEEN, WHITE_ROOK, "KQKR"},
        {1, BLACK_QUEEN, WHITE_ROOK, "KRKQ"},
    };
    for (const Case& c : cases) {
        TotalIndex ti;
        // total_index picks the table and the index without reading a block, which is why index
        // files without any data file are enough.
        ASSERT_TRUE(total_index(place(c.stm, A1, H8, {{c.queen, C4}, {c.rook, F3}}), ti));
        EXPECT_STREQ(total_bases.files[ti.table].name, c.table);
    }
    // Kings side by side and materials without a table: no index.
    TotalIndex ti;
    // Needs place_raw, because place validates the position and kings side by side are not legal.
    EXPECT_FALSE(total_index(place_raw(1, A1, B2, {{WHITE_QUEEN, C4}, {BLACK_ROOK, F3}}), ti));
    EXPECT_FALSE(total_index(place(1, A1, H8, {{WHITE_QUEEN, C4}}), ti));
}

TEST(TotalBase, CacheSizes) {
    engine_setup();
    // Pairs of megabytes asked for and granted: the size is rounded down to a power of two and is
    // never below 1, so 1000 gives 512 and -3 gives 1.
    const int64_t cases[][2] = {{5, 4}, {1, 1}, {1024, 1024}, {1000, 512}, {0, 1}, {-3, 1}};
    for (const auto& c : cases) {
        const std::string out = captured([&] { total_cache_resize(c[0]); });
        EXPECT_EQ(out, "TotalBaseCache is " + std::to_string(c[1]) + "mb\n");
        EXPECT_EQ(total_cache_megabytes(), c[1]);
    }
    // The cache size outlives the test, so it is set back to 1 MB for those that follow.
    captured([] { total_cache_resize(1); });
}

TEST(TotalBase, Decompression) {
    // Move-to-front: list a, b, then 1, 253, 0 gives b, b, b.
    std::vector<uint8_t> out(TOTAL_BLOCK_SIZE);
    const auto mtf = pack_symbols(0, {2, 'a', 'b', 1, 253, 0});
    ASSERT_EQ(total_decompress(mtf.data(), int(mtf.size()), out.data()), 3);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "bbb");

    // Round trips through all stages.
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> blocks;
    // The two extremes come first: a full block of one repeated value and a block of a single
    // byte.
    blocks.push_back(std::vector<uint8_t>(TOTAL_BLOCK_SIZE, 2));
    blocks.push_back({7});
    for (int kinds : {2, 3, 40, 250}) {
        std::vector<uint8_t> b;
        while (b.size() < TOTAL_BLOCK_SIZE) {
            uint8_t v = uint8_t(rng() % kinds);
            if (v >= 251) v = 250;
            // Few kinds of value come in runs of up to 3000 and many kinds in runs of up to 4, so
            // the stages meet both highly repetitive and nearly random input.
            const size_t run = kinds < 10 ? 1 + rng() % 3000 : 1 + rng() % 4;
            for (size_t i = 0; i < run && b.size() < TOTAL_BLOCK_SIZE; ++i) b.push_back(v);
        }
        blocks.push_back(b);
        blocks.push_back(std::vector<uint8_t>(b.begin(), b.begin() + 1234));   // a short last block
    }
    for (const auto& b : blocks) {
        const auto packed = compress_block(b.data(), b.size());
        // out is reused and keeps older bytes past a short block, so the returned length must be
        // checked as well as the contents.
        ASSERT_EQ(total_decompress(packed.data(), int(packed.size()), out.data()), int(b.size()));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin()));
    }

    // Damaged blocks decode to something or to nothing, within their buffers.
    const auto good = compress_block(blocks[2].data(), blocks[2].size());
    // Tries about forty prefixes of a full block; none may claim to have produced the whole block.
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 40)
        EXPECT_NE(total_decompress(good.data(), int(cut), out.data()), int(blocks[2].size())) << cut;
    // Anywhere, code lengths included.
    for (int round = 0; round < 300; ++round) {
        // Starts from the good block each round, so damage stays at four bytes at most and does
        // not pile up.
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        const int n = total_decompress(bad.data(), int(bad.size()), out.data());
        // Garbled input may still decode to some length, so the only promise tested is that it
        // never exceeds a block.
        EXPECT_LE(n, TOTAL_BLOCK_SIZE);
    }
    // A code longer than 24 bits is damage like any other: refused, the program goes on.
    std::vector<uint8_t> long_code = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 5, 1, 9, 25};
    // Byte 8 counts two symbols and the pairs start at byte 11: symbol 5 with length 1, symbol 9
    // with length 25, one past the limit. The padding keeps the refusal from being owed merely to
    // input that ends there.
    long_code.resize(64, 0);
    EXPECT_EQ(total_decompress(long_code.data(), int(long_code.size()), out.data()), -1);
}

TEST(TotalBase, OffsetsPastFourGigabytes) {
    engine_setup();
    TempDir dir;
    // KPK has two blocks; block 0 ends past 2^32, so the stored offset of
    // block 1 wraps and it is read at 2^32 + its stored offset.
    const std::vector<uint8_t> values = total_values("P");
    ASSERT_GT(values.size(), 65536u);
    const auto b0 = compress_block(values.data(), 65536);
    const auto b1 = compress_block(values.data() + 65536, values.size() - 65536);
    // Block 0 starts 100 bytes before 2^32 and, being longer than that, ends beyond it. If it had
    // 5000 bytes, block 1 would be stored at offset 4900, less than the offset before it.
    const uint64_t start = (uint64_t(1) << 32) - 100;
    ASSERT_GT(b0.size(), 100u);
    std::vector<uint8_t> index = {0xCA, 0x7F, 0x0B, 0xAA};
    put_u32(index, 0);
    put_u32(index, 0);
    put_u32(index, 3);
    put_u32(index, uint32_t(start));
    put_u32(index, uint32_t(start + b0.size()));
    put_u32(index, uint32_t(start + b0.size() + b1.size()));
    write_file(dir.path + "/3/iCOMP.KPK", index);
    const std::string data = dir.path + "/3/COMP.KPK";
    const int fd = open(data.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing at the high offset leaves a hole of almost 4 GB before the data, which costs no disk
    // space where sparse files are supported.
    ASSERT_EQ(pwrite(fd, b0.data(), b0.size(), off_t(start)), ssize_t(b0.size()));
    ASSERT_EQ(pwrite(fd, b1.data(), b1.size(), off_t(start + b0.size())), ssize_t(b1.size()));
    struct stat st;
    fstat(fd, &st);
    close(fd);
    // st_blocks counts units of 512 bytes actually allocated; more than 1 GB means that the hole
    // was filled, so the test is skipped.
    if (uint64_t(st.st_blocks) * 512 > (uint64_t(1) << 30)) GTEST_SKIP() << "no sparse files here";
    fresh_registry(dir.path);
    ASSERT_EQ(total_bases.count, 1);
    // The first wrap is recorded at block 1, the first whose stored offset has lost 2^32; the
    // second entry stays unused as the offsets wrap once.
    EXPECT_EQ(total_bases.files[0].wrap[0], 1u);
    EXPECT_EQ(total_bases.files[0].wrap[1], TOTAL_NO_WRAP);
    EXPECT_EQ(total_block_offset(total_bases.files[0], 1), start + b0.size());

    const Solution& s = solve({WHITE_PAWN});
    long wrong = 0, second_block = 0;
    // Only White to move is visited, since the position with Black to move belongs to another
    // table, which is not written here.
    for_each_position(s, 1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
        Position& pos = place(stm, wk, bk, men);
        TotalIndex ti;
        ASSERT_TRUE(total_index(pos, ti));
        if (ti.index >= 65536) ++second_block;
        const int sq[2] = {men[0].sq, 0};
        const size_t i = s.index(stm, wk, bk, sq);
        if (total_answer(pos) != total_byte({s.value[i], s.dtm[i]})) ++wrong;
    });
    EXPECT_EQ(wrong, 0);
    // Makes sure that positions beyond the wrap were really probed; block 0 alone would prove
    // nothing about it.
    EXPECT_GT(second_block, 0);
}

TEST(TotalBase, OpeningA64thDataFileClosesTheOthers) {
    engine_setup();
    TempDir dir;
    // 65 materials of one or two men, each with one readable block of draws.
    const std::string letters = "PNBRQpnbrq";
    std::vector<std::string> names;
    for (char a : letters) names.push_back(std::string(1, a));
    // Ten single men and the 55 unordered pairs of ten letters, equal ones included, make exactly
    // 65 names.
    for (size_t i = 0; i < letters.size(); ++i)
        for (size_t j = i; j < letters.size() && names.size() < 65; ++j) names.push_back({letters[i], letters[j]});
    const auto block = compress_block(std::vector<uint8_t>(65536, 2).data(), 65536);
    for (const std::string& name : names) {
        std::vector<uint8_t> index = {0xCA, 0x7F, 0x0B, 0xAA};
        put_u32(index, 0);
        put_u32(index, 0);
        const uint64_t blocks = (total_positions(name) + 65535) / 65536;
        put_u32(index, uint32_t(blocks + 1));
        put_u32(index, 0);
        // The first offset is 0 and all later ones equal the size of block 0, so the data file
        // needs just that one block however many the material has.
        for (uint64_t b = 0; b < blocks; ++b) put_u32(index, uint32_t(block.size()));   // later blocks are empty
        const std::string sub = dir.path + "/" + std::to_string(name.size() + 2);
        write_file(sub + "/iCOMP." + display_name(name), index);
        write_file(sub + "/COMP." + display_name(name), block);
    }
    fresh_registry(dir.path);
    ASSERT_EQ(total_bases.count, 65);
    auto probe = [&](int table) {
        // King pair 0 (kings c1 and a1) keeps the index in block 0.
        std::vector<Man> men;
        const int squares[2] = {G6, H4};
        // A zero code ends the table's list of men. Both squares are off the back ranks, so they
        // suit pawns too.
        for (int k = 0; k < 4 && total_bases.files[table].codes[k]; ++k) men.push_back({total_bases.files[table].codes[k], squares[k]});
        return total_answer(place(1, C1, A1, men));
    };
    for (int t = 0; t < 63; ++t) ASSERT_EQ(probe(t), 2) << total_bases.files[t].name;
    EXPECT_EQ(total_bases.open_files, 63);
    EXPECT_EQ(probe(63), 2);
    // The 64th open first closes the 63 files held and then counts itself, hence 1.
    EXPECT_EQ(total_bases.open_files, 1);
    for (int t = 0; t < 63; ++t) EXPECT_EQ(total_bases.files[t].data, nullptr);
    EXPECT_NE(total_bases.files[63].data, nullptr);
    // A block still in the cache would answer without touching the file, and the reopening of
    // table 0 would go untested.
    captured([] { total_cache_resize(1); });   // forget the cached blocks
    EXPECT_EQ(probe(0), 2);
    EXPECT_EQ(total_bases.open_files, 2);
}

TEST(TotalBase, DamagedDataFilesFailTheProbe) {
    engine_setup();
    TempDir source;
    write_total(source.path, "P");
    const auto index = read_file(source.path + "/3/iCOMP.KPK");
    const auto data = read_file(source.path + "/3/COMP.KPK");
    // Offsets start at byte 16, lowest byte first, so bytes 20 to 23 hold the start of block 1.
    const uint32_t second = uint32_t(index[20] | index[21] << 8 | index[22] << 16 | uint32_t(index[23]) << 24);
    auto set_offset = [](std::vector<uint8_t> f, int i, uint32_t v) {
        // Index -1 reaches byte 12, the offset count. Setting it to 2 there, with the last offset
        // cut off, leaves an index that knows block 0 only.
        for (int k = 0; k < 4; ++k) f[size_t(16 + 4 * i + k)] = uint8_t(v >> (8 * k));
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> index, data;
        bool first_block_reads, second_block_reads;
    };
    // Garble the coded symbols of block 0, not its code lengths (a length
    // above 24 ends the program).
    std::vector<uint8_t> garbled = data;
    // The symbol and length pairs begin at byte 11, two bytes for each of the data[8] symbols.
    // With ten symbols the garbling starts at byte 39, and it stops before block 1 so that this
    // block still reads.
    for (size_t i = 11 + 2 * size_t(data[8]) + 8; i < second; i += 7) garbled[i] ^= 0x5A;
    const Case cases[] = {
        {"no data file", index, {}, false, false},
        {"data cut in the second block", index, std::vector<uint8_t>(data.begin(), data.end() - 10), true, false},
        {"a block larger than 64 KB", set_offset(index, 1, 70000), data, false, false},
        {"one block missing from the index", set_offset(std::vector<uint8_t>(index.begin(), index.end() - 4), -1, 2), data,
         true, false},
        {"garbled first block", index, garbled, false, true},
    };
    // One position in each block of KPK.
    const std::vector<Man> pawn_a2 = {{WHITE_PAWN, A2}}, pawn_g7 = {{WHITE_PAWN, G7}};
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.path + "/3/iCOMP.KPK", c.index);
        if (!c.data.empty()) write_file(dir.path + "/3/COMP.KPK", c.data);
        fresh_registry(dir.path);
        ASSERT_EQ(total_bases.count, 1) << c.what;
        TotalIndex low, high;
        ASSERT_TRUE(total_index(place(1, C1, A1, pawn_a2), low));
        ASSERT_TRUE(total_index(place(1, H8, D8, pawn_g7), high));
        // Guards the premise of the table above: one probe must fall in each block, or the
        // expected columns mean nothing.
        ASSERT_LT(low.index, 65536u);
        ASSERT_GE(high.index, 65536u);
        // A declined probe is -1, so the comparison asks only whether the block could be read, not
        // which value it held.
        EXPECT_EQ(total_answer(place(1, C1, A1, pawn_a2)) > 0, c.first_block_reads) << c.what;
        EXPECT_EQ(total_answer(place(1, H8, D8, pawn_g7)) > 0, c.second_block_reads) << c.what;
    }
}

TEST(TotalBase, EnPassantCapturesCount) {
    engine_setup();
    TempDir dir;
    // The capture leaves White with a lone pawn, so its value has to come from the three-man
    // tables, kept in the same directory as KPKP.
    write_three_man_totals(dir.path);
    // White pawn e5, Black pawn just arrived on d5: exd6 is one more choice.
    struct Case {
        const char* what;
        int stored;   // the byte of every position of KPKP
        int wk, bk, white_pawn;
        int expected;
    };
    // The answer is the better of the stored byte and the capture. A stored loss of 5 becomes 2
    // when exd6 draws and 1 when it wins, while a stored win stays 1; from a2 no capture exists
    // and 5 comes back unchanged.
    const Case cases[] = {
        {"the capture wins, stored loss", 5, C6, H8, E5, 1},
        {"the capture draws, stored loss", 5, A1, C7, E5, 2},
        {"the capture draws, stored win", 1, A1, C7, E5, 1},
        {"the capture wins, stored draw", 2, C6, H8, E5, 1},
        {"no pawn can take", 5, C6, H8, A2, 5},
    };
    for (const Case& c : cases) {
        write_total_files(dir.path + "/4", "KPKP", std::vector<uint8_t>(total_positions("Pp"), uint8_t(c.stored)));
        // KPKP is rewritten for each case, so the registry and the cache must start afresh or the
        // previous case's block could answer.
        fresh_registry(dir.path);
        Position& pos = place(1, c.wk, c.bk, {{WHITE_PAWN, c.white_pawn}, {BLACK_PAWN, D5}}, D6);
        EXPECT_EQ(total_answer(pos), c.expected) << c.what;
    }
}

// Each failure of a table's files says what it met, once, naming the file, and
// the probe declines; nothing blocks on a FIFO.
TEST(TotalBase, EachFailureSaysWhatHappened) {
    engine_setup();
    TempDir source;
    write_total(source.path, "Q");
    // The second table, with the queen on the other side, is never damaged and shows that one
    // broken table leaves its neighbour working.
    write_total(source.path, "q");
    const std::string d3 = source.path + "/3";
    write_total_checksums(d3, "KQK");
    const std::vector<uint8_t> data = read_file(d3 + "/COMP.KQK"), index = read_file(d3 + "/iCOMP.KQK");
    std::vector<uint8_t> flipped = data;
    flipped[data.size() / 2] ^= 0x08;
    std::vector<uint8_t> long_code = data;
    // Byte 12 is the length in the first symbol and length pair.
    long_code[12] = 30;   // a code length above 24
    std::vector<uint8_t> index_flipped = index;
    index_flipped[index.size() - 1] ^= 0x01;
    auto fifo = [](const char* name) {
        return [name](const std::string& d) {
            // mkfifo and symlink fail on an existing name, so the copied file has to go first.
            std::filesystem::remove(d + "/" + name);
            mkfifo((d + "/" + name).c_str(), 0600);
        };
    };
    auto put = [](const char* name, std::vector<uint8_t> bytes) {
        return [name, bytes](const std::string& d) { write_file(d + "/" + name, bytes); };
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> damage;
        const char* message;   // followed by dir/3/<file>
        const char* file;
        bool registered;
    };
    const Case cases[] = {
        {"index a FIFO", fifo("iCOMP.KQK"), "info string Not a regular file ", "iCOMP.KQK", false},
        {"index a name loop",
         [](const std::string& d) {
             std::filesystem::remove(d + "/iCOMP.KQK");
             // A link to itself can never be resolved, so opening it fails although the name
             // exists.
             symlink("iCOMP.KQK", (d + "/iCOMP.KQK").c_str());
         },
         "info string Unreadable file ", "iCOMP.KQK", false},
        {"index checksum mismatch", put("iCOMP.KQK", index_flipped), "info string Checksum mismatch ", "iCOMP.KQK", false},
        {"index checksum file garbled", put("CRC.iCOMP.KQK", {'x'}), "info string Bad checksum file ", "CRC.iCOMP.KQK",
         false},
        {"data missing", [](const std::string& d) { std::filesystem::remove(d + "/COMP.KQK"); }, "info string No file ",
         "COMP.KQK", true},
        {"data a FIFO", fifo("COMP.KQK"), "info string Not a regular file ", "COMP.KQK", true},
        {"data a name loop",
         [](const std::string& d) {
             std::filesystem::remove(d + "/COMP.KQK");
             symlink("COMP.KQK", (d + "/COMP.KQK").c_str());
         },
         "info string Unreadable file ", "COMP.KQK", true},
        {"one flipped bit", put("COMP.KQK", flipped), "info string Checksum mismatch ", "COMP.KQK", true},
        {"code longer than 24 bits, no checksums",
         [&](const std::string& d) {
             // With the checksum file in place the change would be reported as a checksum fault
             // before the decoder met the long code.
             std::filesystem::remove(d + "/CRC.COMP.KQK");
             write_file(d + "/COMP.KQK", long_code);
         },
         "info string Damaged file ", "COMP.KQK", true},
        {"data checksum file for another size", put("COMP.KQK", [&] { auto v = data; v.push_back(0); return v; }()),
         "info string Bad checksum file ", "CRC.COMP.KQK", true},
        {"data checksum file without blocks",
         [](const std::string& d) { write_file_checksums(d + "/COMP.KQK"); },
         "info string Bad checksum file ", "CRC.COMP.KQK", true},
        {"block past the end of the data", put("COMP.KQK", std::vector<uint8_t>(data.begin(), data.begin() + 20)),
         "info string Bad checksum file ", "CRC.COMP.KQK", true},
        {"block past the end, no checksums",
         [&](const std::string& d) {
             // Without checksums it is the index, pointing past the 20 bytes left, that has to
             // expose the cut.
             std::filesystem::remove(d + "/CRC.COMP.KQK");
             write_file(d + "/COMP.KQK", std::vector<uint8_t>(data.begin(), data.begin() + 20));
         },
         "info string Damaged file ", "COMP.KQK", true},
    };
    alarm(60);   // a registration or probe that blocks fails the test instead of hanging it
    for (const Case& c : cases) {
        TempDir dir;
        // Each case damages its own copy, so the source tables stay intact for the next; the
        // damage must be done before registration, which already reads the index.
        std::filesystem::copy(d3, dir.sub("3"));
        c.damage(dir.path + "/3");
        const std::string registered = fresh_registry(dir.path);
        const std::string line = c.message + dir.path + "/3/" + c.file + "\n";
        int v = 0;
        bool found = true;
        const std::string probed = captured([&] { found = total_probe(place(1, E1, E8, {{WHITE_QUEEN, D4}}), &v); });
        // Probes another position of the same table, to show that the failure is not reported
        // again.
        const std::string again = captured([&] { total_probe(place(1, E1, E8, {{WHITE_QUEEN, D5}}), &v); });
        // Index faults are reported at registration and data faults at the first probe, so the
        // message is looked for in both outputs.
        const std::string out = registered + probed;
        EXPECT_NE(out.find(line), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(again, "") << c.what;   // said once
        EXPECT_FALSE(found) << c.what;
        // A bad index keeps KQK out and leaves one table. Bad data is not noticed at registration,
        // so both tables are counted.
        EXPECT_EQ(total_bases.count, c.registered ? 2 : 1) << c.what;
        EXPECT_TRUE(total_probe(place(0, E1, E8, {{WHITE_QUEEN, D4}}), &v)) << c.what;   // KKQ still answers
    }
    // A pending alarm would otherwise kill the process during a later test.
    alarm(0);
    // As written, with both checksum files, every position reads back.
    TempDir dir;
    std::filesystem::copy(d3, dir.sub("3"));
    EXPECT_EQ(fresh_registry(dir.path).find("info string"), std::string::npos);
    const Solution& s = solve({WHITE_QUEEN});
    long wrong = 0;
    for_each_position(s, 1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
        const int sq[2] = {men[0].sq, 0};
        const size_t i = s.index(stm, wk, bk, sq);
        if (total_answer(place(stm, wk, bk, men)) != total_byte({s.value[i], s.dtm[i]})) ++wrong;
    });
    EXPECT_EQ(wrong, 0);
}

// A damaged block met in the middle of a game: the engine says so once and
// plays on with its search.
TEST(TotalBase, DamagedBlockInMidGameLeavesTheEngineRunning) {
    TempDir dir;
    write_three_man_totals(dir.path);
    std::vector<uint8_t> data = read_file(dir.path + "/3/COMP.KQK");
    // Sets the same length byte as in the test above, so the first block read is refused while
    // decoding.
    data[12] = 30;
    write_file(dir.path + "/3/COMP.KQK", data);
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    engine_write_line(engine, "setoption name ZeltoTotalBaseDirectory value " + dir.path);
    engine_write_line(engine, "setoption name RegisterZeltoTotalBases");
    std::vector<std::string> lines;
    bool found = false;
    // After the two moves White is to move again with the same men, so the second search meets the
    // damaged table once more.
    for (const char* moves : {"", " moves b1c1 d2d3"}) {
        engine_write_line(engine, std::string("position fen 8/8/8/8/8/8/3k4/KQ6 w - - 0 1") + moves);
        engine_write_line(engine, "go depth 4");
        const auto more = engine_read_until(engine, "bestmove ", &found);
        ASSERT_TRUE(found) << moves;
        lines.insert(lines.end(), more.begin(), more.end());
    }
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
    const std::string message = "info string Damaged file " + dir.path + "/3/COMP.KQK";
    // The lines of both searches were gathered together, so a count of 1 shows that the second
    // search did not repeat the message.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), message), 1);
}
