// Transposition table shared by all search threads, the small exact-value
// table that the printed principal variation follows, the search generation
// counter and the score conventions of the whole search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"
#include "core/types.h"

// ---- score conventions --------------------------------------------------------
constexpr int VALUE_MATE = 30000;          // checkmated at height h scores h - VALUE_MATE
constexpr int VALUE_ZERO_WINDOW_MAX = 29999; // widest window a zero-window node accepts
constexpr int VALUE_PRINT_MATE = 28977;    // from here on a value prints as a mate distance
constexpr int VALUE_NO_PRUNE_EVASIONS = -25000;

// ---- entry flags ----------------------------------------------------------------
enum : uint8_t {
    LOWER = 1,
    UPPER = 2,
    UPPER_FROM_CUT = 4,  // all nodes ignore this upper bound
    LOWER_FROM_ALL = 8,  // cut nodes ignore this lower bound
    EXACT = 16,          // both bounds hold one exact value from a PV node
};

// One 16-byte entry; four of them fill a 64-byte bucket. A bound whose depth
// is 0 is absent, whatever the flags say.
struct TransEntry {
    uint32_t check;      // upper 32 bits of the key
    uint8_t flags;
    uint8_t age;         // low byte of the table age when last written or hit
    uint8_t upper_depth;
    uint8_t lower_depth;
    int16_t lower_value;
    int16_t upper_value;
    uint16_t move;       // 15-bit move, 0 = none
    uint16_t spare;      // always zero
};
static_assert(sizeof(TransEntry) == 16, "four entries fill one cache line");

struct PvEntry {
    uint64_t key;
    int32_t value;
    uint16_t move;
    uint8_t depth;
    uint8_t age;
};
static_assert(sizeof(PvEntry) == 16);

constexpr int TRANS_BUCKET = 4;
constexpr uint64_t TRANS_MIN_ENTRIES = uint64_t(1) << 16;  // 1 MB
constexpr uint64_t TRANS_MAX_ENTRIES = uint64_t(1) << 32;  // 64 GB
constexpr int PV_TABLE_SIZE = 65536;

// The memory the table lives in. Tests replace it to play a machine that is
// short of memory. allocate hands back 64-byte aligned memory (of any
// content) or nullptr; available tells how many bytes the machine can still
// give (0 or a null function: unknown).
struct TransAllocator {
    void* (*allocate)(size_t bytes);
    void (*release)(void* p);
    uint64_t (*available)();
};
extern const TransAllocator TRANS_DEFAULT_ALLOCATOR;

// The one transposition table of the engine, with the exact-value table beside
// it and the generation counter that ages both.
struct TranspositionTable {
    TransEntry* entries;
    uint64_t entry_count;
    uint64_t index_mask;        // entry count - 4
    uint64_t age;               // kept in 0..255
    TransAllocator allocator;   // where the next resize takes its memory
    TransAllocator owner;       // who handed out entries, so that they go back to the same hands
    alignas(64) PvEntry pv[PV_TABLE_SIZE];
};
extern TranspositionTable trans_table;

// Entry count that a request of this many megabytes asks for: the largest
// power of two not above it (at least 1), times 65536, at most 2^32.
uint64_t trans_entries_for(int megabytes);

// The largest power-of-two entry count up to entries (at least the minimum)
// whose table fits the available bytes with room to spare (0: unknown).
uint64_t trans_entries_within(uint64_t entries, uint64_t available_bytes);

// (Re)allocates the table, clears both tables and the age, and returns the
// megabytes in use. A request beyond the available memory is cut down to what
// fits; when the memory still cannot be had, the largest smaller power of two
// that can is used instead; the table is never left missing. Every page is
// written before the call returns, so that no search pays for the memory.
int trans_resize(int megabytes);
// Zero-fills both tables (several threads for a large table) and sets the
// age to 0.
void trans_clear();
void trans_new_search();

// ---- stores ----------------------------------------------------------------------
// Generic bounds, the key passed as its two 32-bit halves.
void trans_store_lower(uint32_t key_low, uint32_t key_high, uint32_t move, int depth, int value);
void trans_store_upper(uint32_t key_low, uint32_t key_high, int depth, int value);
inline void trans_store_lower(uint64_t key, uint32_t move, int depth, int value) {
    trans_store_lower(uint32_t(key), uint32_t(key >> 32), move, depth, value);
}
inline void trans_store_upper(uint64_t key, int depth, int value) {
    trans_store_upper(uint32_t(key), uint32_t(key >> 32), depth, value);
}
// Bounds tagged by the node kind that found them; the key is the current ply's.
void trans_store_lower_all(const Position& pos, uint32_t move, int depth, int value);
void trans_store_upper_cut(const Position& pos, int depth, int value);
// Exact value of a PV node: both tables.
void trans_store_exact(const Position& pos, uint32_t move, int depth, int value);
void pv_table_store(const Position& pos, uint32_t move, int depth, int value);

// ---- probing ---------------------------------------------------------------------
// Permille of the table written in this search, from its first 1000 entries
// (every table has at least 65536).
int trans_hashfull();

inline TransEntry* trans_bucket(uint64_t key) { return trans_table.entries + (uint32_t(key) & trans_table.index_mask); }
inline PvEntry* pv_bucket(uint64_t key) { return trans_table.pv + (uint32_t(key) & 0xFFFC); }
inline uint32_t trans_check(uint64_t key) { return uint32_t(key >> 32); }

// Marks an entry that a node used as belonging to this search. The age is
// written only when it changes: a write takes the line away from every other
// thread's cache, and the entries near the root are hit by all threads again
// and again.
inline void trans_refresh_age(TransEntry& e) {
    const uint8_t age = uint8_t(trans_table.age);
    if (e.age != age) e.age = age;
}

// The zero-window and quiescence node kinds, each with its own rule for which
// stored bound may end the node.
enum ProbeKind {
    PROBE_ALL, PROBE_ALL_EVASIONS,
    PROBE_CUT, PROBE_CUT_EVASIONS,
    PROBE_EXCL, PROBE_EXCL_EVASIONS,
    PROBE_LOW, PROBE_LOW_EVASIONS,
    PROBE_QSEARCH,
    PROBE_PV_QSEARCH,
};

// Scans the bucket of key in order. hash_move receives the move of the
// matching entry with the greatest nonzero lower_depth; the node kinds that
// keep a hash-move slot (all, cut, exclusion) also write it into *slot as they
// find it, and the low-depth kind not in check writes the cutting entry's move
// there.
// Returns true with *value set when an entry ends the node. side_has_pieces is
// the piece-presence bit of the side to move (ignored by the in-check kinds).
// alpha is read only by the PV quiescence kind. slot may be null for the kinds
// that never write it (low-depth in check, both quiescence kinds).
template <ProbeKind K>
inline bool trans_probe(uint64_t key, int depth, int alpha, int beta, bool side_has_pieces,
                        Move* slot, uint32_t& hash_move, int& value) {
    constexpr bool keeps_slot = K == PROBE_ALL || K == PROBE_ALL_EVASIONS || K == PROBE_CUT ||
                                K == PROBE_CUT_EVASIONS || K == PROBE_EXCL || K == PROBE_EXCL_EVASIONS;
    constexpr bool refreshes_age = keeps_slot;
    constexpr bool checks_pieces = K == PROBE_ALL || K == PROBE_CUT || K == PROBE_EXCL;
    constexpr bool skips_from_all = K == PROBE_CUT || K == PROBE_CUT_EVASIONS;
    constexpr bool skips_from_cut = K == PROBE_ALL || K == PROBE_ALL_EVASIONS;
    constexpr bool quiescence = K == PROBE_QSEARCH || K == PROBE_PV_QSEARCH;
    constexpr bool needs_nonzero = K == PROBE_LOW_EVASIONS || quiescence;

    TransEntry* e = trans_bucket(key);
    const uint32_t check = trans_check(key);
    int best_lower_depth = 0;
    hash_move = 0;
    for (int i = 0; i < TRANS_BUCKET; ++i, ++e) {
        if (e->check != check) continue;
        const int dl = e->lower_depth, du = e->upper_depth;
        if (dl > best_lower_depth && e->move) {
            best_lower_depth = dl;
            hash_move = e->move;
            if constexpr (keeps_slot) *slot = e->move;
        }
        if constexpr (K == PROBE_PV_QSEARCH) {
            if (e->flags & EXACT) { value = e->upper_value; return true; }
        }
        bool lower_ok = e->lower_value >= beta && (quiescence || dl >= depth) && (!needs_nonzero || dl != 0);
        if constexpr (skips_from_all) lower_ok = lower_ok && !(e->flags & LOWER_FROM_ALL);
        if constexpr (checks_pieces) lower_ok = lower_ok && (side_has_pieces || e->move);
        if (lower_ok) {
            if constexpr (refreshes_age) trans_refresh_age(*e);
            if constexpr (K == PROBE_LOW) *slot = e->move;
            value = e->lower_value;
            return true;
        }
        bool upper_ok = (quiescence || du >= depth) && (!needs_nonzero || du != 0);
        if constexpr (K == PROBE_PV_QSEARCH) upper_ok = upper_ok && e->upper_value <= alpha;
        else upper_ok = upper_ok && e->upper_value < beta;
        if constexpr (skips_from_cut) upper_ok = upper_ok && !(e->flags & UPPER_FROM_CUT);
        if (upper_ok) {
            if constexpr (refreshes_age) trans_refresh_age(*e);
            value = e->upper_value;
            return true;
        }
    }
    (void)alpha;
    (void)side_has_pieces;
    (void)slot;
    return false;
}

// The PV node's scan: hash move (also written into *slot) and the largest table
// depth of the matching entries. An EXACT entry at least as deep as the node
// has its age re-stamped; when may_cut is set it ends the node with the value
// of its deeper bound (returns true), otherwise the scan goes on.
inline bool trans_probe_pv(uint64_t key, int depth, bool may_cut, Move* slot, uint32_t& hash_move,
                           int& table_depth, int& value) {
    TransEntry* e = trans_bucket(key);
    const uint32_t check = trans_check(key);
    int best_lower_depth = 0;
    hash_move = 0;
    table_depth = 0;
    for (int i = 0; i < TRANS_BUCKET; ++i, ++e) {
        if (e->check != check) continue;
        if (e->lower_depth > best_lower_depth && e->move) {
            best_lower_depth = e->lower_depth;
            hash_move = e->move;
            *slot = e->move;
        }
        const int deeper = e->lower_depth >= e->upper_depth ? e->lower_depth : e->upper_depth;
        if (deeper > table_depth) table_depth = deeper;
        if ((e->flags & EXACT) && deeper >= depth) {
            trans_refresh_age(*e);
            if (may_cut) {
                value = e->lower_depth >= e->upper_depth ? e->lower_value : e->upper_value;
                return true;
            }
        }
    }
    return false;
}
