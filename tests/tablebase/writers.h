// Writers of both tablebase formats for the tests: the index spaces decoded
// position by position (the inverse of what a probe computes), the run bytes
// of the five-man format and a block compressor whose output the six-man
// decompressor reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "solver.h"

namespace tbtest {

// Codes of a compact name (upper case: the side to move's men), four entries.
std::vector<Piece> name_codes(const std::string& compact);

// One index of a table, with the side to move as White (the tables' own view).
struct TablePosition {
    bool valid;   // distinct squares and a legal position
    int k1, k2;   // side to move's king, other king
    std::vector<Man> men;
};

// Index spaces: the number of positions and the position of an index.
uint64_t triple_positions(const std::string& compact);
TablePosition triple_position(const std::string& compact, uint64_t index);
uint64_t total_positions(const std::string& compact);
TablePosition total_position(const std::string& compact, uint64_t index);

// A stored symbol or value byte for a table position, in place of the solver's.
using SymbolOf = std::function<int(const TablePosition&)>;

struct TripleOptions {
    int block_size = 64;
    // Store a loss where the best capture already reaches the true value.
    bool degrade = true;
    // Which state carries which result symbol (0..2: rotations of 1, 2, 3).
    int symbol_rotation = 0;
};

// Writes <root>/<men>/TRIPLE.<file_name> for the material of `compact` from
// the solver; file_name defaults to compact.
void write_triple(const std::string& root, const std::string& compact, const TripleOptions& options = {},
                  const std::string& file_name = "", const SymbolOf& symbol_of = nullptr);
// A table whose every position has the symbol (1 win, 2 draw, 3 loss).
void write_triple_constant(const std::string& root, const std::string& file_name, int symbol, int men);

// The value bytes of a six-man-format table from the solver (0 for illegal positions).
std::vector<uint8_t> total_values(const std::string& compact, const SymbolOf& byte_of = nullptr);
// Writes <root>/<subdir>/iCOMP.<display> and COMP.<display> (subdir defaults to the men count).
void write_total(const std::string& root, const std::string& compact, const std::string& subdir = "",
                 const std::string& index_prefix = "iCOMP.", const SymbolOf& byte_of = nullptr);
// Writes an index file and a data file for the given value bytes.
void write_total_files(const std::string& dir, const std::string& display, const std::vector<uint8_t>& values,
                       const std::string& index_prefix = "iCOMP.");

std::string display_name(const std::string& compact);

// One compressed block of the six-man format.
std::vector<uint8_t> compress_block(const uint8_t* data, size_t size);
// The Huffman stage alone: the block header with the primary index and the coded symbols.
std::vector<uint8_t> pack_symbols(uint32_t primary, const std::vector<uint8_t>& symbols);

// Whole-file helpers.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
void put_u32(std::vector<uint8_t>& out, uint32_t v);

// A fresh temporary directory, removed with everything in it by the destructor.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string sub(const std::string& name) const;   // created when missing
};

}  // namespace tbtest
