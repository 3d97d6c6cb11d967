#include "search/trans.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// The table a failed allocation falls back to, so that the engine always has
// a working table of the smallest size.
alignas(64) static TransEntry FallbackTable[TRANS_MIN_ENTRIES];


// The block is over-allocated and the start rounded up, with the raw pointer
// kept just before. A table of a huge page or more starts on a huge-page
// boundary and asks for huge pages, since every probe lands on a random page
// of it. The caller writes every byte (trans_clear), so that the system backs
// the whole table before the next search rather than during it.
static void* table_block(size_t bytes) {
    const size_t alignment = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : 64;
    void* raw = std::malloc(bytes + alignment + sizeof(void*));
    if (!raw) return nullptr;
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + alignment - 1) & ~uintptr_t(alignment - 1);
    reinterpret_cast<void**>(start)[-1] = raw;
    if (alignment == HUGE_PAGE_BYTES) advise_huge_pages(reinterpret_cast<void*>(start), bytes);
    return reinterpret_cast<void*>(start);
}

static void release_table_block(void* p) {
    if (p) std::free(reinterpret_cast<void**>(p)[-1]);
}

const TransAllocator TRANS_DEFAULT_ALLOCATOR = {table_block, release_table_block, memory_available_bytes};

TranspositionTable trans_table = {
    FallbackTable, TRANS_MIN_ENTRIES, TRANS_MIN_ENTRIES - TRANS_BUCKET, 0,
    TRANS_DEFAULT_ALLOCATOR, {nullptr, nullptr, nullptr}, {},
};

uint64_t trans_entries_for(int megabytes) {
    uint64_t r = 1;
    while (megabytes > 0 && r * 2 <= uint64_t(megabytes)) r *= 2;
    uint64_t entries = r * (TRANS_MIN_ENTRIES);
    return entries > TRANS_MAX_ENTRIES ? TRANS_MAX_ENTRIES : entries;
}

static void release_table() {
    TranspositionTable& t = trans_table;
    if (t.entries != FallbackTable && t.owner.release) t.owner.release(t.entries);
    t.entries = FallbackTable;
    t.owner = {nullptr, nullptr, nullptr};
}

uint64_t trans_entries_within(uint64_t entries, uint64_t available_bytes) {
    while (entries > TRANS_MIN_ENTRIES && !table_fits_memory(entries * sizeof(TransEntry), available_bytes)) entries /= 2;
    return entries;
}

int trans_resize(int megabytes) {
    // The old table goes first: its memory counts as available for the new one.
    release_table();
    // Memory promised beyond what the machine holds would be paid for when the
    // table is written, by swapping or by the kernel ending the process.
    TranspositionTable& t = trans_table;
    uint64_t entries =
        trans_entries_within(trans_entries_for(megabytes), t.allocator.available ? t.allocator.available() : 0);
    TransEntry* table = nullptr;
    // Halve the request until the system can meet it; the smallest size has a
    // static home, so the loop always ends with a table.
    for (; entries > TRANS_MIN_ENTRIES; entries /= 2) {
        table = static_cast<TransEntry*>(t.allocator.allocate(size_t(entries * sizeof(TransEntry))));
        if (table) break;
    }
    if (!table) {
        table = static_cast<TransEntry*>(t.allocator.allocate(size_t(TRANS_MIN_ENTRIES * sizeof(TransEntry))));
        entries = TRANS_MIN_ENTRIES;
    }
    if (table) {
        t.entries = table;
        t.owner = t.allocator;
    }
    t.entry_count = entries;
    t.index_mask = entries - TRANS_BUCKET;
    trans_clear();
    return int((entries * sizeof(TransEntry)) >> 20);
}

void trans_clear() {
    TranspositionTable& t = trans_table;
    zero_memory_parallel(t.entries, size_t(t.entry_count * sizeof(TransEntry)));
    std::memset(t.pv, 0, sizeof(t.pv));
    t.age = 0;
}

void trans_new_search() { trans_table.age = (trans_table.age + 1) & 255; }

// ---- stores ----------------------------------------------------------------------

// Older searches make better victims than the current one (the most recent
// older search first), and within one search the shallowest entry goes first.
static inline int victim_score(const TransEntry& e, uint8_t age) {
    int deeper = e.lower_depth > e.upper_depth ? e.lower_depth : e.upper_depth;
    return int(uint8_t(e.age - age)) * 256 + 256 - deeper;
}

// Every store scans the bucket once: the first entry of the position that
// passes the store's in-place test is updated; otherwise the victim with the
// strictly greatest score (the earlier one on ties) is overwritten whole.
// Store is a record with test(entry, depth), update(entry) and fresh(check, age).
template <typename Store>
static inline void store_bucket(uint64_t key, int depth, const Store& store) {
    TransEntry* e = trans_bucket(key);
    const uint32_t check = trans_check(key);
    const uint8_t age = uint8_t(trans_table.age);
    TransEntry* victim = e;
    int victim_value = -1;
    for (int i = 0; i < TRANS_BUCKET; ++i) {
        TransEntry& x = e[i];
        if (x.check == check && store.test(x, depth)) {
            store.update(x, age);
            store.after_update(e, i, check, age);
            return;
        }
        int score = victim_score(x, age);
        if (score > victim_value) {
            victim_value = score;
            victim = &x;
        }
    }
    *victim = store.fresh(check, age);
}

namespace {

struct StoreBase {
    void after_update(TransEntry*, int, uint32_t, uint8_t) const {}
};

struct LowerStore : StoreBase {
    uint16_t move; uint8_t depth; int16_t value;
    bool all_node;
    bool test(const TransEntry& x, int d) const {
        if (all_node) return (x.lower_depth == 0 || (x.flags & LOWER_FROM_ALL)) && x.lower_depth <= d;
        return !(x.flags & EXACT) && x.lower_depth <= d;
    }
    void update(TransEntry& x, uint8_t age) const {
        x.lower_depth = depth;
        x.lower_value = value;
        x.move = move;
        x.age = age;
        x.flags = all_node ? uint8_t(x.flags | LOWER | LOWER_FROM_ALL) : uint8_t((x.flags & ~LOWER_FROM_ALL) | LOWER);
    }
    TransEntry fresh(uint32_t check, uint8_t age) const {
        TransEntry x{};
        x.check = check;
        x.age = age;
        x.flags = all_node ? uint8_t(LOWER | LOWER_FROM_ALL) : uint8_t(LOWER);
        x.lower_depth = depth;
        x.lower_value = value;
        x.move = move;
        return x;
    }
};

struct UpperStore : StoreBase {
    uint8_t depth; int16_t value;
    bool cut_node;
    bool test(const TransEntry& x, int d) const {
        if (cut_node) return (x.upper_depth == 0 || (x.flags & UPPER_FROM_CUT)) && x.upper_depth <= d;
        return !(x.flags & EXACT) && x.upper_depth <= d;
    }
    void update(TransEntry& x, uint8_t age) const {
        x.upper_depth = depth;
        x.upper_value = value;
        x.age = age;
        x.flags = cut_node ? uint8_t(x.flags | UPPER | UPPER_FROM_CUT) : uint8_t((x.flags & ~UPPER_FROM_CUT) | UPPER);
    }
    TransEntry fresh(uint32_t check, uint8_t age) const {
        TransEntry x{};
        x.check = check;
        x.age = age;
        x.flags = cut_node ? uint8_t(UPPER | UPPER_FROM_CUT) : uint8_t(UPPER);
        x.upper_depth = depth;
        x.upper_value = value;
        return x;
    }
};

struct ExactStore {
    uint16_t move; uint8_t depth; int16_t value;
    int full_depth;
    static int deeper(const TransEntry& x) { return x.lower_depth > x.upper_depth ? x.lower_depth : x.upper_depth; }
    bool test(const TransEntry& x, int d) const { return deeper(x) <= d; }
    void update(TransEntry& x, uint8_t age) const {
        x.lower_depth = x.upper_depth = depth;
        x.lower_value = x.upper_value = value;
        x.move = move;
        x.age = age;
        x.flags = EXACT;
    }
    // Later duplicates of the position that are no deeper are now useless:
    // they are emptied and aged half a cycle away, which makes them the
    // first victims of the next stores.
    void after_update(TransEntry* bucket, int i, uint32_t check, uint8_t age) const {
        for (int j = i + 1; j < TRANS_BUCKET; ++j) {
            TransEntry& y = bucket[j];
            if (y.check == check && deeper(y) <= full_depth) {
                y = TransEntry{};
                y.age = uint8_t(age ^ 128);
            }
        }
    }
    TransEntry fresh(uint32_t check, uint8_t age) const {
        TransEntry x{};
        x.check = check;
        update(x, age);
        return x;
    }
};

}  // namespace

void trans_store_lower(uint32_t key_low, uint32_t key_high, uint32_t move, int depth, int value) {
    LowerStore s{{}, uint16_t(move & MOVE_MASK), uint8_t(depth), int16_t(value), false};
    store_bucket((uint64_t(key_high) << 32) | key_low, depth, s);
}

void trans_store_upper(uint32_t key_low, uint32_t key_high, int depth, int value) {
    UpperStore s{{}, uint8_t(depth), int16_t(value), false};
    store_bucket((uint64_t(key_high) << 32) | key_low, depth, s);
}

void trans_store_lower_all(const Position& pos, uint32_t move, int depth, int value) {
    LowerStore s{{}, uint16_t(move & MOVE_MASK), uint8_t(depth), int16_t(value), true};
    store_bucket(pos.ply->key, depth, s);
}

void trans_store_upper_cut(const Position& pos, int depth, int value) {
    UpperStore s{{}, uint8_t(depth), int16_t(value), true};
    store_bucket(pos.ply->key, depth, s);
}

void trans_store_exact(const Position& pos, uint32_t move, int depth, int value) {
    pv_table_store(pos, move & MOVE_MASK, depth, value);
    ExactStore s{uint16_t(move & MOVE_MASK), uint8_t(depth), int16_t(value), depth};
    store_bucket(pos.ply->key, depth, s);
}

void pv_table_store(const Position& pos, uint32_t move, int depth, int value) {
    const uint64_t key = pos.ply->key;
    const uint8_t age = uint8_t(trans_table.age);
    PvEntry* e = pv_bucket(key);
    PvEntry* target = nullptr;
    int target_value = -1;
    for (int i = 0; i < TRANS_BUCKET; ++i) {
        if (e[i].key == key) { target = &e[i]; break; }
        int score = int(uint8_t(e[i].age - age)) * 256 + 256 - e[i].depth;
        if (score > target_value) {
            target_value = score;
            target = &e[i];
        }
    }
    target->key = key;
    target->value = value;
    target->move = uint16_t(move & MOVE_MASK);
    target->depth = uint8_t(depth);
    target->age = age;
}

int trans_hashfull() {
    int used = 0;
    for (int i = 0; i < 1000; ++i) {
        const TransEntry& e = trans_table.entries[i];
        used += e.age == uint8_t(trans_table.age) && (e.lower_depth || e.upper_depth);
    }
    return used;
}
