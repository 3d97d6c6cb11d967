/*
 * Wraps Linux and POSIX calls so that failures come back as plain values: a bool, a null pointer,
 * 0, an errno or a refusal enum. No state is kept here between calls; locks and events live in the
 * caller's structs and must pass through their init function before use. A large block is best
 * allocated, then given its huge-page advice, then zeroed, since the advice matters when pages are
 * first touched. Files are read through open_regular_fd, on which open_regular_file builds, and
 * replaced through write_file_atomic, whose temporary names atomic_temp_name composes and
 * atomic_temp_owner takes apart.
 */
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t tick_count_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened before the multiplication, so a 32-bit time_t cannot overflow; 12 s and
    // 345678901 ns give 12345.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t process_cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// poll sees only the descriptor, so a second line that stdio has already read ahead would go
// unnoticed without the look at its buffer. A poll interrupted by a signal answers false, and the
// caller simply asks again later.
bool input_pending() {
    // Data already buffered by stdio counts as pending input too.
    if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int r = poll(&fd, 1, 0);
    if (r == 0) return false;
    // A failed test counts as pending, like end of input (POLLHUP) and a closed
    // descriptor (POLLNVAL): the read that follows does not block, it reports
    // the end and the process ends instead of searching on deaf.
    return r < 0 ? errno != EINTR : (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void lock_init(Lock& l) { pthread_mutex_init(&l.mutex, nullptr); }

void event_init(Event& e) {
    pthread_mutex_init(&e.mutex, nullptr);
    pthread_cond_init(&e.cond, nullptr);
    e.signalled = false;
}

// The flag changes under the mutex, so a waiter cannot test it, miss the wake-up and then sleep.
// Two signals before a wait merge into one, because the flag does not count.
void event_signal(Event& e) {
    pthread_mutex_lock(&e.mutex);
    e.signalled = true;
    pthread_cond_signal(&e.cond);
    pthread_mutex_unlock(&e.mutex);
}

// The flag, not the wake-up, decides: condition variables may wake spuriously, and a signal sent
// earlier lets the wait return at once. Clearing it before the mutex is released lets one signal
// release one waiter.
void event_wait(Event& e) {
    pthread_mutex_lock(&e.mutex);
    while (!e.signalled) pthread_cond_wait(&e.cond, &e.mutex);
    e.signalled = false;
    pthread_mutex_unlock(&e.mutex);
}

// The thread is detached, so it can't be joined and its handle is dropped. arg is passed on as a
// bare pointer; what it points to must live as long as the thread uses it.
bool thread_start(ThreadFunction fn, void* arg) {
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Deep search recursion needs more than the smallest default stacks.
    pthread_attr_setstacksize(&attr, size_t(16) << 20);
    bool ok = pthread_create(&t, &attr, fn, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// posix_memalign wants a power of two that is also a multiple of sizeof(void*); another alignment
// yields nullptr, just like lack of memory. The block's contents are uninitialised.
void* aligned_alloc_bytes(size_t alignment, size_t bytes) {
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes) != 0) return nullptr;
    return p;
}

void aligned_free_bytes(void* p) { free(p); }

void release_free_memory() { malloc_trim(0); }

void advise_huge_pages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    // The start is rounded up and the end down, so memory outside the block is never advised. With
    // 2 MiB pages, a block from 3 to 9 MiB gets advice for 4 to 8 MiB.
    const uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
    const uintptr_t last = (start + bytes) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
    // A block holding no whole huge page can give last below first, and the unsigned difference
    // would then wrap to a huge length.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

uint64_t memory_available_bytes() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) break;
    std::fclose(f);
    return uint64_t(kilobytes) * 1024;
}

int processor_count() {
    // The affinity mask comes first because it respects a process confined to some processors; the
    // count of online processors is the fallback.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

namespace {

struct ZeroSlice {
    char* start;
    size_t bytes;
};

void* zero_slice(void* arg) {
    const ZeroSlice* slice = static_cast<const ZeroSlice*>(arg);
    std::memset(slice->start, 0, slice->bytes);
    return nullptr;
}

}  // namespace

void zero_memory_parallel(void* p, size_t bytes) {
    // Below this a thread costs more than it saves.
    constexpr size_t MIN_SLICE = size_t(32) << 20;
    constexpr int MAX_SLICES = 256;
    // Dividing by the minimum gives each thread enough work: 100 MiB on 8 processors makes 3
    // slices with a step of 34 MiB, the last one taking the remaining 32. Under 64 MiB a single
    // memset does it all.
    size_t slices = bytes / MIN_SLICE;
    if (slices > size_t(processor_count())) slices = size_t(processor_count());
    if (slices > MAX_SLICES) slices = MAX_SLICES;
    if (slices < 2) {
        std::memset(p, 0, bytes);
        return;
    }
    // Slice borders fall on huge-page borders, so that no two threads fault
    // in the same huge page.
    const size_t step = (bytes / slices + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    ZeroSlice slice[MAX_SLICES];
    pthread_t thread[MAX_SLICES];
    bool started[MAX_SLICES] = {};
    size_t count = 0;
    for (size_t offset = 0; offset < bytes; offset += step, ++count) {
        slice[count].start = static_cast<char*>(p) + offset;
        slice[count].bytes = bytes - offset < step ? bytes - offset : step;
    }
    // The calling thread takes the first slice itself, and every slice whose
    // thread the system refuses.
    for (size_t i = 1; i < count; ++i) started[i] = pthread_create(&thread[i], nullptr, zero_slice, &slice[i]) == 0;
    zero_slice(&slice[0]);
    // The joins must finish before returning, since the threads read their slice records from this
    // stack frame.
    for (size_t i = 1; i < count; ++i) {
        if (started[i]) pthread_join(thread[i], nullptr);
        else zero_slice(&slice[i]);
    }
}

bool list_directory(const char* path, void (*visit)(const DirEntry&, void*), void* context, OpenFailure* why) {
    DIR* dir = opendir(path);
    if (!dir) {
        if (why)
            *why = errno == ENOENT ? OpenFailure::Missing : errno == ENOTDIR ? OpenFailure::NotRegular
                                                                            : OpenFailure::Unreadable;
        return false;
    }
    while (dirent* d = readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        // The entry is a local of this loop pass, so visit must copy whatever it wants to keep.
        // stat follows symbolic links: a link to a directory counts as a directory, and an entry
        // that cannot be examined does not.
        DirEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", d->d_name);
        char full[4096];
        std::snprintf(full, sizeof full, "%s/%s", path, d->d_name);
        struct stat st;
        entry.is_directory = stat(full, &st) == 0 && S_ISDIR(st.st_mode);
        visit(entry, context);
    }
    closedir(dir);
    return true;
}

int open_regular_fd(const char* path, OpenFailure* why) {
    OpenFailure failure = OpenFailure::None;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
    // type is then checked on the open descriptor, so nothing can swap the name
    // in between.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is no directory, so the file cannot exist.
        failure = errno == ENOENT || errno == ENOTDIR ? OpenFailure::Missing : OpenFailure::Unreadable;
    } else {
        struct stat st;
        int flags;
        if (fstat(fd, &st) != 0) failure = OpenFailure::Unreadable;
        else if (!S_ISREG(st.st_mode)) failure = OpenFailure::NotRegular;
        else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            failure = OpenFailure::Unreadable;
        if (failure != OpenFailure::None) {
            close(fd);
            fd = -1;
        }
    }
    if (why) *why = failure;
    return fd;
}

FILE* open_regular_file(const char* path, OpenFailure* why) {
    const int fd = open_regular_fd(path, why);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close, and the None already stored in *why must be replaced.
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        if (why) *why = OpenFailure::Unreadable;
    }
    return f;
}

const char* file_refusal_text(FileRefusal why) {
    switch (why) {
    case FileRefusal::Missing: return "No file";
    case FileRefusal::NotRegular: return "Not a regular file";
    case FileRefusal::Unreadable: return "Unreadable file";
    case FileRefusal::Damaged: return "Damaged file";
    case FileRefusal::ChecksumMismatch: return "Checksum mismatch";
    case FileRefusal::BadChecksumFile: return "Bad checksum file";
    }
    return "Unreadable file";
}

FileRefusal refusal_of(OpenFailure why) {
    return why == OpenFailure::Missing ? FileRefusal::Missing
         : why == OpenFailure::NotRegular ? FileRefusal::NotRegular : FileRefusal::Unreadable;
}

// For "dir/book.bin" and process 42 this gives "dir/.tmp-book.bin-42"; staying in the same
// directory keeps the later rename within one file system.
void atomic_temp_name(const char* path, long pid, char* out, size_t out_size) {
    const char* slash = std::strrchr(path, '/');
    const int dir_length = slash ? int(slash - path + 1) : 0;
    std::snprintf(out, out_size, "%.*s.tmp-%s-%ld", dir_length, path, slash ? slash + 1 : path, pid);
}

long atomic_temp_owner(const char* name, const char** file, size_t* file_length) {
    if (std::strncmp(name, ".tmp-", 5) != 0) return 0;
    // The last dash separates the process id, so file names may contain dashes: ".tmp-my-book-42"
    // yields "my-book", length 7, and 42. *file points into name and is not terminated there,
    // hence the length.
    const char* dash = std::strrchr(name, '-');
    if (dash <= name + 5 || !dash[1]) return 0;
    long pid = 0;
    for (const char* c = dash + 1; *c; ++c) {
        // The bound is tested before each multiplication, so pid stays at or below 1000000009 and
        // fits even a 32-bit long.
        if (*c < '0' || *c > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (*c - '0');
    }
    if (file) *file = name + 5;
    if (file_length) *file_length = size_t(dash - name - 5);
    return pid;
}

int write_file_atomic(const char* path, const void* bytes, size_t size) {
    char temp[4096 + 64];
    if (std::strlen(path) > 4096) return ENAMETOOLONG;
    atomic_temp_name(path, long(getpid()), temp, sizeof temp);
    // A fresh file of our own: whatever an earlier process of the same id
    // left under the name (a FIFO included) is removed, never opened.
    unlink(temp);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    const char* p = static_cast<const char*>(bytes);
    for (size_t left = size; left > 0 && !error;) {
        // write may accept only part of the data, so the loop advances by what was taken; an
        // interrupted call is retried from the same place.
        const ssize_t n = write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= size_t(n);
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? EIO : errno;
        }
    }
    // Data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. Later steps run only without an error, except close, which keeps the first
    // error found.
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temp, path) != 0) error = errno;
    if (error) {
        unlink(temp);
        return error;
    }
    // The rename itself reaches the disk with its directory.
    const char* slash = std::strrchr(path, '/');
    char dir[4096 + 1] = ".";
    // "a/b/c" gives "a/b", "/c" keeps the root slash, and a bare name leaves ".". The new file is
    // already in place here, so a failed directory flush does not change the result.
    if (slash) std::snprintf(dir, sizeof dir, "%.*s", slash == path ? 1 : int(slash - path), path);
    const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return 0;
}
