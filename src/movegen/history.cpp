/*
 * Stores the history counters, zero at load until the reset runs.
 */
#include "movegen/history.h"

uint16_t HistoryTable[HISTORY_SIZE];

void history_reset() {
    for (auto& h : HistoryTable) h = 2048;
}
