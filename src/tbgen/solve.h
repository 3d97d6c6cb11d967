// Retrograde analysis of one material (both sides to move at once), in
// memory and on several threads. Values are distances in half-moves from the
// side to move's point of view: an odd d wins (mate in d half-moves), an even
// d loses (mated after d half-moves, 0 = mated now); DRAW also marks the
// placements no position has. Captures and promotions read the finished
// tables of the materials they reach.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tbgen/huge_array.h"
#include "tbgen/material.h"

namespace tbgen {

constexpr uint8_t DRAW = 255;
constexpr int MAX_DISTANCE = 254;

// A finished table: the values of every index of its total-format layout.
struct Table {
    std::string name;
    Layout layout;
    const uint8_t* value = nullptr;
    ByteArray storage;              // owns value unless the values are mapped from a file
    void* mapped = nullptr;
    uint64_t mapped_size = 0;
    bool parked = false;            // its values are also in a scratch file
    // The values of a material whose distances outgrow a byte (DRAW: 0xFFFF);
    // value then holds them cut to the longest byte of the same parity.
    std::vector<uint16_t, HugePageAllocator<uint16_t>> distances;
};

// Finished tables by material key; the material without men is a draw.
void register_table(Table* t);
void unregister_table(const std::string& name);
const Table* find_table(const Piece* codes, int n);

// Value of a position of a finished table (seen from its side to move).
uint8_t lookup(const GenPos& p);

// Solves the material of `name` and the same men seen from the other side
// (one table when both are the same). Fails (with a message in `error`) when
// a successor table is missing or a distance does not fit the files.
struct Solved {
    std::vector<Table*> tables;            // one or two, registered
    // Per table of up to five men (else empty): the best result a capture or
    // a promotion to a queen gives the side to move, two bits a position
    // (CAPTURE_NONE or CAPTURE_LOSS .. CAPTURE_WIN), for its win/draw/loss symbols.
    std::vector<ByteArray> captures;
};
constexpr int CAPTURE_NONE = 0, CAPTURE_LOSS = 1, CAPTURE_DRAW = 2, CAPTURE_WIN = 3;
inline int capture_result(const ByteArray& captures, uint64_t i) { return (captures[i >> 2] >> (2 * (i & 3))) & 3; }
// A material whose distances outgrow a byte is solved again in 16 bits;
// `wide` goes there at once, and so does a material whose captures reach a
// table of such distances. The 16-bit solution starts only when retry_memory
// bytes fit the budget (0: the memory available now; a retry_memory of 0 is
// unchecked); else solve fails with both figures.
bool solve(const std::string& name, int threads, Solved& out, std::string& error, bool wide = false,
           uint64_t retry_memory = 0, uint64_t budget = 0);

// Checks every legal position of the finished table against its moves: its
// value must be the best of its successors' values. Returns the number of
// positions that disagree; the first few are printed.
uint64_t verify_table(const Table& t, int threads);

// Runs f(begin, end) over [0, n) in chunks on `threads` threads.
void parallel_for(uint64_t n, int threads, const std::function<void(uint64_t, uint64_t)>& f);

}  // namespace tbgen
