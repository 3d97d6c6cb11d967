// The generator's own pieces: what it is asked for, index spaces, and a small run
// written into a fresh directory (sidecars, no leftovers, a rerun that skips).
#include <gtest/gtest.h>

#include <filesystem>

#include "core/checksum.h"
#include "tables.h"
#include "tablebase/checksums.h"
#include "tbgen/generate.h"
#include "tbgen/moves.h"

namespace {

using namespace tbgen;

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
        EXPECT_EQ(ok, *c.first != 0) << c.request;
        if (!ok) continue;
        EXPECT_EQ(names.size(), c.count) << c.request;
        EXPECT_EQ(names[0], c.first) << c.request;
    }
}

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
        const uint64_t step = l.positions > 4000000 ? 7 : 1;
        uint64_t valid = 0;
        for (uint64_t i = 0; i < l.positions; i += step) {
            GenPos p;
            if (!decode(l, i, p)) continue;
            ++valid;
            uint64_t out[2];
            const int n = encode_all(l, p, out);
            ASSERT_TRUE(out[0] == i || (n == 2 && out[1] == i)) << name << " index " << i;
        }
        EXPECT_GT(valid, l.positions / step / 2) << name;
    }
}

TEST(TbgenRun, WritesSidecarsAndSkipsCompleteTablesOnRerun) {
    tbgen_test::init_once();
    const std::string dir = (std::filesystem::temp_directory_path() / "moldrak_tbgen_run").string();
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
    const std::string base = (std::filesystem::temp_directory_path() / "moldrak_tbgen_wide").string();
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

}  // namespace
