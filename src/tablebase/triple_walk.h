// Decoding of one block of a win/draw/loss table. A block is a chain of runs
// read from its first byte, so a probe walks on average half a block. Marks
// kept beside each block (where a run starts after every TRIPLE_MARK_SPACING
// bytes, with the positions passed and the state in force there) let a probe
// start from the last mark before its position: the same answer from an
// eighth of the walk.
#pragma once

#include <cstdint>

// The two states a choice bit leads to from each state (state 0 is never entered).
constexpr uint8_t TripleNextState[4][2] = {{0, 0}, {2, 3}, {1, 3}, {1, 2}};

struct TripleMark {
    uint32_t passed;   // positions of the block before the run
    uint16_t offset;   // the run's first byte in the block; 0: no mark
    uint8_t state;     // state in force before the run
    uint8_t unused;
};
static_assert(sizeof(TripleMark) == 8);

constexpr int TRIPLE_MARK_SPACING = 64;

inline int triple_marks_per_block(int block_size) { return (block_size - 1) / TRIPLE_MARK_SPACING; }

// One run: its first byte b, then the length in 5 + 7k bits. Never reads at
// or past end.
struct TripleRun {
    uint8_t first;
    uint64_t length;
};
inline const uint8_t* triple_read_run(const uint8_t* p, const uint8_t* end, TripleRun& run) {
    const uint8_t b = *p++;
    uint64_t length = b & 31;
    int shift = 5;
    for (uint8_t c = b; (c & 0x80) && p < end; shift += 7) {
        c = *p++;
        if (shift < 57) length += uint64_t(c & 0x7F) << shift;
    }
    run.first = b;
    run.length = length;
    return p;
}

// State of position `skip` of the runs from p on, entered in `state`.
inline int triple_walk(const uint8_t* p, const uint8_t* end, int state, uint64_t skip) {
    while (p < end) {
        TripleRun run;
        p = triple_read_run(p, end, run);
        const int chosen = TripleNextState[state][(run.first >> 6) & 1];
        if (run.first & 0x20) {
            // One position of the chosen state, then a run of the current one.
            if (skip == 0) return chosen;
            --skip;
        } else {
            state = chosen;
        }
        if (skip < run.length) return state;
        skip -= run.length;
    }
    return state;
}

// Fills the block's marks (triple_marks_per_block of them). A mark left at
// offset 0 (past the block's end, or past 2^32 positions) is never used.
inline void triple_mark_block(const uint8_t* block, int block_size, int state, TripleMark* marks) {
    const int count = triple_marks_per_block(block_size);
    for (int k = 0; k < count; ++k) marks[k] = TripleMark{0, 0, 0, 0};
    const uint8_t* p = block;
    const uint8_t* const end = block + block_size;
    uint64_t passed = 0;
    int next = 0;
    while (p < end && next < count) {
        const long at = p - block;
        while (next < count && at >= long(next + 1) * TRIPLE_MARK_SPACING) {
            if (passed > UINT32_MAX) return;
            marks[next++] = TripleMark{uint32_t(passed), uint16_t(at), uint8_t(state), 0};
        }
        TripleRun run;
        p = triple_read_run(p, end, run);
        const int chosen = TripleNextState[state][(run.first >> 6) & 1];
        if (run.first & 0x20) passed += 1;
        else state = chosen;
        passed += run.length;
    }
}

// triple_walk over the whole block, from its last mark at or before skip.
inline int triple_walk_marked(const uint8_t* block, int block_size, int state, uint64_t skip,
                              const TripleMark* marks) {
    const uint8_t* p = block;
    for (int k = triple_marks_per_block(block_size) - 1; k >= 0; --k)
        if (marks[k].offset && marks[k].passed <= skip) {
            p = block + marks[k].offset;
            state = marks[k].state;
            skip -= marks[k].passed;
            break;
        }
    return triple_walk(p, block + block_size, state, skip);
}
