// The line reader, the fatal routines and the new game.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "movegen/gain.h"
#include "movegen/history.h"
#include "search/state.h"
#include "shell/benchmark.h"
#include "shell/go.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

std::vector<std::string> read_all_lines(const std::string& input) {
    std::string copy = input;
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    std::vector<std::string> lines;
    // read_line is given no size, so the buffer must have room for LINE_LIMIT characters and the
    // terminator. Each call reuses it, which is why every line is copied into the vector before
    // the next read.
    static char buffer[LINE_LIMIT + 1];
    while (read_line(in, buffer)) lines.emplace_back(buffer);
    std::fclose(in);
    return lines;
}

TEST(ReadLine, SplitsLinesAndDropsTheRestOfLongOnes) {
    const std::string limit(LINE_LIMIT, 'y');
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
    };
    // A line keeps its first LINE_LIMIT characters and the rest is read and dropped up to the
    // newline: the limit followed by "isready" yields the limit alone, then "quit". At exactly the
    // limit the newline still belongs to that line, so no empty line may appear after it.
    const Case cases[] = {
        {"plain lines", "uci\nisready\n", {"uci", "isready"}},
        {"empty lines stay lines", "\n\nquit\n", {"", "", "quit"}},
        {"last line without newline", "uci\nquit", {"uci", "quit"}},
        {"carriage returns", "uci\r\nisready\r\n", {"uci", "isready"}},
        {"nothing at all", "", {}},
        // The tail of an over-long line must not become a command of its own.
        {"100000 characters", std::string(100000, 'x') + "\nisready\n",
         {std::string(LINE_LIMIT, 'x'), "isready"}},
        {"tail that looks like a command", limit + "isready\nquit\n", {limit, "quit"}},
        {"exactly at the limit", limit + "\nquit\n", {limit, "quit"}},
        {"over-long last line", limit + "stop", {limit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_all_lines(c.input), c.lines);
    }
}

TEST(FatalRoutines, HeadingMessageAndExitCode) {
    std::string output;
    // ends_fatally swaps in a hook that jumps back with longjmp, so the code after the fatal call
    // never runs and no destructors are called on the way. Keep the body free of objects that need
    // one. The result is true only for exit code 1.
    EXPECT_TRUE(ends_fatally([] { fatal_error("moves? %s\n", "e2e5"); }, &output));
    EXPECT_EQ(output, "*** ERRORE ***\nmoves? e2e5\n");
    EXPECT_TRUE(ends_fatally([] { fatal_fen_error("FEN wb %s\n", "x"); }, &output));
    EXPECT_EQ(output, "*** FEN ERR ***\nFEN wb x\n");
    // Without a replacement hook the process ends with code 1.
    EXPECT_EXIT(fatal_error("errore posizionale: %s\n", "arrocco illegale"), ::testing::ExitedWithCode(1), "");
}

TEST(DispatchLine, ShortLinesNeverReadBeyondTheirEnd) {
    // Commands recognised by a prefix take their arguments from fixed columns;
    // a line that ends before them must not read past its terminator.
    Position& pos = *make_test_position({{E1, WHITE_KING}, {E8, BLACK_KING}});
    // The first two lines end before an option name and the third has no blank after "name", so
    // there is no option to set and nothing may be printed.
    for (const char* text : {"setoption name", "setoption name ", "setoption nameHash"}) {
        std::string line = text;
        ::testing::internal::CaptureStdout();
        dispatch_line(pos, line.data());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << text;
    }
}

class NewGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_startup_quietly(); }
};

TEST_F(NewGame, InitialPositionAndClearedTables) {
    Position& pos = main_position();
    std::string line = "position fen 4k3/8/8/8/8/8/8/4K2R w K - 5 40";
    dispatch_line(pos, line.data());
    history_entry(0, WHITE_ROOK, H8) = 77;
    gain_entry(0, WHITE_ROOK, make_move(H1, H8)) = 55;
    search_state.previous_depth = 12;
    search_state.instant_move_allowed = 1;
    go_period.new_game = false;

    start_new_game(pos, true);
    const Piece rank1[8] = {WHITE_ROOK, WHITE_KNIGHT, WHITE_DARK_BISHOP, WHITE_QUEEN,
                            WHITE_KING, WHITE_LIGHT_BISHOP, WHITE_KNIGHT, WHITE_ROOK};
    const Piece rank8[8] = {BLACK_ROOK, BLACK_KNIGHT, BLACK_LIGHT_BISHOP, BLACK_QUEEN,
                            BLACK_KING, BLACK_DARK_BISHOP, BLACK_KNIGHT, BLACK_ROOK};
    for (int file = 0; file < 8; ++file) {
        EXPECT_EQ(pos.board[file], rank1[file]);
        EXPECT_EQ(pos.board[8 + file], WHITE_PAWN);
        EXPECT_EQ(pos.board[48 + file], BLACK_PAWN);
        EXPECT_EQ(pos.board[56 + file], rank8[file]);
    }
    for (int sq = 16; sq < 48; ++sq) EXPECT_EQ(pos.board[sq], EMPTY);
    EXPECT_EQ(pos.ply, pos.ply_base + 1);
    EXPECT_EQ(pos.ply->castling, 15);
    EXPECT_EQ(pos.ply->rule50, 0);
    EXPECT_EQ(pos.ply->ep_square, 0);
    EXPECT_EQ(pos.white_to_move, 1);
    EXPECT_EQ(pos.key_stack_top, 0);
    EXPECT_EQ(pos.pieces[WHITE_PAWN], RANK_2);
    EXPECT_EQ(pos.white_king_sq, E1);
    EXPECT_TRUE(go_period.new_game);
    EXPECT_EQ(search_state.previous_depth, 1000);
    EXPECT_EQ(search_state.instant_move_allowed, 0);
    EXPECT_EQ(history_entry(0, WHITE_ROOK, H8), 2048);
    EXPECT_EQ(gain_entry(0, WHITE_ROOK, make_move(H1, H8)), 0);

    // Without full the tables keep what the search learnt.
    history_entry(0, WHITE_ROOK, H8) = 77;
    start_new_game(pos, false);
    EXPECT_EQ(history_entry(0, WHITE_ROOK, H8), 77);
    history_reset();
}

// The node total of "benchmark go depth 8" is the signature of the one-thread
// search with default options; after a session that changed options, tables
// and the position, the reset must bring back exactly the start-up count.
// Standard input is an empty pipe, so the searches find nothing to read.
class SessionReset : public PipedInput {
protected:
    static void SetUpTestSuite() { engine_startup_quietly(); }
};

TEST_F(SessionReset, BringsBackTheSearchSignature) {
    Position& pos = main_position();
    for (const char* text : {"setoption name Hash value 64", "setoption name PawnsHash value 8",
                             "setoption name MultiPV value 3", "setoption name RandomCount value 4",
                             "setoption name AlwaysAnalyze value true", "position startpos moves e2e4 c7c5",
                             "go depth 6"}) {
        std::string line = text;
        ::testing::internal::CaptureStdout();
        dispatch_line(pos, line.data());
        ::testing::internal::GetCapturedStdout();
    }
    engine_reset();
    ::testing::internal::CaptureStdout();
    benchmark_command(pos, "go depth 8");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const size_t total = out.find("Total Nodes: ");
    ASSERT_NE(total, std::string::npos);
    EXPECT_EQ(out.substr(total, out.find(' ', total + 13) - total), "Total Nodes: 427399");
}

}  // namespace
