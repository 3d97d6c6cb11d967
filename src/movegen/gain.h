// Per-thread table of the largest recent positional change each quiet move
// produced, by piece code and from/to pair; read by the futility decisions.
#pragma once

#include <cstdint>

constexpr int GAIN_SIZE = 8 * 16 * 4096;
extern int16_t GainTable[GAIN_SIZE];

inline int16_t& gain_entry(uint64_t thread_index, int piece, uint32_t move) {
    return GainTable[(thread_index * 16 + piece) * 4096 + (move & 0xFFF)];
}
void gain_clear();
