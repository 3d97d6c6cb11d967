// The generated tables against independent ones: every legal position of
// every 3- and 4-man material and of KBNvKR against the published Syzygy
// win/draw/loss tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <tbprobe.h>

#include "tables.h"
#include "tbgen/moves.h"
#include "tbgen/solve.h"

#ifndef MOLDRAK_TEST_DATA
#define MOLDRAK_TEST_DATA "tests/data"
#endif

namespace {

using namespace tbgen;
using tbgen_test::fen_of;

struct Bitboards {
    uint64_t white = 0, black = 0, kings = 0, queens = 0, rooks = 0, bishops = 0, knights = 0, pawns = 0;
};

Bitboards bitboards_of(const GenPos& p) {
    Bitboards b;
    b.white = bit(p.k1);
    b.black = bit(p.k2);
    b.kings = bit(p.k1) | bit(p.k2);
    for (int i = 0; i < p.n; ++i) {
        const uint64_t s = bit(p.sq[i]);
        ((p.code[i] & 8) ? b.black : b.white) |= s;
        switch (p.code[i] & 7) {
        case PAWN: b.pawns |= s; break;
        case KNIGHT: b.knights |= s; break;
        case LIGHT_BISHOP:
        case DARK_BISHOP: b.bishops |= s; break;
        case ROOK: b.rooks |= s; break;
        default: b.queens |= s; break;
        }
    }
    return b;
}

// Compares one table with Syzygy; returns the number of disagreements.
uint64_t compare_with_syzygy(const std::string& name, int threads, const std::string& root = MOLDRAK_TBGEN_TABLES) {
    const std::vector<uint8_t> bytes = tbgen_test::read_total(root, name);
    const Layout l = total_layout(name);
    EXPECT_EQ(bytes.size(), l.positions) << name << ": files missing or damaged";
    if (bytes.size() != l.positions) return 1;
    std::atomic<uint64_t> bad{0}, checked{0};
    std::mutex report;
    parallel_for(l.positions, threads, [&](uint64_t begin, uint64_t end) {
        uint64_t local = 0;
        for (uint64_t i = begin; i < end; ++i) {
            GenPos p;
            const bool real = decode(l, i, p) && legal(p);
            if (!real) {
                if (bytes[i] != 0) {
                    std::lock_guard<std::mutex> lock(report);
                    ADD_FAILURE() << name << " index " << i << ": no position there, but byte " << int(bytes[i]);
                    ++bad;
                }
                continue;
            }
            ++local;
            const Bitboards b = bitboards_of(p);
            const unsigned r = tb_probe_wdl(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights,
                                            b.pawns, 0, 0, 0, true);
            // These tables ignore the fifty-move rule: a cursed win is a win, a blessed loss a loss.
            const int expected = r == TB_RESULT_FAILED ? 0 : r >= TB_CURSED_WIN ? 1 : r == TB_DRAW ? 2 : 3;
            const int got = bytes[i] >= 3 ? 3 : bytes[i];
            if (expected != got && bad.fetch_add(1) < 5) {
                std::lock_guard<std::mutex> lock(report);
                ADD_FAILURE() << name << " " << fen_of(p) << ": byte " << int(bytes[i]) << ", Syzygy says "
                              << (expected == 1 ? "win" : expected == 2 ? "draw" : expected == 3 ? "loss" : "nothing");
            }
        }
        checked += local;
    });
    EXPECT_GT(checked.load(), 0u) << name;
    return bad.load();
}

class TbgenSyzygy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tbgen_test::init_once();
        // The five-man comparison below reads a directory that holds these tables too.
        const char* five = std::getenv("MOLDRAK_SYZYGY_FIVE_MEN");
        ASSERT_TRUE(tb_init(five && *five ? five : MOLDRAK_TEST_DATA "/syzygy"));
        ASSERT_GE(TB_LARGEST, 5u);
    }
};

TEST_F(TbgenSyzygy, EveryThreeAndFourManPositionAgrees) {
    // The prober opens each table on its first probe, which is not safe from several threads.
    for (const std::string& name : tbgen_test::small_tables()) EXPECT_EQ(compare_with_syzygy(name, 1), 0u) << name;
}

// The prober opens a table on the first probe that needs it, unguarded; a KBNvKR probe
// also opens the tables its captures reach. One probe per smaller material from one
// thread opens them all before several threads probe at once.
void open_table(const std::string& name) {
    const Layout l = total_layout(name);
    for (uint64_t i = 0; i < l.positions; ++i) {
        GenPos p;
        if (!decode(l, i, p) || !legal(p)) continue;
        const Bitboards b = bitboards_of(p);
        tb_probe_wdl(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns, 0, 0, 0, true);
        return;
    }
}

void open_every_small_table() {
    for (const std::string& name : tbgen_test::small_tables()) open_table(name);
}

TEST_F(TbgenSyzygy, EveryKbnkrPositionAgrees) {
    open_every_small_table();
    EXPECT_NE(tb_probe_wdl(0xD, 0x8000000000000080ull, 0x8000000000000001ull, 0, 0x80, 0x4, 0x8, 0, 0, 0, 0, true),
              TB_RESULT_FAILED);   // opens the table
    EXPECT_EQ(compare_with_syzygy("BNr", 4), 0u);
    EXPECT_EQ(compare_with_syzygy("Rbn", 4), 0u);
}

// A full five-man set is an hour of work, too long for the suite: with
// MOLDRAK_TBGEN_FIVE_MEN naming the directory of one and MOLDRAK_SYZYGY_FIVE_MEN
// a directory with all the Syzygy files of 3 and 4 men and those of KRPvKR and
// KPPvKP, the last two are compared
// too. KPPvKP holds mates longer than 254 half-moves, solved in 16 bits.
TEST_F(TbgenSyzygy, FiveManSetAgreesWhereSyzygyHasFiles) {
    const char* root = std::getenv("MOLDRAK_TBGEN_FIVE_MEN");
    const char* syzygy = std::getenv("MOLDRAK_SYZYGY_FIVE_MEN");
    if (!root || !*root || !syzygy || !*syzygy) GTEST_SKIP() << "MOLDRAK_TBGEN_FIVE_MEN or MOLDRAK_SYZYGY_FIVE_MEN not set";
    open_every_small_table();
    for (const char* name : {"PPp", "Ppp", "RPr", "Rrp"}) {
        open_table(name);
        EXPECT_EQ(compare_with_syzygy(name, 4, root), 0u) << name;
    }
}

}  // namespace
