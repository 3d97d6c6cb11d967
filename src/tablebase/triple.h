// ZeltoTripleBase: win/draw/loss tables of up to five men, read whole into
// memory and probed by the evaluation. Loading runs on the command thread
// between searches; probing only reads the tables, apart from the marks that
// speed up the walk through a block, which the first probe of the block makes
// and publishes atomically, so every search thread may probe at once.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "tablebase/triple_walk.h"

constexpr int TRIPLE_MAX_TABLES = 1024;

struct TripleFile {
    uint8_t* data;              // B blocks of block_size bytes
    uint32_t* index;            // padded block index: first position * 4 + symbol in force
    TripleMark* marks;          // per block, where its walk may start (null for blocks of 64 bytes or less)
    uint8_t* marked;            // per block, whether its marks are made yet (written by probes, atomically)
    uint16_t block_size;
    uint8_t symbol[4];          // symbol[1..3]: result symbols of states 1..3
    uint8_t state_of_symbol[4]; // 0 when no state carries the symbol
    Piece codes[4];             // men in name order, 0 for absent men
    uint32_t positions;         // N, the length of the index space
    uint32_t padded_length;     // 2^(depth + 1) entries
    uint32_t data_size;         // D
    uint32_t blocks;            // B = D / S
    uint8_t depth;              // binary-search depth over the index
    bool constant;              // every position has symbol[1]
    uint16_t factor[4];
    char name[8];               // compact name
};

// The loaded ZeltoTripleBase set, emptied by triple_startup.
struct TripleBases {
    TripleFile files[TRIPLE_MAX_TABLES];
    int count;
    // Key c0 * 4096 + c1 * 256 + c2 * 16 + c3 -> table number in bits 0-15 and the
    // man map in bits 16-23 (table man k = position man (word >> (16 + 2k)) & 3); -1 when empty.
    int32_t key_table[65536];
};
struct TbMen;

// How many tables are loaded.
int triple_table_count();
// Registers a table of one symbol for exactly the men of men, in their order
// and with no mirrored keys; tests stand it in for a file of that material.
void triple_add_constant(const TbMen& men, int symbol);

// Empties the key table and frees every loaded table.
void triple_startup();

// Scans the directory tree (the "ZeltoTripleBaseDirectory" option), loads
// every table it names and prints the scan messages and the summary line.
void triple_load_all(const char* directory);

// Win (+1), draw (0) or loss (-1) for the side to move. The current ply's
// attack information must be filled. Moves are made and taken back on pos,
// which is left as it was. False when no table answers.
bool triple_probe(Position& pos, int* value);

// The stored value of the position itself, without resolving captures or
// checks. False when no table holds it.
bool triple_lookup(const Position& pos, int* value);

// Normalises a table name: the second form, K and pairs of a colour and a
// piece, is rewritten into the compact one (compact has room for 9 bytes).
// False for a name longer than 7 characters, which is not loaded.
bool triple_normalise_name(const char* raw, char* compact);
// The codes of the men of a compact name; false when a letter names no man
// or there are more than four.
bool triple_name_codes(const char* compact, Piece* codes);
