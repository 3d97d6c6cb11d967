// Writers of both tablebase formats: the run bytes of the win/draw/loss
// tables and the block compressor of the distance tables, whose output the
// engine's loaders read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tbgen {

// A win/draw/loss file for the symbols of its positions (1 win, 2 draw,
// 3 loss for the side to move; 0 where any symbol will do; a symbol with
// TRIPLE_OR_WORSE where a worse one will do too, since the probe's captures
// restore it). `rotation` (0..2) chooses which decoder state carries which symbol.
constexpr uint8_t TRIPLE_OR_WORSE = 8;
// A table whose positions all share one symbol is written in the constant
// form unless allow_constant is false.
std::vector<uint8_t> triple_file(const uint8_t* symbol, uint64_t n, int block_size, int rotation = 0,
                                 bool allow_constant = true);

// One compressed block of the distance format.
std::vector<uint8_t> compress_block(const uint8_t* data, size_t size);
// The block-sorting stage: the last bytes of the sorted rotations of s, and
// in `primary` the row of s itself.
std::vector<uint8_t> block_sort(const std::vector<uint8_t>& s, uint32_t& primary);
// The Huffman stage alone: the block header with the primary index and the coded symbols.
std::vector<uint8_t> pack_symbols(uint32_t primary, const std::vector<uint8_t>& symbols);

// Index and data file of a distance table, with the offsets of its blocks.
struct TotalFiles {
    std::vector<uint8_t> index, data;
    std::vector<uint64_t> block_start;   // data offset of every block, and the end
};
// Compresses the blocks of 65536 values on `threads` threads.
TotalFiles total_files(const uint8_t* values, uint64_t n, int threads);
// The same for values that fill(first, count, out) makes a block at a time.
TotalFiles total_files(uint64_t n, int threads, const std::function<void(uint64_t, uint64_t, uint8_t*)>& fill);

void put_u32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace tbgen
