// The node searches. Each exists once for White to move and once for Black
// (template on the side to move); a routine calls the other side's twin for
// the child. Values are centipawns from the side to move's view, depths in
// half-plies (a move costs 2).
#pragma once

#include "board/position.h"

// Full-window node of the principal variation.
template <Side S> int pv_search(Position& pos, int alpha, int beta, int depth, bool in_check);

// Zero-window nodes around beta (window beta - 1, beta).
template <Side S> int cut_search(Position& pos, int beta, int depth);
template <Side S> int cut_search_evasions(Position& pos, int beta, int depth);
template <Side S> int all_search(Position& pos, int beta, int depth);
template <Side S> int all_search_evasions(Position& pos, int beta, int depth);
template <Side S> int low_search(Position& pos, int beta, int depth);
template <Side S> int low_search_evasions(Position& pos, int beta, int depth);
template <Side S> int excl_search(Position& pos, int beta, int depth, uint32_t excluded);
template <Side S> int excl_search_evasions(Position& pos, int beta, int depth, uint32_t excluded);

// Horizon searches.
template <Side S> int qsearch(Position& pos, int beta, int qdepth);
template <Side S> int qsearch_evasions(Position& pos, int beta, int qdepth);
template <Side S> int pv_qsearch(Position& pos, int alpha, int beta, int qdepth);
template <Side S> int pv_qsearch_evasions(Position& pos, int alpha, int beta, int qdepth);

// The most quiet gain moves the PV quiescence search plays on one path. The
// benchmark positions searched to depth 13 reach 13 at most, so their node
// counts stay the same; an endless run hangs the search.
constexpr int GAIN_CHAIN_LIMIT = 16;


