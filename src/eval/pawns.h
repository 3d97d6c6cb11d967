// Pawn structure and the pawn hash. Everything the evaluation needs about the
// pawns and the kings' pawn cover depends only on the pawns, the two king
// squares and the castling rights (what PlyState::pawn_key hashes), so it is
// computed once per configuration into a 32-byte PawnEntry and cached in a
// direct-mapped table shared by all search threads without locks.
#pragma once

#include <cstdint>

#include "board/position.h"

// All scores are packed (opening * 65536 + endgame) and seen from White.
struct PawnEntry {
    // pawn_key XOR the three data words below; a torn or foreign entry fails the check.
    uint64_t key_check;
    uint8_t white_files;          // files holding a White pawn
    uint8_t black_files;          // files holding a Black pawn
    uint8_t open_files;           // files holding no pawn at all
    uint8_t unused;
    int32_t white_shelter;        // king-shelter penalty in the opening half
    int32_t black_shelter;
    uint8_t white_light;          // weighted pawns on light / dark squares
    uint8_t white_dark;
    uint8_t black_light;
    uint8_t black_dark;
    uint8_t white_passed_files;   // bit f: a pawn on file f was scored as passed
    uint8_t black_passed_files;
    uint8_t white_draw_factor;    // shrinks a White advantage
    uint8_t black_draw_factor;
    int32_t score;                // pawn-structure score
};
static_assert(sizeof(PawnEntry) == 32, "a pawn entry is 32 bytes, two per cache line");
static_assert(offsetof(PawnEntry, white_shelter) == 12 && offsetof(PawnEntry, white_light) == 20);
static_assert(offsetof(PawnEntry, white_passed_files) == 24 && offsetof(PawnEntry, score) == 28);

// The table: a power of two of megabytes, 32768 entries per megabyte.
constexpr int PAWN_ENTRIES_PER_MB = 32768;
// The pawn-structure table shared by every search thread.
struct PawnTable {
    PawnEntry* entries;
    uint64_t entry_count;   // always a power of two
};
// The table as the evaluation holds it, for the reports and tests that read its size.
const PawnTable& pawn_table_view();

// Resizes the table to megabytes clamped to 1..1024 and rounded down to a
// power of two; the new table is zero-filled and the old contents are lost.
// Returns the size in megabytes actually in use (smaller when memory ran out).
int pawn_table_resize(int megabytes);
// Zero-fills the whole table (new game).
void pawn_table_clear();

// Builds the king-shelter tables and the king-and-pawn-against-king tables
// used by the pawn endings. Run once at start-up, after the geometry tables.
void init_shelter_tables();

// Copies the slot of the current pawn_key into entry and removes the check
// word's XOR; returns true when the entry belongs to this configuration
// (entry.key_check == pawn_key).
bool pawn_probe(const Position& pos, PawnEntry& entry);

// Evaluates the pawn configuration of the current ply into entry, stores it
// in the table and leaves entry holding the plain data (key_check == pawn_key).
void evaluate_pawns(const Position& pos, PawnEntry& entry);

// Probes and, on a miss, evaluates: entry always ends up valid.
inline void pawn_entry_get(const Position& pos, PawnEntry& entry) {
    if (!pawn_probe(pos, entry)) evaluate_pawns(pos, entry);
}

inline bool pawn_entry_valid(const Position& pos, const PawnEntry& entry) {
    return entry.key_check == pos.ply->pawn_key;
}

// King-shelter penalty of one side's king on square king_sq (larger is worse),
// from the pawns of the position.
int shelter_white(const Position& pos, int king_sq);
int shelter_black(const Position& pos, int king_sq);
