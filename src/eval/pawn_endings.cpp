#include "eval/pawn_endings.h"

uint8_t KPKTable[2][KPK_SIZE];

void init_kpk_tables() {}
bool kpk_pawn_side_wins(bool, int, int, int) { return false; }
void evaluate_pawn_ending_white(Position&, int, int, PawnEntry&) {}
void evaluate_pawn_ending_black(Position&, int, int, PawnEntry&) {}
