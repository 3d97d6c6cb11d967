// Static exchange test and validity test for moves of the side to move. Both read
// the current ply's attack information and change nothing.
#pragma once

#include "board/position.h"

// True when the move (low 15 bits of an entry) loses at most 60 centipawns if both
// sides keep capturing on its destination with their cheapest men.
bool see_ok_white(const Position& pos, uint32_t move);
bool see_ok_black(const Position& pos, uint32_t move);

// True when a move from outside the generators (hash, killer, ponder move) is
// pseudo-legal in the position.
bool move_is_valid_white(const Position& pos, uint32_t move);
bool move_is_valid_black(const Position& pos, uint32_t move);

template <Side S> inline bool see_ok_for(const Position& pos, uint32_t move) {
    if constexpr (S == WHITE) return see_ok_white(pos, move);
    else return see_ok_black(pos, move);
}
template <Side S> inline bool move_is_valid_for(const Position& pos, uint32_t move) {
    if constexpr (S == WHITE) return move_is_valid_white(pos, move);
    else return move_is_valid_black(pos, move);
}
