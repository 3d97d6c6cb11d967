#include "search/driver.h"

#include "shell/shell.h"

// Placeholder until the deepening loops land: answers at once without a move.
void search_start(Position&) { console_print("bestmove NULL\n"); }
