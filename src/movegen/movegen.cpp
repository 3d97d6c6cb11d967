#include "movegen/movegen.h"

uint32_t CaptureOrder[16][16];
void init_capture_order() {}
uint32_t* gen_captures_white(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_captures_black(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_captures(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_quiets_white(Position&, uint32_t* list) { *list = 0; return list; }
uint32_t* gen_quiets_black(Position&, uint32_t* list) { *list = 0; return list; }
uint32_t* gen_quiets(Position&, uint32_t* list) { *list = 0; return list; }
uint32_t* gen_evasions_white(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_evasions_black(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_evasions(Position&, uint32_t* list) { *list = 0; return list; }
uint32_t* gen_checks_white(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_checks_black(Position&, uint32_t* list, Bitboard) { *list = 0; return list; }
uint32_t* gen_gain_moves_white(Position&, uint32_t* list, int) { *list = 0; return list; }
uint32_t* gen_gain_moves_black(Position&, uint32_t* list, int) { *list = 0; return list; }
