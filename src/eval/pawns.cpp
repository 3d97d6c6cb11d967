#include "eval/pawns.h"

PawnEntry* PawnTable = nullptr;
uint64_t PawnTableEntries = 0;

int pawn_table_resize(int) { return 0; }
void pawn_table_clear() {}
void init_shelter_tables() {}
bool pawn_probe(const Position&, PawnEntry&) { return false; }
void evaluate_pawns(const Position&, PawnEntry&) {}
int shelter_white(const Position&, int) { return 0; }
int shelter_black(const Position&, int) { return 0; }
