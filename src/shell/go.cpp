#include "shell/go.h"

uint64_t poll_counter = 0;

void periodic_check(Position&, int) {}
