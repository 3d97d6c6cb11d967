// The largest Hash request over pipes: the engine cuts it to what the machine
// can hold, backs the whole table before "readyok", and its first search then
// keeps to its time. This test writes most of the machine's memory, so ctest
// runs it alone (tests/CMakeLists.txt) and the sanitizer stage leaves it out.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/engine_process.h"

namespace {

// A "Name: value kB" line of a /proc file, in bytes; 0 when absent.
uint64_t proc_kilobytes(const std::string& path, const char* name) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, name, length) && std::sscanf(line + length, ": %llu", &kb) == 1) break;
    std::fclose(f);
    return uint64_t(kb) * 1024;
}

long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

TEST(LargeHash, RequestBeyondTheMemoryIsCutAndBackedBeforeReadyok) {
    constexpr uint64_t MB = uint64_t(1) << 20;
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    bool found = false;
    engine_write_line(engine, "isready");
    engine_read_until(engine, "readyok", &found);
    ASSERT_TRUE(found);

    const uint64_t available = proc_kilobytes("/proc/meminfo", "MemAvailable");
    ASSERT_GT(available, 0u);
    engine_write_line(engine, "setoption name Hash value 65536");
    engine_write_line(engine, "isready");
    const std::vector<std::string> lines = engine_read_until(engine, "readyok", &found, 120000);
    ASSERT_TRUE(found);
    ASSERT_GE(lines.size(), 2u);
    int megabytes = 0;
    ASSERT_EQ(std::sscanf(lines[lines.size() - 2].c_str(), "Optional Hash %d", &megabytes), 1) << lines[0];
    EXPECT_EQ(megabytes & (megabytes - 1), 0) << megabytes;
    // At most three quarters of what was available, and not less than half of
    // that, with a little slack for what the rest of the machine did meanwhile.
    const double fits = double(available) * 0.75;
    EXPECT_LE(double(megabytes * MB), fits * 1.05) << megabytes << " MB of " << available / MB << " MB";
    if (megabytes < 65536) {
        EXPECT_GT(2.0 * double(megabytes * MB), fits * 0.95) << megabytes;
    }

    // Every page of the table is resident before readyok.
    const uint64_t resident = proc_kilobytes("/proc/" + std::to_string(engine.pid) + "/status", "VmRSS");
    EXPECT_GE(resident, uint64_t(megabytes) * MB) << resident / MB << " MB resident";

    // The first search takes the time it was given (it once took seconds of
    // page faults); the bound leaves room for a loaded machine.
    engine_write_line(engine, "position startpos");
    const auto go = std::chrono::steady_clock::now();
    engine_write_line(engine, "go movetime 30");
    engine_read_until(engine, "bestmove", &found, 30000);
    ASSERT_TRUE(found);
    EXPECT_LT(elapsed_ms(go), 1500);

    const auto quit = std::chrono::steady_clock::now();
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine, 10000), 0);
    EXPECT_LT(elapsed_ms(quit), 5000);
}

}  // namespace
