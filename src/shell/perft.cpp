#include "shell/perft.h"

#include <cstdio>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"
#include "platform/platform.h"

namespace {

constexpr int MAX_PERFT_DEPTH = 63;

// Legal moves found per tree level below one root move (index 1 = first level).
uint64_t LevelCount[MAX_PERFT_DEPTH + 1];

// Pseudo-legal moves of the side to move; the attack maps of the current ply
// must be up to date. Returns the number of entries.
template <Side S>
int generate_candidates(Position& pos, uint32_t* list) {
    return int(gen_all_moves_for<S>(pos, list) - list);
}

// Makes the move without counting a node and refreshes the attack maps; true
// when the mover's king is safe. A refused move is already taken back.
template <Side S>
bool play_if_legal(Position& pos, Move move) {
    make_game_move(pos, move);
    compute_attacks(pos);
    if (S == WHITE ? pos.ply->white_king_checkers : pos.ply->black_king_checkers) {
        unmake_game_move(pos, move);
        return false;
    }
    return true;
}

// True when the king of side S stands attacked in the current position.
template <Side S>
bool king_attacked(const Position& pos) {
    constexpr int E = SideTraits<S>::offset ^ 8;   // enemy code offset
    const int k = S == WHITE ? pos.white_king_sq : pos.black_king_sq;
    const Bitboard pawn_reach = S == WHITE ? WhitePawnAttacks[k] : BlackPawnAttacks[k];
    const Bitboard diagonal = pos.pieces[E + LIGHT_BISHOP] | pos.pieces[E + DARK_BISHOP] | pos.pieces[E + QUEEN];
    const Bitboard straight = pos.pieces[E + ROOK] | pos.pieces[E + QUEEN];
    return (KnightAttacks[k] & pos.pieces[E + KNIGHT]) | (pawn_reach & pos.pieces[E + PAWN]) |
           (KingAttacks[k] & pos.pieces[E + KING]) | (bishop_attacks(pos, k) & diagonal) |
           (rook_attacks(pos, k) & straight);
}

// Legal moves among the candidates, for the last level of a count. Out of
// check the attack maps of this node decide without playing the move: a king
// may go where the enemy does not attack (castling is checked whole by its
// generator), any other man unless it is pinned
// and leaves the line of its pin. In check, and for en passant (which empties
// two squares of a line), the move is played and the king tested.
template <Side S>
uint64_t count_legal(Position& pos, const uint32_t* list) {
    const PlyState& st = *pos.ply;
    const bool in_check = S == WHITE ? st.white_king_checkers : st.black_king_checkers;
    const int k = S == WHITE ? pos.white_king_sq : pos.black_king_sq;
    const Bitboard enemy_attacks = S == WHITE ? st.black_attacks : st.white_attacks;
    const Bitboard pinned = (S == WHITE ? st.black_blockers : st.white_blockers) & pos.pieces[SideTraits<S>::men];
    const Square* pinner = S == WHITE ? pos.black_slider_sq : pos.white_slider_sq;
    uint64_t legal = 0;
    for (const uint32_t* entry = list; *entry; ++entry) {
        const Move move = Move(*entry & MOVE_MASK);
        const int from = move_from(move), to = move_to(move);
        if (in_check || move_special(move) == SPECIAL_EP) {
            make_game_move(pos, move);
            legal += !king_attacked<S>(pos);
            unmake_game_move(pos, move);
        } else if (from == k) {
            // The generator has checked every square of a castling.
            legal += move_special(move) == SPECIAL_CASTLE || !(enemy_attacks & bit(to));
        } else {
            legal += !(pinned & bit(from)) || (InterposeMask[k][pinner[from]] & bit(to));
        }
    }
    return legal;
}

template <Side S>
void count_subtree(Position& pos, int depth, int level) {
    constexpr Side Them = SideTraits<S>::them;
    uint32_t list[256];
    generate_candidates<S>(pos, list);
    if (depth == 1) {
        LevelCount[level] += count_legal<S>(pos, list);
        return;
    }
    for (const uint32_t* entry = list; *entry; ++entry) {
        const Move move = Move(*entry & MOVE_MASK);
        if (!play_if_legal<S>(pos, move)) continue;
        ++LevelCount[level];
        count_subtree<Them>(pos, depth - 1, level + 1);
        unmake_game_move(pos, move);
    }
}

void count_from(Position& pos, int depth, int level) {
    if (pos.white_to_move) count_subtree<WHITE>(pos, depth, level);
    else count_subtree<BLACK>(pos, depth, level);
}

void reset_counts() {
    for (uint64_t& c : LevelCount) c = 0;
}

// Prints one line per legal root move; returns the leaf total and the number
// of generated root moves, legal or not.
template <Side S>
uint64_t perft_root(Position& pos, int depth, long& generated) {
    constexpr Side Them = SideTraits<S>::them;
    uint32_t list[256];
    generated = generate_candidates<S>(pos, list);
    uint64_t total = 0;
    char text[8];
    for (const uint32_t* entry = list; *entry; ++entry) {
        const Move move = Move(*entry & MOVE_MASK);
        if (!play_if_legal<S>(pos, move)) continue;
        std::printf("%s ", move_to_text(move, text));
        if (depth == 1) {
            // A root move is its own single leaf.
            std::printf("1\n");
            ++total;
        } else {
            reset_counts();
            count_subtree<Them>(pos, depth - 1, 1);
            for (int level = depth - 1; level >= 2; --level) std::printf("%lld/", (long long)LevelCount[level]);
            std::printf("%lld\n", (long long)LevelCount[1]);
            total += LevelCount[depth - 1];
        }
        unmake_game_move(pos, move);
    }
    return total;
}

}  // namespace

uint64_t perft_count(Position& pos, int depth) {
    if (depth < 1) return 1;
    if (depth > MAX_PERFT_DEPTH) depth = MAX_PERFT_DEPTH;
    compute_attacks(pos);
    reset_counts();
    count_from(pos, depth, 1);
    return LevelCount[depth];
}

uint64_t perft(Position& pos, int depth) {
    print_board(pos);
    const int64_t start_us = tick_count_ms() * 1000;
    if (depth > MAX_PERFT_DEPTH) depth = MAX_PERFT_DEPTH;
    compute_attacks(pos);
    uint64_t total = 1;
    long generated = 0;
    if (depth >= 1)
        total = pos.white_to_move ? perft_root<WHITE>(pos, depth, generated) : perft_root<BLACK>(pos, depth, generated);
    const int64_t elapsed_us = tick_count_ms() * 1000 - start_us;
    std::printf("TOTAL %lld  moves %ld  time: %lld us\n", (long long)total, generated, (long long)elapsed_us);
    std::fflush(stdout);
    return total;
}

void print_board(const Position& pos) {
    static const char* const Border = "      +---+---+---+---+---+---+---+---+\n";
    std::printf("%s", Border);
    for (int rank = 7; rank >= 0; --rank) {
        std::printf("   %i  |", rank + 1);
        for (int file = 0; file < 8; ++file) {
            const Piece c = pos.board[square_of(file, rank)];
            const char letter = PieceLetters[kind_of(c)];
            if (c == EMPTY) std::printf((file + rank) % 2 == 0 ? " . " : "   ");
            else if (colour_of(c) == WHITE) std::printf(" %c ", letter);
            else std::printf("<%c>", letter);
            std::printf("|");
        }
        std::printf("\n%s", Border);
    }
    std::printf("        a   b   c   d   e   f   g   h\n");
}

void display_command(Position& pos) {
    print_board(pos);
    std::printf("Fen: %s\n", write_fen(pos));
    std::printf("Key: %016llX\n", (unsigned long long)pos.ply->key);
    std::fflush(stdout);
}
