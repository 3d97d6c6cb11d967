#include "movegen/attacks.h"

void compute_attacks(Position&) {}
