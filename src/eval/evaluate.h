// The full static evaluation: material, caches, the lazy estimate, the
// combination of all terms into one score, special draws, noise and the
// positional-gain bookkeeping for the searches.
#pragma once

#include <cstdint>

#include "board/position.h"

// Score cache: 32768 slots of two words per search thread. The first word
// holds the upper half of the key's low word and the 16-bit score, the second
// the key's high word. Each thread has its own: one shared by all lost more
// to the threads' stores evicting one another's lines than it gained from
// their common positions.
constexpr int EVAL_CACHE_SIZE = 32768;
struct alignas(8) EvalCacheSlot {
    uint32_t low;    // (key low word & 0xFFFF0000) | (eval & 0xFFFF)
    uint32_t high;   // key high word
};
void eval_cache_clear();
// Writes one score into a thread's cache as the evaluation stores it (tests
// plant a score there to see that the evaluation reads it back).
void eval_cache_store(int thread, uint64_t key, int eval);

// The noise added to every evaluation: count draws (0-8) of bits bits (1-3)
// each, with a random sign; the default is none. The shell sets it from the
// "RandomCount" and "RandomBits" options.
void eval_set_noise(int count, int bits);

// The widest window; with it the lazy estimate never stands.
constexpr int EVAL_FULL_LO = -0x7FFF0000, EVAL_FULL_HI = 0x7FFF0000;

// Evaluates the current position. lo/hi is a window seen from the side that made
// last_move (the parent's side); it only decides whether the lazy estimate may
// stand. last_move is the move that led here, 0 at the root or after a null move.
// Results are left in the current PlyState: eval (side to move's view),
// eval_positional, eval_flag, flags, the material bit, and the attack fields.
void evaluate(Position& pos, int lo, int hi, uint32_t last_move);

// The parts of the full evaluation before they are combined, for the console.
struct EvalBreakdown {
    int material_value;   // White's view, phase-blended and scaled
    int scale;            // final multiplier in 128ths
    int flags;            // material flags
    int phase;
    int32_t pst;          // packed piece-square sum
    int32_t pawn_score;   // packed pawn-structure score
    int32_t activity;     // packed piece, king-safety and passed-pawn terms
    int positional;       // the three packed terms blended by the phase
};
void eval_breakdown(Position& pos, EvalBreakdown& out);
