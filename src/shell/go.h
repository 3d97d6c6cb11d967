// The go command, time budgets and the periodic in-search check.
#pragma once

#include <cstdint>

#include "board/position.h"

// Advanced by the White make of the command thread's position; the periodic
// check runs whenever it reaches a multiple of 4096.
extern uint64_t poll_counter;

// The periodic check: "info time" once a second, pending input, the limits.
// iteration is 0 when called from make, 1 after a finished iteration.
void periodic_check(Position& pos, int iteration);
