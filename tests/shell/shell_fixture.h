// Helpers for the in-process shell tests: a small position, standard input
// replaced by a pipe the test writes into, and a catch for fatal errors.
#pragma once

#include <csetjmp>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "board/position.h"
#include "search/driver.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"

// A position record with its ply stack and the men given, White to move.
inline Position* make_test_position(std::initializer_list<std::pair<Square, Piece>> men) {
    static Position pos;
    if (!pos.ply_base) position_attach_ply_stack(pos);
    std::memset(pos.board, 0, sizeof pos.board);
    std::memset(static_cast<void*>(pos.ply_base), 0, 4 * sizeof(PlyState));
    pos.ply = pos.ply_base + 1;
    pos.white_to_move = 1;
    pos.nodes = 0;
    for (auto [sq, piece] : men) pos.board[sq] = piece;
    return &pos;
}

// Standard input becomes a pipe for the lifetime of the fixture; the test
// writes lines into it as an interface would.
class PipedInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        saved_stdin_ = dup(STDIN_FILENO);
        dup2(fds_[0], STDIN_FILENO);
        clearerr(stdin);
    }
    void TearDown() override {
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
        clearerr(stdin);
    }
    void send(const std::string& text) { ASSERT_EQ(write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }
    void close_input() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2] = {-1, -1};
    int saved_stdin_ = -1;
};

// The whole engine started once per program, its banner kept out of the
// output; every suite of a test program shares the command thread's position.
inline void engine_startup_quietly() {
    if (main_position().ply_base) return;
    ::testing::internal::CaptureStdout();
    engine_startup();
    ::testing::internal::GetCapturedStdout();
}

// Searches on the command thread's position, given a new game before each
// test; go() returns what the search printed.
class SearchSession : public PipedInput {
protected:
    static void SetUpTestSuite() { engine_startup_quietly(); }
    void SetUp() override {
        PipedInput::SetUp();
        start_new_game(pos, true);
    }

    Position& pos = main_position();

    void set(const std::string& fen) {
        const std::string text = "fen " + fen;
        position_command(pos, text.c_str());
    }
    // Parses the go line and searches the position as it stands.
    std::string go(const std::string& line) {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back(0);
        const SearchLimits limits = parse_go(pos, buffer.data());
        ::testing::internal::CaptureStdout();
        search_start(pos, limits, search_options_from_settings());
        return ::testing::internal::GetCapturedStdout();
    }
    std::string go(const std::string& fen, const std::string& line) {
        set(fen);
        return go(line);
    }
};

// The lines of output that begin with prefix.
inline std::vector<std::string> lines_starting(const std::string& output, const std::string& prefix) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
        at = end + 1;
    }
    return found;
}

// Runs body; returns true when it ended through a fatal error (whose output
// lands in *output), false when it returned normally.
template <class Body> bool ends_fatally(Body body, std::string* output) {
    static std::jmp_buf back;
    static int code;
    FatalHook saved = fatal_hook;
    fatal_hook = [](int exit_code) {
        code = exit_code;
        std::longjmp(back, 1);
    };
    ::testing::internal::CaptureStdout();
    bool fatal = false;
    if (setjmp(back) == 0) body();
    else fatal = code == 1;
    *output = ::testing::internal::GetCapturedStdout();
    fatal_hook = saved;
    return fatal;
}
