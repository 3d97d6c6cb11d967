// Staged move picker: hands out the moves of a node one at a time, generating
// each list only when the earlier stages are used up, so that a node cut off
// by its hash move or a good capture never generates quiet moves.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "core/types.h"

// Stage numbers. A caller starts at PICK_FULL, PICK_CAPTURES_CHECKS or
// PICK_CAPTURES_CHECKS_GAINS, or at PICK_LIST after filling list itself.
enum : uint32_t {
    PICK_FULL = 0,                 // hash, good captures, killers, quiets, bad captures
    PICK_CAPTURES_CHECKS = 7,      // hash, captures of target, quiet checks
    PICK_LIST = 11,                // hand out list in order
    PICK_CAPTURES_CHECKS_GAINS = 12,
    PICK_QUIETS = 5,               // stage of the quiet moves (read by pruning rules)
    PICK_DONE = 17,
};

struct MovePicker {
    uint32_t stage;
    int32_t gain_threshold;  // for the gain moves of the stage-12 sequence
    uint32_t bad_count;      // captures deferred to bad_list
    uint32_t hash_move;
    uint32_t index;          // next entry of the current list
    uint32_t excluded_move;  // belongs to the caller; the picker never reads it
    Bitboard target;         // capture targets of the stage-7 sequence
    uint32_t list[256];
    uint32_t bad_list[256];
};

// Next entry (low 15 bits the move, ordering bits above; hash and killer moves
// come back bare), or 0 once the sequence is exhausted.
uint32_t pick_next_white(Position& pos, MovePicker& picker);
uint32_t pick_next_black(Position& pos, MovePicker& picker);
inline uint32_t pick_next(Position& pos, MovePicker& picker) {
    return pos.white_to_move ? pick_next_white(pos, picker) : pick_next_black(pos, picker);
}

// Removes every entry of the zero-terminated list [start, end) whose move is
// m1, m2 or m3 and sorts the rest into descending unsigned order, equal
// entries keeping their order; removed entries become trailing zeros.
void sort_moves_excluding(uint32_t* start, uint32_t* end, uint32_t m1, uint32_t m2, uint32_t m3);
