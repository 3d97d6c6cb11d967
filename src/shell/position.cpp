#include "shell/position.h"

#include <cstring>

#include "board/fen.h"
#include "board/makemove.h"
#include "console/console.h"
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "movegen/gain.h"
#include "movegen/movegen.h"
#include "shell/go.h"
#include "shell/shell.h"

namespace {

char word_buffer[WORD_CAPACITY];

// The game moves share the ply and key stacks with the search, which later
// pushes one key per ply on top of one per game position. Once a game fills
// half the stacks, the entries before its last irreversible move are dropped:
// no position before that move can repeat, so repetition detection loses nothing.
constexpr int64_t GAME_PLY_LIMIT = PLY_STACK_SIZE / 2;

void compact_game_history(Position& pos) {
    const int64_t current = pos.ply - pos.ply_base;
    if (current < GAME_PLY_LIMIT) return;
    const int64_t keep = pos.ply->rule50 + 1;
    const int64_t first = current + 1 - keep;
    std::memmove(static_cast<void*>(pos.ply_base), pos.ply_base + first, sizeof(PlyState) * size_t(keep));
    std::memmove(pos.key_stack, pos.key_stack + first, sizeof(uint64_t) * size_t(keep));
    pos.ply = pos.ply_base + keep - 1;
    pos.key_stack_top = keep - 1;
}

// Decodes one move text against the current position and plays it; a text
// that names no legal move ends the process.
void apply_move_text(Position& pos, const char* text) {
    const uint32_t move = decode_move_text(pos, text);
    if (!move) fatal_error("moves? %s\n", text);

    compute_attacks(pos);
    uint32_t list[256];
    gen_all_moves(pos, list);

    const uint32_t* entry = list;
    while (*entry && (*entry & MOVE_MASK) != move) ++entry;
    if (!*entry) fatal_error("moves? %s\n", text);

    // The generators are pseudo-legal; a move that leaves its own king
    // attacked would corrupt the game, so it is refused like an unknown one.
    const bool white_moved = pos.white_to_move;
    make_game_move(pos, Move(move));
    if (pos.ply->rule50 > HALF_MOVE_CLOCK_MAX) pos.ply->rule50 = HALF_MOVE_CLOCK_MAX;
    compute_attacks(pos);
    if (white_moved ? pos.ply->white_king_checkers : pos.ply->black_king_checkers) fatal_error("moves? %s\n", text);
}

void apply_move_list(Position& pos, const char* text) {
    WordReader reader{text};
    for (;;) {
        const size_t length = reader.next(word_buffer);
        if (!length) return;
        compact_game_history(pos);
        apply_move_text(pos, word_buffer);
    }
}

}  // namespace

uint32_t decode_move_text(const Position& pos, const char* text) {
    const size_t length = std::strlen(text);
    if (length < 4 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8' || text[2] < 'a' ||
        text[2] > 'h' || text[3] < '1' || text[3] > '8')
        return 0;
    const int from = (text[0] - 'a') + 8 * (text[1] - '1');
    const int to = (text[2] - 'a') + 8 * (text[3] - '1');
    uint32_t move = uint32_t(to + 64 * from);
    if (move == 0) return 0;
    const int kind = kind_of(pos.board[from]);
    // Castling is written as the king's two-file step (e1g1) or, under
    // Chess960, as the king taking its own rook (e1h1); either way the move
    // word is the one the generator makes for the right.
    if (kind == KING && (to - from == 2 || from - to == 2)) move |= SPECIAL_CASTLE << 12;
    if (kind == KING) {
        const CastlingRules& rules = pos.castling_rules;
        const int first_right = colour_of(pos.board[from]) == WHITE ? CASTLE_WHITE_SHORT : CASTLE_BLACK_SHORT;
        for (int right = first_right; right < first_right + 2; ++right) {
            const bool two_file_step = to == rules.king_to[right] && (to - from == 2 || from - to == 2);
            if ((pos.ply->castling & (1 << right)) && (to == rules.move_to[right] || two_file_step))
                move = uint32_t(rules.move_to[right] + 64 * from) | SPECIAL_CASTLE << 12;
        }
    }
    if (to != 0 && to == pos.ply->ep_square && kind == PAWN) move |= SPECIAL_EP << 12;
    if (length == 5) {
        const char* promo = std::strchr("nbrq", text[4]);
        if (text[4] && promo) move = (move & 0xFFF) | uint32_t(SPECIAL_PROMO_N + (promo - "nbrq")) << 12;
    }
    return move;
}

const char* set_position_from_fen(Position& pos, const char* text) {
    const char* rest = set_from_fen(pos, text);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    return rest;
}

void position_command(Position& pos, const char* text) {
    WordReader reader{text};
    const char* rest = text;
    reader.next(word_buffer);
    if (!std::strcmp(word_buffer, "startpos")) {
        set_position_from_fen(pos, START_FEN);
        rest = reader.at;
    } else if (!std::strcmp(word_buffer, "fen")) {
        rest = set_position_from_fen(pos, reader.at);
    }

    WordReader tail{rest};
    if (tail.next(word_buffer) && !std::strcmp(word_buffer, "moves")) apply_move_list(pos, tail.at);

    pos.height = 0;
    if (go_period.new_game) gain_clear();
}
