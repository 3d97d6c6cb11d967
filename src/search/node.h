// Helpers shared by the node searches: the per-side accessors, the rules that
// the split-point loops share with the nodes (make and legality, the passed
// pawn tests, the PV extension), the draw test every node runs first, the
// move-back test, history and killer updates, the ordering of in-check move
// lists, the null move and the seam through which a node hands its moves to
// the parallel search.
// Everything here is inline and allocation-free: the search may be left by a
// long jump from inside make at any moment.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "board/makemove.h"
#include "board/position.h"
#include "board/tables.h"
#include "core/types.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "movegen/gain.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "movegen/picker.h"
#include "movegen/see.h"
#include "search/parallel.h"
#include "search/search.h"
#include "search/trans.h"

// ---- per-side accessors -------------------------------------------------------
// What a node of side S reads of its own and the opponent's ply fields, and the
// White/Black twins it calls, chosen at compile time.
template <Side S> struct NodeSide {
    using T = SideTraits<S>;
    static constexpr Side them = T::them;
    static constexpr uint8_t has_pieces = S == WHITE ? WHITE_HAS_PIECES : BLACK_HAS_PIECES;
    static constexpr Piece pawn = own<S>(PAWN), king = own<S>(KING);

    // Men giving check to the king of S / of the opponent.
    static Bitboard own_checkers(const PlyState* p) {
        return S == WHITE ? p->white_king_checkers : p->black_king_checkers;
    }
    static Bitboard enemy_checkers(const PlyState* p) {
        return S == WHITE ? p->black_king_checkers : p->white_king_checkers;
    }
    // Men of S that uncover a check on the enemy king when they move.
    static Bitboard blockers(const PlyState* p) { return S == WHITE ? p->white_blockers : p->black_blockers; }
    static Bitboard attacks(const PlyState* p) { return S == WHITE ? p->white_attacks : p->black_attacks; }

    static Bitboard enemy_pawns(const Position& pos) { return pos.pieces[enemy<S>(PAWN)]; }
    static Bitboard enemy_minors(const Position& pos) {
        return pos.pieces[enemy<S>(KNIGHT)] | pos.pieces[enemy<S>(LIGHT_BISHOP)] | pos.pieces[enemy<S>(DARK_BISHOP)];
    }
    static Bitboard enemy_rooks(const Position& pos) { return pos.pieces[enemy<S>(ROOK)]; }
    static Bitboard enemy_men(const Position& pos) { return pos.pieces[T::enemy_men]; }
    // Any man besides the king and the pawns.
    static bool has_officers(const Position& pos) {
        return (pos.pieces[T::men] & ~(pos.pieces[pawn] | pos.pieces[king])) != 0;
    }

    // A pawn of S on sq with no enemy pawn left in front of it on its own or
    // the adjacent files.
    static bool passed(const Position& pos, int sq) {
        return ((S == WHITE ? PassedMaskWhite[sq] : PassedMaskBlack[sq]) & enemy_pawns(pos)) == 0;
    }
    static constexpr bool on_sixth_or_beyond(int sq) { return S == WHITE ? sq >= 40 : sq <= 23; }
    static constexpr bool on_fourth_or_beyond(int sq) { return S == WHITE ? sq >= 24 : sq <= 39; }

    // The child probes its table bucket only after its evaluation: asking for
    // the line now lets the memory fetch overlap that work.
    static void make(Position& pos, uint32_t move) {
        if constexpr (S == WHITE) make_move_white(pos, Move(move));
        else make_move_black(pos, Move(move));
        __builtin_prefetch(trans_bucket(pos.ply->key));
    }
    static void unmake(Position& pos, uint32_t move) {
        if constexpr (S == WHITE) unmake_move_white(pos, Move(move));
        else unmake_move_black(pos, Move(move));
    }
    static uint32_t pick(Position& pos, MovePicker& picker) {
        if constexpr (S == WHITE) return pick_next_white(pos, picker);
        else return pick_next_black(pos, picker);
    }
};

// ---- rules shared with the split points -------------------------------------------
// The node searches and the loops that threads run at a split point of a node
// (smp/split_loops.cpp) both call these, so that a move is made, extended and
// searched alike whichever thread takes it.

// Makes the move and evaluates the child in the window [eval_lo, eval_hi];
// false, with the move taken back, when it leaves the mover's own king attacked.
template <Side S> inline bool make_legal(Position& pos, uint32_t move, int eval_lo, int eval_hi) {
    using N = NodeSide<S>;
    N::make(pos, move);
    evaluate(pos, eval_lo, eval_hi, move);
    if (!N::own_checkers(pos.ply)) return true;
    N::unmake(pos, move);
    return false;
}

// A pawn of S that the move just made brought to `to`, passed, on its sixth
// rank or beyond. A promotion leaves no pawn there.
template <Side S> inline bool far_passed_push(const Position& pos, int to) {
    using N = NodeSide<S>;
    return pos.board[to] == N::pawn && N::on_sixth_or_beyond(to) && N::passed(pos, to);
}
// The same from the fourth rank on.
template <Side S> inline bool passed_pawn_advance(const Position& pos, int to) {
    using N = NodeSide<S>;
    return pos.board[to] == N::pawn && N::on_fourth_or_beyond(to) && N::passed(pos, to);
}

// Half-plies a PV node's move earns, the move made: two for a far passed
// pawn, one for a capture (en passant too), a check, a passed pawn's advance
// or, when the node was in check, an escape while much material is on the
// board.
template <Side S> inline int pv_extension(const Position& pos, uint32_t move, bool gives_check, bool in_check) {
    const int to = move_to(move);
    if (far_passed_push<S>(pos, to)) return 2;
    return pos.ply->captured || move_special(move) == SPECIAL_EP || gives_check ||
           (in_check && material_phase(pos.ply->material) >= 18) || passed_pawn_advance<S>(pos, to);
}

// ---- small move facts ------------------------------------------------------------
// Bits 20-21 of a capture entry: 2 the victim is worth more than the mover,
// 1 the same, 0 less.
constexpr int trade_class(uint32_t entry) { return (entry >> 20) & 3; }
// En passant and promotions (bits 13 and 14) are never quiet moves.
constexpr uint32_t MOVE_EP_OR_PROMOTION = 0x6000;
// Bits 13-15 of a quiet entry: en passant, promotion, direct check.
constexpr uint32_t ENTRY_NOT_PLAIN_QUIET = 0xE000;
// Bit 15 of an evasion entry: a man other than the king moves to an empty square.
constexpr uint32_t EVASION_TO_EMPTY = 0x8000;

// A move is quiet for history and killers when it took nothing (the child
// ply's captured) and is no en passant or promotion.
inline bool is_quiet(uint32_t move, Piece captured) { return !captured && !(move & MOVE_EP_OR_PROMOTION); }

inline int floor_log2(unsigned x) { return 31 - __builtin_clz(x); }

// Picker stage of the gain moves that end the captures-checks-gains sequence.
constexpr uint32_t PICK_GAIN_MOVES = 16;
// The full sequence ends at stage 6; the others end above 7. A node that
// counted no move after the full sequence had no legal move.
inline bool ran_full_sequence(const MovePicker& picker) { return picker.stage <= 7; }

// Fills a picker for a node: the sequence starts at stage with hash_move
// first; target is the capture target set of the captures-and-checks stages.
inline void picker_init(MovePicker& picker, uint32_t stage, uint32_t hash_move, Bitboard target) {
    picker.stage = stage;
    picker.gain_threshold = 0;
    picker.bad_count = 0;
    picker.hash_move = hash_move;
    picker.index = 0;
    picker.excluded_move = 0;
    picker.target = target;
}

// Evaluation window of the zero-window nodes and of the quiescence nodes.
constexpr int LAZY_MARGIN = 300;
constexpr int QUIESCENCE_LAZY_MARGIN = 150;

// The ply record above the current one: its move field is the node's hash-move
// slot, which every make from the node overwrites.
inline Move& hash_slot(Position& pos) { return (pos.ply + 1)->move; }

// ---- node preamble -------------------------------------------------------------
// Whether the side to move, in check, has a move that leaves its king safe.
// Only the fifty-move test asks, rarely, so it plays the evasions as game
// moves: they count no node and bring the periodic check no closer.
bool has_legal_evasion(Position& pos);

// True when the node must return 0 at once: the search was cancelled, the
// fifty-move count is spent, or the position already stood on the path an even
// number of plies back within the reversible moves. Every node passes here,
// so it also keeps the greatest height reached for the reports. A mate ends
// the game before the fifty moves can be claimed, so a checkmated node at 100
// or more is no draw: its own search then finds it mated.
inline bool node_is_draw(Position& pos) {
    if (pos.height > pos.sel_height) pos.sel_height = pos.height;
    if (pos.thread_stop) return true;
    const int n = pos.ply->rule50;
    if (n >= 100) {
        const Bitboard checkers = pos.white_to_move ? pos.ply->white_king_checkers : pos.ply->black_king_checkers;
        return !checkers || has_legal_evasion(pos);
    }
    const uint64_t key = pos.ply->key;
    const int64_t top = pos.key_stack_top;
    for (int i = 4; i <= n; i += 2) {
        if (i > top) break;
        if (pos.key_stack[top - i] == key) return true;
    }
    return false;
}

// ---- move-back rule -------------------------------------------------------------
// A quiet move that just takes the side's own previous move back is not worth
// searching when the side could already claim a positive score: the caller
// passes whether its window is positive. rule50 >= 2 guarantees that neither
// of the last two moves changed anything irreversible.
inline bool is_move_back(const Position& pos, bool window_positive, uint32_t move) {
    if (!window_positive || pos.ply->rule50 < 2) return false;
    const uint32_t previous = (pos.ply - 1)->move;
    return move_from(move) == move_to(previous) && move_to(move) == move_from(previous) &&
           pos.board[move_to(move)] == EMPTY;
}

// ---- history and killers ---------------------------------------------------------
// Counters live in 0..65280. Depths beyond 256 are counted as 256 so that the
// 16-bit counter cannot wrap in a rare very deep extended line.
inline int history_depth(int depth) { return depth < 256 ? depth : 256; }

// Raises a quiet move's counter towards the top, by depth/256 of the way
// left. The position is the node's, the move taken back.
inline void history_reward(Position& pos, uint32_t move, int depth) {
    uint16_t& h = history_entry(pos.thread_index, pos.board[move_from(move)], move_to(move));
    h = uint16_t(h + ((65280 - h) * history_depth(depth)) / 256);
}

// A quiet move reached beta: reward it, and make it the first killer of the ply.
inline void history_good_move(Position& pos, uint32_t move, int depth) {
    history_reward(pos, move, depth);
    PlyState* ply = pos.ply;
    if (ply->killer1 != move) {
        ply->killer2 = ply->killer1;
        ply->killer1 = uint16_t(move);
    }
}

// A quiet move stayed below beta: lower its counter. Callers check the rule's
// condition on the ply's eval themselves.
inline void history_bad_move(Position& pos, uint32_t move, int depth) {
    uint16_t& h = history_entry(pos.thread_index, pos.board[move_from(move)], move_to(move));
    h = uint16_t(h - (h * history_depth(depth)) / 256);
}

// ---- in-check move ordering -------------------------------------------------------
enum EvasionOrder {
    EVASIONS_DROP_HASH,          // the hash move is tried apart and removed from the list
    EVASIONS_DROP_HASH_KEEP_BIT15,  // as above; history is shifted in with its low bit clear
    EVASIONS_RAISE_HASH,         // the hash move stays in the list and comes first
};

// Re-scores a zero-terminated evasion list [list, end) for searching: valuable
// captures and promotions keep their words, killers come next, then the rest
// by history; then sorts it in descending order (insertion sort from the back,
// equal entries keep their order). excluded is removed as well (0 = none).
template <EvasionOrder O>
inline void order_evasions(const Position& pos, uint32_t* list, uint32_t* end, uint32_t hash_move,
                           uint32_t excluded = 0) {
    const uint32_t killer1 = pos.ply->killer1, killer2 = pos.ply->killer2;
    for (uint32_t* p = list; p < end; ++p) {
        const uint32_t e = *p, m = e & MOVE_MASK;
        if (O == EVASIONS_RAISE_HASH && m == hash_move) *p = e | 0xFFFF0000u;
        else if (e > 0x80000000u) continue;
        else if (m == killer1) *p = e | 0x7FFF8000u;
        else if (m == killer2) *p = e | 0x7FFF0000u;
        else {
            uint32_t h = history_entry(pos.thread_index, pos.board[move_from(m)], move_to(m));
            if (O == EVASIONS_DROP_HASH_KEEP_BIT15) h &= ~1u;
            *p = e | (h << 15);
        }
    }
    sort_moves_excluding(list, end, O == EVASIONS_RAISE_HASH ? 0 : hash_move, excluded, 0);
}

// ---- child searches --------------------------------------------------------------
enum DeepNode { DEEP_CUT, DEEP_ALL };

// Searches a child that is not in check at depth d with the zero-window rule:
// quiescence at 1 or less, the low-depth search up to 7, and deeper the node
// kind K. S is the child's side to move, beta the child's own bound.
template <Side S, DeepNode K> inline int zero_window_child(Position& pos, int beta, int d) {
    if (d <= 1) return qsearch<S>(pos, beta, 0);
    if (d <= 7) return low_search<S>(pos, beta, d);
    return K == DEEP_CUT ? cut_search<S>(pos, beta, d) : all_search<S>(pos, beta, d);
}

// Searches a child of a PV or root node with the zero window at bound, in its
// form for a side in check when in_check: the low-depth search up to 7
// half-plies, a cut node deeper. S is the child's side to move.
template <Side S> inline int zero_window_child_of_pv(Position& pos, int bound, int depth, bool in_check) {
    if (depth <= 7) return in_check ? low_search_evasions<S>(pos, bound, depth) : low_search<S>(pos, bound, depth);
    return in_check ? cut_search_evasions<S>(pos, bound, depth) : cut_search<S>(pos, bound, depth);
}

// Depth of the reply to a null move: the node's depth less a reduction that
// grows with the depth and with how far the evaluation stands above beta
// (margin, counted from 1 to 225).
inline int null_child_depth(int depth, int margin) {
    const int m = margin < 1 ? 1 : margin > 225 ? 225 : margin;
    // The product is rounded to a double before the sum: a fused multiply-add
    // would move a few results whose exact sum is a whole number.
    const volatile double scaled = 0.18 * depth;
    double r = scaled + 3.1;
    if (r < 8.0) r = 8.0;
    r += std::sqrt(double(m)) / 10;
    return depth >= r ? depth - int(r) : 0;
}

// The null move of a zero-window node not in check: the side to move passes
// and the opponent replies at the reduced depth, with the node kind K when
// that depth is above 7. Returns the value for the side that passed.
template <Side S, DeepNode K> inline int null_move_value(Position& pos, int beta, int depth) {
    const int margin = pos.ply->eval - beta;
    make_null_move(pos);
    __builtin_prefetch(trans_bucket(pos.ply->key));
    const int v = -zero_window_child<SideTraits<S>::them, K>(pos, 1 - beta, null_child_depth(depth, margin));
    undo_null_move(pos);
    return v;
}

// The moves of an in-check zero-window node: the hash move first, then the
// evasions, generated and ordered only once the hash move has not ended the
// node. The hash move and the excluded move do not come out twice.
struct EvasionSequence {
    uint32_t* next;
    uint32_t hash_move;
    uint32_t excluded;
    bool generated;
    uint32_t list[256];
};

inline void evasions_init(EvasionSequence& seq, uint32_t hash_move, uint32_t excluded = 0) {
    seq.hash_move = hash_move;
    seq.excluded = excluded;
    seq.generated = false;
    seq.list[0] = hash_move;
    seq.list[1] = 0;
    seq.next = hash_move ? seq.list : seq.list + 1;
}

// Next entry (the hash move bare, evasions with their ordering bits), 0 at the end.
template <Side S, EvasionOrder O> inline uint32_t evasions_next(Position& pos, EvasionSequence& seq) {
    if (uint32_t e = *seq.next) {
        ++seq.next;
        return e;
    }
    if (seq.generated) return 0;
    seq.generated = true;
    uint32_t* end = gen_evasions_for<S>(pos, seq.list, ~Bitboard(0));
    order_evasions<O>(pos, seq.list, end, seq.hash_move, seq.excluded);
    seq.next = seq.list;
    if (uint32_t e = *seq.next) {
        ++seq.next;
        return e;
    }
    return 0;
}

// ---- what a search frame may hold -------------------------------------------------
// The abort and the workers' restart leave the search by a long jump over
// every frame in between, so no frame may hold an object whose destructor
// would then be skipped. These are the records the node searches keep.
static_assert(std::is_trivially_destructible_v<MovePicker>);
static_assert(std::is_trivially_destructible_v<EvasionSequence>);
static_assert(std::is_trivially_destructible_v<PlyState>);
static_assert(std::is_trivially_destructible_v<Position>);

// ---- parallel search seam -----------------------------------------------------------
// Whether a node may offer its moves to idle threads at all: the "Multicore"
// option is on and some idle thread may help it.
inline bool split_offer_allowed(const Position& pos) { return split_allowed(pos); }

// Hands the node's remaining moves (its picker) to a split point. Returns true
// when the node was completed there, its value in out; false when declined.
// bound_a and bound_b are (beta, alpha) for a PV node and (beta, beta) for
// all and cut nodes; move_count is the node's count of moves so far. A node
// offers once (tried is set), except that one
// declined only because every thread had just been taken may offer again at
// a later move.
inline bool split_offer(Position& pos, MovePicker& picker, int depth, int bound_a, int bound_b, SplitNodeKind kind,
                        int move_count, int& out, bool& tried) {
    tried = true;
    if (parallel_search.split(pos, picker, depth, bound_a, bound_b, kind, move_count, out)) return true;
    if (out == SPLIT_DECLINED_NO_HELPER) tried = false;
    return false;
}
