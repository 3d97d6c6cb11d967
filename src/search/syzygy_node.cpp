#include "search/syzygy_node.h"

#include "search/trans.h"
#include "search/limits.h"
#include "search/state.h"

namespace {

// A proven result is as good as any search of it: stored deep, so that the
// table answers the next visit before the tables are asked again.
int stored_depth(int depth) { return depth + 12 < 250 ? depth + 12 : 250; }

}  // namespace

SyzygyNodeAnswer syzygy_node_probe(Position& pos, int depth, int alpha, int beta, int& value) {
    if (depth < 2 * search_state.options.syzygy_probe_depth || pos.ply->castling || popcount(pos.occupied) > search_state.options.syzygy_probe_men)
        return TB_NONE;
    int result = syzygy_probe_wdl(pos);
    if (result == SYZYGY_FAILED) return TB_NONE;
    ++pos.tb_hits;
    // Under the fifty-move rule a win that takes too long is a draw, and so
    // is a loss that can be dragged out long enough.
    if (result == SYZYGY_CURSED_WIN) result = search_state.options.syzygy_50_move_rule ? SYZYGY_DRAW : SYZYGY_WIN;
    if (result == SYZYGY_BLESSED_LOSS) result = search_state.options.syzygy_50_move_rule ? SYZYGY_DRAW : SYZYGY_LOSS;

    const uint64_t key = pos.ply->key;
    const int d = stored_depth(depth);
    if (result == SYZYGY_DRAW) {
        value = 0;
        trans_store_lower(key, 0, d, 0);
        trans_store_upper(key, d, 0);
        return TB_CUT;
    }
    if (result == SYZYGY_WIN) {
        value = VALUE_TB_WIN - pos.height;
        trans_store_lower(key, 0, d, value);
        return value >= beta ? TB_CUT : TB_AT_LEAST;
    }
    value = pos.height - VALUE_TB_WIN;
    trans_store_upper(key, d, value);
    return value <= alpha ? TB_CUT : TB_AT_MOST;
}
