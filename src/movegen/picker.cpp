#include "movegen/picker.h"

void sort_moves_excluding(uint32_t* start, uint32_t* end, uint32_t m1, uint32_t m2, uint32_t m3) {
    (void)start; (void)end; (void)m1; (void)m2; (void)m3;
}

uint32_t pick_next_white(Position& pos, MovePicker& picker) { (void)pos; (void)picker; return 0; }
uint32_t pick_next_black(Position& pos, MovePicker& picker) { (void)pos; (void)picker; return 0; }
