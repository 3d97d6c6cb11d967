// Random games checked move by move: the incremental updates of make must agree
// with a derivation from scratch, and unmake and the null move must leave no
// trace.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "board/fen.h"
#include "board/makemove.h"
#include "support/positions.h"

namespace {

// Everything unmake must restore, copied out of the position.
struct Snapshot {
    Piece board[64];
    Bitboard pieces[16];
    Bitboard occupied, occupied_file, occupied_antidiag, occupied_diag;
    uint8_t white_to_move;
    Square white_king_sq, black_king_sq;
    uint8_t height;
    // The pointer shows that unmake steps back to the same entry, the copy below that the entry's
    // contents are as before.
    PlyState* ply;
    PlyState entry;
    int64_t key_stack_top;
    std::vector<uint64_t> keys;
};

Snapshot snapshot(const Position& pos) {
    Snapshot s;
    std::memcpy(s.board, pos.board, sizeof s.board);
    std::memcpy(s.pieces, pos.pieces, sizeof s.pieces);
    s.occupied = pos.occupied;
    s.occupied_file = pos.occupied_file;
    s.occupied_antidiag = pos.occupied_antidiag;
    s.occupied_diag = pos.occupied_diag;
    s.white_to_move = pos.white_to_move;
    s.white_king_sq = pos.white_king_sq;
    s.black_king_sq = pos.black_king_sq;
    s.height = pos.height;
    s.ply = pos.ply;
    s.entry = *pos.ply;
    s.key_stack_top = pos.key_stack_top;
    // key_stack_top is the index of the newest key, not a count, hence the + 1. Copying from index
    // 0 also catches a key overwritten below the top.
    s.keys.assign(pos.key_stack, pos.key_stack + pos.key_stack_top + 1);
    return s;
}

// Compares field by field with non-fatal checks, so one run lists every part that differs. A
// memcmp of whole snapshots would not do, as the vector refers to storage of its own.
void expect_same(const Snapshot& a, const Position& pos, const char* what) {
    Snapshot b = snapshot(pos);
    // A null move saves the entry's flags in prev_flags, which is its purpose.
    b.entry.prev_flags = a.entry.prev_flags;
    EXPECT_EQ(std::memcmp(a.board, b.board, sizeof a.board), 0) << what;
    EXPECT_EQ(std::memcmp(a.pieces, b.pieces, sizeof a.pieces), 0) << what;
    EXPECT_EQ(a.occupied, b.occupied) << what;
    EXPECT_EQ(a.occupied_file, b.occupied_file) << what;
    EXPECT_EQ(a.occupied_antidiag, b.occupied_antidiag) << what;
    EXPECT_EQ(a.occupied_diag, b.occupied_diag) << what;
    EXPECT_EQ(a.white_to_move, b.white_to_move) << what;
    EXPECT_EQ(a.white_king_sq, b.white_king_sq) << what;
    EXPECT_EQ(a.black_king_sq, b.black_king_sq) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.ply, b.ply) << what;
    EXPECT_EQ(std::memcmp(&a.entry, &b.entry, sizeof a.entry), 0) << what;
    EXPECT_EQ(a.key_stack_top, b.key_stack_top) << what;
    EXPECT_EQ(a.keys, b.keys) << what;
}

// Derives the same position from scratch on a second position record and
// compares the incremental quantities.
void expect_matches_scratch(const Position& pos, Position& scratch, const char* what) {
    // Bitboards and king squares are not copied. Scratch holds those of an earlier position until
    // derive_and_validate rebuilds them, which keeps the comparison independent of make.
    std::memcpy(scratch.board, pos.board, sizeof pos.board);
    scratch.white_to_move = pos.white_to_move;
    scratch.ply = scratch.ply_base;
    // Just the leading 32 bytes carry over, so this depends on the layout of PlyState: moving a
    // field across that boundary changes what the derivation starts from.
    std::memcpy(static_cast<void*>(scratch.ply), pos.ply, 32);
    derive_and_validate(scratch);
    const PlyState& made = *pos.ply;
    const PlyState& derived = *scratch.ply;
    EXPECT_EQ(made.key, derived.key) << what;
    EXPECT_EQ(made.pawn_key, derived.pawn_key) << what;
    EXPECT_EQ(made.material & ~MATERIAL_IRREGULAR, derived.material & ~MATERIAL_IRREGULAR) << what;
    // Make sets the irregular bit more eagerly than the count test and never
    // clears it, so only one direction must hold.
    if (derived.material & MATERIAL_IRREGULAR) {
        EXPECT_TRUE(made.material & MATERIAL_IRREGULAR) << what;
    }
    EXPECT_EQ(made.pst, derived.pst) << what;
    EXPECT_EQ(std::memcmp(pos.pieces, scratch.pieces, sizeof pos.pieces), 0) << what;
    EXPECT_EQ(pos.occupied_file, scratch.occupied_file) << what;
    EXPECT_EQ(pos.occupied_antidiag, scratch.occupied_antidiag) << what;
    EXPECT_EQ(pos.occupied_diag, scratch.occupied_diag) << what;
    EXPECT_EQ(pos.white_king_sq, scratch.white_king_sq) << what;
    EXPECT_EQ(pos.black_king_sq, scratch.black_king_sq) << what;
    EXPECT_EQ(pos.key_stack[pos.key_stack_top], made.key) << what;
}

TEST(MakeUnmakeProperty, RandomGames) {
    static Position pos, scratch;
    const char* starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "r3k2r/8/8/8/3pPp2/8/8/R3K2R b KQkq e3 0 1",
    };
    // Scratch needs this one full set-up, because expect_matches_scratch replaces just parts of
    // it.
    set_test_position(scratch, START_FEN);
    std::mt19937 rng(20240611);
    int checked_moves = 0;
    for (int game = 0; game < 28; ++game) {
        // Seven starts over 28 games give four games each; the repeats can differ because rng runs
        // on from game to game.
        set_test_position(pos, starts[game % std::size(starts)]);
        play_random_game(pos, rng, 160, [&](const std::vector<Move>& moves) {
            if (moves.empty()) return false;
            char text[8];
            for (Move m : moves) {
                // The order matters: snapshot before make, comparison with scratch while the move
                // stands, then unmake with the same move. The position must end as it began, since
                // the next move in the list belongs to it too.
                const Snapshot before = snapshot(pos);
                make_game_move(pos, m);
                expect_matches_scratch(pos, scratch, move_to_text(m, text));
                unmake_game_move(pos, m);
                expect_same(before, pos, move_to_text(m, text));
                ++checked_moves;
            }
            // Passing while in check would leave the king to be captured, so the null move is
            // tried just outside check.
            if (!in_check(pos)) {
                const Snapshot before = snapshot(pos);
                make_null_move(pos);
                expect_matches_scratch(pos, scratch, "null move");
                undo_null_move(pos);
                expect_same(before, pos, "null move");
            }
            return !HasFailure();
        });
        // EXPECT failures do not end the test by themselves. Without this return, later games
        // would run on and bury the first failure.
        if (HasFailure()) return;
    }
    // Keeps the test from passing with hardly anything checked, say because games end at once.
    // Over 28 games the bound needs an average of just over 357 moves tried per game.
    EXPECT_GT(checked_moves, 10000);
}

}  // namespace
