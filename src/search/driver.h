// The search driver: runs one "go" from its parsed limits to the "bestmove" line.
#pragma once

#include "board/position.h"
#include "search/limits.h"

// Searches the position with the limits of a parsed "go" and the given
// options, and returns after printing "bestmove". Called by the "go" command
// and the benchmark. request_stop (for "stop", "ucinewgame") and the limits end
// the search through its abort point; the position is then restored to the root.
void search_start(Position& pos, const SearchLimits& limits, const SearchOptions& options);

// Fills the root move list with the legal moves of the side to move, in the order the
// first iteration searches them (hash move, captures by victim and attacker,
// quiet moves by history). With only_searchmoves the "go searchmoves" list
// filters them. Returns the number of moves; also evaluates the root.
int build_root_moves(Position& pos, bool only_searchmoves);
