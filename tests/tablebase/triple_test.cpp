#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"
#include "tablebase/symmetry.h"
#include "tablebase/triple.h"
#include "tb_fixture.h"

using namespace tbtest;

namespace {

// Calls check(side, wk, bk, men, expected) for every legal position of a
// solved material and of its colour-exchanged image, both sides to move.
template <class Check> void for_both_colours(const Solution& s, Check check) {
    for_each_position(s, -1, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
        // A material has at most two men besides the kings; the slot of an absent man is filled
        // with 0.
        int sq[2] = {men.size() > 0 ? men[0].sq : 0, men.size() > 1 ? men[1].sq : 0};
        const size_t i = s.index(stm, wk, bk, sq);
        const Outcome o{s.value[i], s.dtm[i]};
        check(stm, wk, bk, men, o);
        std::vector<Man> flipped;
        for (const Man& m : men) flipped.push_back({swap_colour(m.code), flip_rank(m.sq)});
        // Swapping colours, ranks and the side to move together leaves the result unchanged for
        // the mover, so o is passed on as it is.
        check(1 - stm, flip_rank(bk), flip_rank(wk), flipped, o);
    });
}

// A king with a single knight or bishop cannot mate, so these are the one-man materials that have
// decisive positions.
const std::vector<std::vector<Piece>> ThreeMen = {{WHITE_QUEEN}, {WHITE_ROOK}, {WHITE_PAWN}};

// A position in a table space (mover as White) put on a real board under one
// of the symmetries the material allows, with either side to move.
Position& real_board(const TablePosition& t, bool pawns, std::mt19937& rng) {
    const int t8 = pawns ? int(rng() % 2) * 4 : int(rng() % 8);   // pawns allow only the file mirror
    auto map = [&](int s) { return int(Symmetry8[t8][s]); };
    std::vector<Man> men;
    const bool black = rng() % 2;
    for (const Man& m : t.men) men.push_back(black ? Man{swap_colour(m.code), flip_rank(map(m.sq))} : Man{m.code, map(m.sq)});
    // t.k1 is the king of the side to move, so with Black to move it goes into the Black king
    // argument and t.k2 into the White one.
    if (black) return place(0, flip_rank(map(t.k2)), flip_rank(map(t.k1)), men);
    return place(1, map(t.k1), map(t.k2), men);
}

}  // namespace

TEST(TripleBase, ThreeMenAgreeWithTheSolverEverywhere) {
    engine_setup();
    TempDir dir;
    // Positions whose best capture already reaches their value are stored as
    // losses, so every such probe depends on its capture search.
    write_three_man_triples(dir.path);
    load_triples(dir.path);
    for (const auto& material : ThreeMen) {
        SCOPED_TRACE(PieceLetters[material[0]]);
        long wrong = 0, resolved_by_capture = 0;
        for_both_colours(solve(material), [&](int stm, int wk, int bk, const std::vector<Man>& men, Outcome o) {
            Position& pos = place(stm, wk, bk, men);
            const int got = triple_answer(pos);
            int stored;
            // triple_lookup gives the stored value without the capture search. A stored value
            // below the probed one means that a capture raised it, and this has to happen at least
            // once for each material.
            if (triple_lookup(pos, &stored) && stored < got) ++resolved_by_capture;
            if (got != o.value && ++wrong <= 5)
                ADD_FAILURE() << "stm " << stm << " wk " << wk << " bk " << bk << " man " << men[0].sq << ": "
                              << got << " instead of " << int(o.value);
        });
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(resolved_by_capture, 0);
    }
}

TEST(TripleBase, FourMenIndexSpacesReadBackUnderEverySymmetry) {
    engine_setup();
    TempDir dir;
    // Synthetic symbols that the board's symmetries keep: every stored
    // position must come back whichever image of it is probed.
    auto symbol = [](const TablePosition& t) { return 1 + synthetic_value(t.k1, t.k2, t.men) % 3; };
    const char* names[] = {"BN", "NN", "Pn", "bR"};
    for (const char* name : names) write_triple(dir.path, name, {256, false, 0}, "", symbol);
    load_triples(dir.path);
    std::mt19937 rng(7);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const uint64_t n = triple_positions(name);
        const bool pawns = std::string(name).find_first_of("Pp") != std::string::npos;
        long checked = 0, wrong = 0;
        for (uint64_t i = rng() % 13; i < n; i += 13) {
            const TablePosition t = triple_position(name, i);
            if (!t.valid) continue;
            Position& pos = real_board(t, pawns, rng);
            int got;
            // The plain lookup is needed here: the symbols are synthetic, and a capture search
            // would mix in other values.
            const bool found = triple_lookup(pos, &got);
            ++checked;
            // A stored symbol s of 1, 2 or 3 reads back as 2 - s, that is 1, 0 or -1. A remainder
            // of 2, for example, is stored as symbol 3 and expected as 1 - 2 = -1.
            if ((!found || got != 1 - synthetic_value(pos) % 3) && ++wrong <= 5) ADD_FAILURE() << "index " << i;
        }
        EXPECT_EQ(wrong, 0) << "of " << checked;
        // Keeps the test from passing when almost no position was valid and hardly anything was
        // compared.
        EXPECT_GT(checked, 50000);
    }
}

// TRIPLE.Q answers when the owner of the queen is to move, whether White or Black. With the other
// side to move the material is TRIPLE.q, which is not written here, so the probe must fail instead
// of using the wrong table.
TEST(TripleBase, TheSideToMoveOwnsTheUpperCaseMen) {
    engine_setup();
    TempDir dir;
    write_triple(dir.path, "Q");   // only the queen side's table
    load_triples(dir.path);
    struct Case {
        const char* what;
        int stm, wk, bk;
        Man queen;
        bool found;
    };
    const Case cases[] = {
        {"White queen, White to move", 1, E1, E8, {WHITE_QUEEN, D4}, true},
        {"White queen, Black to move", 0, E1, E8, {WHITE_QUEEN, D4}, false},
        {"Black queen, Black to move", 0, E1, E8, {BLACK_QUEEN, D4}, true},
        {"Black queen, White to move", 1, E1, E8, {BLACK_QUEEN, D4}, false},
    };
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(triple_probe(place(c.stm, c.wk, c.bk, {c.queen}), &v), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(v, 1) << c.what;
        }
    }
}

// Tables for queen, rook and pawn are loaded, so in all but the last case the position itself must
// cause the refusal. The en passant square is enough for that, even though Black has no pawn that
// could take.
TEST(TripleBase, NotFound) {
    engine_setup();
    TempDir dir;
    write_three_man_triples(dir.path);
    load_triples(dir.path);
    struct Case {
        const char* what;
        std::function<Position&()> pos;
    };
    const Case cases[] = {
        {"castling rights", []() -> Position& { return place_raw(1, E1, E8, {{WHITE_ROOK, H1}}, 1); }},
        {"en passant square", []() -> Position& { return place_raw(0, E1, E8, {{WHITE_PAWN, D4}}, 0, D3); }},
        {"kings side by side", []() -> Position& { return place_raw(1, E1, E2, {{WHITE_QUEEN, A8}}); }},
        {"side to move gives check", []() -> Position& { return place_raw(1, E1, E8, {{WHITE_ROOK, A8}}); }},
        {"no table for the material", []() -> Position& { return place(1, E1, E8, {{WHITE_QUEEN, A1}, {BLACK_ROOK, H7}}); }},
    };
    for (const Case& c : cases) {
        int v;
        EXPECT_FALSE(triple_probe(c.pos(), &v)) << c.what;
    }
}

TEST(TripleBase, ConstantTablesAndFiveMenInCheck) {
    engine_setup();
    TempDir dir;
    // A constant table: three bytes, the second 0.
    write_file(dir.path + "/3/TRIPLE.R", {1, 0, 9});
    const std::string summary = load_triples(dir.path);
    // A constant table has no run data and no block index, so the summary counts one table but
    // zero for data and index.
    EXPECT_NE(summary.find("1 ZeltoTripleBases (1mb): 0 data 0+0 indici"), std::string::npos) << summary;
    int v = 0;
    for (int sq : {A1, D5, H8}) {
        ASSERT_TRUE(triple_probe(place(1, C3, G6, {{WHITE_ROOK, sq}}), &v));
        EXPECT_EQ(v, 1);
    }

    // White in check from the queen on h2 that only the king can take; the
    // value then comes from the four-man table of Black to move.
    const std::vector<Man> men = {{WHITE_ROOK, A8}, {WHITE_KNIGHT, B1}, {BLACK_QUEEN, H2}};
    struct Case {
        int symbol;   // of the constant table TRIPLE.rn, 0: no such table
        bool found;
        int value;
    };
    // Kxh2 is the only legal move and leaves king, rook and knight against king with Black to
    // move, the material of TRIPLE.rn. Symbol 3 is a loss for Black and so 1 for White, 2 gives 0,
    // and 1 gives -1. Symbol 0 writes no table, and the probe fails.
    for (const Case& c : {Case{3, true, 1}, Case{2, true, 0}, Case{1, true, -1}, Case{0, false, 0}}) {
        TempDir d;
        if (c.symbol) write_triple_constant(d.path, "rn", c.symbol, 4);
        load_triples(d.path);
        EXPECT_EQ(triple_probe(place(1, H1, E5, men), &v), c.found) << c.symbol;
        if (c.found) {
            EXPECT_EQ(v, c.value) << c.symbol;
        }
    }
    // Mated with five men: no table needed.
    ASSERT_TRUE(triple_probe(place(1, H1, H8, {{WHITE_PAWN, G2}, {WHITE_PAWN, H2}, {BLACK_ROOK, A1}}), &v));
    // The rook checks along the first rank and White's own pawns block g2 and h2. With no legal
    // move left, the loss follows from the board alone.
    EXPECT_EQ(v, -1);
}

TEST(TripleBase, ScanMessagesAndReloading) {
    engine_setup();
    TempDir dir;
    write_three_man_triples(dir.path);
    write_file(dir.path + "/TRIPLE.Rq", {});                  // found at the top, missing in 4/
    write_file(dir.path + "/2/skip.me", {});
    std::filesystem::copy(dir.path + "/3/TRIPLE.Q", dir.path + "/3/triple.Q");   // opened as TRIPLE.Q
    std::filesystem::create_directories(dir.path + "/3/TRIPLE.sub");
    const std::string first = load_triples(dir.path);
    const std::string second = load_triples(dir.path);
    EXPECT_EQ(first, second);
    for (const std::string& line : {"Reading directory " + dir.path + "\n", "No file " + dir.path + "/4/TRIPLE.Rq\n",
                                    "Reading directory " + dir.path + "/2\n", "Directory " + dir.path + "/4 not found\n",
                                    "Directory " + dir.path + "/5 not found\n"})
        EXPECT_NE(first.find(line), std::string::npos) << line;
    // Eleven tables: Q twice (both names open TRIPLE.Q), q, R, r, P, p and four constant ones.
    EXPECT_EQ(triple_table_count(), 11);
    EXPECT_NE(first.find("11 ZeltoTripleBases ("), std::string::npos) << first;
}

// In the long form the leading K or k is dropped, w makes the next letter upper case and b makes
// it lower case: Kwrwpbp becomes RPp. A name may normalise and still be refused by
// triple_name_codes, as QRBNP is with five men where codes has four entries, and Qx with a letter
// that is no piece.
TEST(TripleBase, NameForms) {
    struct Case {
        const char* raw;
        const char* compact;   // nullptr: too long to be loaded
        bool registered;
    };
    const Case cases[] = {
        {"Qr", "Qr", true},          {"RPp", "RPp", true},       {"Kwq", "Q", true},
        {"Kwqbr", "Qr", true},       {"kbqbr", "qr", true},      {"Kwrwpbp", "RPp", true},
        {"QRBNP", "QRBNP", false},   {"Qx", "Qx", false},        {"QRBNPqrb", nullptr, false},
    };
    for (const Case& c : cases) {
        char out[16];
        Piece codes[4];
        const bool ok = triple_normalise_name(c.raw, out);
        EXPECT_EQ(ok, c.compact != nullptr) << c.raw;
        if (!ok) continue;
        EXPECT_STREQ(out, c.compact) << c.raw;
        EXPECT_EQ(triple_name_codes(out, codes), c.registered) << c.raw;
    }
    engine_setup();
    TempDir dir;
    write_triple(dir.path, "Q", {}, "Kwq");
    // Three bytes with a 0 in second place have the form of a constant table, so only the letter x
    // keeps this file out.
    write_file(dir.path + "/4/TRIPLE.Qx", {1, 0, 0});
    const std::string out = load_triples(dir.path);
    EXPECT_NE(out.find("1 ZeltoTripleBases"), std::string::npos) << out;
    int v = 0;
    EXPECT_TRUE(triple_probe(place(1, E1, E8, {{WHITE_QUEEN, D4}}), &v));
}

TEST(TripleBase, DamagedFilesAreRefused) {
    engine_setup();
    TempDir source;
    write_triple(source.path, "P", {16, true, 0});
    const std::vector<uint8_t> good = read_file(source.path + "/3/TRIPLE.P");
    ASSERT_GT(good.size(), 16u + 3 * (4 + 16));
    auto with = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + long(offset));
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"block size 0", with(12, {0, 0})},
        {"data smaller than a block", with(4, {10, 0, 0, 0})},
        {"data size beyond the file", with(4, {0, 0, 0, 1})},
        // The padding of the block index, N x 4, must not wrap in 32 bits.
        {"index space beyond what the index describes", with(2, {0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x40})},
        {"block index going backwards", with(16, {0, 0, 1, 0})},
        {"block index past the index space", with(16 + 4, {0xFF, 0xFF, 0xFF, 0x0F})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.path + "/3/TRIPLE.P", c.file);
        const std::string out = load_triples(dir.path);
        EXPECT_NE(out.find("info string Damaged file " + dir.path + "/3/TRIPLE.P\n"), std::string::npos) << c.what << out;
        EXPECT_NE(out.find("0 ZeltoTripleBases"), std::string::npos) << c.what;
        int v;
        EXPECT_FALSE(triple_probe(place(1, E1, E8, {{WHITE_PAWN, D4}}), &v)) << c.what;
    }

    // 2^32 - 1 blocks of one byte in a sparse file of their size: refused
    // before the index, whose padded length would not fit in 32 bits, is read.
    {
        TempDir dir;
        std::vector<uint8_t> head = {1, 2, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 16, 0, 0, 0, 1, 0, 0, 0};
        const std::string path = dir.sub("3") + "/TRIPLE.P";
        write_file(path, head);
        ASSERT_EQ(truncate(path.c_str(), off_t(16 + 5 * uint64_t(0xFFFFFFFF))), 0);
        const std::string out = load_triples(dir.path);
        EXPECT_NE(out.find("info string Damaged file " + path + "\n"), std::string::npos) << out;
    }

    // Garbage run bytes and block index entries read within the table.
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> f = good;
        for (size_t i = 16; i < f.size(); ++i)
            if (rng() % 4 == 0) f[i] = uint8_t(rng());
        TempDir dir;
        write_file(dir.path + "/3/TRIPLE.P", f);
        load_triples(dir.path);
        for (int sq = 8; sq < 56; ++sq) {
            int v = 0;
            if (triple_lookup(place_raw(1, A1, H8, {{WHITE_PAWN, sq}}), &v)) {
                EXPECT_TRUE(v >= -1 && v <= 1);
            }
        }
    }
}

// Each refusal says what it met; a FIFO under a table's name is refused at
// once instead of blocking the load.
TEST(TripleBase, EachFailureSaysWhatHappened) {
    engine_setup();
    TempDir source;
    write_triple(source.path, "Q");
    write_triple(source.path, "q");
    const std::string q = source.path + "/3/TRIPLE.Q";
    write_file_checksums(q);
    std::vector<uint8_t> flipped = read_file(q);
    flipped[flipped.size() / 2] ^= 0x10;   // one bit of the run bytes
    std::vector<uint8_t> random = read_file(q);
    std::mt19937 rng(9);
    for (size_t i = 16; i < random.size(); ++i) random[i] = uint8_t(rng());
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> damage;
        const char* message;   // followed by the path of dir/3/<file>
        const char* file;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& d) { mkfifo((d + "/3/TRIPLE.Q").c_str(), 0600); }, "info string Not a regular file ",
         "TRIPLE.Q"},
        {"name loop", [](const std::string& d) { symlink("TRIPLE.Q", (d + "/3/TRIPLE.Q").c_str()); },
         "info string Unreadable file ", "TRIPLE.Q"},
        {"one flipped bit", [&](const std::string& d) { write_file(d + "/3/TRIPLE.Q", flipped); },
         "info string Checksum mismatch ", "TRIPLE.Q"},
        {"random data behind the header", [&](const std::string& d) { write_file(d + "/3/TRIPLE.Q", random); },
         "info string Checksum mismatch ", "TRIPLE.Q"},
        {"sidecar of another size",
         [&](const std::string& d) {
             std::vector<uint8_t> longer = read_file(q);
             longer.push_back(0);
             write_file(d + "/3/TRIPLE.Q", longer);
         },
         "info string Bad checksum file ", "CRC.TRIPLE.Q"},
        {"sidecar garbled", [](const std::string& d) { write_file(d + "/3/CRC.TRIPLE.Q", {'x'}); },
         "info string Bad checksum file ", "CRC.TRIPLE.Q"},
        {"sidecar a FIFO",
         [](const std::string& d) {
             std::filesystem::remove(d + "/3/CRC.TRIPLE.Q");
             mkfifo((d + "/3/CRC.TRIPLE.Q").c_str(), 0600);
         },
         "info string Bad checksum file ", "CRC.TRIPLE.Q"},
    };
    alarm(60);   // a load that blocks fails the test instead of hanging it
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::copy(source.path + "/3", dir.sub("3"));
        std::filesystem::remove(dir.path + "/3/TRIPLE.Q");
        std::filesystem::copy_file(q, dir.path + "/3/TRIPLE.Q");
        if (std::string(c.what) == "FIFO" || std::string(c.what) == "name loop")
            std::filesystem::remove(dir.path + "/3/TRIPLE.Q");
        c.damage(dir.path);
        const std::string out = load_triples(dir.path);
        const std::string line = c.message + dir.path + "/3/" + c.file + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(out.find("No file"), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(triple_table_count(), 1) << c.what;   // TRIPLE.q still loads
        int v;
        EXPECT_FALSE(triple_probe(place(1, E1, E8, {{WHITE_QUEEN, D4}}), &v)) << c.what;
        EXPECT_TRUE(triple_probe(place(0, E1, E8, {{WHITE_QUEEN, D4}}), &v)) << c.what;
    }
    // The file as written, with its sidecar, loads.
    TempDir dir;
    std::filesystem::copy(source.path + "/3", dir.sub("3"));
    EXPECT_NE(load_triples(dir.path).find("2 ZeltoTripleBases"), std::string::npos);
    alarm(0);
}

// A directory that cannot be listed says why rather than "not found".
TEST(TripleBase, UnlistableDirectoriesSaySo) {
    engine_setup();
    TempDir dir;
    // The link points to itself, so resolving it fails with an error other than not found. A path
    // below it, such as loop/5, fails in the same way.
    symlink("loop", (dir.path + "/loop").c_str());
    write_file(dir.path + "/file", {});
    const std::string loop = load_triples(dir.path + "/loop");
    EXPECT_NE(loop.find("Directory " + dir.path + "/loop unreadable\n"), std::string::npos) << loop;
    EXPECT_NE(loop.find("Directory " + dir.path + "/loop/5 unreadable\n"), std::string::npos) << loop;
    const std::string file = load_triples(dir.path + "/file");
    EXPECT_NE(file.find("Directory " + dir.path + "/file is not a directory\n"), std::string::npos) << file;
    const std::string none = load_triples(dir.path + "/none");
    EXPECT_NE(none.find("Directory " + dir.path + "/none not found\n"), std::string::npos) << none;
    EXPECT_EQ(none.find("unreadable"), std::string::npos) << none;
}

TEST(TripleBase, ProbesRunOnManyThreadsAtOnce) {
    engine_setup();
    TempDir dir;
    // Blocks large enough to carry marks: two threads walk the same blocks,
    // so they race to make the same marks.
    write_three_man_triples(dir.path, {512, true, 0});
    load_triples(dir.path);
    // Each thread walks the KRK positions of one side to move on its own position record.
    const Solution& s = solve({WHITE_ROOK});
    std::vector<std::thread> threads;
    std::vector<long> wrong(4, 0), probed(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<Position> pos(new Position{});
            position_attach_ply_stack(*pos);
            for_each_position(s, t % 2, [&](int stm, int wk, int bk, const std::vector<Man>& men) {
                set_raw(*pos, stm, wk, bk, men);
                const int sq[2] = {men[0].sq, 0};
                int v;
                ++probed[t];
                if (!triple_probe(*pos, &v) || v != s.value[s.index(stm, wk, bk, sq)]) ++wrong[t];
            });
            aligned_free_bytes(pos->ply_base);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(wrong[t], 0);
        EXPECT_GT(probed[t], 100000);
    }
}

// Starting a walk at a block's marks must give the state the whole walk gives,
// for every position of the block and past its end: random runs with single
// positions, lengths of one to nine bytes (some far beyond 2^32 positions),
// empty runs, and a last run cut off by the block's end.
TEST(TripleBase, WalksFromTheMarksMatchTheWholeWalk) {
    std::mt19937_64 rng(11);
    for (int block_size : {65, 100, 256, 512, 4096}) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> block(block_size);
            const int long_every = trial % 4 == 3 ? 3 : 50;
            for (int at = 0; at < block_size;) {
                int extra = rng() % long_every == 0 ? int(rng() % 9) : int(rng() % 2);
                uint8_t b = uint8_t(rng() & 0x7F);
                if (rng() % 5 == 0) b &= 0xE0;   // an empty run
                block[at++] = extra ? uint8_t(b | 0x80) : b;
                for (; extra > 0 && at < block_size; --extra)
                    block[at++] = uint8_t((rng() & 0x7F) | (extra > 1 ? 0x80 : 0));
            }
            const int start = 1 + int(trial % 3);
            std::vector<TripleMark> marks(triple_marks_per_block(block_size));
            triple_mark_block(block.data(), block_size, start, marks.data());
            uint64_t last = 0;
            for (const TripleMark& m : marks)
                if (m.offset) last = m.passed;
            long wrong = 0;
            for (uint64_t skip = 0; skip <= last + 200; skip += skip < 4096 ? 1 : 1 + skip / 512) {
                const int whole = triple_walk(block.data(), block.data() + block_size, start, skip);
                if (triple_walk_marked(block.data(), block_size, start, skip, marks.data()) != whole && ++wrong <= 3)
                    ADD_FAILURE() << "block " << block_size << " trial " << trial << " skip " << skip;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}
