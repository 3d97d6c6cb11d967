#include "search/driver.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <type_traits>

#include "console/console.h"
#include "eval/evaluate.h"
#include "platform/platform.h"
#include "search/limits.h"
#include "search/node.h"
#include "search/parallel.h"
#include "search/report.h"
#include "search/root.h"
#include "search/search.h"
#include "search/state.h"
#include "search/strength.h"
#include "search/wdl.h"
#include "search/trans.h"
#include "syzygy/syzygy.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"

namespace {

// Values of the man on a square for ordering root captures, by kind
// (pawn 1, knight 3, king 0, bishops 3, rook 5, queen 9).
constexpr int ROOT_ORDER_VALUE[8] = {0, 1, 3, 0, 3, 3, 5, 9};

// What the transposition table knows of the root.
struct RootEntry {
    uint32_t hash_move;   // move of the deepest lower bound that has one
    bool exact;           // an EXACT entry matched (the last one counts)
    int exact_value;
    int exact_depth;
    uint32_t exact_move;
};
// The abort jumps back over the deepening loop, which holds one of these.
static_assert(std::is_trivially_destructible_v<RootEntry>);

RootEntry probe_root(uint64_t key) {
    RootEntry r{0, false, 0, 0, 0};
    const TransEntry* e = trans_bucket(key);
    const uint32_t check = trans_check(key);
    int deepest = 0;
    for (int i = 0; i < TRANS_BUCKET; ++i, ++e) {
        if (e->check != check) continue;
        if (e->move && e->lower_depth >= 1 && e->lower_depth > deepest) {
            deepest = e->lower_depth;
            r.hash_move = e->move;
        }
        if (e->flags & EXACT) {
            r.exact = true;
            r.exact_value = e->upper_value;
            r.exact_depth = e->lower_depth;
            r.exact_move = e->move;
        }
    }
    return r;
}

bool in_list(const uint32_t* list, uint32_t move) {
    for (; *list; ++list)
        if ((*list & MOVE_MASK) == move) return true;
    return false;
}

// Stable insertion sort of the whole words, largest first.
void sort_descending(uint32_t* list, int n) {
    for (int i = 1; i < n; ++i) {
        const uint32_t w = list[i];
        int j = i - 1;
        for (; j >= 0 && list[j] < w; --j) list[j + 1] = list[j];
        list[j + 1] = w;
    }
}

template <Side S> int build_root_list(Position& pos, bool only_searchmoves, RootEntry& entry) {
    using N = NodeSide<S>;
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    uint32_t generated[256];
    uint32_t* end;
    if (N::own_checkers(pos.ply)) {
        end = gen_evasions_for<S>(pos, generated, ~Bitboard(0));
    } else {
        uint32_t* quiets = gen_captures_for<S>(pos, generated, N::enemy_men(pos));
        end = gen_quiets_for<S>(pos, quiets);
        sort_moves_excluding(quiets, end, 0, 0, 0);
    }
    entry = probe_root(pos.ply->key);

    int n = 0;
    for (const uint32_t* p = generated; p < end; ++p) {
        const uint32_t move = *p & MOVE_MASK;
        N::make(pos, move);
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        const bool legal = !N::own_checkers(pos.ply);
        N::unmake(pos, move);
        if (!legal || (only_searchmoves && !in_list(search_state.limits.searchmoves, move))) continue;

        // Hash move first, then captures by victim and attacker.
        uint32_t key = 0;
        const Piece victim = pos.board[move_to(move)];
        if (move == entry.hash_move) key = 0xFFFF;
        else if (victim || move_special(move) == SPECIAL_EP)
            key = uint32_t(16 * ROOT_ORDER_VALUE[victim ? kind_of(victim) : PAWN] -
                           ROOT_ORDER_VALUE[kind_of(pos.board[move_from(move)])] - 256) & 0xFFFF;
        search_state.root_moves[n++] = key << 16 | move;
    }
    search_state.root_moves[n] = 0;
    sort_descending(search_state.root_moves, n);
    return n;
}

// Whether the Syzygy tables hold the root (men within the probe limit, no
// castling rights, the table present).
bool syzygy_has_root(const Position& pos) {
    return search_state.options.syzygy_probe_men && popcount(pos.occupied) <= search_state.options.syzygy_probe_men &&
           syzygy_probe_position(pos) != SYZYGY_FAILED;
}

// A level below full strength draws its move among several lines (search/strength.h).
bool strength_choosing = false;

bool repeated_since_zeroing(const Position& pos) {
    const PlyState* const base = pos.ply_base;
    const int current = int(pos.ply - base);
    const int first = current - pos.ply->rule50 < 0 ? 0 : current - pos.ply->rule50;
    for (int i = first; i <= current; ++i)
        for (int j = i + 4; j <= current; j += 2)
            if (base[i].key == base[j].key) return true;
    return false;
}

// The tables keep only the root moves that hold the best result; the search
// then chooses among them.
void syzygy_root(const Position& pos) {
    if (!syzygy_has_root(pos)) return;
    SyzygyRootChoice c;
    if (!syzygy_rank_root(pos, search_state.root_moves, search_state.options.syzygy_50_move_rule, search_state.game_repeated, c)) return;
    static const char* const RESULT[] = {"loss", "blessed loss (a draw by the fifty-move rule)", "draw",
                                         "cursed win (a draw by the fifty-move rule)", "win"};
    const bool spoiled_is_draw = search_state.options.syzygy_50_move_rule;
    search_state.root_verdict = c.result == 4 || (c.result == 3 && !spoiled_is_draw)   ? VERDICT_WIN
                                : c.result == 0 || (c.result == 1 && !spoiled_is_draw) ? VERDICT_LOSS
                                : c.result >= 1 && c.result <= 3                       ? VERDICT_DRAW
                                                                                       : VERDICT_NONE;
    console_print("info string Syzygy tables decide the root: %s, %d of %d moves kept, ranked by %s\n",
                  c.result >= 0 && c.result <= 4 ? RESULT[c.result] : "known", c.kept, c.total,
                  c.by_dtz ? "DTZ" : "WDL");
}

// The stored move of the previous search is played at once when the table
// holds it as exact at nearly the previous depth and every other move is at
// least 50 worse. Never twice in a row. The validity test passes moves that
// leave the king attacked, and a stored move may come from another position
// with the same check bits, so the move must also be in the legal root list.
template <Side S> bool instant_move(Position& pos, const RootEntry& entry) {
    using N = NodeSide<S>;
    const uint32_t move = entry.exact_move;
    if (entry.exact && entry.exact_depth >= search_state.previous_depth - 6 && move && move == entry.hash_move &&
        search_state.instant_move_allowed == 1 && search_state.previous_depth >= 18 && move_is_valid_for<S>(pos, move) &&
        entry.exact_value >= -24999 && entry.exact_value <= 24999 && !search_state.limits.no_clock && in_list(search_state.root_moves, move)) {
        const int v = entry.exact_value;
        search_state.best_score = v;
        search_state.best_move = Move(move);
        search_state.depth_reached = entry.exact_depth;
        search_state.instant_move_allowed = 0;
        const int bound = v - 50;
        const int depth = search_state.previous_depth - 6;
        const int r = N::own_checkers(pos.ply) ? excl_search_evasions<S>(pos, bound, depth, move)
                                                : excl_search<S>(pos, bound, depth, move);
        if (r < bound) return true;
    }
    search_state.instant_move_allowed = 1;
    return false;
}

template <Side S> int root_search_for(Position& pos, bool game, int alpha, int beta, int depth) {
    return game ? game_root_search<S>(pos, alpha, beta, depth) : analysis_root_search<S>(pos, alpha, beta, depth);
}

// Iterative deepening for side S: the game loop with a clock, the analysis
// loop otherwise. Normally left through the abort point.
template <Side S> void deepening_loop(Position& pos, bool game) {
    RootEntry entry;
    const bool filter = !game && search_state.limits.no_clock && search_state.limits.searchmoves_given;
    const int n = build_root_list<S>(pos, filter, entry);
    if (n && search_state.options.syzygy_probe_men) syzygy_root(pos);
    // The engine's own win/draw/loss tables, where the Syzygy files did not decide.
    int result;
    if (n && search_state.root_verdict == VERDICT_NONE && popcount(pos.occupied) <= 5 && triple_probe(pos, &result)) {
        search_state.root_verdict = result > 0 ? VERDICT_WIN : result < 0 ? VERDICT_LOSS : VERDICT_DRAW;
        search_state.verdict_per_move = true;
    }
    if (n == 0) {
        search_state.best_score = NodeSide<S>::own_checkers(pos.ply) ? -VALUE_MATE : 0;
        search_state.best_move = 0;
        search_state.depth_reached = 0;
        return;
    }
    if (game && instant_move<S>(pos, entry)) return;

    for (int depth = 2; depth <= 250; depth += 2) {
        if (game) search_state.root_score_dropped = search_state.root_fail_high = false;
        const bool aspire = depth >= 14 && search_state.best_score >= -25000 && search_state.best_score <= 25000 && (game || search_state.options.multipv == 1);
        if (!aspire) {
            root_search_for<S>(pos, game, -VALUE_MATE, VALUE_MATE, depth);
        } else {
            int alpha = search_state.best_score - 8 < -25000 ? -VALUE_MATE : search_state.best_score - 8;
            int beta = search_state.best_score + 8 > 25000 ? VALUE_MATE : search_state.best_score + 8;
            int delta = 8;
            for (;;) {
                const int r = root_search_for<S>(pos, game, alpha, beta, depth);
                if (r <= alpha) {
                    alpha -= delta;
                    search_state.best_score = alpha;
                } else if (r >= beta) {
                    beta += delta;
                    search_state.best_score = beta;
                } else {
                    break;
                }
                delta += delta / 2;
            }
        }
        // A move that leads the next by two pawns after the first iteration
        // needs little thought.
        if (game && depth == 2) search_state.easy_move = search_state.root_moves[1] == 0 || search_state.root_moves[0] - search_state.root_moves[1] >= 0xC80000u;
        search_state.last_iteration_score = search_state.best_score;
        if (strength_choosing) strength_keep_lines();
        periodic_check(pos, depth / 2);
    }
}

void run_search(Position& pos) {
    // A level that chooses among several lines needs the analysis loop, which keeps them.
    const bool game = !search_state.limits.no_clock && !search_state.options.always_analyze && !strength_choosing;
    // A table of lines left by an earlier analysis must not be printed in a game.
    search_state.report_lines = game ? 1 : search_state.options.multipv;
    if (pos.white_to_move) deepening_loop<WHITE>(pos, game);
    else deepening_loop<BLACK>(pos, game);
}

// The repetition stack gets the whole game; in analysis a position counts as
// a repetition only when it already stood twice in the game. Then the current
// ply moves to the base of the ply stack.
void prepare_stacks(Position& pos) {
    PlyState* const base = pos.ply_base;
    const int current = int(pos.ply - base);
    pos.key_stack_top = -1;
    for (int i = 0; i <= current; ++i) pos.key_stack[++pos.key_stack_top] = base[i].key;

    if (search_state.limits.no_clock) {
        for (int q = 0; q < current; ++q) {
            bool again = false;
            for (int r = q + 2; r < current && !again; r += 2) again = base[r].key == base[q].key;
            if (!again) pos.key_stack[q] = 0;
            base[q + 1].move = 0;
        }
    }

    if (current != 1) std::memcpy(static_cast<void*>(base + 1), static_cast<const void*>(pos.ply), sizeof(PlyState));
    std::memset(static_cast<void*>(base), 0, sizeof(PlyState));
    std::memset(static_cast<void*>(base + 2), 0, 254 * sizeof(PlyState));
    pos.ply = base + 1;
    pos.height = 0;
    pos.gain_chain = 0;   // an aborted search leaves it where the abort found it
}

// Takes back every move and null move that an abandoned search left on the board.
void unwind_to_root(Position& pos) {
    PlyState* const root = pos.ply_base + 1;
    while (pos.ply != root) {
        const Move move = pos.ply->move;
        if (!move) undo_null_move(pos);
        else if (pos.white_to_move) unmake_move_black(pos, move);
        else unmake_move_white(pos, move);
    }
}

// "go infinite" waits for "stop", and "go ponder" for "stop" or "ponderhit",
// before its bestmove.
void wait_for_the_end_of_analysis(Position& pos) {
    // For the interface the search runs until its bestmove: the lines read
    // meanwhile are dropped as during the search, not run inside it.
    search_state.limits.awaiting_end = true;
    // The hook is unset when no more input can come: then nothing is awaited.
    if (search_state.limits.infinite)
        while (!search_state.limits.stop_requested && read_input_line(pos)) {}
    if (search_state.limits.pondering && !search_state.limits.stop_requested && !search_state.limits.ponderhit_seen)
        while (!search_state.limits.stop_requested && !search_state.limits.ponderhit_seen && read_input_line(pos)) {}
    search_state.limits.awaiting_end = false;
}

}  // namespace

int build_root_moves(Position& pos, bool only_searchmoves) {
    RootEntry entry;
    return pos.white_to_move ? build_root_list<WHITE>(pos, only_searchmoves, entry)
                             : build_root_list<BLACK>(pos, only_searchmoves, entry);
}

void search_start(Position& pos, const SearchLimits& limits, const SearchOptions& options) {
    // 1-5. Limits, options, clocks, stacks and results.
    search_state.limits = limits;
    search_state.options = options;
    search_state.options.syzygy_probe_men = std::clamp(options.syzygy_probe_limit, 0, syzygy_largest());
    strength_choosing = false;
    if (options.limit_strength) {
        // The top levels only cap the depth: the lines would cost more than they give.
        const StrengthLevel level = strength_level(options.elo);
        strength_choosing = level.margin_cp > 0;
        if (strength_choosing && search_state.options.multipv < STRENGTH_LINES) search_state.options.multipv = STRENGTH_LINES;
        if (search_state.limits.depth_limit > level.iterations) search_state.limits.depth_limit = level.iterations;
        strength_forget_lines();
    }
    search_state.search_start_us = tick_count_ms() * 1000;
    search_state.search_start_cpu = process_cpu_us();
    search_state.limits.ponderhit_seen = false;
    search_state.best_score = search_state.depth_reached = 0;
    search_state.best_move = 0;
    search_state.root_verdict = VERDICT_NONE;
    search_state.verdict_per_move = false;
    search_state.root_moves[0] = 0;   // no root list yet: nothing to fall back on
    search_state.poll = {0, poll_in_search};
    pos.poll = &search_state.poll;
    pos.nodes = 0;
    pos.tb_hits = 0;
    pos.sel_height = 0;
    schedule_node_check(search_state.poll.count, 0);
    search_state.game_repeated = search_state.options.syzygy_probe_men && repeated_since_zeroing(pos);
    prepare_stacks(pos);

    // 6-7. A new table generation; the tablebases may answer at once.
    trans_new_search();
    // The engine's own distance tables answer at once only for positions the
    // Syzygy tables do not hold: those rank the moves within the fifty-move rule.
    Move table_move;
    if (!syzygy_has_root(pos) && total_root(pos, search_state.limits.searchmoves_given ? search_state.limits.searchmoves : nullptr, table_move, options.show_wdl)) {
        // The tables answered: analysis and an unanswered ponder still wait
        // for their command, like any search.
        wait_for_the_end_of_analysis(pos);
        char text[8];
        console_print("bestmove %s\n", move_to_text(table_move, text));
        return;
    }

    // 8-10. Deepen until a limit or a command jumps back here. With several
    // threads the search runs on thread 0's pooled copy of the root.
    search_state.last_iteration_score = -VALUE_MATE;
    search_state.easy_move = false;
    search_state.limits.search_active = true;
    const bool parallel = search_state.options.multicore && parallel_search.start_search;
    Position* const searched = parallel ? parallel_search.start_search(pos) : &pos;
    if (setjmp(search_state.abort_point) == 0) run_search(*searched);

    // 11-13. Back at the root, whichever way the search ended.
    if (searched != &pos) parallel_search.end_search();
    search_state.limits.search_active = false;
    search_state.previous_depth = search_state.depth_reached;
    if (searched == &pos) unwind_to_root(pos);
    // A search stopped before its first root move was searched to the end
    // still answers with a legal move: the first of the ordered root list.
    if (!search_state.best_move && search_state.root_moves[0]) search_state.best_move = Move(search_state.root_moves[0] & MOVE_MASK);
    if (strength_choosing)
        if (const Move chosen = strength_choose_kept(strength_level(search_state.options.elo).margin_cp, strength_random()))
            search_state.best_move = chosen;
    print_info_lines(pos, tick_count_ms() * 1000 - search_state.search_start_us, -32767, search_state.best_score, 32767);

    // 14-16. Analysis and an unanswered ponder wait for their command.
    wait_for_the_end_of_analysis(pos);
    print_best_move(pos);
}
