#include "eval/material.h"

MaterialEntry MaterialTable[MATERIAL_TABLE_SIZE];

void init_material_table() {}

bool material_counts_in_range(const Position&) { return true; }

int irregular_material_value(const Position&) { return 0; }

MaterialEntry material_entry_irregular(const Position&) { return MaterialEntry{0, 128, 0}; }

MaterialEntry material_entry(Position& pos) { return MaterialTable[material_index(pos.ply->material)]; }
