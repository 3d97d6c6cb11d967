// Per-thread history counters of quiet moves, by moving piece code and
// destination square; every counter starts at 2048.
#pragma once

#include <cstdint>

constexpr int HISTORY_SIZE = 8 * 16 * 64;
extern uint16_t HistoryTable[HISTORY_SIZE];

inline uint16_t& history_entry(uint64_t thread_index, int piece, int to) {
    return HistoryTable[(thread_index * 16 + piece) * 64 + to];
}
void history_reset();
