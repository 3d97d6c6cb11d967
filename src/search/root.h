// The root searches: one iteration of the deepening loop over the root move list with a
// window and a depth (half-plies). Each exists once per side to move.
#pragma once

#include "board/position.h"

// Game play: also raises the time-control signals root_fail_high,
// root_score_dropped and easy_move.
template <Side S> int game_root_search(Position& pos, int alpha, int beta, int depth);

// Analysis: deeper zero-window probing without a clock; hands over to the
// MultiPV search when the MultiPV option is above 1.
template <Side S> int analysis_root_search(Position& pos, int alpha, int beta, int depth);

// Several principal variations: every root move is searched, the best ones
// kept in the multiple-PV table. Returns the score of the first line.
template <Side S> int multipv_root_search(Position& pos, int depth);

// Whether a later root move of an iteration of depth stays at or below alpha
// by the zero-window tests that the game (game) or analysis root search runs
// on it before it would widen the window. The threads at a root split run
// these; a move that does not stay there is searched again by the root
// search itself. Reports nothing and raises no signal.
template <Side S> bool root_move_fails_low(Position& pos, uint32_t move, int alpha, int depth, bool game);
