// The "verify-triple" console utility: walks every placement of one material
// with Black to move and checks that both tablebase formats agree.
#pragma once

#include "board/position.h"

// c0..c3: piece codes with their real colours (a bishop as 4 or 12), 0 for an
// absent man. Ends the program with exit status 1 at the first disagreement.
void verify_triple(Position& pos, int c0, int c1, int c2, int c3);
