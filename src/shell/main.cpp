/*
 * Hands control to engine_main and returns its result as exit status.
 */
#include "shell/shell.h"

int main() { return engine_main(); }
