#include "board/makemove.h"

#include <cstring>

#include "board/psq.h"
#include "board/tables.h"

// A move from or to a king or rook start square loses the rights tied to it.
const uint8_t CastleMask[64] = {
    13, 15, 15, 15, 12, 15, 15, 14,
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15,
     7, 15, 15, 15,  3, 15, 15, 11,
};

namespace {

// Bytes of a PlyState carried forward by a move (keys, material, scores,
// rights, counters) and by a null move (also the attack and blocker maps).
constexpr size_t MOVE_COPY_BYTES = 32;
constexpr size_t NULL_COPY_BYTES = 64;

}  // namespace

namespace {

// What make and unmake need beyond SideTraits: the king square field, the
// castling rook squares and the promotion codes.
template <Side S> struct MoveTraits;
template <> struct MoveTraits<WHITE> {
    static Square& king_square(Position& pos) { return pos.white_king_sq; }
    static constexpr Square short_king_to = G1, short_rook_from = H1, short_rook_to = F1;
    static constexpr Square long_rook_from = A1, long_rook_to = D1;
};
template <> struct MoveTraits<BLACK> {
    static Square& king_square(Position& pos) { return pos.black_king_sq; }
    static constexpr Square short_king_to = G8, short_rook_from = H8, short_rook_to = F8;
    static constexpr Square long_rook_from = A8, long_rook_to = D8;
};

// Light-square code for special 5; the dark-square bishop is one more.
constexpr uint8_t PromotionKind[8] = {0, 0, 0, 0, KNIGHT, LIGHT_BISHOP, ROOK, QUEEN};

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

// Moves a rook between two empty-or-own squares in board, bitboards and occupancies.
template <Side S> inline void shift_rook(Position& pos, int from, int to) {
    constexpr Piece rook = own<S>(ROOK);
    constexpr int men = SideTraits<S>::men;
    const Bitboard both = SquareBit[from] | SquareBit[to];
    pos.board[from] = EMPTY;
    pos.board[to] = rook;
    pos.pieces[men] ^= both;
    pos.pieces[rook] ^= both;
    pos.occupied ^= both;
    pos.occupied_file ^= SquareBitFile[from] | SquareBitFile[to];
    pos.occupied_antidiag ^= SquareBitAntidiag[from] | SquareBitAntidiag[to];
    pos.occupied_diag ^= SquareBitDiag[from] | SquareBitDiag[to];
}

template <Side S> void make(Position& pos, Move move) {
    using T = SideTraits<S>;
    using M = MoveTraits<S>;
    constexpr Piece pawn = own<S>(PAWN), king = own<S>(KING), rook = own<S>(ROOK);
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
    std::memcpy(static_cast<void*>(next), static_cast<const void*>(prev), MOVE_COPY_BYTES);
    pos.ply = next;
    next->rule50++;
    next->move = move;

    const uint8_t rights = prev->castling & CastleMask[from] & CastleMask[to];
    const uint64_t rights_key = CastleKey[prev->castling ^ rights];
    next->key ^= rights_key;
    next->pawn_key ^= rights_key;
    next->castling = rights;

    if (next->ep_square) {
        next->key ^= EnPassantKey[file_of(next->ep_square)];
        next->ep_square = 0;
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
        set_occupancy(pos, to);
        if (move_special(move) == SPECIAL_CASTLE) {
            next->rule50 = 0;
            const bool short_side = to == M::short_king_to;
            const int rook_from = short_side ? M::short_rook_from : M::long_rook_from;
            const int rook_to = short_side ? M::short_rook_to : M::long_rook_to;
            shift_rook<S>(pos, rook_from, rook_to);
            next->pst += PieceSquareValue[rook][rook_to] - PieceSquareValue[rook][rook_from];
            next->key ^= PieceSquareKey[rook][rook_from] ^ PieceSquareKey[rook][rook_to];
        }
    }

    pos.board[to] = p;
    pos.pieces[men] |= SquareBit[to];
    pos.pieces[p] |= SquareBit[to];

    if (p == pawn) {
        next->rule50 = 0;
        if (move_special(move) == SPECIAL_EP) {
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
            const Piece q = kind == LIGHT_BISHOP ? bishop_code(S, to) : own<S>(kind);
            pos.board[to] = q;
            // A second piece of a kind (and bishop colour) leaves the material table's range.
            if (pos.pieces[q]) next->material |= MATERIAL_IRREGULAR;
            pos.pieces[pawn] &= SquareClear[to];
            pos.pieces[q] |= SquareBit[to];
            next->material += MaterialIncrement[q] - MaterialIncrement[pawn];
            next->pst += PieceSquareValue[q][to] - PieceSquareValue[pawn][to];
            next->key ^= PieceSquareKey[q][to] ^ PieceSquareKey[pawn][to];
            next->pawn_key ^= PieceSquareKey[pawn][to];
        } else if ((from ^ to) == 16 && (AdjacentOnRank[to] & pos.pieces[enemy_pawn])) {
            // The square is recorded only when an enemy pawn can actually take.
            next->ep_square = Square((from + to) / 2);
            next->key ^= EnPassantKey[file_of(to)];
        }
    }

    pos.key_stack[++pos.key_stack_top] = next->key;
}

template <Side S> void unmake(Position& pos, Move move) {
    using T = SideTraits<S>;
    using M = MoveTraits<S>;
    constexpr Piece pawn = own<S>(PAWN), king = own<S>(KING);
    constexpr Piece enemy_pawn = enemy<S>(PAWN);
    constexpr int men = T::men, enemy_men = T::enemy_men;

    const int from = move_from(move), to = move_to(move);
    Piece p = pos.board[to];
    pos.white_to_move ^= 1;
    pos.height--;

    if (is_promotion(move)) {
        pos.pieces[p] &= SquareClear[to];
        p = pawn;
    }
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
        clear_occupancy(pos, to);
        const int special = move_special(move);
        if (special == SPECIAL_CASTLE) {
            if (to == M::short_king_to) shift_rook<S>(pos, M::short_rook_to, M::short_rook_from);
            else shift_rook<S>(pos, M::long_rook_to, M::long_rook_from);
        } else if (special == SPECIAL_EP) {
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

void make_move_white(Position& pos, Move move) { make<WHITE>(pos, move); }
void make_move_black(Position& pos, Move move) { make<BLACK>(pos, move); }
void unmake_move_white(Position& pos, Move move) { unmake<WHITE>(pos, move); }
void unmake_move_black(Position& pos, Move move) { unmake<BLACK>(pos, move); }

void make_game_move(Position& pos, Move move) {
    // A game move is no search node and must not bring the periodic check closer.
    pos.nodes--;
    if (pos.white_to_move) {
        if (pos.poll && pos.poll->count % POLL_INTERVAL != 0) --pos.poll->count;
        make<WHITE>(pos, move);
    } else {
        make<BLACK>(pos, move);
    }
}

void unmake_game_move(Position& pos, Move move) {
    if (pos.white_to_move) unmake<BLACK>(pos, move);
    else unmake<WHITE>(pos, move);
}

void make_null_move(Position& pos) {
    pos.nodes++;
    PlyState* const prev = pos.ply;
    PlyState* const next = prev + 1;
    prev->prev_flags = prev->flags;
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
    next->flags = prev->flags & ~3u;
    next->move = MOVE_NONE;

    pos.key_stack[++pos.key_stack_top] = next->key;
}

void undo_null_move(Position& pos) {
    pos.ply--;
    pos.key_stack_top--;
    pos.height--;
    pos.white_to_move ^= 1;
    pos.ply->flags = pos.ply->prev_flags;
}
