// The generator's own pieces: what it is asked for, index spaces, and a small run
// written into a fresh directory (sidecars, no leftovers, a rerun that skips).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include <unistd.h>

#include "core/checksum.h"
#include "tables.h"
#include "tablebase/checksums.h"
#include "tbgen/generate.h"
#include "tbgen/moves.h"
#include "tbgen/solve.h"
#include "tbgen/writers.h"

namespace {

using namespace tbgen;

// A number takes in the smaller materials too: 4 gives 15 pairs against a bare king, 15 pairings
// of one man each and the 5 three-man ones, 35 in all; 5 adds 110 more for 145.
TEST(TbgenSpecs, MaterialsAndCounts) {
    struct Case {
        const char* request;
        const char* first;   // first compact name, "" for an error
        size_t count;
    } cases[] = {
        {"KQvKR", "Qr", 1},  {"KRPvKR", "RPr", 1}, {"KQKR", "Qr", 1}, {"KPvKQ", "Pq", 1}, {"KNNvK", "NN", 1},
        {"3", "Q", 5},       {"4", "Q", 35},       {"5", "Q", 145},   {"KXvK", "", 0},   {"KQvKRRRR", "", 0},
        {"7", "", 0},        {"v", "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::string error;
        const bool ok = expand_requests({c.request}, names, error);
        // An empty first name means the request must be refused, as with KQvKRRRR, which has seven
        // men.
        EXPECT_EQ(ok, *c.first != 0) << c.request;
        if (!ok) continue;
        EXPECT_EQ(names.size(), c.count) << c.request;
        EXPECT_EQ(names[0], c.first) << c.request;
    }
}

// From Pq, a rook or knight alone is one move away only if the pawn promotes while taking the
// queen. The names are wanted from both sides, so R comes with r, and Rq with Qr.
TEST(TbgenSpecs, SuccessorsIncludeCapturingPromotions) {
    const std::vector<std::string> s = successors("Pq");
    for (const char* name : {"P", "p", "Q", "q", "Qq", "Qr", "Rq", "R", "r", "N", "n"})
        EXPECT_NE(std::find(s.begin(), s.end(), name), s.end()) << name;
}

// Every index of a position decodes to a placement that encodes back to it
// (or to its mirror twin on the diagonal), for equal men and pawns too.
TEST(TbgenIndex, EveryIndexEncodesBack) {
    tbgen_test::init_once();
    for (const char* name : {"Q", "Qr", "NNr", "Pp", "PP", "BNr", "QQQ"}) {
        const Layout l = total_layout(name);
        // Large index spaces are sampled at every seventh index to keep the run short.
        const uint64_t step = l.positions > 4000000 ? 7 : 1;
        uint64_t valid = 0;
        for (uint64_t i = 0; i < l.positions; i += step) {
            GenPos p;
            if (!decode(l, i, p)) continue;
            ++valid;
            uint64_t out[2];
            const int n = encode_all(l, p, out);
            // The second slot is read only when encode_all reports two indexes; a placement with
            // one index must give back exactly the one it came from.
            ASSERT_TRUE(out[0] == i || (n == 2 && out[1] == i)) << name << " index " << i;
        }
        // More than half of the visited indexes must decode, so the round trip cannot pass by
        // skipping nearly everything.
        EXPECT_GT(valid, l.positions / step / 2) << name;
    }
}

// A scratch directory named after the process, since several test runs may share the machine.
static std::string scratch_directory(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

TEST(TbgenRun, WritesSidecarsAndSkipsCompleteTablesOnRerun) {
    tbgen_test::init_once();
    const std::string dir = scratch_directory("moldrak_tbgen_run");
    std::filesystem::remove_all(dir);
    RunOptions options;
    options.threads = 2;
    options.directory = dir;
    options.quiet = true;
    ASSERT_EQ(run_generator({"Q"}, options), 0);
    const std::vector<std::string> files = {"3/TRIPLE.Q", "3/TRIPLE.q", "3/COMP.KQK", "3/iCOMP.KQK", "3/COMP.KKQ",
                                            "3/iCOMP.KKQ"};
    std::vector<std::filesystem::file_time_type> written;
    for (const std::string& f : files) {
        const std::string path = dir + "/" + f;
        FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(in) << path;
        uint64_t size;
        uint32_t crc;
        ASSERT_TRUE(stream_checksum(in, size, crc));
        std::fclose(in);
        FileChecksums c;
        ASSERT_EQ(read_checksums(checksum_sidecar_path(path), c), SidecarStatus::Ok) << path;
        EXPECT_EQ(c.file_size, size) << path;
        EXPECT_EQ(c.file_crc, crc) << path;
        EXPECT_EQ(c.has_blocks, f.find("/COMP.") != std::string::npos) << path;
        if (c.has_blocks) {
            EXPECT_EQ(c.blocks.size(), 1u);
        }
        written.push_back(std::filesystem::last_write_time(path));
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".tmp-", 0), std::string::npos) << e.path();
    EXPECT_FALSE(std::filesystem::exists(dir + "/.tbgen-work"));

    // A rerun finds every file complete and writes nothing; a missing file is written again.
    ASSERT_EQ(run_generator({"Q"}, options), 0);
    for (size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(std::filesystem::last_write_time(dir + "/" + files[k]), written[k]) << files[k];
    std::filesystem::remove(dir + "/3/COMP.KKQ");
    ASSERT_EQ(run_generator({"Q"}, options), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/3/COMP.KKQ"));
    EXPECT_EQ(tbgen_test::read_total(dir, "q").size(), total_layout("q").positions);
    std::filesystem::remove_all(dir);
}

// The 16-bit solution that materials with mates beyond 254 half-moves take
// (KPPvKP) writes the same files as the byte one: pawns on both sides, en
// passant, promotions and both sides' tables.
TEST(TbgenRun, SixteenBitValuesWriteTheSameFiles) {
    tbgen_test::init_once();
    const std::string base = scratch_directory("moldrak_tbgen_wide");
    std::filesystem::remove_all(base);
    RunOptions options;
    options.threads = 4;
    options.quiet = true;
    options.directory = base + "/bytes";
    ASSERT_EQ(run_generator({"Pp"}, options), 0);
    options.directory = base + "/wide";
    options.wide = true;
    ASSERT_EQ(run_generator({"Pp"}, options), 0);
    int compared = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(base + "/bytes")) {
        if (!e.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(e.path(), base + "/bytes").string();
        EXPECT_EQ(read_whole_file(e.path().string()), read_whole_file(base + "/wide/" + rel)) << rel;
        ++compared;
    }
    EXPECT_GT(compared, 100);
    std::filesystem::remove_all(base);
}

// A material whose captures reach a table that keeps exact distances (as
// KPPvKP's, beyond a byte) is solved in 16 bits from those distances: here
// KPvKP's successors carry their own values as distances, so the values must
// come out as in the byte solution, and the 16-bit solution must be the one
// that starts (its memory is refused when the budget is too small).
TEST(TbgenSolve, CapturesIntoExactDistancesSolveInSixteenBits) {
    tbgen_test::init_once();
    std::set<std::string> ids;
    std::vector<std::string> stack = {"Pp"};
    while (!stack.empty()) {
        const std::string n = stack.back();
        stack.pop_back();
        const std::string id = std::min(canonical_name(n), swapped_name(n));
        if (!ids.insert(id).second) continue;
        for (const std::string& s : successors(id)) stack.push_back(s);
    }
    ids.erase("Pp");
    std::vector<std::string> order(ids.begin(), ids.end());
    // Fewer men first, then fewer pawns: promotions reach the same men with one pawn less.
    auto pawns = [](const std::string& n) { return std::count(n.begin(), n.end(), 'P') + std::count(n.begin(), n.end(), 'p'); };
    std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return std::make_pair(a.size(), pawns(a)) < std::make_pair(b.size(), pawns(b));
    });
    std::vector<Table*> owned;
    std::string error;
    for (const std::string& id : order) {
        Solved s;
        ASSERT_TRUE(solve(id, 2, s, error)) << id << ": " << error;
        owned.insert(owned.end(), s.tables.begin(), s.tables.end());
    }
    Solved bytes;
    ASSERT_TRUE(solve("Pp", 2, bytes, error)) << error;
    ASSERT_EQ(bytes.tables.size(), 1u);
    const std::vector<uint8_t> expected(bytes.tables[0]->value, bytes.tables[0]->value + bytes.tables[0]->layout.positions);
    unregister_table("Pp");
    delete bytes.tables[0];

    for (Table* t : owned) {
        t->distances.resize(t->layout.positions);
        for (uint64_t i = 0; i < t->layout.positions; ++i) t->distances[i] = t->value[i] == DRAW ? 0xFFFF : t->value[i];
    }
    Solved refused;
    EXPECT_FALSE(solve("Pp", 2, refused, error, false, 1000000000, 1));
    EXPECT_NE(error.find("its captures reach distances beyond a byte"), std::string::npos) << error;
    Solved wide;
    ASSERT_TRUE(solve("Pp", 2, wide, error)) << error;
    ASSERT_EQ(wide.tables.size(), 1u);
    EXPECT_TRUE(wide.tables[0]->distances.empty());
    EXPECT_EQ(std::vector<uint8_t>(wide.tables[0]->value, wide.tables[0]->value + expected.size()), expected);
    unregister_table("Pp");
    delete wide.tables[0];
    for (Table* t : owned) {
        unregister_table(t->name);
        delete t;
    }
}


// The rotations sorted by prefix doubling, with stable count sorts from the
// rotations in start order: the order the published files keep for equal rotations.
std::vector<uint8_t> doubling_block_sort(const std::vector<uint8_t>& s, uint32_t& primary) {
    const size_t n = s.size();
    std::vector<uint32_t> sa(n), rank(n), shifted(n), next(n), count(std::max<size_t>(n, 256) + 1);
    for (size_t i = 0; i < n; ++i) ++count[s[i] + 1];
    for (size_t c = 1; c <= 256; ++c) count[c] += count[c - 1];
    for (size_t i = 0; i < n; ++i) sa[count[s[i]]++] = uint32_t(i);
    for (size_t i = 0; i < n; ++i) rank[i] = s[i];
    size_t classes = 256;
    auto wrap = [n](size_t x) { return uint32_t(x >= n ? x - n : x); };
    for (size_t k = 1; k < n; k <<= 1) {
        for (size_t i = 0; i < n; ++i) shifted[i] = wrap(sa[i] + n - k);
        std::fill(count.begin(), count.begin() + long(classes) + 1, 0);
        for (size_t i = 0; i < n; ++i) ++count[rank[shifted[i]] + 1];
        for (size_t c = 1; c <= classes; ++c) count[c] += count[c - 1];
        for (size_t i = 0; i < n; ++i) sa[count[rank[shifted[i]]]++] = shifted[i];
        next[sa[0]] = 0;
        for (size_t i = 1; i < n; ++i) {
            const bool same = rank[sa[i]] == rank[sa[i - 1]] && rank[wrap(sa[i] + k)] == rank[wrap(sa[i - 1] + k)];
            next[sa[i]] = next[sa[i - 1]] + (same ? 0 : 1);
        }
        rank.swap(next);
        classes = rank[sa[n - 1]] + 1;
        if (classes == n) break;
    }
    std::vector<uint8_t> last(n);
    for (size_t i = 0; i < n; ++i) {
        last[i] = s[wrap(sa[i] + n - 1)];
        if (sa[i] == 0) primary = uint32_t(i);
    }
    return last;
}

// The block sort gives the same last bytes and primary row as a plain
// rotation sort, on blocks that are powers of shorter words too (their equal
// rotations decide the primary row), with and without runs and repeats.
TEST(TbgenWriters, BlockSortKeepsTheOrderOfEqualRotations) {
    std::mt19937 rng(11);
    auto random_word = [&](size_t n, int kinds) {
        std::vector<uint8_t> w(n);
        for (auto& c : w) c = uint8_t(rng() % unsigned(kinds));
        return w;
    };
    auto power = [](const std::vector<uint8_t>& w, size_t times) {
        std::vector<uint8_t> s;
        for (size_t t = 0; t < times; ++t) s.insert(s.end(), w.begin(), w.end());
        return s;
    };
    std::vector<std::vector<uint8_t>> blocks = {{}, {5}, {5, 5}, {1, 2}, {2, 1, 1}, std::vector<uint8_t>(4096, 7),
                                                std::vector<uint8_t>(1000, 3)};
    for (size_t length : {1, 2, 3, 5, 6, 7, 12})
        for (size_t times : {2, 3, 4, 5, 8, 9, 100, 1365})
            blocks.push_back(power(random_word(length, 3), times));
    for (size_t length : {2, 9, 100, 1000, 40000})
        for (int kinds : {2, 4, 251}) blocks.push_back(random_word(length, kinds));
    // Nearly periodic: a period that does not divide the length, one byte changed.
    blocks.push_back(power({1, 2, 3}, 300));
    blocks.back().push_back(1);
    blocks.push_back(power({4, 4, 9}, 77));
    blocks.back()[100] = 5;
    for (const auto& s : blocks) {
        uint32_t expected = 0, primary = 0;
        const std::vector<uint8_t> want = doubling_block_sort(s, expected);
        EXPECT_EQ(block_sort(s, primary), want) << s.size();
        EXPECT_EQ(primary, expected) << s.size();
    }
}

}  // namespace
