// The "benchmark" console command: sixteen fixed positions searched one after
// the other with one go string, with nodes and time per position and in total.
#pragma once

#include "board/position.h"

constexpr int BENCHMARK_POSITIONS = 16;
extern const char BenchmarkFen[BENCHMARK_POSITIONS][96];

// go_string is a whole go line ("go movetime 1000" for the bare command). The
// last benchmark position stays set afterwards.
void benchmark_command(Position& pos, const char* go_string);
