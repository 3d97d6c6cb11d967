// Thin layer over the operating system: clocks, pending-input test, threads,
// auto-reset events, locks, directory listing, aligned allocation and opening
// regular files.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <pthread.h>

// ---- clocks -----------------------------------------------------------------
// Monotonic wall clock in milliseconds (never goes backwards).
int64_t tick_count_ms();
// Processor time used by the whole process, in microseconds.
int64_t process_cpu_us();

// ---- input ------------------------------------------------------------------
// True when a line (or end of input) can be read from standard input without
// blocking. Works for pipes, files and terminals.
bool input_pending();

// ---- locks and events ---------------------------------------------------------
struct Lock {
    pthread_mutex_t mutex;
};
void lock_init(Lock& l);
inline void lock_enter(Lock& l) { pthread_mutex_lock(&l.mutex); }
inline void lock_leave(Lock& l) { pthread_mutex_unlock(&l.mutex); }

// Auto-reset event: a wait consumes the signal; a signal with no waiter stays
// set until the next wait.
struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool signalled;
};
void event_init(Event& e);
void event_signal(Event& e);
void event_wait(Event& e);

// ---- threads -------------------------------------------------------------------
using ThreadFunction = void* (*)(void*);
// Starts a detached thread; returns false when the system refuses.
bool thread_start(ThreadFunction fn, void* arg);

// ---- memory --------------------------------------------------------------------
// Aligned allocation; returns nullptr on failure. Release with aligned_free_bytes.
void* aligned_alloc_bytes(size_t alignment, size_t bytes);
void aligned_free_bytes(void* p);
// Hands the memory the allocator keeps after frees (its heap top and the
// arenas of threads that have ended) back to the system, so that the next
// large allocation does not stand on top of it.
void release_free_memory();

// Asks the system to back the HUGE_PAGE_BYTES-aligned part of [p, p + bytes)
// with huge pages: a table probed at random then needs far fewer address
// translations. Only advice; memory contents and sizes are unchanged.
constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;
void advise_huge_pages(void* p, size_t bytes);

// Memory the system can still hand out without swapping (MemAvailable of
// /proc/meminfo), in bytes; 0 when it cannot be told.
uint64_t memory_available_bytes();

// A table of this many bytes leaves room to spare when a quarter of what is
// available stays free for the rest of the process and the machine. An
// unknown amount (0) limits nothing: allocation failures still do.
inline bool table_fits_memory(uint64_t bytes, uint64_t available) {
    return available == 0 || bytes <= available - available / 4;
}

// Processors this process may run on (at least 1).
int processor_count();

// Zero-fills [p, p + bytes) and so makes the system back every page of it
// now rather than at first use. Large blocks are split among up to
// processor_count() threads, each taking whole huge pages.
void zero_memory_parallel(void* p, size_t bytes);

// Why a file or directory could not be opened.
enum class OpenFailure { None, Missing, NotRegular, Unreadable };

// ---- directories ------------------------------------------------------------------
struct DirEntry {
    char name[256];
    bool is_directory;
};
// Calls visit(entry, context) for every entry of the directory except "." and "..".
// Returns false when the directory cannot be opened, and then sets *why (when
// given): Missing when nothing is there, NotRegular when it is no directory,
// Unreadable otherwise.
bool list_directory(const char* path, void (*visit)(const DirEntry&, void*), void* context,
                    OpenFailure* why = nullptr);

// ---- files ----------------------------------------------------------------------
// Opens path for binary reading only when it names a regular file. The open
// itself never blocks (a FIFO or device under the name is refused, not waited
// on). Returns nullptr and sets *why when it fails; why may be nullptr.
FILE* open_regular_file(const char* path, OpenFailure* why);
// The same open, giving the descriptor itself (for mapping); -1 when it fails.
int open_regular_fd(const char* path, OpenFailure* why);

// Why a table file is left out. Every loader names the cause by
// file_refusal_text, the engine's own tables and the Syzygy check alike, so
// that one cause always reads the same: "No file", "Not a regular file",
// "Unreadable file", "Damaged file", "Checksum mismatch", "Bad checksum file".
enum class FileRefusal { Missing, NotRegular, Unreadable, Damaged, ChecksumMismatch, BadChecksumFile };
const char* file_refusal_text(FileRefusal why);
// The refusal of a failed open (None counts as Unreadable).
FileRefusal refusal_of(OpenFailure why);

// Writes bytes as the whole of path through a temporary file beside it,
// flushed to disk and then renamed over path, so that a reader sees either
// the old file or the whole new one. Returns 0, or the errno of the step
// that failed (strerror says why); the temporary file is gone either way.
// A file-size limit fails with EFBIG only where SIGXFSZ is ignored.
int write_file_atomic(const char* path, const void* bytes, size_t size);
// The temporary name write_file_atomic uses for path in this process:
// ".tmp-<file name>-<process id>" in the same directory.
void atomic_temp_name(const char* path, long pid, char* out, size_t out_size);
// The process id of a temporary name of write_file_atomic's form, of which
// `file` is the file name it stands for; 0 for any other name.
long atomic_temp_owner(const char* name, const char** file, size_t* file_length);
