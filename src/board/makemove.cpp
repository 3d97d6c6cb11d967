/*
 * Plays moves on a Position and takes them back. Board, bitboards, occupancy maps and king squares
 * are changed in place, while keys, material, scores, rights and clock live in a stack of PlyState
 * entries. make copies the head of the current entry to the next one and adjusts it, so unmake has
 * to reverse only the men and step the stack back. Moves must be undone in reverse order, with the
 * same move and side, and each make pushes one key that its undo pops.
 */
#include "board/makemove.h"

#include <cstring>

#include "board/psq.h"
#include "board/tables.h"

namespace {

// Bytes of a PlyState carried forward by a move (keys, material, scores,
// rights, counters) and by a null move (also the attack and blocker maps).
constexpr size_t MOVE_COPY_BYTES = 32;
// Both sizes depend on the order of the members in PlyState: moving a field across byte 32 or 64
// changes whether the next entry inherits it.
constexpr size_t NULL_COPY_BYTES = 64;

}  // namespace

namespace {

// What make and unmake need beyond SideTraits: the king square field.
template <Side S> struct MoveTraits;
template <> struct MoveTraits<WHITE> {
    static Square& king_square(Position& pos) { return pos.white_king_sq; }
};
template <> struct MoveTraits<BLACK> {
    static Square& king_square(Position& pos) { return pos.black_king_sq; }
};

// Light-square code for special 5; the dark-square bishop is one more.
constexpr uint8_t PromotionKind[8] = {0, 0, 0, 0, KNIGHT, LIGHT_BISHOP, ROOK, QUEEN};

// The four maps hold the same men in different bit orders and must change together. Clearing an
// already empty square does no harm.
inline void clear_occupancy(Position& pos, int s) {
    pos.occupied &= SquareClear[s];
    pos.occupied_file &= SquareClearFile[s];
    pos.occupied_antidiag &= SquareClearAntidiag[s];
    pos.occupied_diag &= SquareClearDiag[s];
}

inline void set_occupancy(Position& pos, int s) {
    pos.occupied |= SquareBit[s];
    pos.occupied_file |= SquareBitFile[s];
    pos.occupied_antidiag |= SquareBitAntidiag[s];
    pos.occupied_diag |= SquareBitDiag[s];
}

// Both men of a castling are lifted before either is put down, since the
// king may land on the rook's square or stay where it is (Chess960).
template <Side S> inline void place_castled(Position& pos, int king_from, int rook_from, int king_to, int rook_to) {
    constexpr Piece king = own<S>(KING), rook = own<S>(ROOK);
    constexpr int men = SideTraits<S>::men;
    // With the king on f1 and the rook on g1, short castling swaps them. Emptying g1 after the
    // king was put there would erase it, so both the board and the occupancy maps are cleared
    // first and set afterwards.
    pos.board[king_from] = EMPTY;
    pos.board[rook_from] = EMPTY;
    pos.board[king_to] = king;
    pos.board[rook_to] = rook;
    // There is just one king, so its bitboard is overwritten; the other rook must survive, so the
    // rook bitboard is edited.
    pos.pieces[king] = SquareBit[king_to];
    pos.pieces[rook] = (pos.pieces[rook] & SquareClear[rook_from]) | SquareBit[rook_to];
    pos.pieces[men] = (pos.pieces[men] & SquareClear[king_from] & SquareClear[rook_from]) | SquareBit[king_to] | SquareBit[rook_to];
    clear_occupancy(pos, king_from);
    clear_occupancy(pos, rook_from);
    set_occupancy(pos, king_to);
    set_occupancy(pos, rook_to);
    MoveTraits<S>::king_square(pos) = Square(king_to);
}

// The rest of make for a castling move; the rights, en passant square and
// counters are already carried forward.
template <Side S> void make_castling(Position& pos, PlyState* next, int king_from, int to) {
    constexpr Piece king = own<S>(KING), rook = own<S>(ROOK);
    const CastlingRules& rules = pos.castling_rules;
    // The move's target square may be the rook's own square rather than the king's destination, so
    // the real squares are looked up by right.
    const int right = castle_right_of<S>(king_from, to);
    const int king_to = rules.king_to[right], rook_from = rules.rook_from[right], rook_to = rules.rook_to[right];
    place_castled<S>(pos, king_from, rook_from, king_to, rook_to);
    next->pst += PieceSquareValue[king][king_to] - PieceSquareValue[king][king_from] +
                 PieceSquareValue[rook][rook_to] - PieceSquareValue[rook][rook_from];
    // If the king keeps its square, the two keys are equal and cancel to 0, as the score
    // difference does.
    const uint64_t king_delta = PieceSquareKey[king][king_from] ^ PieceSquareKey[king][king_to];
    next->key ^= king_delta ^ PieceSquareKey[rook][rook_from] ^ PieceSquareKey[rook][rook_to] ^ SideKey;
    // Rooks are not part of the pawn key, so only the king's step enters it.
    next->pawn_key ^= king_delta;
    // Set outright and not read from the board, since the target square may hold the side's own
    // rook.
    next->captured = EMPTY;
    next->rule50 = 0;
    pos.white_to_move ^= 1;
    pos.height++;
    // Pushed here because make returns straight after this function and does not reach its own
    // push.
    pos.key_stack[++pos.key_stack_top] = next->key;
}

// S must be the side to move and the move must fit the position; nothing here checks either. The
// steps shared with castling come first, then the man is moved, and en passant, promotion and
// double push adjust the result.
template <Side S> void make(Position& pos, Move move) {
    using T = SideTraits<S>;
    using M = MoveTraits<S>;
    constexpr Piece pawn = own<S>(PAWN), king = own<S>(KING);
    constexpr Piece enemy_pawn = enemy<S>(PAWN);
    constexpr int men = T::men, enemy_men = T::enemy_men;

    pos.nodes++;
    if constexpr (S == WHITE) {
        // Only the command thread drives the periodic check, which may jump out
        // of the search: the position is still untouched at this point.
        if (PollPoint* const poll = pos.poll; poll && ++poll->count % POLL_INTERVAL == 0) poll->hook(pos);
    }

    const int from = move_from(move), to = move_to(move);
    PlyState* const prev = pos.ply;
    PlyState* const next = prev + 1;
    // Everything below edits this copy, so the previous entry stays intact for unmake to return
    // to. Bytes beyond the copied part still hold whatever the entry last contained.
    std::memcpy(static_cast<void*>(next), static_cast<const void*>(prev), MOVE_COPY_BYTES);
    pos.ply = next;
    next->rule50++;
    next->move = move;

    const uint8_t* const rights_kept = pos.castling_rules.rights_kept;
    // Masking with the target square too removes the right of a rook captured at home. In the
    // standard layout, a rook going from h1 to take on h8 leaves 15 & 14 & 11 = 10, the two
    // long-side rights.
    const uint8_t rights = prev->castling & rights_kept[from] & rights_kept[to];
    // Indexes the table by the rights just lost. This agrees with the key derived from scratch
    // only while CastleKey[a ^ b] equals CastleKey[a] ^ CastleKey[b].
    const uint64_t rights_key = CastleKey[prev->castling ^ rights];
    next->key ^= rights_key;
    next->pawn_key ^= rights_key;
    next->castling = rights;

    // The chance to take en passant lasts one move. It is removed before the castling branch, as
    // castling ends it too.
    if (next->ep_square) {
        next->key ^= EnPassantKey[file_of(next->ep_square)];
        next->ep_square = 0;
    }

    if (move_special(move) == SPECIAL_CASTLE) {
        make_castling<S>(pos, next, from, to);
        return;
    }

    const Piece p = pos.board[from];
    pos.board[from] = EMPTY;
    pos.pieces[men] &= SquareClear[from];
    pos.pieces[p] &= SquareClear[from];
    clear_occupancy(pos, from);

    next->pst += PieceSquareValue[p][to] - PieceSquareValue[p][from];
    const uint64_t delta = PieceSquareKey[p][from] ^ PieceSquareKey[p][to];
    next->key ^= delta;
    if (p == pawn || p == king) next->pawn_key ^= delta;
    // Must be read before the moving man overwrites the square. For an en passant capture it is
    // EMPTY, and unmake recognises that case by the move's special code.
    const Piece captured = pos.board[to];
    next->captured = captured;

    pos.white_to_move ^= 1;
    pos.height++;
    next->key ^= SideKey;

    if (p == king) M::king_square(pos) = Square(to);

    if (captured) {
        pos.pieces[enemy_men] &= SquareClear[to];
        pos.pieces[captured] &= SquareClear[to];
        next->material -= MaterialIncrement[captured];
        next->pst -= PieceSquareValue[captured][to];
        if (captured == enemy_pawn) next->pawn_key ^= PieceSquareKey[enemy_pawn][to];
        next->key ^= PieceSquareKey[captured][to];
        next->rule50 = 0;
    } else {
        // After a capture the target square was occupied already, so the maps need a change only
        // here.
        set_occupancy(pos, to);
    }

    pos.board[to] = p;
    pos.pieces[men] |= SquareBit[to];
    pos.pieces[p] |= SquareBit[to];

    if (p == pawn) {
        next->rule50 = 0;
        if (move_special(move) == SPECIAL_EP) {
            // Flipping bit 3 gives the neighbouring rank for both sides: e6 = 44 leads to e5 = 36,
            // and e3 = 20 to e4 = 28.
            const int victim = to ^ 8;
            pos.board[victim] = EMPTY;
            pos.pieces[enemy_men] &= SquareClear[victim];
            pos.pieces[enemy_pawn] &= SquareClear[victim];
            clear_occupancy(pos, victim);
            next->material -= MaterialIncrement[enemy_pawn];
            next->pst -= PieceSquareValue[enemy_pawn][victim];
            next->key ^= PieceSquareKey[enemy_pawn][victim];
            next->pawn_key ^= PieceSquareKey[enemy_pawn][victim];
        } else if (is_promotion(move)) {
            const int kind = PromotionKind[move_special(move)];
            // LIGHT_BISHOP stands for either bishop in the table; the promotion square's colour
            // decides the real code.
            const Piece q = kind == LIGHT_BISHOP ? bishop_code(S, to) : own<S>(kind);
            pos.board[to] = q;
            // A second piece of a kind (and bishop colour) leaves the material table's range.
            if (pos.pieces[q]) next->material |= MATERIAL_IRREGULAR;
            // The pawn was already moved to this square above, in bitboards, score and keys, so it
            // is exchanged here for the new piece. Occupancy and the side's own men stay as they
            // are.
            pos.pieces[pawn] &= SquareClear[to];
            pos.pieces[q] |= SquareBit[to];
            next->material += MaterialIncrement[q] - MaterialIncrement[pawn];
            next->pst += PieceSquareValue[q][to] - PieceSquareValue[pawn][to];
            next->key ^= PieceSquareKey[q][to] ^ PieceSquareKey[pawn][to];
            next->pawn_key ^= PieceSquareKey[pawn][to];
        } else if ((from ^ to) == 16 && (AdjacentOnRank[to] & pos.pieces[enemy_pawn])) {
            // The square is recorded only when an enemy pawn can actually take.
            next->ep_square = Square((from + to) / 2);
            // For a pawn, from ^ to is 16 only on a double push: e2 to e4 is 12 ^ 28 = 16, e2 to
            // e3 is 12 ^ 20 = 24. The square passed is (12 + 28) / 2 = 20, e3.
            next->key ^= EnPassantKey[file_of(to)];
        }
    }

    pos.key_stack[++pos.key_stack_top] = next->key;
}

// Keys, material, scores, rights and clock need no reversal, since the previous entry still holds
// them. The node count is not lowered.
template <Side S> void unmake(Position& pos, Move move) {
    using T = SideTraits<S>;
    using M = MoveTraits<S>;
    constexpr Piece pawn = own<S>(PAWN), king = own<S>(KING);
    constexpr Piece enemy_pawn = enemy<S>(PAWN);
    constexpr int men = T::men, enemy_men = T::enemy_men;

    const int from = move_from(move), to = move_to(move);
    pos.white_to_move ^= 1;
    pos.height--;
    const int special = move_special(move);
    if (special == SPECIAL_CASTLE) {
        const CastlingRules& rules = pos.castling_rules;
        const int right = castle_right_of<S>(from, to);
        // The same routine run backwards: the castled squares are given as origins and the old
        // squares as targets.
        place_castled<S>(pos, rules.king_to[right], rules.rook_to[right], from, rules.rook_from[right]);
        pos.ply--;
        pos.key_stack_top--;
        return;
    }
    Piece p = pos.board[to];

    // The promoted piece loses its bit here; from then on the man is treated as the pawn that set
    // out.
    if (is_promotion(move)) {
        pos.pieces[p] &= SquareClear[to];
        p = pawn;
    }
    // Has to be read before pos.ply steps back, because it belongs to the entry of the move being
    // undone.
    const Piece captured = pos.ply->captured;
    pos.board[from] = p;
    pos.board[to] = captured;
    if (p == king) M::king_square(pos) = Square(from);

    pos.pieces[men] = (pos.pieces[men] | SquareBit[from]) & SquareClear[to];
    pos.pieces[p] = (pos.pieces[p] | SquareBit[from]) & SquareClear[to];
    set_occupancy(pos, from);

    if (captured) {
        pos.pieces[enemy_men] |= SquareBit[to];
        pos.pieces[captured] |= SquareBit[to];
    } else {
        // Only an empty target is cleared: a man put back on it keeps the square occupied.
        clear_occupancy(pos, to);
        if (special == SPECIAL_EP) {
            const int victim = to ^ 8;
            pos.board[victim] = enemy_pawn;
            pos.pieces[enemy_men] |= SquareBit[victim];
            pos.pieces[enemy_pawn] |= SquareBit[victim];
            set_occupancy(pos, victim);
        }
    }

    pos.ply--;
    pos.key_stack_top--;
}

}  // namespace

// The name gives the side that makes the move, for the unmake pair as well, although the other
// side is to move when those are called.
void make_move_white(Position& pos, Move move) { make<WHITE>(pos, move); }
void make_move_black(Position& pos, Move move) { make<BLACK>(pos, move); }
void unmake_move_white(Position& pos, Move move) { unmake<WHITE>(pos, move); }
void unmake_move_black(Position& pos, Move move) { unmake<BLACK>(pos, move); }

void make_game_move(Position& pos, Move move) {
    // A game move is no search node and must not bring the periodic check closer.
    pos.nodes--;
    if (pos.white_to_move) {
        // Cancels the increment in make. If the interval were 100, a count of 205 would go to 204
        // and back to 205; a count of 200 is left to become 201, since lowering it would make it
        // reach 200 again and run the hook.
        if (pos.poll && pos.poll->count % POLL_INTERVAL != 0) --pos.poll->count;
        make<WHITE>(pos, move);
    } else {
        make<BLACK>(pos, move);
    }
}

void unmake_game_move(Position& pos, Move move) {
    // make has already passed the turn, so White to move means that Black played the move being
    // undone.
    if (pos.white_to_move) unmake<BLACK>(pos, move);
    else unmake<WHITE>(pos, move);
}

void make_null_move(Position& pos) {
    pos.nodes++;
    PlyState* const prev = pos.ply;
    PlyState* const next = prev + 1;
    // Saved so that undo_null_move can restore the flags, whatever happens to them in between.
    prev->prev_flags = prev->flags;
    // No man moves, so the maps stay valid and the longer part can be copied; only turn, clock, en
    // passant and evaluation fields are adjusted below.
    std::memcpy(static_cast<void*>(next), static_cast<const void*>(prev), NULL_COPY_BYTES);
    pos.ply = next;

    next->key ^= SideKey;
    pos.white_to_move ^= 1;
    pos.height++;
    next->rule50++;
    if (next->ep_square) {
        next->key ^= EnPassantKey[file_of(next->ep_square)];
        next->ep_square = 0;
    }
    // A fresh evaluation is not run: the score is the previous one seen from the
    // other side, less a tempo. Clearing the piece-presence bits forbids a second pass.
    next->eval = -5 - prev->eval;
    next->eval_positional = prev->eval_positional;
    next->eval_flag = prev->eval_flag;
    // Clears the two lowest bits and keeps the others, so 7 would become 4.
    next->flags = prev->flags & ~3u;
    next->move = MOVE_NONE;

    pos.key_stack[++pos.key_stack_top] = next->key;
}

// No board work is needed. The flags are restored last, once pos.ply points again at the entry
// that saved them.
void undo_null_move(Position& pos) {
    pos.ply--;
    pos.key_stack_top--;
    pos.height--;
    pos.white_to_move ^= 1;
    pos.ply->flags = pos.ply->prev_flags;
}
