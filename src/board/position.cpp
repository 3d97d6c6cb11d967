/*
 * Writes moves as coordinate text and gives a position its zeroed ply stack, aborting when the
 * memory cannot be had.
 */
#include "board/position.h"

#include <cstdlib>
#include <cstring>

char* move_to_text(uint32_t move, char* buf) {
    move &= MOVE_MASK;
    if (move == 0) {
        std::memcpy(buf, "NULL", 5);
        return buf;
    }
    const int from = move_from(move), to = move_to(move);
    buf[0] = char('a' + file_of(from));
    buf[1] = char('1' + rank_of(from));
    buf[2] = char('a' + file_of(to));
    buf[3] = char('1' + rank_of(to));
    int n = 4;
    // Promotion specials run from 4 to 7, so the digits only fill the unused places; 5 gives 'b'.
    if (is_promotion(move)) buf[n++] = "0123nbrq"[move_special(move)];
    buf[n] = 0;
    return buf;
}

void position_attach_ply_stack(Position& pos) {
    auto* stack = static_cast<PlyState*>(aligned_alloc_bytes(64, sizeof(PlyState) * PLY_STACK_SIZE));
    if (!stack) std::abort();
    std::memset(static_cast<void*>(stack), 0, sizeof(PlyState) * PLY_STACK_SIZE);
    pos.ply = pos.ply_base = stack;
    pos.thread_stop = 0;
}
