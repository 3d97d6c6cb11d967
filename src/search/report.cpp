#include "search/report.h"

#include <cstdio>
#include <cstring>

#include "board/makemove.h"
#include "console/console.h"
#include "eval/evaluate.h"
#include "movegen/see.h"
#include "search/limits.h"
#include "search/state.h"
#include "search/syzygy_node.h"
#include "search/trans.h"
#include "search/wdl.h"
#include "tablebase/triple.h"

namespace {

// A variation never runs longer than this many positions (the root included).
constexpr int PV_MAX_KEYS = 250;

// The move stored for a position: the exact table first (full key), then the
// main table (upper key half).
uint32_t stored_move(uint64_t key) {
    const PvEntry* p = pv_bucket(key);
    for (int i = 0; i < TRANS_BUCKET; ++i)
        if (p[i].key == key && p[i].move) return p[i].move;
    const TransEntry* e = trans_bucket(key);
    const uint32_t check = trans_check(key);
    for (int i = 0; i < TRANS_BUCKET; ++i)
        if (e[i].check == check && e[i].move) return e[i].move;
    return 0;
}

uint32_t pv_table_move(uint64_t key) {
    const PvEntry* p = pv_bucket(key);
    for (int i = 0; i < TRANS_BUCKET; ++i)
        if (p[i].key == key) return p[i].move;
    return 0;
}

bool valid_for_side_to_move(const Position& pos, uint32_t move) {
    return pos.white_to_move ? move_is_valid_white(pos, move) : move_is_valid_black(pos, move);
}

// Right after a make: the side that moved has left its own king attacked.
bool mover_left_king_attacked(const Position& pos) {
    return (pos.white_to_move ? pos.ply->black_king_checkers : pos.ply->white_king_checkers) != 0;
}

// Plays a move from the tables if it is legal here; false (position unchanged) if not.
// The validity test accepts pseudo-legal moves, so a stored move that would
// leave the king attacked (a key collision) is caught after the make.
bool play_if_legal(Position& pos, uint32_t move) {
    if (!move || !valid_for_side_to_move(pos, move)) return false;
    make_game_move(pos, Move(move));
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    if (mover_left_king_attacked(pos)) {
        unmake_game_move(pos, pos.ply->move);
        return false;
    }
    return true;
}

// Whether the move keeps the root's verdict by the engine's own tables: the
// position it leads to is lost, drawn or won for the opponent as the root is
// won, drawn or lost.
bool move_keeps_verdict(Position& pos, uint32_t move) {
    if (!search_state.verdict_per_move) return true;
    if (!play_if_legal(pos, move)) return false;
    int result;
    const bool known = triple_probe(pos, &result);
    unmake_game_move(pos, pos.ply->move);
    if (!known) return false;
    switch (search_state.root_verdict) {
    case VERDICT_WIN: return result < 0;
    case VERDICT_DRAW: return result == 0;
    case VERDICT_LOSS: return result > 0;
    default: return false;
    }
}

}  // namespace

int shown_score(Position& pos, uint32_t move, int score, bool* verdict_shown) {
    const RootVerdict verdict = RootVerdict(search_state.root_verdict);
    const bool shown = verdict != VERDICT_NONE && move_keeps_verdict(pos, move);
    if (verdict_shown) *verdict_shown = shown;
    if (!shown) return score;
    if (verdict == VERDICT_DRAW) return 0;
    // A mate the search found, or its own tablebase score, already says it.
    if (verdict == VERDICT_WIN) return score >= VALUE_TB_WIN_MIN ? score : VALUE_TB_WIN - 1;
    return score <= -VALUE_TB_WIN_MIN ? score : 1 - VALUE_TB_WIN;
}

char* score_text(int score, char* buf) {
    if (score >= VALUE_PRINT_MATE) std::snprintf(buf, SCORE_TEXT_SIZE, "mate %d", (30001 - score) / 2);
    else if (score <= -VALUE_PRINT_MATE) std::snprintf(buf, SCORE_TEXT_SIZE, "mate %d", (-30000 - score) / 2);
    else std::snprintf(buf, SCORE_TEXT_SIZE, "cp %d", score);
    return buf;
}

void pv_text(Position& pos, uint32_t first_move, char* text) {
    PlyState* const root = pos.ply;
    uint64_t keys[PV_MAX_KEYS + 1];
    int key_count = 0;
    keys[key_count++] = root->key;
    char* out = text;
    *out = 0;

    uint32_t move = first_move & MOVE_MASK;
    while (play_if_legal(pos, move)) {
        if (out != text) *out++ = ' ';
        move_to_text(move, out);
        out += std::strlen(out);

        // A variation that runs into a repetition would go round for ever.
        const uint64_t key = pos.ply->key;
        bool seen = false;
        for (int i = 0; i < key_count; ++i) seen |= keys[i] == key;
        if (seen || key_count >= PV_MAX_KEYS) break;
        keys[key_count++] = key;
        move = stored_move(key);
    }
    while (pos.ply != root) unmake_game_move(pos, pos.ply->move);
}

void print_info_lines(Position& pos, int64_t elapsed_us, int alpha, int score, int beta) {
    if (search_state.report_lines == 1) search_state.multipv[0] = MultiPVPair{search_state.best_move, score};
    const int64_t time = elapsed_us / 1000;
    const int64_t nodes = int64_t(searched_nodes(pos));
    const int64_t nps = time ? nodes / time * 1000 : 0;
    const int64_t tb_hits = int64_t(searched_tb_hits(pos));
    const int hashfull = trans_hashfull();
    // The deepest line may be shorter than the nominal depth in a short search.
    const int deepest = searched_sel_height(pos);
    const int seldepth = deepest > search_state.depth_reached / 2 ? deepest : search_state.depth_reached / 2;
    static char text[PV_TEXT_SIZE];
    char score_buf[SCORE_TEXT_SIZE];
    char wdl_buf[WDL_TEXT_SIZE] = "";
    const int material = search_state.options.show_wdl ? wdl_material(pos) : 0;
    for (int i = 0; i < search_state.report_lines && i < MULTIPV_SIZE && search_state.multipv[i].move; ++i) {
        // A verdict of the tablebases is exact, whatever window found the move.
        bool exact;
        const int v = shown_score(pos, search_state.multipv[i].move, search_state.multipv[i].score, &exact);
        pv_text(pos, search_state.multipv[i].move, text);
        const char* bound = exact ? "" : v <= alpha ? " upperbound" : v >= beta ? " lowerbound" : "";
        // A move that throws the verdict away gets the model's chances of its score.
        if (search_state.options.show_wdl)
            wdl_text(wdl_of(v, material, exact ? RootVerdict(search_state.root_verdict) : VERDICT_NONE), wdl_buf);
        console_print("info multipv %d time %lld nodes %lld nps %lld hashfull %d tbhits %lld score %s%s%s depth %d "
                      "seldepth %d pv %s\n",
                      i + 1, (long long)time, (long long)nodes, (long long)nps, hashfull, (long long)tb_hits,
                      score_text(v, score_buf), wdl_buf, bound, search_state.depth_reached / 2, seldepth, text);
    }
}

void print_best_move(Position& pos) {
    if (!search_state.best_move) {
        console_print("bestmove NULL\n");
        return;
    }
    uint32_t ponder = 0;
    PlyState* const root = pos.ply;
    if (play_if_legal(pos, search_state.best_move)) {
        ponder = pv_table_move(pos.ply->key);
        if (play_if_legal(pos, ponder)) unmake_game_move(pos, pos.ply->move);
        else ponder = 0;
    }
    while (pos.ply != root) unmake_game_move(pos, pos.ply->move);
    char move_buf[8], ponder_buf[8];
    console_print("bestmove %s ponder %s\n", move_to_text(search_state.best_move, move_buf), move_to_text(ponder, ponder_buf));
}
