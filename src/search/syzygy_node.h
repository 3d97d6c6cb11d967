// Syzygy probes inside the search. A node reached by a capture or a pawn move
// (fifty-move counter 0) with few enough men and enough depth left asks the
// tables for its result: a win or loss becomes a score in a band just below
// the mate scores, a draw scores 0, and the bound it proves is stored in the
// transposition table. With no table loaded, search_state.options.syzygy_probe_men is 0 and the
// first test keeps the search exactly as it is without tables.
#pragma once

#include "board/position.h"
#include "search/limits.h"
#include "search/state.h"
#include "syzygy/syzygy.h"

// A tablebase win at height h scores VALUE_TB_WIN - h: above every evaluation
// (the engine's own tables stay near 21000), below every mate score.
constexpr int VALUE_TB_WIN = 27000;
// Anything at or above this is a tablebase win or a mate.
constexpr int VALUE_TB_WIN_MIN = VALUE_TB_WIN - 255;

// What the tables say about a node inside the window (alpha, beta).
enum SyzygyNodeAnswer {
    TB_NONE,      // no probe, or the tables do not know the position
    TB_CUT,       // the proven bound ends the node: return value
    TB_AT_LEAST,  // a win, but beta lies above it: the node's value is at least value
    TB_AT_MOST,   // a loss, but alpha lies below it: the node's value is at most value
};

// The probe itself, out of line: counts the hit, stores the bound.
SyzygyNodeAnswer syzygy_node_probe(Position& pos, int depth, int alpha, int beta, int& value);

// Depth is in half-plies; "SyzygyProbeDepth" in plies.
inline SyzygyNodeAnswer syzygy_node(Position& pos, int depth, int alpha, int beta, int& value) {
    if (!search_state.options.syzygy_probe_men || pos.ply->rule50) return TB_NONE;
    return syzygy_node_probe(pos, depth, alpha, beta, value);
}

// The zero-window nodes (window beta - 1, beta) only use a bound that ends them.
inline bool syzygy_ends_node(Position& pos, int depth, int beta, int& value) {
    return search_state.options.syzygy_probe_men && !pos.ply->rule50 && syzygy_node_probe(pos, depth, beta - 1, beta, value) == TB_CUT;
}
