// The generator's command line and its failures: refusals with the usage,
// writes that fail with the file and the reason and leave nothing behind, and
// the leftovers of a killed run cleared by the next one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tables.h"
#include "tablebase/checksums.h"
#include "tbgen/generate.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string output;   // standard output and error together
};

// Runs the generator through the shell (prefix sets limits) with its output captured.
Outcome run_tbgen(const std::string& arguments, const std::string& prefix = "") {
    const std::string command = prefix + "'" MOLDRAK_TBGEN_BINARY "' " + arguments + " 2>&1";
    Outcome out{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.output.append(buf, n);
    const int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

std::string fresh_dir(const char* name) {
    // Of this process alone: other test runs may share the machine.
    const std::string dir = (fs::temp_directory_path() / (name + std::string("_") + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// What a failed or interrupted run must not leave: temporary files, and
// checksum files whose data file is missing.
std::vector<std::string> debris(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string leaf = e.path().filename().string();
        if (leaf.rfind(".tmp-", 0) == 0) found.push_back(e.path().string());
        if (leaf.rfind("CRC.", 0) == 0 && !fs::exists(e.path().parent_path() / leaf.substr(4)))
            found.push_back(e.path().string());
    }
    return found;
}

TEST(TbgenCommandLine, RefusalsNameTheArgumentAndShowTheUsage) {
    const std::string dir = fresh_dir("moldrak_tbgen_cli");
    const std::string usage = "usage: moldrak-tbgen [-j THREADS] [-o DIR]";
    struct Case {
        const char* arguments;
        const char* named;   // what the message must quote
    } cases[] = {
        {"-j 3x KQvK", "3x"},       {"-j 2.9 KQvK", "2.9"},      {"-j 0 KQvK", "\"0\""},   {"-j -2 KQvK", "-2"},
        {"-j '' KQvK", "\"\""},     {"-j 99999 KQvK", "99999"},  {"KQvK -j", "-j needs"},  {"-o '' KQvK", "-o"},
        {"--jobs 2 KQvK", "--jobs"}, {"KXvK", "KXvK"},            {"7", "7"},               {"", "no MATERIAL"},
    };
    for (const Case& c : cases) {
        const Outcome out = run_tbgen(std::string("-q ") + c.arguments, "cd '" + dir + "' && ");
        EXPECT_EQ(out.status, 1) << c.arguments;
        EXPECT_NE(out.output.find(c.named), std::string::npos) << c.arguments << ": " << out.output;
        EXPECT_NE(out.output.find(usage), std::string::npos) << c.arguments << ": " << out.output;
    }
    // Nothing was written anywhere, the root of the file system included.
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_FALSE(fs::exists("/3/COMP.KQK"));

    const Outcome help = run_tbgen("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind(usage, 0), 0u) << help.output;

    // An output directory that is a file, or lies below one, is refused.
    FILE* f = std::fopen((dir + "/plain").c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    for (const std::string& out_dir : {dir + "/plain", dir + "/plain/below"}) {
        const Outcome out = run_tbgen("-q -o '" + out_dir + "' KQvK");
        EXPECT_EQ(out.status, 1) << out_dir;
        EXPECT_NE(out.output.find("Not a directory"), std::string::npos) << out.output;
    }
    fs::remove_all(dir);
}

// A file-size limit meets the larger files of KQvKR (its smaller tables fit):
// the run says which file and why, and leaves neither temporary files nor
// checksum files without their data; raised, the limit lets a rerun finish.
TEST(TbgenCommandLine, WriteFailuresSayWhichFileAndLeaveNoDebris) {
    const std::string dir = fresh_dir("moldrak_tbgen_limit");
    const Outcome out = run_tbgen("-q -j 2 -o '" + dir + "' KQvKR", "ulimit -f 100 && ");
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_NE(out.output.find("cannot write " + dir + "/4/COMP.K"), std::string::npos) << out.output;
    EXPECT_NE(out.output.find("File too large"), std::string::npos) << out.output;
    EXPECT_EQ(debris(dir), std::vector<std::string>{});
    const Outcome rerun = run_tbgen("-q -j 2 -o '" + dir + "' KQvKR");
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_NE(rerun.output.find("2 materials already complete"), std::string::npos) << rerun.output;
    EXPECT_EQ(tbgen_test::read_total(dir, "Qr").size(), tbgen::total_layout("Qr").positions);
    fs::remove_all(dir);
}

// A process that is gone, for the names of leftovers it might have made.
long dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return long(child);
}

// What a run killed between a write and its rename leaves is cleared by the
// next run, which writes the missing file and counts the complete materials;
// the temporary files of a process still alive, and names the run does not
// write, stay.
TEST(TbgenCommandLine, RerunClearsLeftoversAndCountsCompleteMaterials) {
    tbgen_test::init_once();
    const std::string dir = fresh_dir("moldrak_tbgen_leftovers");
    tbgen::RunOptions options;
    options.threads = 2;
    options.quiet = true;
    options.directory = dir;
    ASSERT_EQ(tbgen::run_generator({"Qr"}, options), 0);
    fs::remove(dir + "/4/iCOMP.KRKQ");
    const std::string gone = std::to_string(dead_pid()), alive = std::to_string(getppid());
    const std::vector<std::string> cleared = {"4/.tmp-iCOMP.KRKQ-" + gone, "3/.tmp-CRC.COMP.KQK-" + gone};
    const std::vector<std::string> kept = {"3/.tmp-COMP.KQK-" + alive, "3/.tmp-notes-" + gone};
    for (const std::string& name : cleared) std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
    for (const std::string& name : kept) std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
    testing::internal::CaptureStdout();
    const int status = tbgen::run_generator({"Qr"}, options);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("2 tables written, 2 materials already complete"), std::string::npos) << output;
    for (const std::string& name : cleared) EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    EXPECT_TRUE(fs::exists(dir + "/4/iCOMP.KRKQ"));
    fs::remove_all(dir);
}

// The plan lists every material of the run, dependencies first, each with
// the materials it reads, the memory the generator's own check asks for and
// whether the output directory has it.
TEST(TbgenPlan, ListsEachMaterialWithItsDependenciesAndMemory) {
    tbgen_test::init_once();
    const std::string dir = fresh_dir("moldrak_tbgen_plan");
    tbgen::RunOptions options;
    options.threads = 2;
    options.quiet = true;
    options.directory = dir;
    ASSERT_EQ(tbgen::run_generator({"N"}, options), 0);
    const Outcome out = run_tbgen("--plan -o '" + dir + "' KBNvKR");
    ASSERT_EQ(out.status, 0) << out.output;
    std::map<std::string, std::vector<std::string>> fields;
    std::vector<std::string> order;
    std::istringstream lines(out.output);
    std::string totals;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# total ", 0) == 0) totals = line;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> f;
        for (std::string w; words >> w;) f.push_back(w);
        ASSERT_EQ(f.size(), 8u) << line;
        order.push_back(f[0]);
        fields[f[0]] = f;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"KBvK", "KNvK", "KRvK", "KBNvK", "KBvKR", "KNvKR", "KBNvKR"}));
    const std::vector<std::string>& top = fields["KBNvKR"];
    EXPECT_EQ(top[1], "5");
    EXPECT_EQ(top[2], std::to_string(tbgen::material_positions("BNr")));
    EXPECT_EQ(top[3], std::to_string(tbgen::memory_needed("BNr")));
    EXPECT_EQ(top[4], std::to_string(tbgen::memory_needed("BNr", true)));
    EXPECT_GT(std::stod(top[5]), 10.0);
    EXPECT_EQ(top[6], "missing");
    EXPECT_EQ(top[7], "KBNvK,KBvKR,KNvKR");
    EXPECT_EQ(fields["KNvK"][6], "complete");
    EXPECT_EQ(fields["KNvK"][7], "-");
    EXPECT_EQ(fields["KBvKR"][7], "KBvK,KRvK");
    // The longest chain of CPU time runs from a three-man material to KBNvKR.
    EXPECT_NE(totals.find("critical path"), std::string::npos) << out.output;
    EXPECT_EQ(totals.substr(totals.size() - 6), "KBNvKR") << totals;
    EXPECT_NE(totals.find(": KBvK KBNvK KBNvKR"), std::string::npos) << totals;
    fs::remove_all(dir);
}

// Runs of one material each, in the plan's order and sharing one directory,
// write the same files as one run of all: each later run takes the values
// the earlier ones kept instead of solving them again.
TEST(TbgenPlan, OneRunPerMaterialWritesTheSameFilesAsOneRun) {
    tbgen_test::init_once();
    const std::string whole = fresh_dir("moldrak_tbgen_whole"), split = fresh_dir("moldrak_tbgen_split");
    tbgen::RunOptions options;
    options.threads = 2;
    options.quiet = true;
    options.directory = whole;
    ASSERT_EQ(tbgen::run_generator({"Qr"}, options), 0);
    options.directory = split;
    options.keep_values = true;
    for (const char* material : {"Q", "R"}) ASSERT_EQ(tbgen::run_generator({material}, options), 0) << material;
    options.quiet = false;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tbgen::run_generator({"Qr"}, options), 0);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("KQvK     resumed"), std::string::npos) << output;
    EXPECT_NE(output.find("KRvK     resumed"), std::string::npos) << output;
    int compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(whole)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), whole).string();
        EXPECT_EQ(tbgen::read_whole_file(e.path().string()), tbgen::read_whole_file(split + "/" + rel)) << rel;
        ++compared;
    }
    EXPECT_EQ(compared, 36);
    EXPECT_TRUE(fs::exists(split + "/.tbgen-work/Qr.values"));
    fs::remove_all(whole);
    fs::remove_all(split);
}

}  // namespace
