#include "shell/benchmark.h"

#include <cstdio>
#include <cstring>

#include "board/fen.h"
#include "platform/platform.h"
#include "search/driver.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"

const char BenchmarkFen[BENCHMARK_POSITIONS][96] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkb1r/pppp1ppp/4pn2/8/2PP4/2N5/PP2PPPP/R1BQKBNR b KQkq - 1 3",
    "rnbqkb1r/pp2pppp/1n1p4/8/2PP4/8/PP3PPP/RNBQKBNR w KQkq - 0 6",
    "r1bq1rk1/pppp1ppp/5n2/4n3/2P5/1PN3P1/P2PPKBP/R1BQ3R b - - 0 8",
    "r4rk1/ppqbbppp/2nppn2/8/4PP2/1NN1B3/PPP1B1PP/R2Q1RK1 w - - 1 11",
    "r2q1rk1/1pp2ppp/p1pbb3/4P3/4NB2/8/PPP2PPP/R2QR1K1 b - - 0 13",
    "r4rk1/3np1bp/pq1p2p1/2pP3n/6P1/2N1Bp2/PPQ1BPP1/R4RK1 w - - 0 16",
    "rnb2r2/p1p2pk1/1p1pqn1p/P7/Q1PPp1pP/2P3P1/4PPB1/1RB1K1NR b K - 3 18",
    "4rk1r/1b2pNbp/pq2Bn1p/1ppP4/P1p2Q2/2N4P/1P3PP1/R3K2R w KQ - 8 21",
    "r3r1k1/2p1np1p/1p2p1pB/p1q1P3/P1P1Q3/3R3P/1P3PP1/5RK1 b - - 2 23",
    "r2q1r1k/6np/1p1p1pp1/pNpPn3/P1P1P1P1/1PB1Q2P/5R2/5R1K w - - 0 26",
    "2kn4/ppN1R3/3p4/6rp/2NP3n/2P5/PP5r/4KR2 b - - 4 28",
    "r1br2k1/pp4p1/4p1Bp/4P3/2Rp3N/4n1P1/PP2P2P/R5K1 w - - 8 31",
    "6k1/1p3pp1/p2p4/3P1P2/P1Bpn3/1P2q3/2P4P/5Q1K b - - 0 33",
    "4q3/r4pkp/1p1P4/2n1P1p1/2Q2b2/7P/2R1B1P1/5R1K w - - 0 36",
    "3rr1k1/p4pbp/2bN1p2/8/2B3P1/2P3Bn/P2N4/3R1K2 b - - 1 38",
};

BenchmarkTotals benchmark_command(Position& pos, const char* go_string) {
    long long total_nodes = 0, total_us = 0;
    static char position_text[sizeof "fen " + sizeof BenchmarkFen[0]];
    // Room for a whole input line, so that no word of the go string is lost.
    // The go string lives in the input line buffer, which every line read
    // during a search overwrites: keep a copy of it for all sixteen searches.
    static char go_text[LINE_LIMIT + 1], go_line[LINE_LIMIT + 1];
    std::snprintf(go_text, sizeof go_text, "%s", go_string);
    for (int i = 0; i < BENCHMARK_POSITIONS; ++i) {
        std::strcpy(position_text, "fen ");
        std::strcat(position_text, BenchmarkFen[i]);
        position_command(pos, position_text);
        // The parser splits its line in place, so every position gets a fresh copy.
        std::snprintf(go_line, sizeof go_line, "%s", go_text);
        const SearchLimits limits = parse_go(pos, go_line);

        const int64_t start = tick_count_ms() * 1000;
        go_period.new_game = false;
        search_start(pos, limits, search_options_from_settings());
        const int64_t elapsed = tick_count_ms() * 1000 - start;
        const long long nodes = (long long)searched_nodes(pos);
        std::printf("Position %d: Nodes: %lld Time: %lldms\n", i + 1, nodes, (long long)(elapsed / 1000));
        std::fflush(stdout);
        total_nodes += nodes;
        total_us += elapsed;
    }
    std::printf("Total Nodes: %lld Time: %lldms\n", total_nodes, total_us / 1000);
    // A run faster than the clock's resolution has no measurable speed.
    std::printf("Total NPS: %lld\n", total_us ? ((total_nodes * 1000) / total_us) * 1000 : 0LL);
    std::fflush(stdout);
    return BenchmarkTotals{total_nodes, total_us};
}

void bench_command(Position& pos) {
    // The node total is the search's signature only from the state a new game
    // leaves, whatever ran before on the console.
    start_new_game(pos, true);
    const BenchmarkTotals t = benchmark_command(pos, "go depth 8");
    std::printf("%lld nodes %lld nps\n", t.nodes, t.microseconds ? t.nodes * 1000000 / t.microseconds : 0LL);
    std::fflush(stdout);
}
