// Shared set-up of the tablebase tests: the engine's tables, positions built
// from solver placements, captured console output, and the standard sets of
// three-man tables written in both formats.
#pragma once

#include <string>
#include <vector>

#include "board/position.h"
#include "solver.h"
#include "writers.h"

namespace tbtest {

// Builds every engine table once per process.
void engine_setup();

// A position of the test's own (with its ply stack) set from a placement;
// derive fills keys, material and attacks the way the "position" command does.
Position& place(int white_to_move, int wk, int bk, const std::vector<Man>& men, int ep_square = 0);
Position& place_fen(const char* fen);
// The same without any validation (kings side by side, the side to move giving
// check, castling rights): only the board, bitboards, rights and attacks are set.
Position& place_raw(int white_to_move, int wk, int bk, const std::vector<Man>& men, int castling = 0, int ep_square = 0);
// The same on a position of the caller's (which has its ply stack).
void set_raw(Position& pos, int white_to_move, int wk, int bk, const std::vector<Man>& men, int castling = 0,
             int ep_square = 0);

// A value that every board symmetry and the exchange of colours keep: the
// tables written from it must read it back for every position.
int synthetic_value(int mover_king, int other_king, const std::vector<Man>& men_seen_by_mover);
// The same for an engine position, from its side to move's point of view.
int synthetic_value(const Position& pos);

// Standard output of body, as text.
template <class Body> std::string captured(Body body);
std::string stop_capture(int saved);
int start_capture();

// The engine's answer as a solver value: win, draw, loss; ILLEGAL when not found.
int triple_answer(Position& pos);

// The value byte the six-man format stores for a solver outcome.
inline int total_byte(const Outcome& o) { return o.value == WIN ? 1 : o.value == DRAW ? 2 : 3 + o.dtm / 2; }

// Three-man materials in both formats: KQK, KRK, KPK from the solver, KBK and
// KNK (always drawn) as constant five-man tables and solved six-man tables,
// and a six-man table of the bare kings.
void write_three_man_triples(const std::string& root, const TripleOptions& options = {});
void write_three_man_totals(const std::string& root);

// Loads the five-man tables of root / registers the six-man ones, returning the output.
std::string load_triples(const std::string& root);
std::string register_totals(const std::string& root);

// Checksum sidecars beside test-written files: the whole file, and for a
// six-man table its data file block by block as its index delimits them.
void write_file_checksums(const std::string& path);
void write_total_checksums(const std::string& dir, const std::string& display);

template <class Body> std::string captured(Body body) {
    const int saved = start_capture();
    body();
    return stop_capture(saved);
}

}  // namespace tbtest
