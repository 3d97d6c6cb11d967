// Making and taking back moves and null moves. Make updates every incremental
// quantity (board, bitboards, keys, material signature, piece-square sum, rights,
// counters) and pushes the new key; unmake restores only the board and bitboards,
// since everything else lives in the PlyState entry that is simply dropped.
#pragma once

#include <cstdint>

#include "board/position.h"

// The White make of a position of the command thread counts in the poll
// point that its poll field points to (the search's, null on the other
// threads' positions) and calls its hook at every 4096th move. The search's
// hook is its periodic check, which may leave the search by its abort jump;
// outside a search it does nothing.
constexpr uint64_t POLL_INTERVAL = 4096;
using PollHook = void (*)(Position& pos);
struct PollPoint {
    uint64_t count;   // White moves made on the positions that point here
    PollHook hook;
};

// The move must be stripped of list ordering bits; legality is the caller's concern.
void make_move_white(Position& pos, Move move);
void make_move_black(Position& pos, Move move);
void unmake_move_white(Position& pos, Move move);
void unmake_move_black(Position& pos, Move move);

// For game moves: makes the move for the side to move without counting it as a
// node and without advancing the poll counter towards the periodic check.
void make_game_move(Position& pos, Move move);
// Takes back the last move (made by the side not to move).
void unmake_game_move(Position& pos, Move move);

// Passes the move. The search undoes it with undo_null_move.
void make_null_move(Position& pos);
void undo_null_move(Position& pos);
