// The generated tables against independent ones: every 3-man distance
// against the Gaviota tables.
#include <gtest/gtest.h>

#include <map>

extern "C" {
#include <gtb-probe.h>
}

#include "tables.h"
#include "tbgen/moves.h"

namespace {

using namespace tbgen;
using tbgen_test::fen_of;

// Gaviota's distance is in half-moves to mate. A lost position's byte is 3
// plus its full moves; a won position's distance is its shortest reply's.
// The bytes of a 3-man table, read once.
const std::vector<uint8_t>& reply_bytes(const std::string& name) {
    // The map lives as long as the program, and references into it survive later insertions, so a
    // caller may hold one while other tables load.
    static std::map<std::string, std::vector<uint8_t>> read;
    auto it = read.find(name);
    if (it == read.end()) it = read.emplace(name, tbgen_test::read_total(MOLDRAK_TBGEN_TABLES, name)).first;
    return it->second;
}

// Each man is tested in both of its tables, on the mover's side and on the other. Lost positions
// are checked directly from their byte; won ones need a search over the replies, since byte 1
// holds no distance.
TEST(TbgenGaviota, EveryThreeManDistanceAgrees) {
    tbgen_test::init_once();
    const char** paths = tbpaths_init();
    paths = tbpaths_add(paths, "/usr/share/gaviotatb/gtb4");
    tb_init(0, tb_CP4, paths);
    tbcache_init(16 << 20, 96);
    ASSERT_TRUE(tb_is_initialized());
    for (const char* piece : {"Q", "R", "B", "N", "P"}) {
        const std::string mine = piece, theirs = swapped_name(piece);
        const std::vector<uint8_t> bytes[2] = {tbgen_test::read_total(MOLDRAK_TBGEN_TABLES, mine),
                                              tbgen_test::read_total(MOLDRAK_TBGEN_TABLES, theirs)};
        const Layout layouts[2] = {total_layout(mine), total_layout(theirs)};
        // A table that could not be read comes back empty, so this stops the test before the loop
        // indexes past its end.
        ASSERT_EQ(bytes[0].size(), layouts[0].positions);
        ASSERT_EQ(bytes[1].size(), layouts[1].positions);
        int bad = 0;
        uint64_t checked = 0;
        for (int x = 0; x < 2; ++x)
            for (uint64_t i = 0; i < layouts[x].positions; ++i) {
                GenPos p;
                if (!decode(layouts[x], i, p) || !legal(p)) continue;
                ++checked;
                // Slot 0 holds the king, slot 1 the man if that side has it, and tb_NOSQUARE with
                // tb_NOPIECE ends each list.
                unsigned wsq[3] = {p.k1, tb_NOSQUARE, tb_NOSQUARE}, bsq[3] = {p.k2, tb_NOSQUARE, tb_NOSQUARE};
                unsigned char wpc[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE}, bpc[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE};
                const unsigned char kinds[8] = {0, tb_PAWN, tb_KNIGHT, 0, tb_BISHOP, tb_BISHOP, tb_ROOK, tb_QUEEN};
                if (p.code[0] & 8) bsq[1] = p.sq[0], bpc[1] = kinds[p.code[0] & 7];
                else wsq[1] = p.sq[0], wpc[1] = kinds[p.code[0] & 7];
                unsigned info = 0, plies = 0;
                ASSERT_TRUE(tb_probe_hard(tb_WHITE_TO_MOVE, tb_NOSQUARE, tb_NOCASTLE, wsq, bsq, wpc, bpc, &info, &plies));
                const uint8_t b = bytes[x][i];
                int distance = -1;   // half-moves by our definition
                // Byte 3 is mate on the board, 0 half-moves; byte 5 is 4 half-moves.
                if (b >= 3) distance = 2 * (b - 3);
                if (b == 1) {
                    int shortest = 1000;
                    for_each_move(p, [&](const GenPos& c, uint8_t, int) {
                        // The opponent is on move after the move, so the position is turned round
                        // to make that side White, as the tables expect. A promotion changes the
                        // man, hence the name is worked out for each reply.
                        const GenPos r = other_side(c);
                        if (r.n == 0) return;   // bare kings: a draw
                        const std::string name(1, "?PN?B?RQ?pn?b?rq"[r.code[0]]);
                        const std::vector<uint8_t>& table = reply_bytes(name);
                        const uint8_t reply = table[encode(total_layout(name), r)];
                        if (reply >= 3) shortest = std::min<int>(shortest, reply);
                    });
                    // With 7 as the smallest losing reply, mate takes 2 * 4 + 1 = 9 half-moves. If
                    // no reply is lost, 1000 remains and gives 1995, which shows up as a
                    // disagreement.
                    distance = 2 * (shortest - 3) + 1;
                }
                // White is the mover in both tables, so tb_WMATE answers to byte 1 and tb_BMATE to
                // a loss. A draw has no distance to compare.
                const bool agree = b == 2 ? info == tb_DRAW
                                 : b == 1 ? info == tb_WMATE && int(plies) == distance
                                          : info == tb_BMATE && int(plies) == distance;
                if (!agree && ++bad <= 5)
                    ADD_FAILURE() << fen_of(p) << ": byte " << int(b) << " (" << distance << " half-moves), Gaviota "
                                  << info << " in " << plies;
            }
        EXPECT_EQ(bad, 0) << mine;
        // Without a floor, a decode that rejected everything would pass with nothing compared.
        EXPECT_GT(checked, 40000u) << mine;
    }
    tbcache_done();
    tb_done();
    paths = tbpaths_done(paths);
}

}  // namespace
