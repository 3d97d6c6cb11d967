#include "movegen/see.h"

bool see_ok_white(const Position&, uint32_t) { return true; }
bool see_ok_black(const Position&, uint32_t) { return true; }
bool move_is_valid_white(const Position&, uint32_t) { return false; }
bool move_is_valid_black(const Position&, uint32_t) { return false; }
