// The Position record that every search thread owns one of, and the 128-byte
// PlyState record stacked beside it (1024 entries per position).
#pragma once

#include "core/types.h"
#include "platform/platform.h"

constexpr int PLY_STACK_SIZE = 1024;
constexpr int KEY_STACK_SIZE = 1024;
constexpr int MAX_THREADS = 8;

// Material signature layout (PlyState::material):
//   bits 0-7 game phase, bits 8-30 MaterialTable index, bit 31 irregular material.
constexpr uint32_t MATERIAL_IRREGULAR = 0x80000000u;
constexpr uint32_t material_phase(uint32_t m) { return m & 0xFF; }
constexpr uint32_t material_index(uint32_t m) { return (m >> 8) & 0x7FFFFF; }

struct PlyState {
    // The first 32 bytes are copied forward by make.
    uint64_t key;
    uint64_t pawn_key;
    uint32_t material;
    int32_t pst;
    uint8_t reserved0[4];
    uint8_t castling;
    uint8_t rule50;
    Square ep_square;   // 0 = none
    Piece captured;
    // Filled by compute_attacks or the evaluation for the current entry.
    Bitboard white_attacks;
    Bitboard black_attacks;
    Bitboard white_blockers;
    Bitboard black_blockers;
    int32_t eval;
    int32_t eval_positional;
    uint8_t reserved1[4];
    uint16_t killer1;
    uint16_t killer2;
    Move move;
    uint8_t reserved2[3];
    uint8_t eval_flag;
    uint8_t prev_flags;
    uint8_t flags;
    Bitboard white_king_checkers;
    Bitboard black_king_checkers;
    uint8_t reserved3[24];
};
static_assert(sizeof(PlyState) == 128, "PlyState is one 128-byte record");
static_assert(offsetof(PlyState, white_attacks) == 32, "make copies exactly the first 32 bytes");
static_assert(offsetof(PlyState, eval) == 64, "the null move copies the first 64 bytes");
static_assert(offsetof(PlyState, killer1) == 76 && offsetof(PlyState, move) == 80);
static_assert(offsetof(PlyState, eval_flag) == 85 && offsetof(PlyState, flags) == 87);
static_assert(offsetof(PlyState, white_king_checkers) == 88);

struct SplitPoint;
struct PollPoint;

// Castling rights: bit 0 White's h-side rook (K), bit 1 White's a-side rook
// (Q), bit 2 Black's h-side rook (k), bit 3 Black's a-side rook (q). The
// index of a right is its bit number.
constexpr int CASTLE_WHITE_SHORT = 0, CASTLE_WHITE_LONG = 1, CASTLE_BLACK_SHORT = 2, CASTLE_BLACK_LONG = 3;

// How castling goes in the current game, worked out once from the king and
// rook squares the FEN gives. Standard chess is the layout with the kings on
// e1/e8 and the rooks in the corners; a Chess960 game fills the same tables
// from its own start squares, so make and the generators never ask which
// kind of game it is.
struct CastlingRules {
    uint8_t rights_kept[64];      // rights that survive a move from or to each square
    Bitboard must_be_empty[4];    // squares the king or rook crosses or lands on, but for those two men
    Bitboard must_be_safe[4];     // squares the king stands on, crosses or lands on
    // An enemy rook or queen here sees the king's new square once the rook has
    // left (a rook on b1 shields c1 from a1): castling is then illegal.
    Bitboard rook_screen[4];
    Square king_to[4], rook_from[4], rook_to[4];
    // The destination of the castling move word: the king's square (e1g1) in
    // standard chess, the rook's square (e1h1, the king taking its own rook)
    // under Chess960. Either way it lies on the side of the right's rook.
    Square move_to[4];
    // Chess960 mode: Shredder-FEN and X-FEN rights in, X-FEN out, castling
    // written as the king taking its rook.
    uint8_t chess960;
};

// The castling right of side S whose move word goes from the king to to.
template <Side S> constexpr int castle_right_of(int king_from, int to) {
    return (S == WHITE ? CASTLE_WHITE_SHORT : CASTLE_BLACK_SHORT) + (to < king_from ? 1 : 0);
}

struct Position {
    Piece board[64];
    Bitboard pieces[16];
    Bitboard occupied;
    Bitboard occupied_file;
    Bitboard occupied_antidiag;
    Bitboard occupied_diag;
    Square white_slider_sq[64];
    Square black_slider_sq[64];
    uint8_t white_to_move;
    Square white_king_sq;
    Square black_king_sq;
    uint8_t height;
    PlyState* ply;
    PlyState* ply_base;
    uint64_t key_stack[KEY_STACK_SIZE];
    int64_t key_stack_top;
    uint64_t thread_index;
    // The periodic check's counter and hook (board/makemove.h), set on the
    // positions of the command thread only; null elsewhere.
    PollPoint* poll;
    uint64_t nodes;
    uint64_t tb_hits;      // Syzygy probes answered in this search
    uint8_t sel_height;    // greatest height a node of this search reached
    uint8_t thread_stop;
    // Quiet gain moves played on the path since the PV quiescence search
    // began (captures in between do not reset it); a split copy starts at 0
    // (splits never happen below a quiescence node).
    uint8_t gain_chain;
    // Set once derive_and_validate accepts the position; "go" searches only
    // then. A refused position ends the process, so this is clear only while
    // a harness's fatal hook has jumped out of the check.
    uint8_t valid;
    // Split-point links, used only by the parallel search.
    uint8_t pool_busy;
    Lock lock;
    int32_t worker_count;
    Position* parent;
    Position* workers[MAX_THREADS];
    SplitPoint* split_point;
    // Fixed for a game; the parallel search copies it with each node.
    CastlingRules castling_rules;
};

// Added to or subtracted from PlyState::material when a man is placed or removed.
constexpr uint32_t MaterialIncrement[16] = {
    0, 0x144000, 0x24001, 0, 0x2401, 0x4801, 0x403, 0x106,
    0, 0xB64000, 0x6C001, 0, 0x9001, 0x12001, 0xC03, 0x206,
};

// Writes the text of a move ("e2e4", "e7e8q", "NULL") into buf (>= 6 bytes).
char* move_to_text(uint32_t move, char* buf);

// Allocates a zeroed ply stack for a position and points ply and ply_base at it.
void position_attach_ply_stack(Position& pos);
