// The search driver: runs one "go" from its parsed limits to the "bestmove" line.
#pragma once

#include "board/position.h"

// Searches the position with the limits of the last parsed "go" (src/shell/go.h)
// and returns after printing "bestmove". Called by the "go" command and the benchmark.
void search_start(Position& pos);
