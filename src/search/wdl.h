// Win, draw and loss chances of a score ("UCI_ShowWDL"), in per mille for the
// side to move. The model was fitted to the outcomes of the engine's own
// games (tools/wdl_fit.py): the chance of a win is a logistic curve in the
// score whose centre and width depend on the material left, and the chance of
// a loss the mirror curve.
#pragma once

#include "board/position.h"

struct Wdl {
    int win, draw, loss;   // per mille, summing to 1000
};

// What the tables or the search know of the root for certain.
enum RootVerdict : int { VERDICT_NONE = 0, VERDICT_WIN, VERDICT_DRAW, VERDICT_LOSS };

// Pawns 1, knights and bishops 3, rooks 5, queens 9, both sides.
int wdl_material(const Position& pos);

// The model's chances for a score (centipawns, side to move's view) with that
// much material. Mate and tablebase scores are certain.
Wdl wdl_of_score(int score, int material);

// A verdict's certain chances, or the model's when there is none.
Wdl wdl_of(int score, int material, RootVerdict verdict);

// " wdl W D L" (buf >= WDL_TEXT_SIZE bytes).
constexpr int WDL_TEXT_SIZE = 24;
char* wdl_text(const Wdl& wdl, char* buf);
