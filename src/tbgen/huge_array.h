// Byte arrays of the solver on huge pages where the system grants them: the
// unmoves of a table touch its arrays at random, and with small pages nearly
// every touch of a five-man table would also miss the address cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace tbgen {

template <class T> struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U> HugePageAllocator(const HugePageAllocator<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        // Small arrays keep the usual alignment; only whole huge pages help.
        const size_t alignment = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : 64;
        void* p = aligned_alloc_bytes(alignment, bytes);
        if (!p) {
            // The memory check before each material should make this rare.
            std::fprintf(stderr, "moldrak-tbgen: out of memory for %zu bytes\n", bytes);
            std::exit(1);
        }
        advise_huge_pages(p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { aligned_free_bytes(p); }
    template <class U> bool operator==(const HugePageAllocator<U>&) const { return true; }
};

using ByteArray = std::vector<uint8_t, HugePageAllocator<uint8_t>>;

}  // namespace tbgen
