// ZeltoTotalBase probing, the choice of a move from the tables and the
// depth-0 answer at the root of a search.
#include "board/makemove.h"
#include "board/tables.h"
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"
#include "shell/shell.h"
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
    const uint8_t* block = total_block(TotalFiles[ti.table], ti.index);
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

bool total_choose_move(Position& pos, TotalChoice& out) {
    out = {false, MOVE_NONE, 0};
    if (pos.ply->castling || pos.ply->ep_square) return false;
    int v;
    if (!total_probe(pos, &v) || v == MATED) return false;

    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    uint32_t list[256];
    const bool in_check = pos.white_to_move ? (pos.ply->black_attacks & bit(pos.white_king_sq))
                                            : (pos.ply->white_attacks & bit(pos.black_king_sq));
    if (in_check) {
        gen_evasions(pos, list);
    } else {
        uint32_t* end = gen_captures(pos, list, ~Bitboard(0));
        gen_quiets(pos, end);
    }

    int best = v >= 4 ? 0 : 255;
    for (const uint32_t* p = list; *p; ++p) {
        const Move m = Move(*p & MOVE_MASK);
        const bool capture = pos.board[move_to(m)] != EMPTY || move_special(m) != SPECIAL_NONE;
        make_for_mover(pos, m);
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        if (mover_king_attacked(pos)) {
            unmake_for_mover(pos, m);
            continue;
        }
        int w;
        if (!total_probe(pos, &w)) {
            unmake_for_mover(pos, m);
            return false;
        }
        if (v >= 4) {
            // Lost: resist longest against the opponent's fastest winning reply.
            TotalChoice reply;
            if (!total_choose_move(pos, reply)) {
                unmake_for_mover(pos, m);
                return false;
            }
            if (reply.chosen && reply.distance > best) {
                best = reply.distance;
                out = {true, m, reply.distance};
            }
        }
        unmake_for_mover(pos, m);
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

bool total_root(Position& pos) {
    const int men = popcount(pos.occupied);
    if (men > 6) return false;
    int v;
    if (!total_probe(pos, &v)) return false;
    TotalChoice choice;
    if (!total_choose_move(pos, choice) || !choice.chosen) return false;
    char text[8];
    move_to_text(choice.move, text);
    if (v == DRAW) console_print("info depth 0 score cp 0 pv %s\n", text);
    else if (v == WIN) console_print("info depth 0 score cp %d pv %s\n", (28 - men) * 1000 - choice.distance, text);
    else console_print("info depth 0 score cp %d pv %s\n", (men - 28) * 1000 + choice.distance, text);
    console_print("bestmove %s\n", text);
    return true;
}
