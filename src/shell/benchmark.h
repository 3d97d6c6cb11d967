// The "benchmark" console command: sixteen fixed positions searched one after
// the other with one go string, with nodes and time per position and in total.
#pragma once

#include "board/position.h"

constexpr int BENCHMARK_POSITIONS = 16;
extern const char BenchmarkFen[BENCHMARK_POSITIONS][96];

struct BenchmarkTotals {
    long long nodes = 0;
    long long microseconds = 0;
};

// go_string is a whole go line ("go movetime 1000" for the bare command). The
// last benchmark position stays set afterwards.
BenchmarkTotals benchmark_command(Position& pos, const char* go_string);

// "bench", the command engine testers run: a new game, then the benchmark with
// "go depth 8", closed by one line "<nodes> nodes <nps> nps".
void bench_command(Position& pos);
