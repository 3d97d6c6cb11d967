// ZeltoTotalBase: distance-to-loss tables of up to six men, one byte per
// position, compressed on disk in blocks of 65536 positions and read on demand
// through a block cache. Only the command thread registers and probes them
// (at the root of a search and in the verification utility), so the cache,
// its miss counter and the open-file count take no locks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/position.h"
#include "tablebase/listing.h"

constexpr int TOTAL_MAX_TABLES = 1024;
constexpr int TOTAL_BLOCK_SIZE = 65536;
constexpr int TOTAL_MAX_OPEN_FILES = 63;
constexpr uint32_t TOTAL_NO_WRAP = 0xFFFFFFFFu;
// What the checksum file beside a data file said, read when the data file is
// first opened: not read yet, none there, block checksums in force, or
// refused (the data is then never used).
enum : uint8_t { TOTAL_CHECKS_UNREAD, TOTAL_CHECKS_NONE, TOTAL_CHECKS_BLOCKS, TOTAL_CHECKS_REFUSED };

struct TotalFile {
    uint64_t factor[4];
    Piece codes[4];             // men in name order, 0 for absent men
    uint64_t positions;         // all positions of the table
    uint64_t per_king_pair;
    int number;
    uint32_t* offsets;          // block i spans offsets[i] .. offsets[i + 1] - 1 (modulo 2^32)
    uint32_t offset_count;
    uint32_t header_low;        // the header word's low 28 bits and top 4 bits, kept unread
    uint8_t header_high;
    bool pawns;
    uint8_t block_format;       // always 5
    FILE* data;                 // opened on first use
    uint64_t data_bytes;        // size of the data file once opened
    uint32_t* block_crc;        // CRC-32 of each compressed block, when a checksum file gave them
    uint8_t checks;             // TOTAL_CHECKS_*: what the data file's checksum file said
    bool reported;              // the one message about this table's data has been printed
    uint32_t wrap[8];           // block indices where the 32-bit offsets wrap, TOTAL_NO_WRAP when unset
    char directory[DIRECTORY_TEXT_SIZE + 16];   // "<D>/<m>/"
    char name[8];               // display name, e.g. KQKR
};

// The registered ZeltoTotalBase set, emptied by total_startup.
struct TotalBases {
    TotalFile files[TOTAL_MAX_TABLES];
    int count;
    // Like the ZeltoTripleBase key table, with all 24 orderings of the four men registered.
    int32_t key_table[65536];
    int open_files;   // data files opened since all were last closed (they are once the limit is reached)
};
extern TotalBases total_bases;
extern int32_t PairIndex[64][64];
extern int32_t TripleIndex[64][64][64];

// Builds the symmetry and combination tables, forgets every table (closing
// their data files) and sets the block cache to 1 megabyte.
void total_startup();

// Scans the directory tree (the "ZeltoTotalBaseDirectory" option) and
// registers the tables not yet known.
void total_register_all(const char* directory);

// Normalises a table name into the compact form (side to move's men upper
// case, the other side's lower case, at most four); false for a name that
// cannot be a table.
bool total_normalise_name(const char* raw, char* compact);

struct TotalIndex {
    int table;
    int king_pair;
    uint64_t index;
};
// Table and index of the position; false without a table or with adjacent kings.
bool total_index(const Position& pos, TotalIndex& out);

// ---- block cache -------------------------------------------------------------
// Frees every cached block and builds four empty ways for the size in
// megabytes (rounded down to a power of two, at least 1); prints the size.
void total_cache_resize(int64_t megabytes);
// Cache size in megabytes now in force.
int64_t total_cache_megabytes();
// The decompressed block holding position index i, or nullptr when it cannot
// be read. The caller reads the byte at i mod 65536.
const uint8_t* total_block(TotalFile& table, uint64_t i);
// File offset of block b: the stored offset plus 2^32 per wrap point at or before b.
uint64_t total_block_offset(const TotalFile& table, uint32_t b);
// Decodes one compressed block into out (room for 65536 bytes); returns the
// number of bytes produced, or -1 for a damaged block (a code longer than 24
// bits included).
int total_decompress(const uint8_t* in, int size, uint8_t* out);
// Closes every open data file.
void total_close_files();
// Forgets a table record: frees what it holds and zeroes it.
void total_clear_record(TotalFile& t);

// ---- probing -------------------------------------------------------------------
// Value byte of the position: 1 win, 2 draw, 3 checkmated, 4 and above a loss
// (larger resists longer). False when no table answers.
bool total_probe(Position& pos, int* value);

struct TotalChoice {
    bool chosen;
    Move move;
    int distance;
};
// The move the tables choose; false when the tables cannot decide (castling
// rights, an en passant square, a missing table or an unreadable block).
bool total_choose_move(Position& pos, TotalChoice& out);

// Answers a search from the tables: prints the depth-0 "info" line and sets
// the move to play, or declines and returns false. searchmoves (0-terminated,
// nullptr for every move) limits the choice to the moves listed. The caller
// prints the "bestmove" line once the search may end.
bool total_root(Position& pos, const uint32_t* searchmoves, Move& move, bool show_wdl = false);
