// A small retrograde solver for endings of two kings and up to two other men,
// written independently of the engine's move generator. It gives every
// position its value for the side to move and its distance to mate, so that
// the tests can write tablebase files in both formats and check the probes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace tbtest {

constexpr int8_t LOSS = -1, DRAW = 0, WIN = 1, ILLEGAL = 2;

// A non-king man with its real colour; bishops may carry either bishop code.
struct Man {
    Piece code;
    int sq;
};

struct Outcome {
    int8_t value;   // for the side to move, or ILLEGAL
    uint8_t dtm;    // half-moves to mate with best play (0 when mated now)
};

// The solved material: men with their codes, sorted, bishops as light-square codes.
struct Solution {
    std::vector<Piece> men;
    std::vector<int8_t> value;
    std::vector<uint8_t> dtm;
    size_t index(int white_to_move, int wk, int bk, const int* sq) const;
};

// Solves a material (and the materials its captures and promotions reach)
// once per process.
const Solution& solve(std::vector<Piece> men);

// The value of any position whose material, or its colour-exchanged image,
// has been solved (or is solved now).
Outcome solver_value(int white_to_move, int wk, int bk, std::vector<Man> men);

// Distinct squares, pawns off the back ranks, kings apart, the side not to
// move not in check (at most two men).
bool legal_position(int white_to_move, int wk, int bk, const std::vector<Man>& men);

// The best value the side to move reaches with a capture (promoting to a
// queen or not promoting) or a queen promotion; -2 when it has none.
int capture_value(int white_to_move, int wk, int bk, const std::vector<Man>& men);

// Calls visit(white_to_move, wk, bk, men) for every legal position of the
// material with the side to move given (-1: both sides).
template <class Visit> void for_each_position(const Solution& s, int side, Visit visit);

// ---- small board helpers shared by the tests ------------------------------------
inline int flip_rank(int sq) { return sq ^ 56; }
inline Piece swap_colour(Piece c) { return c ? Piece(c ^ 8) : c; }

template <class Visit> void for_each_position(const Solution& s, int side, Visit visit) {
    const int n = int(s.men.size());
    const int limit1 = n >= 1 ? 64 : 1, limit2 = n >= 2 ? 64 : 1;
    for (int stm = 0; stm < 2; ++stm) {
        if (side >= 0 && stm != side) continue;
        for (int wk = 0; wk < 64; ++wk)
            for (int bk = 0; bk < 64; ++bk)
                for (int a = 0; a < limit1; ++a)
                    for (int b = 0; b < limit2; ++b) {
                        const int sq[2] = {a, b};
                        if (s.value[s.index(stm, wk, bk, sq)] == ILLEGAL) continue;
                        std::vector<Man> men;
                        for (int k = 0; k < n; ++k) men.push_back({s.men[k], sq[k]});
                        visit(stm, wk, bk, men);
                    }
    }
}

}  // namespace tbtest
