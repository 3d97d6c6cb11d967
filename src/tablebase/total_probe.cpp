// ZeltoTotalBase probing, the choice of a move from the tables and the
// depth-0 answer at the root of a search.
#include "board/makemove.h"
#include "board/tables.h"
#include "console/console.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"
#include "tablebase/total.h"

namespace {

constexpr int WIN = 1, DRAW = 2, MATED = 3;

inline void make_for_mover(Position& pos, Move m) {
    if (pos.white_to_move) make_move_white(pos, m);
    else make_move_black(pos, m);
}
inline void unmake_for_mover(Position& pos, Move m) {
    // After a move the side that made it is the one not to move.
    if (pos.white_to_move) unmake_move_black(pos, m);
    else unmake_move_white(pos, m);
}
inline bool mover_king_attacked(const Position& pos) {
    return pos.white_to_move ? (pos.ply->white_attacks & bit(pos.black_king_sq))
                             : (pos.ply->black_attacks & bit(pos.white_king_sq));
}

// The best en passant capture of the side to move, on the mover's scale:
// 1 when one wins, 2 when one draws, 3 otherwise (also when none is legal).
template <Side S> int en_passant_value(Position& pos, int e) {
    using T = SideTraits<S>;
    const Piece pawn = own<S>(PAWN);
    int kept = 1;
    auto try_from = [&](int from) {
        if (pos.board[from] != pawn) return;
        const Move m = make_move(from, e, SPECIAL_EP);
        make_for_mover(pos, m);
        compute_attacks(pos);
        int child;
        if (!mover_king_attacked(pos) && total_probe(pos, &child) && child > kept) kept = child;
        unmake_for_mover(pos, m);
    };
    // For White from e - 7 (not on file h) then e - 9 (not on file a); mirrored for Black.
    if (file_of(e) != 7) try_from(e - T::up_left);
    if (file_of(e) != 0) try_from(e - T::up_right);
    return kept >= MATED ? WIN : kept == WIN ? MATED : DRAW;
}

}  // namespace

bool total_probe(Position& pos, int* value) {
    TotalIndex ti;
    if (!total_index(pos, ti)) return false;
    const uint8_t* block = total_block(total_bases.files[ti.table], ti.index);
    if (!block) return false;
    int v = block[ti.index & (TOTAL_BLOCK_SIZE - 1)];
    if (v == 0) return false;
    if (const int e = pos.ply->ep_square) {
        // The stored byte knows nothing of the en passant right: the capture
        // is one more choice, so the better of the two for the side to move counts.
        const int ep = pos.white_to_move ? en_passant_value<WHITE>(pos, e) : en_passant_value<BLACK>(pos, e);
        if (ep == WIN || (ep == DRAW && v >= MATED)) v = ep;
    }
    *value = v;
    return true;
}

namespace {

bool allowed(const uint32_t* filter, Move m) {
    if (!filter) return true;
    for (; *filter; ++filter)
        if (Move(*filter & MOVE_MASK) == m) return true;
    return false;
}

// Generates the candidates (pseudo-legal: the walks drop a move that leaves
// the king attacked after making it) in the order the choice walks them: evasions
// in check, otherwise captures first, then the quiet moves.
void generate_candidates(Position& pos, uint32_t* list) {
    compute_attacks(pos);
    gen_all_moves(pos, list);
}

// The choice for a position of value v (stored, or the best the allowed moves
// reach). A lost position asks its won children for their fastest reply; a won
// child never asks further, so the walk goes at most two plies deep. Values
// that contradict each other (a lost position with a move that does not lose,
// a drawn one with a move that wins) fail the choice: such data belongs to
// another material or is damaged, and the search decides instead.
bool choose(Position& pos, int v, const uint32_t* filter, TotalChoice& out, bool reply) {
    out = {false, MOVE_NONE, 0};
    uint32_t list[256];
    generate_candidates(pos, list);

    int best = v >= 4 ? 0 : 255;
    for (const uint32_t* p = list; *p; ++p) {
        const Move m = Move(*p & MOVE_MASK);
        if (!allowed(filter, m)) continue;
        const bool capture = pos.board[move_to(m)] != EMPTY || move_special(m) != SPECIAL_NONE;
        make_for_mover(pos, m);
        compute_attacks(pos);
        if (mover_king_attacked(pos)) {
            unmake_for_mover(pos, m);
            continue;
        }
        int w;
        bool ok = total_probe(pos, &w);
        if (ok && v >= 4) {
            // Lost: resist longest against the opponent's fastest winning reply.
            TotalChoice answer;
            ok = w == WIN && !reply && !pos.ply->castling && !pos.ply->ep_square &&
                 choose(pos, WIN, nullptr, answer, true);
            if (ok && answer.chosen && answer.distance > best) {
                best = answer.distance;
                out = {true, m, answer.distance};
            }
        }
        unmake_for_mover(pos, m);
        if (!ok || (v == DRAW && w >= MATED)) {
            out = {false, MOVE_NONE, 0};
            return false;
        }
        if (v == DRAW && w == DRAW) {
            out = {true, m, DRAW};
            return true;
        }
        if (v == WIN && w >= MATED) {
            // A capture or promotion that wins is played at once.
            if (capture) {
                out = {true, m, w};
                return true;
            }
            if (w < best) {
                best = w;
                out = {true, m, w};
            }
        }
    }
    return true;
}

// The value the allowed moves reach: a win when one leaves the opponent lost,
// else a draw when one draws, else a loss (4: its length comes from the
// replies). False when a child has no value or no allowed move is legal.
bool restricted_value(Position& pos, const uint32_t* filter, int& v) {
    uint32_t list[256];
    generate_candidates(pos, list);
    bool any = false, draw = false, win = false;
    for (const uint32_t* p = list; *p; ++p) {
        const Move m = Move(*p & MOVE_MASK);
        if (!allowed(filter, m)) continue;
        make_for_mover(pos, m);
        compute_attacks(pos);
        int w = 0;
        const bool legal = !mover_king_attacked(pos);
        const bool ok = !legal || total_probe(pos, &w);
        unmake_for_mover(pos, m);
        if (!ok) return false;
        if (!legal) continue;
        any = true;
        win = win || w >= MATED;
        draw = draw || w == DRAW;
    }
    v = win ? WIN : draw ? DRAW : 4;
    return any;
}

}  // namespace

bool total_choose_move(Position& pos, TotalChoice& out) {
    out = {false, MOVE_NONE, 0};
    if (pos.ply->castling || pos.ply->ep_square) return false;
    int v;
    if (!total_probe(pos, &v) || v == MATED) return false;
    return choose(pos, v, nullptr, out, false);
}

bool total_root(Position& pos, const uint32_t* searchmoves, Move& move, bool show_wdl) {
    const int men = popcount(pos.occupied);
    if (men > 6) return false;
    int v;
    if (!total_probe(pos, &v)) return false;
    TotalChoice choice;
    if (searchmoves) {
        // Only the listed moves count: the answer is the best of those.
        if (pos.ply->castling || pos.ply->ep_square || v == MATED) return false;
        if (!restricted_value(pos, searchmoves, v) || !choose(pos, v, searchmoves, choice, false)) return false;
    } else if (!total_choose_move(pos, choice)) {
        return false;
    }
    if (!choice.chosen) return false;
    char text[8];
    move_to_text(choice.move, text);
    // A win or loss of known length is a mate: in d - 2 moves of the winner,
    // since the loss byte 3 is the mate on the board.
    // The tables' verdict is certain, whatever the win/draw/loss model says.
    const char* wdl = !show_wdl ? "" : v == DRAW ? " wdl 0 1000 0" : v == WIN ? " wdl 1000 0 0" : " wdl 0 0 1000";
    if (v == DRAW) console_print("info depth 0 score cp 0%s pv %s\n", wdl, text);
    else if (v == WIN) console_print("info depth 0 score mate %d%s pv %s\n", choice.distance - 2, wdl, text);
    else console_print("info depth 0 score mate -%d%s pv %s\n", choice.distance - 2, wdl, text);
    move = choice.move;
    return true;
}
