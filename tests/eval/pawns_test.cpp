#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/fen.h"
#include "board/psq.h"
#include "board/tables.h"
#include "eval/pawns.h"
#include "support/engine_init.h"
#include "support/positions.h"

namespace {

// Two positions, so that one can be probed while the other's entry is in the table.
Position& pawn_position(const char* fen, int which = 0) {
    static Position pos[2];
    init_engine_once();
    if (!pawn_table_view().entries) pawn_table_resize(2);
    return set_test_position(pos[which], fen);
}

PawnEntry evaluated(const char* fen) {
    PawnEntry e;
    evaluate_pawns(pawn_position(fen), e);
    return e;
}

int opening(int32_t s) { return score_opening(s); }
int endgame(int32_t s) { return score_endgame(s); }

TEST(PawnEntryTest, WorkedStructures) {
    struct Case {
        const char* fen;
        int score_op, score_eg, white_shelter, black_shelter;
        int white_light, white_dark, black_light, black_dark;
        int white_passed, black_passed, white_draw, black_draw;
        int white_files, black_files, open_files;
    } cases[] = {
        {START_FEN, 0, 0, 10, 10, 6, 6, 6, 6, 0, 0, 0, 0, 8, 8, 0},
        // The e-pawn moved: both kings look to the short side, where shelter
        // plus the castling cost is 15.
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0, 0, 15, 15, 9, 6, 6, 6, 0, 0, 0, 0, 8, 8, 0},
        {"6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", 0, 0, 10, 10, 1, 3, 3, 1, 0, 0, 18, 18, 3, 3, 5},
        // Doubled isolated pawns, the front one on an open file (both penalties),
        // the rear one closed; Black's d-pawn is an isolated candidate.
        {"4k3/8/8/3p4/8/2P5/2P5/4K3 w - - 0 1", -24, -36, 141, 134, 2, 3, 5, 0, 0, 0, 25, 25, 1, 1, 6},
        // d2 is held back by e6 controlling d5, the square where c5 could
        // cover it; c5 is an outside passer.
        {"4k3/8/4p3/2P5/8/8/3P4/4K3 w - - 0 1", 27, 29, 100, 94, 0, 5, 3, 0, 4, 0, 16, 25, 2, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const PawnEntry e = evaluated(c.fen);
        EXPECT_EQ(opening(e.score), c.score_op);
        EXPECT_EQ(endgame(e.score), c.score_eg);
        EXPECT_EQ(e.white_shelter, pack_score(c.white_shelter, 0));
        EXPECT_EQ(e.black_shelter, pack_score(c.black_shelter, 0));
        EXPECT_EQ(e.white_light, c.white_light);
        EXPECT_EQ(e.white_dark, c.white_dark);
        EXPECT_EQ(e.black_light, c.black_light);
        EXPECT_EQ(e.black_dark, c.black_dark);
        EXPECT_EQ(e.white_passed_files, c.white_passed);
        EXPECT_EQ(e.black_passed_files, c.black_passed);
        EXPECT_EQ(e.white_draw_factor, c.white_draw);
        EXPECT_EQ(e.black_draw_factor, c.black_draw);
        EXPECT_EQ(e.white_files, c.white_files);
        EXPECT_EQ(e.black_files, c.black_files);
        EXPECT_EQ(e.open_files, c.open_files);
        EXPECT_EQ(e.key_check, pawn_position(c.fen).ply->pawn_key);
    }
}

TEST(PawnEntryTest, NoPawns) {
    const PawnEntry e = evaluated("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_EQ(e.score, 0);
    EXPECT_EQ(e.open_files, 8);
    EXPECT_EQ(e.white_draw_factor, 36);
    EXPECT_EQ(e.black_draw_factor, 36);
    EXPECT_EQ(e.white_passed_files | e.black_passed_files, 0);
}

TEST(ShelterTest, OwnStormAndDiagonalRows) {
    struct Case { const char* fen; bool white; int king; int expected; } cases[] = {
        // Unmoved cover still costs 10.
        {"6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", true, G1, 10},
        // g3 (15) with a Black pawn rammed into it on g4 (20 halved), nothing
        // storming on h and f (5 + 10).
        {"6k1/8/8/8/6p1/6P1/5P1P/6K1 w - - 0 1", true, G1, 40},
        {"6k1/5p1p/6p1/6P1/8/8/8/6K1 b - - 0 1", false, G8, 40},
        // A bare king on e1: no pawn on f, e, d (30 + 55 + 30), an empty
        // diagonal (4) and no storm pawns (5 + 10 + 10).
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true, E1, 144},
        // A king on a1 behind b2 has its diagonal covered; a2 and c-file empty.
        {"4k3/8/8/8/8/8/1P6/K7 w - - 0 1", true, A1, 30 + 0 + 30 + 0 + 5 + 10 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const Position& pos = pawn_position(c.fen);
        EXPECT_EQ(c.white ? shelter_white(pos, c.king) : shelter_black(pos, c.king), c.expected);
    }
}

// A position and its colour-flipped twin must give mirrored entries: the
// White and Black routines are one body and may not drift apart.
TEST(PawnEntryTest, ColourFlippedTwinsMirror) {
    std::ifstream in(std::string(MOLDRAK_TEST_DATA) + "/wac.epd");
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::string fields[4];
        size_t at = 0;
        for (std::string& f : fields) {
            size_t sp = line.find(' ', at);
            f = line.substr(at, sp - at);
            at = sp + 1;
        }
        const std::string fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " 0 1";
        const std::string flipped = flip_fen(fen);
        SCOPED_TRACE(fen + "  |  " + flipped);
        const PawnEntry a = evaluated(fen.c_str());
        const PawnEntry b = evaluated(flipped.c_str());
        EXPECT_EQ(a.score, -b.score);
        EXPECT_EQ(a.white_shelter, b.black_shelter);
        EXPECT_EQ(a.black_shelter, b.white_shelter);
        // Mirroring the ranks swaps the square colours.
        EXPECT_EQ(a.white_light, b.black_dark);
        EXPECT_EQ(a.white_dark, b.black_light);
        EXPECT_EQ(a.white_passed_files, b.black_passed_files);
        EXPECT_EQ(a.black_passed_files, b.white_passed_files);
        EXPECT_EQ(a.white_draw_factor, b.black_draw_factor);
        EXPECT_EQ(a.white_files, b.black_files);
        EXPECT_EQ(a.open_files, b.open_files);
        ++checked;
    }
    EXPECT_GT(checked, 250);
}

TEST(PawnTableTest, SizesRoundDownToPowersOfTwo) {
    struct Case { int requested, used; } cases[] = {{3, 2}, {1500, 1024}, {0, 1}, {1, 1}, {7, 4}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(pawn_table_resize(c.requested), c.used);
        EXPECT_EQ(pawn_table_view().entry_count, uint64_t(c.used) * 32768);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pawn_table_view().entries) % 64, 0u);
        EXPECT_EQ(pawn_table_view().entries[pawn_table_view().entry_count - 1].key_check, 0u);
    }
}

TEST(PawnTableTest, MissThenHitGivesTheSameEntry) {
    Position& pos = pawn_position("r3k2r/pp3ppp/8/3p4/8/2P5/PP3PPP/R3K2R w KQkq - 0 1");
    // Other pieces do not enter the pawn key, castling rights do.
    Position& other_pieces = pawn_position("rn2k2r/pp3ppp/8/3p4/8/2P5/PP3PPP/RB2K2R b KQkq - 0 1", 1);
    pawn_table_clear();
    PawnEntry probed, computed;
    EXPECT_FALSE(pawn_probe(pos, probed));
    evaluate_pawns(pos, computed);
    ASSERT_TRUE(pawn_probe(pos, probed));
    EXPECT_EQ(std::memcmp(&probed, &computed, sizeof probed), 0);
    ASSERT_TRUE(pawn_probe(other_pieces, probed));
    EXPECT_EQ(std::memcmp(&probed, &computed, sizeof probed), 0);

    Position& fewer_rights = pawn_position("r3k2r/pp3ppp/8/3p4/8/2P5/PP3PPP/R3K2R w KQk - 0 1", 1);
    pawn_table_clear();
    evaluate_pawns(pos, computed);
    EXPECT_FALSE(pawn_probe(fewer_rights, probed));

    // A slot whose data changed under its check word is not trusted.
    PawnEntry& stored = pawn_table_view().entries[uint32_t(pos.ply->pawn_key) & (pawn_table_view().entry_count - 1)];
    stored.score ^= 1;
    EXPECT_FALSE(pawn_probe(pos, probed));
    evaluate_pawns(pos, computed);
    EXPECT_TRUE(pawn_probe(pos, probed));
    pawn_table_clear();
    EXPECT_FALSE(pawn_probe(pos, probed));
}

// When the requested block cannot be had, a smaller one still works.
TEST(PawnTableTest, FailedAllocationKeepsAWorkingTable) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer aborts on a refused allocation instead of returning null";
#endif
    pawn_position(START_FEN);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0, page = sysconf(_SC_PAGESIZE);
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * page + (200u << 20);
        setrlimit(RLIMIT_AS, &limit);
        const int mb = pawn_table_resize(1024);
        Position& pos = pawn_position(START_FEN);
        PawnEntry e, back;
        evaluate_pawns(pos, e);
        const bool works = pawn_probe(pos, back) && pawn_table_view().entry_count == uint64_t(mb) * 32768;
        _exit(works && mb >= 1 && mb < 1024 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
