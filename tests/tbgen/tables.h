// Reading back what moldrak-tbgen wrote: the distance bytes of a table from
// its files, decoded with the engine's own block decompressor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tbgen/material.h"

#ifndef MOLDRAK_TBGEN_TABLES
#define MOLDRAK_TBGEN_TABLES "tbgen-tables"
#endif

namespace tbgen_test {

// The board and index tables the generator's routines need, once per program.
void init_once();

// Every byte of the distance table of `name` in the directory tree (empty
// when its files are missing or damaged).
std::vector<uint8_t> read_total(const std::string& root, const std::string& name);

// The compact names of both sides of every material of 3 and 4 men.
std::vector<std::string> small_tables();

// FEN of a placement seen from its side to move (White to move).
std::string fen_of(const tbgen::GenPos& p);

}  // namespace tbgen_test
