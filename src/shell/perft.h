// Move-generator counting ("perft", "perft-check") and the board diagram.
#pragma once

#include <cstdint>

#include "board/position.h"

// Draws the board, prints one line per legal root move with the counts of its
// subtree level by level, then the total line; returns the leaf count.
uint64_t perft(Position& pos, int depth);

// The same leaf count without any output.
uint64_t perft_count(Position& pos, int depth);

// The text diagram of the board.
void print_board(const Position& pos);

// The "d" command: diagram, "Fen: <fen>" and "Key: <16 hex digits>".
void display_command(Position& pos);
