/*
 * Runs the position command and checks the state it leaves: the derived fields of the starting
 * position, the FEN written back after game moves, and the key and ply stacks. Most cases go
 * through from_command, which hands back the position the command was run on, so a second command
 * can build on the first. Bad input ends the process with code 1, so those cases run in child
 * processes with their output sent to standard error. The gain table and go_period live outside
 * the position, and a test that changes the flag must put it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/psq.h"
#include "board/tables.h"
#include "movegen/gain.h"
#include "shell/go.h"
#include "shell/position.h"
#include "shell/shell.h"
#include "support/positions.h"

namespace {

Position& from_command(const char* text) {
    Position& pos = test_position();
    position_command(pos, text);
    return pos;
}

TEST(PositionCommand, DerivedStateOfTheInitialPosition) {
    const Position& pos = from_command("startpos");
    const PlyState& st = *pos.ply;
    EXPECT_EQ(pos.white_to_move, 1);
    EXPECT_EQ(st.castling, 15);
    // Zero can stand for no en passant square because it is the index of a1, which no double pawn
    // step passes over.
    EXPECT_EQ(st.ep_square, 0);
    EXPECT_EQ(pos.height, 0);
    EXPECT_EQ(pos.ply, pos.ply_base);
    EXPECT_EQ(pos.white_king_sq, E1);
    EXPECT_EQ(pos.black_king_sq, E8);
    EXPECT_EQ(pos.occupied, RANK_1 | RANK_2 | RANK_7 | RANK_8);
    EXPECT_EQ(pos.pieces[WHITE_MEN], RANK_1 | RANK_2);
    EXPECT_EQ(pos.pieces[BLACK_PAWN], RANK_7);
    // Index: 8 pawns, 2 knights, one bishop of each colour, 2 rooks, 1 queen per side.
    const uint32_t index = 1 + 2 + 2 * 4 + 2 * 12 + 36 + 72 + 144 + 288 + 2 * 576 + 2 * 1728 + 8 * 5184 + 8 * 46656;
    // The index sits above the low byte: the terms sum to 419903, so the expected value is 419903
    // * 256 + 32 = 107495200.
    EXPECT_EQ(st.material, (index << 8) | 32);
    EXPECT_EQ(pos.key_stack_top, 0);
    EXPECT_EQ(pos.key_stack[0], st.key);

    // Both keys are rebuilt from scratch. SideKey goes into the full key with White to move, but
    // never into the pawn key, which has its own starting constant; the castling key goes into
    // both.
    uint64_t key = SideKey ^ CastleKey[15], pawn_key = 0x74D3C012A8BF965EULL ^ CastleKey[15];
    int32_t pst = 0;
    for (int sq = 0; sq < 64; ++sq) {
        const Piece c = pos.board[sq];
        if (!c) continue;
        key ^= PieceSquareKey[c][sq];
        // Kings count in the pawn key as well as pawns, so a king move changes it too.
        if (kind_of(c) == PAWN || kind_of(c) == KING) pawn_key ^= PieceSquareKey[c][sq];
        pst += PieceSquareValue[c][sq];
    }
    EXPECT_EQ(st.key, key);
    EXPECT_EQ(st.pawn_key, pawn_key);
    EXPECT_EQ(st.pst, pst);
    // Attack maps are filled for the new position.
    EXPECT_EQ(st.white_attacks, (RANK_1 & ~(bit(A1) | bit(H1))) | RANK_2 | RANK_3);
}

TEST(PositionCommand, GameMoves) {
    // The en passant square is written only when a pawn can use it: e2e4 from the start gives "-",
    // while f7f5 beside the pawn on e5 gives f6. The last FEN field comes back as 0 whatever the
    // command gave. In the clock case three quiet moves from 249 would reach 252, but the count
    // stops at 250.
    struct Case { const char* command; const char* fen; } cases[] = {
        {"startpos moves e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 0"},
        {"startpos moves e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 0"},
        {"startpos moves e2e4 d7d5 e4e5 f7f5 e5f6", "rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 0"},
        {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8",
         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 0 0"},
        {"fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8n", "1N2k3/8/8/8/8/8/8/4K3 b - - 0 0"},
        {"fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8q", "1Q2k3/8/8/8/8/8/8/4K3 b - - 0 0"},
        // Game moves keep the half-move clock at its largest value.
        {"fen 8/8/8/4k3/8/8/3RK3/8 w - - 249 1 moves e2e3 e5e6 e3e2", "8/8/4k3/8/8/8/3RK3/8 b - - 250 0"},
        // Extra blanks between moves and at the end are harmless.
        {"startpos moves g1f3  g8f6 ", "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 0"},
    };
    for (const Case& c : cases) {
        const Position& pos = from_command(c.command);
        EXPECT_STREQ(write_fen(pos), c.fen) << c.command;
        EXPECT_EQ(pos.height, 0);
        // The top of the key stack and the ply pointer must stay in step, so that the same index
        // finds a position's key in either.
        EXPECT_EQ(pos.key_stack_top, pos.ply - pos.ply_base) << c.command;
        EXPECT_EQ(pos.key_stack[pos.key_stack_top], pos.ply->key) << c.command;
    }
    // "moves" alone plays on top of the position held.
    Position& pos = from_command("startpos moves e2e4");
    position_command(pos, "moves e7e5");
    EXPECT_STREQ(write_fen(pos), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 0");
}

TEST(PositionCommand, ClearsGainAfterNewGame) {
    Position& pos = test_position();
    // Any non-zero mark would do; it shows whether the command cleared the table or left it alone.
    gain_entry(0, WHITE_KNIGHT, make_move(G1, F3)) = 12;
    go_period.new_game = false;
    position_command(pos, "startpos");
    EXPECT_EQ(gain_entry(0, WHITE_KNIGHT, make_move(G1, F3)), 12);
    go_period.new_game = true;
    position_command(pos, "startpos");
    EXPECT_EQ(gain_entry(0, WHITE_KNIGHT, make_move(G1, F3)), 0);
    // The flag is global, so leaving it set would make position commands in later tests clear the
    // gain table.
    go_period.new_game = false;
}

TEST(PositionCommand, LongGameKeepsWithinThePlyStack) {
    // 2000 knight shuffles; only the positions since the last irreversible move matter.
    std::string command = "startpos moves e2e4";
    const char* cycle[] = {" g8f6", " g1f3", " f6g8", " f3g1"};
    // Four moves bring all the knights home and 2000 is a multiple of four, so the game ends in
    // the position after e2e4 with Black to move.
    for (int i = 0; i < 2000; ++i) command += cycle[i % 4];
    const Position& pos = from_command(command.c_str());
    // The comparison stops before the half-move clock, so only the placement, side, castling and
    // en passant fields are pinned here.
    EXPECT_EQ(std::string(write_fen(pos)).rfind("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - ", 0), 0u);
    // The bound allows at most half the ply stack to be taken by game history, however long the
    // move list is.
    EXPECT_LT(pos.ply - pos.ply_base, PLY_STACK_SIZE / 2 + 1);
    EXPECT_EQ(pos.key_stack_top, pos.ply - pos.ply_base);
    EXPECT_EQ(pos.key_stack[pos.key_stack_top], pos.ply->key);
    // Same position four plies back.
    EXPECT_EQ(pos.key_stack[pos.key_stack_top - 4], pos.ply->key);
}

// The fatal routines print on standard output; the death tests read standard
// error, so the child sends one to the other before it runs the command.
void run_command_to_stderr(const char* text) {
    // Text already buffered must leave before the descriptor changes, or it would land on standard
    // error and mix with the message being matched.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    position_command(test_position(), text);
    // Reached only if the command returns instead of exiting, and then the death test fails.
    std::fflush(stdout);
}

TEST(PositionCommandDeathTest, FatalInput) {
    // Messages are regular expressions searched for anywhere in the output, hence the escaped
    // asterisks and question marks, and why some cases can omit the heading. In the board errors
    // col and tra count from zero at a1 and pez is the character code: "p7p" on the seventh rank
    // puts its second pawn at col 8, tra 6, and 'p' is 112.
    struct Case { const char* command; const char* message; } cases[] = {
        {"fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", "FEN ERR \\*\\*\\*\nFEN wb x\n"},
        {"fen r3k2r/8/8/8/8/8/8/R3K2R w KkQq - 0 1", "FEN ERR \\*\\*\\*\nFEN oo KkQq\n"},
        {"fen 4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "FEN ERR \\*\\*\\*\nFEN ep e9\n"},
        {"fen 4k3/8/8/8/8/8/8/4K3 w - a0 0 1", "FEN ERR \\*\\*\\*\nFEN ep a0\n"},
        {"fen 4k3/8/8/8/8/8/8/4K3 w", "FEN ERR \\*\\*\\*\nFEN oo \n"},
        {"fen 4k3/8/8/8/8/8/8/4X3 w - - 0 1", "FEN 4k3/8/8/8/8/8/8/4X3 col:4 tra:0 pez:88\n"},
        {"fen 4k3/8/8/8/8/8/4K4/8 w - - 0 1", "FEN 4k3/8/8/8/8/8/4K4/8 col: 9 tra: 1\n"},
        {"fen 4k3/p7p/8/8/8/8/8/4K3 w - - 0 1", "FEN 4k3/p7p/8/8/8/8/8/4K3 col: 8 tra: 6 pez: 112\n"},
        {"fen 4k3/8/8/8/8/8/8/4/K7 w - - 0 1", "FEN 4k3/8/8/8/8/8/8/4/K7 col: 0 tra: -1\n"},
        {"fen 8/8/8/8/8/8/8/4K3 w - - 0 1", "ERRORE \\*\\*\\*\nerrore posizionale: re nero != 1\n"},
        {"fen 4k3/8/8/8/8/8/8/8 w - - 0 1", "errore posizionale: re bianco != 1\n"},
        {"fen 4k3/8/8/8/8/8/8/3PK3 w - - 0 1", "errore posizionale: pedone traversa prima o ottava\n"},
        {"fen 4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1", "errore posizionale: pedone nero > 8\n"},
        {"fen 4k3/8/8/8/8/8/8/4K3 w k - 0 1", "errore posizionale: arrocco illegale\n"},
        {"fen 4k2r/8/8/8/8/8/8/R3K3 w kQ - 0 1", "FEN oo kQ\n"},
        {"fen 4k3/8/8/8/8/8/8/4KR2 w K - 0 1", "errore posizionale: arrocco illegale\n"},
        {"fen 4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", "errore posizionale: bianco cattura re\n"},
        {"fen 4k3/8/8/8/8/8/4r3/4K3 b - - 0 1", "errore posizionale: nero catture re\n"},
        // The king can be taken by every kind of man, pawns in their own direction only.
        {"fen 4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", "errore posizionale: bianco cattura re\n"},
        {"fen 4k3/8/8/8/8/8/5p2/4K3 b - - 0 1", "errore posizionale: nero catture re\n"},
        {"fen 4k3/8/3N4/8/8/8/8/4K3 w - - 0 1", "errore posizionale: bianco cattura re\n"},
        {"fen 4k3/8/8/8/1b6/8/8/4K3 b - - 0 1", "errore posizionale: nero catture re\n"},
        {"fen 4k3/8/8/8/Q7/8/8/4K3 w - - 0 1", "errore posizionale: bianco cattura re\n"},
        {"fen 8/8/8/8/8/8/3k4/4K3 w - - 0 1", "errore posizionale: bianco cattura re\n"},
        {"fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8", "ERRORE \\*\\*\\*\nmoves\\? b7b8\n"},
        {"fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8Q", "moves\\? b7b8Q\n"},
        {"startpos moves e2e5", "moves\\? e2e5\n"},
        {"startpos moves e2", "moves\\? e2\n"},
        {"startpos moves z9z9", "moves\\? z9z9\n"},
        // A pinned man may not leave its line.
        {"fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3", "moves\\? e2d3\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(run_command_to_stderr(c.command), ::testing::ExitedWithCode(1), c.message) << c.command;
    }
}

// A false alarm here would not show as a failed expectation: the fatal error would end the whole
// test program, since these commands run in the process itself.
TEST(PositionCommand, KingsThatCannotBeTakenAreAccepted) {
    // Pawns that point away from the king, a blocked slider and a knight a
    // step short: none of them attacks it.
    const char* fens[] = {
        "fen 8/8/8/8/8/8/4P3/3k2K1 w - - 0 1",
        "fen 4K3/5p2/8/8/8/8/8/k7 b - - 0 1",
        "fen 4k3/4p3/8/8/8/8/8/4R1K1 w - - 0 1",
        "fen 4k3/8/4N3/8/8/8/8/4K3 w - - 0 1",
    };
    for (const char* fen : fens) {
        EXPECT_EQ(from_command(fen).valid, 1) << fen;
    }
}

}  // namespace
