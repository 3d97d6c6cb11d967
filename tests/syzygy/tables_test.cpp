// The Syzygy files and their probes: the published files pass the file check
// and damaged copies do not; the loader reports missing directories, damaged
// files and too-long names and goes on with the rest; every probe agrees with
// a one-move search over the probes of its successors, and with Debian's
// fathom command-line prober.
#include <gtest/gtest.h>

#include <tbprobe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "support/positions.h"
#include "syzygy/file_check.h"
#include "syzygy/syzygy.h"

namespace fs = std::filesystem;

namespace {

const std::string TABLES = MOLDRAK_TEST_DATA "/syzygy";

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool check(const std::vector<uint8_t>& bytes, const char* name, SyzygyKind kind, std::string* why = nullptr) {
    SyzygyMaterial m;
    if (!syzygy_parse_name(name, m)) return false;
    char reason[SYZYGY_REASON_SIZE] = "";
    const bool ok = syzygy_check_bytes(bytes.data(), bytes.size(), m, kind, reason);
    if (why) *why = reason;
    return ok;
}

// A scratch directory removed at the end of the test.
struct Scratch {
    fs::path dir;
    Scratch() {
        char pattern[] = "/tmp/moldrak-syzygy-test-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Loads dir and returns what the loader printed.
std::string load(const std::string& dir) {
    ::testing::internal::CaptureStdout();
    syzygy_load(dir.c_str());
    return ::testing::internal::GetCapturedStdout();
}

// ---- positions of one material -------------------------------------------------


struct Placement {
    char board[64];
    bool white_to_move;
};

uint64_t attacks_of(char man, int sq, uint64_t occupied) {
    switch (man) {
    case 'K': case 'k': return tb_king_attacks(unsigned(sq));
    case 'Q': case 'q': return tb_queen_attacks(unsigned(sq), occupied);
    case 'R': case 'r': return tb_rook_attacks(unsigned(sq), occupied);
    case 'B': case 'b': return tb_bishop_attacks(unsigned(sq), occupied);
    case 'N': case 'n': return tb_knight_attacks(unsigned(sq));
    case 'P': return tb_pawn_attacks(unsigned(sq), true);
    default: return tb_pawn_attacks(unsigned(sq), false);
    }
}

// Pawns off the first and last ranks and the side that just moved not in check.
bool legal(const Placement& p) {
    uint64_t occupied = 0;
    for (int sq = 0; sq < 64; ++sq) {
        if (!p.board[sq]) continue;
        occupied |= uint64_t(1) << sq;
        if ((p.board[sq] == 'P' || p.board[sq] == 'p') && (sq < 8 || sq >= 56)) return false;
    }
    const char king = p.white_to_move ? 'k' : 'K';
    for (int sq = 0; sq < 64; ++sq) {
        const char man = p.board[sq];
        if (!man || bool(std::isupper(man)) != p.white_to_move) continue;
        const uint64_t a = attacks_of(man, sq, occupied);
        for (int t = 0; t < 64; ++t)
            if ((a >> t & 1) && p.board[t] == king) return false;
    }
    return true;
}

std::string fen_of(const Placement& p) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char man = p.board[8 * rank + file];
            if (!man) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += man;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (p.white_to_move ? " w - - 0 1" : " b - - 0 1");
}

// The men of a table name, the left side in capitals.
std::string men_of(const char* name) {
    std::string men;
    bool right = false;
    for (const char* c = name; *c; ++c) {
        if (*c == 'v') right = true;
        else men += right ? char(std::tolower(*c)) : *c;
    }
    return men;
}

// Every legal placement of the men with the first man (the white king) on
// the squares of first_squares, both sides to move.
template <class Visit> void every_placement(const std::string& men, const std::vector<int>& first_squares, Visit&& visit) {
    Placement p{};
    std::function<void(size_t)> place = [&](size_t i) {
        if (i == men.size()) {
            for (bool side : {true, false}) {
                p.white_to_move = side;
                if (legal(p)) visit(p);
            }
            return;
        }
        for (int sq = 0; sq < 64; ++sq) {
            if (p.board[sq]) continue;
            if (i == 0 && std::find(first_squares.begin(), first_squares.end(), sq) == first_squares.end()) continue;
            p.board[sq] = men[i];
            place(i + 1);
            p.board[sq] = 0;
        }
    };
    place(0);
}

template <class Visit> void random_placements(const std::string& men, int count, std::mt19937& rng, Visit&& visit) {
    for (int done = 0; done < count;) {
        Placement p{};
        for (char man : men) {
            int sq;
            do sq = int(rng() % 64);
            while (p.board[sq]);
            p.board[sq] = man;
        }
        p.white_to_move = rng() & 1;
        if (!legal(p)) continue;
        visit(p);
        ++done;
    }
}

// Win 1, draw 0, loss -1 for the side to move, the fifty-move rule left out.
int folded(int result) { return result >= SYZYGY_CURSED_WIN ? 1 : result <= SYZYGY_BLESSED_LOSS ? -1 : 0; }

// The value of the position from its successors: mate, stalemate, two bare
// kings, or the probe of each successor.
int value_after(Position& pos, bool& ok) {
    if (popcount(pos.occupied) == 2) return 0;
    const std::vector<Move> moves = legal_moves(pos);
    if (moves.empty()) return in_check(pos) ? -1 : 0;
    int r = syzygy_probe_position(pos);
    if (r == SYZYGY_FAILED) ok = false;
    return folded(r);
}

// Checks the probe of fen against the best successor; counts the positions checked.
void expect_consistent(const std::string& fen, long& checked) {
    Position& pos = test_position(fen.c_str());
    const std::vector<Move> moves = legal_moves(pos);
    if (moves.empty()) return;
    const int r = syzygy_probe_position(pos);
    ASSERT_NE(r, SYZYGY_FAILED) << fen;
    int best = -2;
    bool ok = true;
    for (Move m : moves) {
        make_game_move(pos, m);
        const int v = -value_after(pos, ok);
        unmake_game_move(pos, pos.ply->move);
        if (v > best) best = v;
    }
    ASSERT_TRUE(ok) << "a successor was not in the tables: " << fen;
    ASSERT_EQ(folded(r), best) << fen;
    ++checked;
}

bool full_run() { return std::getenv("MOLDRAK_SYZYGY_FULL") != nullptr; }

// The white king's squares up to symmetry: the a1-d1-d4 triangle without
// pawns, files a to d with them; every square for the full run.
std::vector<int> first_squares(const char* name) {
    std::vector<int> squares;
    const bool pawns = std::strchr(name, 'P') != nullptr;
    for (int sq = 0; sq < 64; ++sq) {
        const int f = sq % 8, r = sq / 8;
        if (full_run() || (pawns ? f < 4 : f < 4 && r <= f)) squares.push_back(sq);
    }
    return squares;
}

// The session reset before each test unloads the tables: each test loads them.
class SyzygyTables : public ::testing::Test {
protected:
    void SetUp() override {
        test_position();
        load(TABLES);
    }
};

}  // namespace

// ---- the file check ----------------------------------------------------------------

TEST(SyzygyFileCheck, EveryPublishedFilePasses) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(TABLES)) {
        const std::string file = entry.path().filename();
        const std::string ext = entry.path().extension();
        if (ext != ".rtbw" && ext != ".rtbz") continue;
        std::string why;
        EXPECT_TRUE(check(read_bytes(entry.path()), entry.path().stem().c_str(),
                          ext == ".rtbw" ? SYZYGY_WDL : SYZYGY_DTZ, &why))
            << file << ": " << why;
        ++files;
    }
    EXPECT_EQ(files, 72);
}

TEST(SyzygyFileCheck, DamagedCopiesAreRefusedWithTheirReason) {
    // Offsets in the published KQvK.rtbw: the men at 6-8, the second side's
    // compression record at 12 (block size at 13), 17 symbols of 3 bytes from
    // 38, the index table from 90.
    struct Case {
        const char* what;
        const char* file;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    };
    const Case cases[] = {
        {"cut by 64 bytes", "KQvKR.rtbw", [](std::vector<uint8_t>& b) { b.resize(b.size() - 64); }, "fit the file size"},
        {"cut in the middle", "KRvKP.rtbz", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, "complete table"},
        {"cut to the header", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b.resize(80); }, "header cut short"},
        {"wrong magic", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b[0] ^= 1; }, "not a table of this kind"},
        {"a man that does not exist", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b[7] = 0x77; }, "impossible man"},
        {"a man of another table", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b[7] = 0x44; }, "differ from the name"},
        {"block size", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b[13] = 40; }, "block size"},
        {"symbol made part of itself", "KQvK.rtbw",
         [](std::vector<uint8_t>& b) {
             uint8_t* w = b.data() + 38 + 3 * 16;
             w[0] = 16, w[1] = 0, w[2] = 1;
         },
         "refers to itself"},
        {"symbol beyond the table", "KQvK.rtbw",
         [](std::vector<uint8_t>& b) {
             uint8_t* w = b.data() + 38 + 3 * 16;
             w[0] = 0xff, w[1] = 0x0f, w[2] = 0x00;
         },
         "outside the symbol table"},
        {"index entry beyond the blocks", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b[93] = 0x7f; },
         "outside the blocks"},
        {"index entry shifted", "KQvK.rtbw", [](std::vector<uint8_t>& b) { b[94] ^= 0x01; }, "disagrees"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = read_bytes(TABLES + "/" + c.file);
        const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
        const SyzygyKind kind = std::strstr(c.file, ".rtbw") ? SYZYGY_WDL : SYZYGY_DTZ;
        ASSERT_TRUE(check(bytes, name.c_str(), kind)) << c.what;
        c.damage(bytes);
        std::string why;
        EXPECT_FALSE(check(bytes, name.c_str(), kind, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    // The right bytes under the wrong name or kind.
    EXPECT_FALSE(check(read_bytes(TABLES + "/KQvK.rtbw"), "KRvK", SYZYGY_WDL));
    EXPECT_FALSE(check(read_bytes(TABLES + "/KQvK.rtbw"), "KQvK", SYZYGY_DTZ));
}

// ---- the loader --------------------------------------------------------------------

TEST(SyzygyLoader, ReportsBadDirectoriesAndFilesAndKeepsTheSoundTables) {
    test_position();
    Scratch good, damaged;
    for (const char* f : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbz"}) fs::copy_file(TABLES + "/" + f, good.dir / f);
    std::vector<uint8_t> cut = read_bytes(TABLES + "/KRvK.rtbw");
    cut.resize(cut.size() - 100);
    write_bytes(damaged.dir / "KRvK.rtbw", cut);
    const std::string missing = (good.dir / "no-such-directory").string();
    const std::string too_long = "/" + std::string(5000, 'x');

    const std::string out = load(missing + ":" + too_long + ":" + damaged.dir.string() + ":" + good.dir.string());
    EXPECT_NE(out.find("info string Syzygy directory not found: " + missing + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("info string Syzygy directory name longer than"), std::string::npos) << out;
    EXPECT_NE(out.find("info string Syzygy file " + (damaged.dir / "KRvK.rtbw").string() +
                       " not used: size is not that of a complete table\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("info string Syzygy tables: 1 WDL and 2 DTZ files from 2 directories, up to 3 men\n"),
              std::string::npos)
        << out;

    // KQvK answers; KRvK lost its WDL file and does not.
    EXPECT_EQ(syzygy_probe_position(test_position("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")), SYZYGY_WIN);
    EXPECT_EQ(syzygy_probe_position(test_position("8/8/8/8/8/2k5/8/KR6 w - - 0 1")), SYZYGY_FAILED);
    EXPECT_EQ(syzygy_largest(), 3);

    // An empty path unloads; nothing is probed any more.
    EXPECT_EQ(load(""), "");
    EXPECT_EQ(syzygy_largest(), 0);
    EXPECT_EQ(syzygy_probe_position(test_position("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")), SYZYGY_FAILED);
    EXPECT_EQ(load(missing), "info string Syzygy directory not found: " + missing +
                                 "\ninfo string Syzygy tables: none found\n");
}

// ---- the probes ----------------------------------------------------------------------

TEST_F(SyzygyTables, EveryProbeAgreesWithTheBestSuccessor) {
    // Every position of KQvK up to symmetry; the other tables sampled (every
    // position of all four with MOLDRAK_SYZYGY_FULL set).
    std::mt19937 rng(2026);
    for (const char* name : {"KQvK", "KRvKP", "KBNvK", "KPvKP"}) {
        long checked = 0;
        auto visit = [&](const Placement& p) { expect_consistent(fen_of(p), checked); };
        if (full_run() || !std::strcmp(name, "KQvK")) every_placement(men_of(name), first_squares(name), visit);
        else random_placements(men_of(name), 4000, rng, visit);
        EXPECT_GT(checked, 1000) << name;
        std::printf("%s: %ld positions checked\n", name, checked);
        if (HasFatalFailure()) return;
    }
}

TEST_F(SyzygyTables, SampledProbesOfEveryTableAgreeWithTheBestSuccessor) {
    std::mt19937 rng(7);
    for (const auto& entry : fs::directory_iterator(TABLES)) {
        if (entry.path().extension() != ".rtbw") continue;
        long checked = 0;
        random_placements(men_of(entry.path().stem().c_str()), 40, rng,
                          [&](const Placement& p) { expect_consistent(fen_of(p), checked); });
        if (HasFatalFailure()) return;
    }
}

// The result for White from `fathom --test`, which prints "1-0", "1/2-1/2" or "0-1".
int fathom_for_white(const std::string& fen) {
    const std::string command = "/usr/games/fathom --test --path=" + TABLES + " '" + fen + "' 2>/dev/null";
    FILE* f = popen(command.c_str(), "r");
    if (!f) return -2;
    char buf[64] = "";
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    pclose(f);
    if (!got) return -2;
    const std::string text(buf);
    return text.rfind("1-0", 0) == 0 ? 1 : text.rfind("0-1", 0) == 0 ? -1 : 0;
}

// The prober prints a checkmated side to move as the winner ("0-1" when White
// mates), so mates are left to the successor test.
void expect_as_fathom(const Placement& p, int& compared) {
    const std::string fen = fen_of(p);
    if (legal_moves(test_position(fen.c_str())).empty()) return;
    const int white = fathom_for_white(fen);
    ASSERT_NE(white, -2) << fen;
    const int ours = folded(syzygy_probe_position(test_position(fen.c_str())));
    ASSERT_EQ(p.white_to_move ? ours : -ours, white) << fen;
    ++compared;
}

TEST_F(SyzygyTables, ProbesAgreeWithTheCommandLineProber) {
    // Random positions of every table; with MOLDRAK_SYZYGY_FULL also every
    // position of KQvK up to symmetry and more of KRvKP, KBNvK and KPvKP.
    std::mt19937 rng(11);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TABLES))
        if (entry.path().extension() == ".rtbw") names.push_back(entry.path().stem());
    std::sort(names.begin(), names.end());
    int compared = 0;
    for (const std::string& name : names)
        random_placements(men_of(name.c_str()), 3, rng, [&](const Placement& p) { expect_as_fathom(p, compared); });
    EXPECT_EQ(compared, 3 * 36);
    if (!full_run()) return;
    std::vector<int> triangle;
    for (int sq = 0; sq < 64; ++sq)
        if (sq % 8 < 4 && sq / 8 <= sq % 8) triangle.push_back(sq);
    every_placement(men_of("KQvK"), triangle, [&](const Placement& p) { expect_as_fathom(p, compared); });
    for (const char* name : {"KRvKP", "KBNvK", "KPvKP"})
        random_placements(men_of(name), 5000, rng, [&](const Placement& p) { expect_as_fathom(p, compared); });
    std::printf("%d positions compared with fathom\n", compared);
}

TEST_F(SyzygyTables, RootRankingKeepsTheMovesThatHoldTheResult) {
    struct Case {
        const char* fen;
        bool rule50;
        int result;
        int kept, total;
    };
    const Case cases[] = {
        // KRvK: every rook move that keeps the rook wins, the two that give it up draw.
        {"8/8/8/8/8/2k5/8/KR6 w - - 0 1", true, SYZYGY_WIN, 12, 14},
        // KPvK told apart: a win and a draw.
        {"8/8/8/8/8/k7/4P3/4K3 w - - 0 1", true, SYZYGY_WIN, -1, -1},
        {"8/8/8/8/4k3/8/4P3/4K3 w - - 0 1", true, SYZYGY_DRAW, -1, -1},
        // The defender keeps the moves that hold out longest.
        {"8/8/8/8/8/2k5/8/KR6 b - - 0 1", true, SYZYGY_LOSS, -1, -1},
        // Ninety moves since the last capture: the fifty-move rule spoils the win.
        {"8/8/8/8/8/2k5/8/KBN5 w - - 90 80", true, SYZYGY_CURSED_WIN, -1, -1},
        {"8/8/8/8/8/2k5/8/KBN5 w - - 90 80", false, SYZYGY_WIN, -1, -1},
    };
    for (const Case& c : cases) {
        Position& pos = test_position(c.fen);
        const std::vector<Move> legal = legal_moves(pos);
        std::vector<uint32_t> words(legal.begin(), legal.end());
        words.push_back(0);
        SyzygyRootChoice choice;
        ASSERT_TRUE(syzygy_rank_root(pos, words.data(), c.rule50, false, choice)) << c.fen;
        EXPECT_EQ(choice.result, c.result) << c.fen;
        EXPECT_TRUE(choice.by_dtz) << c.fen;
        EXPECT_EQ(choice.total, int(legal.size())) << c.fen;
        EXPECT_GE(choice.kept, 1) << c.fen;
        if (c.kept >= 0) {
            EXPECT_EQ(choice.kept, c.kept) << c.fen;
        }
        if (c.total >= 0) {
            EXPECT_EQ(choice.total, c.total) << c.fen;
        }
        // Every kept move leaves the opponent the mirror of the result.
        for (int i = 0; i < choice.kept; ++i) {
            make_game_move(pos, Move(words[i]));
            const int after = syzygy_probe_position(pos);
            unmake_game_move(pos, pos.ply->move);
            EXPECT_EQ(folded(after), -folded(c.result == SYZYGY_CURSED_WIN ? SYZYGY_WIN : c.result)) << c.fen;
        }
    }
}
