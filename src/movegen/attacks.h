// Attack maps, checkers and line blockers of the current ply, for both sides.
#pragma once

#include "board/position.h"

// Fills white_attacks, black_attacks, both checker sets and both blocker sets of
// pos.ply, and the slider square of every blocker in white_slider_sq /
// black_slider_sq (entries of squares outside the blocker sets keep stale values).
// Every generator and test of this folder reads these fields and never computes
// them itself.
void compute_attacks(Position& pos);
