/*
 * Passes the command line unchanged to engine_main, whose result becomes the exit status.
 */
#include "shell/shell.h"

int main(int argc, char** argv) { return engine_main(argc, argv); }
