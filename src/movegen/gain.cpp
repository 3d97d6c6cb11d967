/*
 * Stores the gain table and zeroes every thread's part at once.
 */
#include "movegen/gain.h"

#include <cstring>

int16_t GainTable[GAIN_SIZE];

void gain_clear() { std::memset(GainTable, 0, sizeof GainTable); }
