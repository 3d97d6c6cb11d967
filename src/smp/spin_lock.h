// The lock of the parallel search's pool and split points. It is held for a
// few hundred nanoseconds at most, so a waiter first spins, which costs far
// less than a sleep in the kernel and the wake-up after it; only when the
// holder seems not to be running (more runnable threads than cores) does the
// waiter sleep until the holder leaves.
#pragma once

#include <atomic>
#include <cstdint>

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// held: 0 free, 1 held, 2 held with a waiter that may be asleep.
struct SpinLock {
    std::atomic<uint32_t> held{0};
};
static_assert(sizeof(SpinLock) == 4);

constexpr int LOCK_SPINS = 256;

inline bool spin_try_enter(SpinLock& l) {
    uint32_t free = 0;
    return l.held.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
}
inline void spin_enter(SpinLock& l) {
    if (spin_try_enter(l)) [[likely]]
        return;
    for (int i = 0; i < LOCK_SPINS; ++i) {
        cpu_relax();
        if (!l.held.load(std::memory_order_relaxed) && spin_try_enter(l)) return;
    }
    // Mark the lock as waited for, then sleep until it is free.
    while (l.held.exchange(2, std::memory_order_acquire) != 0) l.held.wait(2, std::memory_order_relaxed);
}
inline void spin_leave(SpinLock& l) {
    if (l.held.exchange(0, std::memory_order_release) == 2) l.held.notify_one();
}
