#include "search/root.h"

#include <cstdint>

#include "console/console.h"
#include "eval/evaluate.h"
#include "platform/platform.h"
#include "search/limits.h"
#include "search/node.h"
#include "search/report.h"
#include "search/search.h"
#include "search/state.h"
#include "search/trans.h"

namespace {

constexpr int NO_VALUE = -32750;

int64_t elapsed_us() { return tick_count_ms() * 1000 - search_state.search_start_us; }

// Cuts the list words down to their moves and counts them.
int strip_root_moves() {
    int n = 0;
    for (; search_state.root_moves[n]; ++n) search_state.root_moves[n] &= MOVE_MASK;
    return n;
}

// Ordering key of a finished root move: its score shifted into the high half.
void set_root_key(int index, int score) {
    search_state.root_moves[index] = (search_state.root_moves[index] & MOVE_MASK) | (uint32_t(score + 32768) & 0xFFFF) << 16;
}

// Stable insertion sort on the high 16 bits, best first.
void sort_root_moves(int n) {
    for (int i = 1; i < n; ++i) {
        const uint32_t w = search_state.root_moves[i];
        int j = i - 1;
        for (; j >= 0 && (search_state.root_moves[j] >> 16) < (w >> 16); --j) search_state.root_moves[j + 1] = search_state.root_moves[j];
        search_state.root_moves[j + 1] = w;
    }
}

// Makes a root move, evaluates the reply position and returns the child's
// depth: one half-ply more for captures, checks and passed pawns that have
// crossed into the opponent's half.
template <Side S>
int enter_root_move(Position& pos, uint32_t move, int depth, int number, bool& gives_check, bool report = true) {
    using N = NodeSide<S>;
    const int to = move_to(move);
    const bool pawn_move = pos.board[move_from(move)] == N::pawn;
    N::make(pos, move);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, move);
    gives_check = N::enemy_checkers(pos.ply) != 0;
    const bool extend = pos.ply->captured || move_special(move) == SPECIAL_EP || gives_check ||
                        (pawn_move && N::on_fourth_or_beyond(to) && N::passed(pos, to));
    if (report && search_state.limits.no_clock && depth >= 24) {
        char text[8];
        console_print("info currmove %s currmovenumber %d\n", move_to_text(move, text), number);
    }
    return depth + (extend ? 1 : 0) - 2;
}

// A later root move must first beat alpha with a zero window, then with the
// zero window of a PV node, and only then gets the window up to upper.
// Whatever does not beat alpha counts as alpha.
template <Side S, bool GAME>
int zero_window_root_move(Position& pos, int alpha, int upper, int dc, bool gives_check) {
    constexpr Side O = SideTraits<S>::them;
    int v = -zero_window_child_of_pv<O>(pos, -alpha, dc, gives_check);
    if (v > alpha) {
        if constexpr (GAME) {
            search_state.root_fail_high = true;
            search_state.easy_move = false;
        }
        v = -pv_search<O>(pos, -alpha - 1, -alpha, dc, gives_check);
        if (v > alpha) v = -pv_search<O>(pos, -upper, -alpha, dc, gives_check);
    }
    return v > alpha ? v : alpha;
}

// Analysis without a clock can afford to probe a deep move at growing depths
// before committing to the full-depth search.
constexpr int SHORTFALL[4] = {12, 8, 4, 0};
template <Side S> int analysis_root_move(Position& pos, int alpha, int upper, int dc, bool gives_check) {
    constexpr Side O = SideTraits<S>::them;
    if (dc < 16 || !search_state.limits.no_clock) return zero_window_root_move<S, false>(pos, alpha, upper, dc, gives_check);
    for (int k = 0; k < 4; ++k) {
        const int v = -pv_search<O>(pos, -alpha - 1, -alpha, dc - SHORTFALL[k], gives_check);
        if (v <= alpha) {
            if (SHORTFALL[k] == 0) return alpha;
            return zero_window_root_move<S, false>(pos, alpha, upper, dc, gives_check);
        }
    }
    const int v = -pv_search<O>(pos, -upper, -alpha, dc, gives_check);
    return v > alpha ? v : alpha;
}

// The tests of zero_window_root_move and analysis_root_move before their
// wider windows: true when they would return alpha with no signal raised.
// The game search raises root_fail_high as soon as its first test fails high.
template <Side S> bool zero_window_tests_fail_low(Position& pos, int alpha, int dc, bool gives_check, bool game) {
    constexpr Side O = SideTraits<S>::them;
    int v = -zero_window_child_of_pv<O>(pos, -alpha, dc, gives_check);
    if (v > alpha && !game) v = -pv_search<O>(pos, -alpha - 1, -alpha, dc, gives_check);
    return v <= alpha;
}
template <Side S> bool analysis_tests_fail_low(Position& pos, int alpha, int dc, bool gives_check) {
    constexpr Side O = SideTraits<S>::them;
    if (dc < 16 || !search_state.limits.no_clock) return zero_window_tests_fail_low<S>(pos, alpha, dc, gives_check, false);
    for (int k = 0; k < 4; ++k) {
        const int v = -pv_search<O>(pos, -alpha - 1, -alpha, dc - SHORTFALL[k], gives_check);
        if (v <= alpha) return SHORTFALL[k] == 0 || zero_window_tests_fail_low<S>(pos, alpha, dc, gives_check, false);
    }
    return false;
}

// Moves entry from of search_state.root_moves, and its tested flag, to index to (to <=
// from), shifting those in between one place on.
void move_root_entry(int from, int to, bool* tested) {
    const uint32_t w = search_state.root_moves[from];
    const bool t = tested[from];
    for (int j = from; j > to; --j) {
        search_state.root_moves[j] = search_state.root_moves[j - 1];
        tested[j] = tested[j - 1];
    }
    search_state.root_moves[to] = w;
    tested[to] = t;
}

// Hands the root moves from index i on that no split has tested yet to idle
// threads, which test each against alpha. Every one that failed low is keyed
// and marked tested, with best and searched counted as the root loop counts
// such a move; the first one that beat alpha, if any, is brought to index i
// for the root loop to search itself. True when the split went ahead.
template <Side S>
bool split_root_moves(Position& pos, int i, int n, int depth, int alpha, int initial_alpha, bool game, bool* tested,
                      int& best, int& searched, bool& beater) {
    uint32_t list[ROOT_MOVES_SIZE];
    int at[ROOT_MOVES_SIZE];
    int k = 0;
    for (int j = i; j < n; ++j)
        if (!tested[j]) {
            list[k] = search_state.root_moves[j] & MOVE_MASK;
            at[k++] = j;
        }
    uint8_t failed_low[ROOT_MOVES_SIZE];
    uint32_t beat_alpha = 0;
    if (k < 2 || !parallel_search.split_root(pos, list, k, depth, alpha, game, failed_low, beat_alpha)) return false;
    for (int q = 0; q < k; ++q) {
        if (!failed_low[q]) continue;
        tested[at[q]] = true;
        set_root_key(at[q], initial_alpha);
        if (alpha > best) best = alpha;
        ++searched;
    }
    beater = false;
    for (int q = 0; q < k && beat_alpha; ++q)
        if (list[q] == beat_alpha) {
            move_root_entry(at[q], i, tested);
            beater = true;
        }
    return true;
}

// The game and the analysis root searches differ only in the signals and in
// how a later move is searched. From SPLIT_MIN_DEPTH_ROOT on, idle threads
// test the later moves against alpha; only a move that beats it is searched
// here with the wider windows and reports.
template <Side S, bool GAME> int root_search(Position& pos, int alpha, int beta, int depth) {
    using N = NodeSide<S>;
    constexpr Side O = SideTraits<S>::them;
    if (beta > VALUE_MATE) beta = VALUE_MATE;
    if (alpha < -VALUE_MATE) alpha = -VALUE_MATE;
    console_print("info depth %d\n", depth / 2);
    const int n = strip_root_moves();
    const int initial_alpha = alpha;
    int best = NO_VALUE;
    int searched = 0;
    bool tested[ROOT_MOVES_SIZE] = {};   // failed low at a root split
    bool split_tried = false;           // the moves after the last one that beat alpha there were offered
    bool beater = false;                // the move at i beat alpha at a split

    for (int i = 0; i < n; ++i) {
        if (tested[i]) continue;
        if (!split_tried && best != NO_VALUE && depth >= SPLIT_MIN_DEPTH_ROOT && split_offer_allowed(pos)) {
            // A declined split is offered again at the next move.
            split_tried = split_root_moves<S>(pos, i, n, depth, alpha, initial_alpha, GAME, tested, best, searched, beater);
            if (pos.thread_stop) return 0;
            if (tested[i]) continue;
        }
        // After the move that beat alpha at a split, the rest may be offered again.
        if (beater) {
            beater = false;
            split_tried = false;
        }
        const uint32_t move = search_state.root_moves[i];
        bool gives_check;
        const int dc = enter_root_move<S>(pos, move, depth, i + 1, gives_check);
        int v;
        if (best == NO_VALUE || depth <= 2) v = -pv_search<O>(pos, -beta, -alpha, dc, gives_check);
        else if (GAME || dc <= 7) v = zero_window_root_move<S, GAME>(pos, alpha, beta, dc, gives_check);
        else v = analysis_root_move<S>(pos, alpha, beta, dc, gives_check);
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;

        set_root_key(i, v > alpha ? v : initial_alpha);
        if (v > best) {
            best = v;
            if (v > alpha) {
                search_state.best_move = Move(move);
                search_state.best_score = v;
                search_state.depth_reached = depth;
                if (v < beta) print_info_lines(pos, elapsed_us(), initial_alpha, v, beta);
                if constexpr (GAME) {
                    if (v < search_state.last_iteration_score - 25) {
                        search_state.root_score_dropped = true;
                        search_state.easy_move = false;
                    } else {
                        search_state.root_score_dropped = false;
                    }
                }
            }
        }
        if (v > alpha) {
            alpha = v;
        } else if (searched == 0) {
            if constexpr (GAME) {
                search_state.root_score_dropped = true;
                search_state.easy_move = false;
            }
        }
        ++searched;
        if (v >= beta) break;
    }

    sort_root_moves(n);
    search_state.depth_reached = depth;
    print_info_lines(pos, elapsed_us(), initial_alpha, best, beta);
    return best;
}

}  // namespace

template <Side S> int game_root_search(Position& pos, int alpha, int beta, int depth) {
    return root_search<S, true>(pos, alpha, beta, depth);
}

template <Side S> int analysis_root_search(Position& pos, int alpha, int beta, int depth) {
    if (search_state.options.multipv != 1) return multipv_root_search<S>(pos, depth);
    return root_search<S, false>(pos, alpha, beta, depth);
}

template <Side S> int multipv_root_search(Position& pos, int depth) {
    using N = NodeSide<S>;
    constexpr Side O = SideTraits<S>::them;
    multipv_clear();
    int alpha = -VALUE_MATE;
    int found = 0;
    console_print("info depth %d\n", depth / 2);
    const int n = strip_root_moves();

    for (int i = 0; i < n; ++i) {
        const uint32_t move = search_state.root_moves[i];
        bool gives_check;
        const int dc = enter_root_move<S>(pos, move, depth, i + 1, gives_check);
        int v;
        if (found < search_state.options.multipv || depth <= 2) v = -pv_search<O>(pos, -VALUE_MATE, -alpha, dc, gives_check);
        else if (dc <= 7) v = zero_window_root_move<S, false>(pos, alpha, VALUE_MATE, dc, gives_check);
        else v = analysis_root_move<S>(pos, alpha, VALUE_MATE, dc, gives_check);
        N::unmake(pos, move);
        if (pos.thread_stop) return 0;

        if (v > alpha) {
            // Insert behind every pair that scores at least as much.
            int j = found++;
            for (; j > 0 && search_state.multipv[j - 1].score < v; --j) search_state.multipv[j] = search_state.multipv[j - 1];
            search_state.multipv[j] = MultiPVPair{move, v};
            if (found >= search_state.options.multipv) {
                alpha = search_state.multipv[search_state.options.multipv - 1].score;
            } else {
                alpha = search_state.multipv[0].score - search_state.options.multi_centipawn_pv;
                if (alpha < -VALUE_MATE) alpha = -VALUE_MATE;
            }
            search_state.best_move = Move(search_state.multipv[0].move);
            search_state.best_score = search_state.multipv[0].score;
            print_info_lines(pos, elapsed_us(), -VALUE_MATE, search_state.best_score, VALUE_MATE);
        }
    }

    // The lines found lead the list for the next iteration, in their order.
    for (int i = 0; i < found; ++i) {
        for (int j = i; j < n; ++j) {
            if ((search_state.root_moves[j] & MOVE_MASK) == search_state.multipv[i].move) {
                const uint32_t w = search_state.root_moves[i];
                search_state.root_moves[i] = search_state.root_moves[j];
                search_state.root_moves[j] = w;
                break;
            }
        }
    }
    search_state.depth_reached = depth;
    print_info_lines(pos, elapsed_us(), -VALUE_MATE, search_state.best_score, VALUE_MATE);
    return found ? search_state.multipv[0].score : search_state.best_score;
}

template <Side S> bool root_move_fails_low(Position& pos, uint32_t move, int alpha, int depth, bool game) {
    using N = NodeSide<S>;
    bool gives_check;
    const int dc = enter_root_move<S>(pos, move, depth, 0, gives_check, false);
    const bool low = game || dc <= 7 ? zero_window_tests_fail_low<S>(pos, alpha, dc, gives_check, game)
                                     : analysis_tests_fail_low<S>(pos, alpha, dc, gives_check);
    N::unmake(pos, move);
    return low;
}

template bool root_move_fails_low<WHITE>(Position&, uint32_t, int, int, bool);
template bool root_move_fails_low<BLACK>(Position&, uint32_t, int, int, bool);
template int game_root_search<WHITE>(Position&, int, int, int);
template int game_root_search<BLACK>(Position&, int, int, int);
template int analysis_root_search<WHITE>(Position&, int, int, int);
template int analysis_root_search<BLACK>(Position&, int, int, int);
template int multipv_root_search<WHITE>(Position&, int);
template int multipv_root_search<BLACK>(Position&, int);
