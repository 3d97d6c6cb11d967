// The operating-system layer: pending input on pipes and terminals, clocks,
// events, threads, aligned memory, directory listing and atomic file writes.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// Puts fd in the place of standard input for the lifetime of the record.
struct StdinSwap {
    int saved;
    explicit StdinSwap(int fd) : saved(dup(STDIN_FILENO)) {
        dup2(fd, STDIN_FILENO);
        clearerr(stdin);
    }
    ~StdinSwap() {
        dup2(saved, STDIN_FILENO);
        close(saved);
        clearerr(stdin);
    }
};

void write_all(int fd, const char* text) { ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text))); }

TEST(InputPending, Pipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        StdinSwap swap(fds[0]);
        EXPECT_FALSE(input_pending());
        write_all(fds[1], "isready\nstop\n");
        EXPECT_TRUE(input_pending());
        char line[64];
        ASSERT_TRUE(std::fgets(line, sizeof line, stdin));
        EXPECT_STREQ(line, "isready\n");
        // "stop" now sits in the stdio buffer and no longer in the pipe.
        EXPECT_TRUE(input_pending());
        ASSERT_TRUE(std::fgets(line, sizeof line, stdin));
        EXPECT_FALSE(input_pending());
        // The end of input must be seen, or a search would never notice it.
        close(fds[1]);
        EXPECT_TRUE(input_pending());
        EXPECT_EQ(std::fgetc(stdin), EOF);
    }
    close(fds[0]);
}

TEST(InputPending, Terminal) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        StdinSwap swap(slave);
        EXPECT_FALSE(input_pending());
        write_all(master, "go depth 5\n");
        // The line discipline hands the line over shortly after it is typed.
        bool seen = false;
        for (int i = 0; i < 500 && !seen; ++i) {
            seen = input_pending();
            if (!seen) usleep(2000);
        }
        EXPECT_TRUE(seen);
        char line[64];
        ASSERT_TRUE(std::fgets(line, sizeof line, stdin));
        EXPECT_STREQ(line, "go depth 5\n");
        EXPECT_FALSE(input_pending());
    }
    close(slave);
    close(master);
}

TEST(InputPending, ClosedDescriptorCountsAsPending) {
    int saved = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    EXPECT_TRUE(input_pending());
    dup2(saved, STDIN_FILENO);
    close(saved);
    clearerr(stdin);
}

// Processor time of the whole process in microseconds, from the kernel's own accounting.
int64_t rusage_cpu_us() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (int64_t(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

TEST(Clocks, MonotonicAndProcessTime) {
    // Asleep, the wall clock runs in milliseconds and the processor clock
    // stands nearly still.
    int64_t t0 = tick_count_ms(), c0 = process_cpu_us();
    usleep(50000);
    int64_t waited = tick_count_ms() - t0;
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 5000);
    EXPECT_LT(process_cpu_us() - c0, 25000);

    // Busy for 30 ms of processor time by the kernel's count: the processor
    // clock agrees in microseconds, and the wall clock never went backwards.
    t0 = tick_count_ms();
    c0 = process_cpu_us();
    const int64_t r0 = rusage_cpu_us();
    int64_t last = t0;
    bool backwards = false;
    while (rusage_cpu_us() - r0 < 30000) {
        const int64_t now = tick_count_ms();
        backwards |= now < last;
        last = now;
    }
    const int64_t used = process_cpu_us() - c0, counted = rusage_cpu_us() - r0;
    EXPECT_FALSE(backwards);
    EXPECT_GE(used, 25000);
    EXPECT_LT(std::abs(used - counted), 10000) << used << " against " << counted;
}

struct EventPair {
    Event request, reply;
    std::atomic<int> served{0};
};

void* serve_twice(void* arg) {
    auto* pair = static_cast<EventPair*>(arg);
    for (int i = 0; i < 2; ++i) {
        event_wait(pair->request);
        pair->served.fetch_add(1);
        event_signal(pair->reply);
    }
    return nullptr;
}

TEST(Threads, AutoResetEventsHandOverWork) {
    EventPair pair;
    event_init(pair.request);
    event_init(pair.reply);
    // A signal given before anyone waits stays set until the next wait.
    event_signal(pair.request);
    ASSERT_TRUE(thread_start(serve_twice, &pair));
    event_wait(pair.reply);
    EXPECT_EQ(pair.served.load(), 1);
    // The wait consumed the signal: the worker waits again for the next one.
    event_signal(pair.request);
    event_wait(pair.reply);
    EXPECT_EQ(pair.served.load(), 2);
}

struct Counter {
    Lock lock;
    long value = 0;
    Event done;
};

void* add_many(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    for (int i = 0; i < 100000; ++i) {
        lock_enter(c->lock);
        ++c->value;
        lock_leave(c->lock);
    }
    event_signal(c->done);
    return nullptr;
}

TEST(Threads, LockSerialisesUpdates) {
    Counter c;
    lock_init(c.lock);
    event_init(c.done);
    ASSERT_TRUE(thread_start(add_many, &c));
    for (int i = 0; i < 100000; ++i) {
        lock_enter(c.lock);
        ++c.value;
        lock_leave(c.lock);
    }
    event_wait(c.done);
    EXPECT_EQ(c.value, 200000);
}

TEST(Memory, AlignedBlocks) {
    for (size_t bytes : {size_t(64), size_t(1) << 20}) {
        void* p = aligned_alloc_bytes(64, bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, 1, bytes);
        aligned_free_bytes(p);
    }
}

TEST(Directory, FilesAndSubdirectories) {
    char dir[] = "/tmp/moldrak_dir_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    ASSERT_EQ(mkdir((base + "/kqk").c_str(), 0700), 0);
    FILE* f = std::fopen((base + "/kqk.zt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    std::set<std::string> files, dirs;
    struct Seen {
        std::set<std::string>* files;
        std::set<std::string>* dirs;
    } seen{&files, &dirs};
    EXPECT_TRUE(list_directory(dir, [](const DirEntry& e, void* ctx) {
        auto* s = static_cast<Seen*>(ctx);
        (e.is_directory ? s->dirs : s->files)->insert(e.name);
    }, &seen));
    EXPECT_EQ(files, std::set<std::string>{"kqk.zt"});
    EXPECT_EQ(dirs, std::set<std::string>{"kqk"});
    EXPECT_FALSE(list_directory((base + "/missing").c_str(), [](const DirEntry&, void*) {}, nullptr));

    std::remove((base + "/kqk.zt").c_str());
    rmdir((base + "/kqk").c_str());
    rmdir(dir);
}

// A write replaces the whole file or leaves the old one, and leaves no
// temporary file behind either way; a file-size limit is an error it
// returns, not a signal, once SIGXFSZ is ignored.
TEST(Files, AtomicWriteReplacesWholeOrFailsClean) {
    char dir[] = "/tmp/moldrak_atomic_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir, path = base + "/table";
    auto contents = [&] {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[256];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    };
    auto names = [&] {
        std::set<std::string> seen;
        list_directory(dir, [](const DirEntry& e, void* ctx) { static_cast<std::set<std::string>*>(ctx)->insert(e.name); },
                       &seen);
        return seen;
    };
    EXPECT_EQ(write_file_atomic(path.c_str(), "first", 5), 0);
    EXPECT_EQ(write_file_atomic(path.c_str(), "second", 6), 0);
    EXPECT_EQ(contents(), "second");
    EXPECT_EQ(write_file_atomic((base + "/missing/table").c_str(), "x", 1), ENOENT);

    const std::string big(1 << 16, 'x');
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const int error = write_file_atomic(path.c_str(), big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(contents(), "second");
    EXPECT_EQ(names(), std::set<std::string>{"table"});

    std::remove(path.c_str());
    rmdir(dir);
}

// The temporary names and who made them, which a later run reads to clear
// what a killed one left.
TEST(Files, AtomicTempNamesCarryTheirProcess) {
    char name[128];
    atomic_temp_name("out/3/iCOMP.KQK", 4242, name, sizeof name);
    EXPECT_STREQ(name, "out/3/.tmp-iCOMP.KQK-4242");
    atomic_temp_name("CRC.TRIPLE.Q", 7, name, sizeof name);
    EXPECT_STREQ(name, ".tmp-CRC.TRIPLE.Q-7");
    struct Case {
        const char* name;
        long pid;
        const char* file;
    } cases[] = {
        {".tmp-iCOMP.KQK-4242", 4242, "iCOMP.KQK"}, {".tmp-a-b-12", 12, "a-b"}, {".tmp-iCOMP.KQK-", 0, ""},
        {".tmp--12", 0, ""}, {".tmp-x-12a", 0, ""}, {"iCOMP.KQK-12", 0, ""}, {".tmp-x-99999999999", 0, ""},
    };
    for (const Case& c : cases) {
        const char* file = nullptr;
        size_t length = 0;
        EXPECT_EQ(atomic_temp_owner(c.name, &file, &length), c.pid) << c.name;
        if (c.pid) {
            EXPECT_EQ(std::string(file, length), c.file) << c.name;
        }
    }
}

}  // namespace
