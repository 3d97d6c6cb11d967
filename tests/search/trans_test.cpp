#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "search/trans.h"

namespace {

constexpr uint64_t key_of(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// Position records carry only the key the stores read.
struct KeyedPosition {
    std::unique_ptr<Position> pos = std::make_unique<Position>();
    PlyState ply{};
    explicit KeyedPosition(uint64_t key) {
        ply.key = key;
        pos->ply = &ply;
    }
    const Position& operator*() const { return *pos; }
};

class TransTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(trans_resize(1), 1); }
    void TearDown() override { trans_table.allocator = TRANS_DEFAULT_ALLOCATOR; }

    // Four keys of one bucket (same low half), told apart by their high half.
    static constexpr uint32_t LOW = 0x1234;
    static uint64_t key(uint32_t high) { return key_of(high, LOW); }
    static TransEntry* bucket() { return trans_bucket(key(0)); }

    static void put(int i, uint32_t check, uint8_t flags, uint8_t lower_depth, int16_t lower_value,
                    uint8_t upper_depth, int16_t upper_value, uint16_t move, uint8_t age) {
        TransEntry& e = bucket()[i];
        e = TransEntry{};
        e.check = check;
        e.flags = flags;
        e.lower_depth = lower_depth;
        e.lower_value = lower_value;
        e.upper_depth = upper_depth;
        e.upper_value = upper_value;
        e.move = move;
        e.age = age;
    }
    // Fills the bucket with deep entries of other positions from the current
    // search, so that entry 'victim', made shallower, is the one overwritten.
    static void fill_others(int victim) {
        for (int i = 0; i < 4; ++i) put(i, 900 + i, LOWER, i == victim ? 3 : 40, 0, 0, 0, 0, uint8_t(trans_table.age));
    }
};

TEST(TransSizing, EntryCountsAndMegabytes) {
    struct Case { int request; uint64_t entries; int megabytes; };
    const Case cases[] = {
        {1, 1u << 16, 1},
        {32, 1u << 21, 32},
        {100, 1u << 22, 64},
        {65536, uint64_t(1) << 32, 65536},
        {INT_MAX, uint64_t(1) << 32, 65536},  // capped at 2^32 entries
        {0, 1u << 16, 1},                     // below the option's minimum
        {-5, 1u << 16, 1},
    };
    for (const Case& c : cases) {
        uint64_t n = trans_entries_for(c.request);
        EXPECT_EQ(n, c.entries) << c.request;
        EXPECT_EQ(int((n * sizeof(TransEntry)) >> 20), c.megabytes) << c.request;
    }
}

TEST_F(TransTest, ResizeUsesLargestPowerOfTwoAndClearsEverything) {
    trans_new_search();
    KeyedPosition p(key(7));
    trans_store_exact(*p, 0x123, 10, 55);
    EXPECT_EQ(trans_resize(100), 64);
    EXPECT_EQ(pv_bucket(p.ply.key)[0].key, 0u);
    EXPECT_EQ(trans_table.entry_count, uint64_t(1) << 22);
    EXPECT_EQ(trans_table.index_mask, (uint64_t(1) << 22) - 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(trans_table.entries) % 64, 0u);
    EXPECT_EQ(trans_table.age, 0u);
    // The bucket index comes from the low half only and wraps with the mask.
    EXPECT_EQ(trans_bucket(key_of(0xFFFFFFFF, 0xFFFFFFFF)), trans_table.entries + trans_table.index_mask);
    EXPECT_EQ(trans_bucket(key_of(5, 0x00400007)), trans_table.entries + 4);
    for (uint64_t i = 0; i < trans_table.entry_count; i += 4099) ASSERT_EQ(trans_table.entries[i].check, 0u);
}

TEST(TransSizing, RequestsBeyondTheAvailableMemoryAreCutToWhatFits) {
    constexpr uint64_t MB = uint64_t(1) << 20, GB = MB << 10;
    struct Case { int request; uint64_t available; int megabytes; };
    const Case cases[] = {
        {65536, 24 * GB, 16384},     // 16 GB leaves a third of 24 GB free
        {65536, 21 * GB, 8192},      // 16 GB would leave less than a quarter
        {16384, 22 * GB, 16384},
        {32, 64 * MB, 32},
        {32, 40 * MB, 16},
        {100, 0, 64},                // unknown: only the allocation can refuse
        {65536, 0, 65536},
        {32, 100 * 1024, 1},         // never below the smallest table
    };
    for (const Case& c : cases) {
        const uint64_t entries = trans_entries_within(trans_entries_for(c.request), c.available);
        EXPECT_EQ(int((entries * sizeof(TransEntry)) >> 20), c.megabytes) << c.request << " " << c.available;
    }
}

// Memory handed out dirty, as a reused block would be.
void* dirty_allocate(size_t bytes) {
    void* p = TRANS_DEFAULT_ALLOCATOR.allocate(bytes);
    if (p) std::memset(p, 0xA5, bytes);
    return p;
}

TEST_F(TransTest, ResizeWritesEveryPageOfTheTableBeforeReturning) {
    // 64 MB is split among threads where the machine has several processors.
    ASSERT_EQ(trans_resize(64), 64);
    const size_t bytes = size_t(trans_table.entry_count * sizeof(TransEntry));
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(trans_table.entries) % page, 0u);
    ASSERT_EQ(mincore(trans_table.entries, bytes, resident.data()), 0);
    size_t missing = 0;
    for (unsigned char r : resident) missing += !(r & 1);
    EXPECT_EQ(missing, 0u) << "of " << resident.size() << " pages";

    trans_table.allocator = {dirty_allocate, TRANS_DEFAULT_ALLOCATOR.release, TRANS_DEFAULT_ALLOCATOR.available};
    ASSERT_EQ(trans_resize(64), 64);
    const uint64_t* words = reinterpret_cast<const uint64_t*>(trans_table.entries);
    size_t dirty = 0;
    for (size_t i = 0; i < bytes / 8; ++i) dirty += words[i] != 0;
    EXPECT_EQ(dirty, 0u);
}

// An allocator that refuses anything above a limit, to play a machine that
// cannot give what was asked for. It records every request.
std::vector<size_t> requests;
size_t limit_bytes = 0;
uint64_t available_bytes = 0;
void* limited_allocate(size_t bytes) {
    requests.push_back(bytes);
    return bytes <= limit_bytes ? TRANS_DEFAULT_ALLOCATOR.allocate(bytes) : nullptr;
}
uint64_t limited_available() { return available_bytes; }

TEST_F(TransTest, AllocationFailureFallsBackToLargestSizeThatCanBeHad) {
    requests.clear();
    limit_bytes = 4u << 20;
    available_bytes = 0;
    trans_table.allocator = {limited_allocate, TRANS_DEFAULT_ALLOCATOR.release, limited_available};
    // Nothing known about the memory: 65536 MB asks for 64 GB first, then
    // halves without ever allocating it.
    EXPECT_EQ(trans_resize(65536), 4);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), size_t(1) << 36);
    EXPECT_EQ(requests.back(), size_t(4) << 20);
    EXPECT_EQ(trans_table.entry_count, uint64_t(1) << 18);

    // On a machine with 24 GB available the first request is 16 GB.
    requests.clear();
    available_bytes = uint64_t(24) << 30;
    EXPECT_EQ(trans_resize(65536), 4);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), size_t(16) << 30);
    available_bytes = 0;

    // Nothing at all: the engine still has a 1 MB table that works.
    limit_bytes = 0;
    EXPECT_EQ(trans_resize(32), 1);
    EXPECT_EQ(trans_table.entry_count, TRANS_MIN_ENTRIES);
    trans_store_lower(key(3), 0x55, 6, 21);
    EXPECT_EQ(bucket()[0].check, 3u);
    EXPECT_EQ(bucket()[0].lower_value, 21);
    trans_clear();
    EXPECT_EQ(bucket()[0].check, 0u);

    trans_table.allocator = TRANS_DEFAULT_ALLOCATOR;
    EXPECT_EQ(trans_resize(2), 2);
}

TEST_F(TransTest, AgeWrapsAfter256Searches) {
    trans_store_lower(key(1), 0x40, 8, 1);
    for (int i = 0; i < 255; ++i) trans_new_search();
    EXPECT_EQ(trans_table.age, 255u);
    trans_new_search();
    EXPECT_EQ(trans_table.age, 0u);
    // The untouched entry looks current again: a shallower current entry is
    // the victim, not it.
    put(1, 901, LOWER, 2, 0, 0, 0, 0, 0);
    put(2, 902, LOWER, 40, 0, 0, 0, 0, 0);
    put(3, 903, LOWER, 40, 0, 0, 0, 0, 0);
    trans_store_upper(key(9), 5, 0);
    EXPECT_EQ(bucket()[0].check, 1u);
    EXPECT_EQ(bucket()[1].check, 9u);
}

TEST_F(TransTest, VictimPrefersOlderSearchesThenShallowEntries) {
    for (int i = 0; i < 3; ++i) trans_new_search();  // trans_table.age = 3
    struct Case { uint8_t ages[4]; uint8_t depths[4]; int victim; };
    const Case cases[] = {
        {{3, 3, 3, 3}, {20, 10, 10, 30}, 1},  // same search: shallowest, earlier on a tie
        {{3, 2, 1, 3}, {1, 90, 90, 1}, 1},    // previous search before two searches back
        {{3, 3, 131, 2}, {1, 1, 0, 1}, 3},    // a purged entry (age 128 away) after older searches
        {{3, 3, 131, 3}, {1, 1, 0, 1}, 2},    // ... but before current entries
        {{4, 3, 3, 3}, {200, 1, 1, 1}, 0},    // age ahead of trans_table.age counts as oldest
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) put(i, 900 + i, LOWER, c.depths[i], 0, 0, 0, 0, c.ages[i]);
        trans_store_lower(key(77), 0x1ABC, 12, -40);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bucket()[i].check == 77, i == c.victim) << "victim " << c.victim;
    }
}

// The whole overwrite of each store writes every field from the call and
// nothing from the old entry.
TEST_F(TransTest, WholeOverwriteOfEachStore) {
    KeyedPosition p(key(5));
    struct Case {
        const char* name; void (*store)(const Position&);
        uint8_t flags, lower_depth, upper_depth; int16_t lower_value, upper_value; uint16_t move;
    };
    const Case cases[] = {
        {"lower", [](const Position&) { trans_store_lower(key(5), 0xFFFF, 12, -300); }, LOWER, 12, 0, -300, 0, 0x7FFF},
        {"upper", [](const Position&) { trans_store_upper(key(5), 9, 44); }, UPPER, 0, 9, 0, 44, 0},
        {"lower_all", [](const Position& q) { trans_store_lower_all(q, 0x8123, 14, 70); }, LOWER | LOWER_FROM_ALL, 14, 0, 70, 0, 0x0123},
        {"upper_cut", [](const Position& q) { trans_store_upper_cut(q, 16, -2); }, UPPER | UPPER_FROM_CUT, 0, 16, 0, -2, 0},
        {"exact", [](const Position& q) { trans_store_exact(q, 0x0456, 20, 29000); }, EXACT, 20, 20, 29000, 29000, 0x0456},
    };
    trans_new_search();
    for (const Case& c : cases) {
        fill_others(2);
        bucket()[2] = TransEntry{900, 0xFF, 0, 3, 3, 111, 222, 0x333, 0x4444};
        c.store(*p);
        const TransEntry& e = bucket()[2];
        EXPECT_EQ(e.check, 5u) << c.name;
        EXPECT_EQ(e.age, 1) << c.name;
        EXPECT_EQ(e.flags, c.flags) << c.name;
        EXPECT_EQ(e.lower_depth, c.lower_depth) << c.name;
        EXPECT_EQ(e.upper_depth, c.upper_depth) << c.name;
        EXPECT_EQ(e.lower_value, c.lower_value) << c.name;
        EXPECT_EQ(e.upper_value, c.upper_value) << c.name;
        EXPECT_EQ(e.move, c.move) << c.name;
        EXPECT_EQ(e.spare, 0) << c.name;
        EXPECT_EQ(bucket()[0].check, 900u) << c.name;
    }
}

TEST_F(TransTest, GenericBoundsUpdateInPlaceAndKeepTheOtherBound) {
    trans_new_search();
    put(0, 900, LOWER, 40, 0, 0, 0, 0, 1);
    put(1, 5, LOWER | LOWER_FROM_ALL | UPPER | UPPER_FROM_CUT, 6, 10, 8, 90, 0x111, 0);
    trans_store_lower(key(5), 0x222, 6, 30);  // equal depth is enough
    TransEntry e = bucket()[1];
    EXPECT_EQ(e.flags, LOWER | UPPER | UPPER_FROM_CUT);
    EXPECT_EQ(e.lower_depth, 6);
    EXPECT_EQ(e.lower_value, 30);
    EXPECT_EQ(e.move, 0x222);
    EXPECT_EQ(e.age, 1);
    EXPECT_EQ(e.upper_depth, 8);
    EXPECT_EQ(e.upper_value, 90);

    trans_store_upper(key(5), 10, 75);
    e = bucket()[1];
    EXPECT_EQ(e.flags, LOWER | UPPER);
    EXPECT_EQ(e.upper_depth, 10);
    EXPECT_EQ(e.upper_value, 75);
    EXPECT_EQ(e.move, 0x222);  // an upper bound keeps the move
    EXPECT_EQ(e.lower_value, 30);

    // A shallower bound does not replace a deeper one of the same kind: it
    // goes to a victim, and the bucket holds the position twice.
    trans_store_upper(key(5), 4, 60);
    EXPECT_EQ(bucket()[1].upper_value, 75);
    EXPECT_EQ(bucket()[2].check, 5u);
    EXPECT_EQ(bucket()[2].upper_value, 60);
}

TEST_F(TransTest, GenericBoundsLeaveExactEntriesAlone) {
    trans_new_search();
    put(0, 5, EXACT, 2, 17, 2, 17, 0x0AAA, 1);  // shallow, yet not replaced
    trans_store_lower(key(5), 0x0BBB, 30, 400);
    trans_store_upper(key(5), 30, -400);
    EXPECT_EQ(bucket()[0].flags, EXACT);
    EXPECT_EQ(bucket()[0].lower_value, 17);
    EXPECT_EQ(bucket()[0].move, 0x0AAA);
    EXPECT_EQ(bucket()[1].check, 5u);
    EXPECT_EQ(bucket()[1].flags, LOWER | UPPER);  // the second store found the first
    EXPECT_EQ(bucket()[1].lower_value, 400);
    EXPECT_EQ(bucket()[1].upper_value, -400);
}

TEST_F(TransTest, NodeKindBoundsUpdateOnlyTheirOwnKind) {
    KeyedPosition p(key(5));
    trans_new_search();
    fill_others(3);
    // A lower bound from a generic store is not the all node's to replace.
    put(0, 5, LOWER | UPPER, 6, 10, 6, 20, 0x111, 1);
    trans_store_lower_all(*p, 0x222, 8, 50);
    EXPECT_EQ(bucket()[0].lower_value, 10);
    EXPECT_EQ(bucket()[3].check, 5u);
    EXPECT_EQ(bucket()[3].flags, LOWER | LOWER_FROM_ALL);

    // An entry without a lower bound, or with one from an all node, is.
    put(1, 5, UPPER | EXACT, 0, 0, 12, -9, 0, 0);
    put(3, 900, LOWER, 40, 0, 0, 0, 0, 1);
    trans_store_lower_all(*p, 0x333, 8, 60);
    TransEntry e = bucket()[1];
    EXPECT_EQ(e.flags, UPPER | EXACT | LOWER | LOWER_FROM_ALL);  // gains, loses nothing
    EXPECT_EQ(e.lower_depth, 8);
    EXPECT_EQ(e.lower_value, 60);
    EXPECT_EQ(e.move, 0x333);
    EXPECT_EQ(e.upper_value, -9);
    EXPECT_EQ(e.age, 1);

    // The same for upper bounds of cut nodes.
    put(0, 5, UPPER, 0, 0, 6, 20, 0x111, 1);
    put(1, 5, LOWER, 9, 30, 0, 0, 0x444, 0);
    trans_store_upper_cut(*p, 8, 25);
    EXPECT_EQ(bucket()[0].upper_value, 20);
    e = bucket()[1];
    EXPECT_EQ(e.flags, LOWER | UPPER | UPPER_FROM_CUT);
    EXPECT_EQ(e.upper_depth, 8);
    EXPECT_EQ(e.upper_value, 25);
    EXPECT_EQ(e.move, 0x444);
    trans_store_upper_cut(*p, 9, 24);
    EXPECT_EQ(bucket()[1].upper_value, 24);
}

TEST_F(TransTest, ExactStoreUpdatesInPlaceAndPurgesLaterDuplicates) {
    KeyedPosition p(key(5));
    trans_new_search();
    put(0, 900, LOWER, 40, 0, 0, 0, 0, 1);
    put(1, 5, LOWER | LOWER_FROM_ALL, 8, 10, 0, 0, 0x111, 0);  // older, shallower
    put(2, 5, UPPER, 0, 0, 12, 30, 0, 1);                      // duplicate, not deeper
    put(3, 5, LOWER, 13, 40, 0, 0, 0x222, 1);                  // duplicate, deeper
    trans_store_exact(*p, 0x8333, 12, 25);
    TransEntry e = bucket()[1];
    EXPECT_EQ(e.flags, EXACT);
    EXPECT_EQ(e.lower_depth, 12);
    EXPECT_EQ(e.upper_depth, 12);
    EXPECT_EQ(e.lower_value, 25);
    EXPECT_EQ(e.upper_value, 25);
    EXPECT_EQ(e.move, 0x0333);
    EXPECT_EQ(e.age, 1);
    const TransEntry& purged = bucket()[2];
    EXPECT_EQ(purged.check, 0u);
    EXPECT_EQ(purged.flags, 0);
    EXPECT_EQ(purged.upper_depth, 0);
    EXPECT_EQ(purged.age, 1 ^ 128);
    EXPECT_EQ(bucket()[3].lower_value, 40);
    EXPECT_EQ(bucket()[0].check, 900u);
    // The purged entry is the next victim.
    trans_store_upper(key(6), 2, 0);
    EXPECT_EQ(bucket()[2].check, 6u);
}

TEST_F(TransTest, PvTableKeepsFullKeysAndReplacesByAgeAndDepth) {
    const uint64_t keys[] = {key_of(1, 0x40), key_of(2, 0x41), key_of(3, 0x42), key_of(4, 0x43)};
    trans_new_search();
    for (int i = 0; i < 4; ++i) pv_table_store(*KeyedPosition(keys[i]), 0x100 + i, 10 + i, i);
    PvEntry* b = pv_bucket(keys[0]);
    ASSERT_EQ(b, trans_table.pv + 0x40);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i].key, keys[i]);

    // Same key: overwritten in place whatever the depth.
    pv_table_store(*KeyedPosition(keys[2]), 0x8777, 1, -5);
    EXPECT_EQ(b[2].depth, 1);
    EXPECT_EQ(b[2].value, -5);
    EXPECT_EQ(b[2].move, 0x0777);

    // A new key: the shallowest of the current search goes; an older entry
    // would go first.
    pv_table_store(*KeyedPosition(key_of(9, 0x40)), 0x999, 30, 7);
    EXPECT_EQ(b[2].key, key_of(9, 0x40));
    trans_new_search();
    pv_table_store(*KeyedPosition(keys[1]), 0x555, 40, 8);  // refreshes entry 1's age
    pv_table_store(*KeyedPosition(key_of(10, 0x40)), 0x666, 50, 9);
    EXPECT_EQ(b[1].key, keys[1]);
    EXPECT_EQ(b[0].key, key_of(10, 0x40));

    // The exact store writes both tables.
    KeyedPosition p(key_of(11, 0x2004));
    trans_store_exact(*p, 0x8123, 14, 33);
    EXPECT_EQ(pv_bucket(p.ply.key)[0].key, p.ply.key);
    EXPECT_EQ(pv_bucket(p.ply.key)[0].move, 0x0123);
    EXPECT_EQ(pv_bucket(p.ply.key)[0].depth, 14);
    EXPECT_EQ(trans_bucket(p.ply.key)[0].check, 11u);
}

// ---- probes -------------------------------------------------------------------------

struct ProbeResult { bool hit; int value; uint32_t hash_move; Move slot; };

template <ProbeKind K>
ProbeResult probe(uint64_t k, int depth, int alpha, int beta, bool pieces) {
    ProbeResult r{false, 12345, 0, 0xEEE};
    r.hit = trans_probe<K>(k, depth, alpha, beta, pieces, &r.slot, r.hash_move, r.value);
    return r;
}

using ProbeFn = ProbeResult (*)(uint64_t, int, int, int, bool);

TEST_F(TransTest, ProbeRulesOfEachNodeKind) {
    struct Case {
        const char* what; ProbeFn fn;
        uint8_t flags, dl; int16_t vl; uint8_t du; int16_t vu; uint16_t move;
        int depth, alpha, beta; bool pieces;
        bool hit; int value;
    };
    const Case cases[] = {
        {"all: lower", probe<PROBE_ALL>, LOWER, 10, 50, 0, 0, 0x1, 10, 0, 40, true, true, 50},
        {"all: lower too shallow", probe<PROBE_ALL>, LOWER, 9, 50, 0, 0, 0x1, 10, 0, 40, true, false, 0},
        {"all: lower below beta", probe<PROBE_ALL>, LOWER, 10, 39, 0, 0, 0x1, 10, 0, 40, true, false, 0},
        {"all: no pieces, no move", probe<PROBE_ALL>, LOWER, 10, 50, 0, 0, 0, 10, 0, 40, false, false, 0},
        {"all: no pieces, a move", probe<PROBE_ALL>, LOWER, 10, 50, 0, 0, 0x1, 10, 0, 40, false, true, 50},
        {"all in check: no pieces", probe<PROBE_ALL_EVASIONS>, LOWER, 10, 50, 0, 0, 0, 10, 0, 40, false, true, 50},
        {"all: lower from all", probe<PROBE_ALL>, LOWER | LOWER_FROM_ALL, 10, 50, 0, 0, 0x1, 10, 0, 40, true, true, 50},
        {"all: upper", probe<PROBE_ALL>, UPPER, 0, 0, 10, 39, 0, 10, 0, 40, true, true, 39},
        {"all: upper at beta", probe<PROBE_ALL>, UPPER, 0, 0, 10, 40, 0, 10, 0, 40, true, false, 0},
        {"all: upper from cut", probe<PROBE_ALL>, UPPER | UPPER_FROM_CUT, 0, 0, 10, 39, 0, 10, 0, 40, true, false, 0},
        {"all in check: upper from cut", probe<PROBE_ALL_EVASIONS>, UPPER | UPPER_FROM_CUT, 0, 0, 10, 39, 0, 10, 0, 40, true, false, 0},
        {"cut: lower from all", probe<PROBE_CUT>, LOWER | LOWER_FROM_ALL, 10, 50, 0, 0, 0x1, 10, 0, 40, true, false, 0},
        {"cut in check: lower from all", probe<PROBE_CUT_EVASIONS>, LOWER | LOWER_FROM_ALL, 10, 50, 0, 0, 0x1, 10, 0, 40, true, false, 0},
        {"cut: upper from cut", probe<PROBE_CUT>, UPPER | UPPER_FROM_CUT, 0, 0, 10, 39, 0, 10, 0, 40, true, true, 39},
        {"cut: no pieces, no move", probe<PROBE_CUT>, LOWER, 10, 50, 0, 0, 0, 10, 0, 40, false, false, 0},
        {"excl: lower from all", probe<PROBE_EXCL>, LOWER | LOWER_FROM_ALL, 10, 50, 0, 0, 0x1, 10, 0, 40, true, true, 50},
        {"excl: no pieces, no move", probe<PROBE_EXCL>, LOWER, 10, 50, 0, 0, 0, 10, 0, 40, false, false, 0},
        {"excl in check: upper from cut", probe<PROBE_EXCL_EVASIONS>, UPPER | UPPER_FROM_CUT, 0, 0, 10, 39, 0, 10, 0, 40, true, true, 39},
        {"low: no pieces, no move", probe<PROBE_LOW>, LOWER, 4, 50, 0, 0, 0, 4, 0, 40, false, true, 50},
        {"low in check: depth 0 bound", probe<PROBE_LOW_EVASIONS>, UPPER, 0, 0, 0, -9, 0, 0, 0, 40, true, false, 0},
        {"low in check: upper", probe<PROBE_LOW_EVASIONS>, UPPER, 0, 0, 3, -9, 0, 3, 0, 40, true, true, -9},
        // A quiescence result (depth 1) serves quiescence nodes only.
        {"qsearch: depth 1 lower", probe<PROBE_QSEARCH>, LOWER, 1, 50, 0, 0, 0, 0, 0, 40, true, true, 50},
        {"all: depth 1 lower", probe<PROBE_ALL>, LOWER, 1, 50, 0, 0, 0x1, 2, 0, 40, true, false, 0},
        {"low: depth 1 lower", probe<PROBE_LOW>, LOWER, 1, 50, 0, 0, 0x1, 2, 0, 40, true, false, 0},
        {"qsearch: absent bound", probe<PROBE_QSEARCH>, UPPER, 0, 0, 0, 10, 0, 0, 0, 40, true, false, 0},
        {"pv qsearch: exact", probe<PROBE_PV_QSEARCH>, EXACT, 1, 10, 1, 10, 0x1, 1, 0, 40, true, true, 10},
        {"pv qsearch: upper at alpha", probe<PROBE_PV_QSEARCH>, UPPER, 0, 0, 1, 0, 0, 1, 0, 40, true, true, 0},
        {"pv qsearch: upper above alpha", probe<PROBE_PV_QSEARCH>, UPPER, 0, 0, 1, 1, 0, 1, 0, 40, true, false, 0},
        {"pv qsearch: lower", probe<PROBE_PV_QSEARCH>, LOWER, 1, 40, 0, 0, 0, 1, 0, 40, true, true, 40},
    };
    for (const Case& c : cases) {
        trans_clear();
        put(1, 5, c.flags, c.dl, c.vl, c.du, c.vu, c.move, 0);
        ProbeResult r = c.fn(key(5), c.depth, c.alpha, c.beta, c.pieces);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(r.value, c.value) << c.what;
        }
    }
}

TEST_F(TransTest, ProbeHashMoveSlotAndAge) {
    trans_new_search();
    trans_new_search();
    put(0, 5, LOWER, 6, -100, 0, 0, 0x111, 0);
    put(1, 900, LOWER, 20, 500, 0, 0, 0x999, 0);  // another position
    put(2, 5, LOWER | UPPER, 8, -100, 3, 400, 0x222, 0);
    put(3, 5, UPPER, 0, 0, 12, -50, 0x333, 0);    // lower depth 0 never gives the move

    ProbeResult r = probe<PROBE_CUT>(key(5), 10, 0, 0, true);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.value, -50);
    EXPECT_EQ(r.hash_move, 0x222u);
    EXPECT_EQ(r.slot, 0x222);
    EXPECT_EQ(bucket()[3].age, 2);  // hits of the deeper searches re-stamp the entry
    EXPECT_EQ(bucket()[2].age, 0);

    bucket()[3].age = 0;
    r = probe<PROBE_LOW>(key(5), 10, 0, 0, true);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.slot, 0xEEE);       // the low-depth search keeps its slot on an upper hit
    EXPECT_EQ(bucket()[3].age, 0);  // and never re-stamps

    r = probe<PROBE_LOW>(key(5), 6, 0, -200, true);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.value, -100);
    EXPECT_EQ(r.slot, 0x111);       // ... but takes the move of a cutting lower bound

    r = probe<PROBE_QSEARCH>(key(5), 0, 0, -60, true);
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.hash_move, 0x222u);
    EXPECT_EQ(r.slot, 0xEEE);
}

// Every thread hits the entries near the root again and again; a hit that
// rewrote an age already current would take the line from the other threads'
// caches each time. With the bucket's page read-only, such a write faults.
TEST_F(TransTest, HitsOnEntriesOfThisSearchWriteNothing) {
    trans_new_search();
    const uint8_t now = uint8_t(trans_table.age);
    put(0, 5, LOWER, 10, 50, 0, 0, 0x111, now);
    put(1, 6, UPPER, 0, 0, 10, -50, 0, now);
    put(2, 7, EXACT | LOWER | UPPER, 10, 5, 10, 5, 0x222, now);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    void* const bucket_page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(bucket()) & ~(page - 1));
    auto probe_read_only = [&] {
        if (mprotect(bucket_page, page, PROT_READ) != 0) std::_Exit(2);
        Move slot = 0;
        uint32_t hash_move = 0;
        int value = 0, table_depth = 0;
        const bool hits = trans_probe<PROBE_ALL>(key(5), 10, 0, 40, true, &slot, hash_move, value) &&
                          trans_probe<PROBE_CUT>(key(6), 10, 0, 0, true, &slot, hash_move, value) &&
                          trans_probe_pv(key(7), 10, true, &slot, hash_move, table_depth, value);
        std::_Exit(hits ? 0 : 1);
    };
    EXPECT_EXIT(probe_read_only(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TransTest, PvProbeReportsTableDepthAndHonoursNoClock) {
    trans_new_search();
    put(0, 5, LOWER, 4, 10, 14, 20, 0x111, 0);
    put(2, 5, EXACT, 12, 30, 12, 30, 0x222, 0);
    Move slot = 0;
    uint32_t hash_move = 0;
    int table_depth = 0, value = 0;
    EXPECT_TRUE(trans_probe_pv(key(5), 12, true, &slot, hash_move, table_depth, value));
    EXPECT_EQ(value, 30);
    EXPECT_EQ(hash_move, 0x222u);
    EXPECT_EQ(slot, 0x222);
    EXPECT_EQ(bucket()[2].age, 1);

    // Without a clock the entry does not end the node, but is still re-stamped.
    bucket()[2].age = 0;
    EXPECT_FALSE(trans_probe_pv(key(5), 12, false, &slot, hash_move, table_depth, value));
    EXPECT_EQ(table_depth, 14);
    EXPECT_EQ(bucket()[2].age, 1);
    EXPECT_FALSE(trans_probe_pv(key(5), 13, true, &slot, hash_move, table_depth, value));
}

}  // namespace
