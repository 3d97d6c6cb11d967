// Searches driven over the pipes as an interface drives them: depth, node and
// mate limits, positions without moves, short mates, "searchmoves", several
// principal variations, "infinite", "ponder" with "ponderhit", "ucinewgame"
// during a search, and "stop" at arbitrary moments.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"

namespace {

// Splits on runs of whitespace, so an empty line gives an empty vector. Callers index the result
// without a bounds check, as in words("info depth 3")[2], and rely on a prefix they matched first
// to promise that the word is there.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The word after key in line, or "" when key is absent.
std::string after(const std::string& line, const std::string& key) {
    const std::vector<std::string> w = words(line);
    // Writing i + 1 < size() instead of i < size() - 1 keeps an empty line from wrapping the
    // unsigned size. Whole words are compared and the first match wins: key "pv" does not stop at
    // "multipv", and in "pv e2e4 e7e5" it yields e2e4, the first move of the variation.
    for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == key) return w[i + 1];
    return "";
}

// Searching backwards from position 0 can match only at the very start, so a prefix further along
// the line does not count.
bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (starts(l, prefix)) out.push_back(l);
    return out;
}

// Every test gets its own engine process, so options, hash contents and positions left by one test
// cannot reach the next.
class SearchCommands : public ::testing::Test {
protected:
    EngineProcess engine;

    // A fatal failure here makes the framework skip the test body, so no test talks to an engine
    // that did not start.
    void SetUp() override { ASSERT_TRUE(engine_start(engine)); }
    void TearDown() override {
        // The result of this write is not looked at: an engine that has already died shows up in
        // the exit code instead. An illegal move sent by accepts() therefore fails the test here
        // as well, with code 1 where 0 is expected.
        engine_write_line(engine, "quit");
        EXPECT_EQ(engine_wait(engine), 0);
    }
    // The fatal assertion leaves only this function; the calling test goes on after it is
    // recorded.
    void send(const std::string& line) { ASSERT_TRUE(engine_write_line(engine, line)); }

    // Sends the lines and collects the output up to the "bestmove" line.
    std::vector<std::string> search(const std::vector<std::string>& commands, int timeout_ms = 30000) {
        // commands must not be empty, because the failure message below reads its last element.
        for (const std::string& c : commands) engine_write_line(engine, c);
        bool found = false;
        // Reading ends at the first "bestmove", which is then the last element; best_of() depends
        // on that. Anything printed later stays in the pipe for the next read.
        std::vector<std::string> lines = engine_read_until(engine, "bestmove", &found, timeout_ms);
        EXPECT_TRUE(found) << "no bestmove after " << commands.back();
        return lines;
    }
    // No line starting with prefix arrives within the time given.
    bool silent_for(const std::string& prefix, int ms, std::vector<std::string>* seen = nullptr) {
        // The deadline is fixed once, so a steady flow of "info" lines cannot stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string line;
        for (;;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()).count());
            if (left <= 0) return true;
            if (!engine_read_line(engine, line, left)) continue;
            // The line is stored before the prefix test, so seen also holds the line that broke
            // the silence. Lines read here are consumed: without seen they are lost to later
            // checks.
            if (seen) seen->push_back(line);
            if (starts(line, prefix)) return false;
        }
    }
    // The engine ends with exit code 1 on an illegal move in a position
    // command; one that answers "isready" afterwards took the move.
    bool accepts(const std::string& position, const std::string& move) {
        // "position startpos" with e2e4 becomes "position startpos moves e2e4"; a command that
        // already has a move list just gets the move appended. The engine's position is changed by
        // this, so callers needing the old one must send it again.
        const std::string line = position + (position.find(" moves") == std::string::npos ? " moves " : " ") + move;
        engine_write_line(engine, line);
        engine_write_line(engine, "isready");
        bool found = false;
        engine_read_until(engine, "readyok", &found, 5000);
        return found;
    }
    // Counts from whatever position the engine holds at the moment and sets none itself. The count
    // is the second word of the "TOTAL" line; -1 stands for no answer and can never equal a real
    // count.
    long long perft(int depth) {
        send("perft " + std::to_string(depth));
        bool found = false;
        const std::vector<std::string> lines = engine_read_until(engine, "TOTAL", &found, 20000);
        EXPECT_TRUE(found);
        return found ? std::stoll(words(lines.back())[1]) : -1;
    }
};

// Gives "" for an empty list and also when the last line is not a "bestmove" line, as after a
// timeout, so comparisons with a move fail instead of crashing.
std::string best_of(const std::vector<std::string>& lines) {
    return lines.empty() ? "" : after(lines.back(), "bestmove");
}

// ---- limits ---------------------------------------------------------------------------

TEST_F(SearchCommands, DepthLimitReportsEachIterationAndOneBestMove) {
    const std::vector<std::string> lines = search({"position startpos moves e2e4", "go depth 5"});
    // An iteration may print several lines; the set folds them together. Comparing with the exact
    // set catches both a skipped depth and one beyond the limit.
    std::set<int> depths;
    for (const std::string& l : with_prefix(lines, "info depth ")) depths.insert(std::stoi(words(l)[2]));
    EXPECT_EQ(depths, (std::set<int>{1, 2, 3, 4, 5}));
    const std::vector<std::string> infos = with_prefix(lines, "info multipv 1 ");
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(after(infos.back(), "depth"), "5");
    // The move played must be the first move of the last variation reported, not one from an
    // earlier iteration.
    EXPECT_EQ(after(infos.back(), "pv"), best_of(lines));
    // The final line carries no bound.
    EXPECT_EQ(infos.back().find("bound"), std::string::npos) << infos.back();
    // search() stops reading at the first "bestmove", so a second one could only be noticed by
    // listening on.
    EXPECT_TRUE(silent_for("bestmove", 300));
    EXPECT_TRUE(accepts("position startpos moves e2e4", best_of(lines)));
}

TEST_F(SearchCommands, RootWithoutMovesAnswersAtOnce) {
    const char* fens[] = {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"};   // mated, stalemated
    for (const char* fen : fens) {
        // The same roots are tried under a depth limit and under a clock, since both must notice
        // the lack of moves. The two-second timeout is what checks "at once": waiting on the
        // 60-second clock would exceed it.
        for (const char* go : {"go depth 20", "go wtime 60000 btime 60000"}) {
            const std::vector<std::string> lines = search({std::string("position fen ") + fen, go}, 2000);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "bestmove NULL") << fen << " " << go;
            EXPECT_TRUE(with_prefix(lines, "info multipv").empty());
        }
    }
}

TEST_F(SearchCommands, ShortMatesPrintTheirDistance) {
    // score is the number after "score mate", negative when the side to move is the one being
    // mated. best is nullptr where the move played is not checked.
    struct Case { const char* fen; const char* go; const char* score; const char* best; };
    const Case cases[] = {
        {"2brrb2/8/p7/7Q/1p1kpPp1/1P1pN1K1/3P4/8 w - - 0 1", "go depth 8", "2", "h5a5"},
        {"2N2B2/2N1r3/8/3nQ2R/1k6/8/2B5/R3K3 w Q - 0 1", "go depth 12", "2", "e1c1"},   // castles
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "go depth 10", "3", "f6a6"},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", "go depth 10", "3", "f8c5"},
        {"2brrb2/8/p7/Q7/1p1kpPp1/1P1pN1K1/3P4/8 b - - 0 1", "go depth 8", "-1", nullptr},
        // "go mate 3" needs five plies: it stops by itself after iteration 5.
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "go mate 3", "3", "f6a6"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = search({std::string("position fen ") + c.fen, c.go});
        const std::vector<std::string> infos = with_prefix(lines, "info multipv 1 ");
        ASSERT_FALSE(infos.empty()) << c.fen;
        // The spaces around the number matter: without the trailing one, an expected "2" would
        // also be found in "mate 20".
        EXPECT_NE(infos.back().find(std::string(" score mate ") + c.score + " "), std::string::npos)
            << c.fen << "\n" << infos.back();
        if (c.best) {
            EXPECT_EQ(best_of(lines), c.best) << c.fen;
        }
        if (std::string(c.go) == "go mate 3") {
            for (const std::string& l : with_prefix(lines, "info depth ")) EXPECT_LE(std::stoi(words(l)[2]), 5);
        }
    }
}

TEST_F(SearchCommands, SearchMovesLimitTheRootMoves) {
    const std::vector<std::string> lines = search({"position startpos", "go depth 7 searchmoves a2a3 h2h3 b1a3"});
    // These are weak edge moves, so a search that ignored the list would hardly choose one of them
    // by chance. The reported variations are held to the list too, not just the final move.
    const std::set<std::string> allowed{"a2a3", "h2h3", "b1a3"};
    EXPECT_TRUE(allowed.count(best_of(lines))) << best_of(lines);
    for (const std::string& l : with_prefix(lines, "info multipv")) EXPECT_TRUE(allowed.count(after(l, "pv"))) << l;
}

TEST_F(SearchCommands, NodeLimitEndsTheSearchSoonAfterTheCount) {
    const std::vector<std::string> lines = search({"position startpos", "go nodes 200000"});
    const std::vector<std::string> infos = with_prefix(lines, "info multipv 1 ");
    ASSERT_FALSE(infos.empty());
    // Taken from the last report, which must therefore carry the count at the stop; the line of an
    // iteration finished earlier would show fewer than 200000 nodes.
    const long long nodes = std::stoll(after(infos.back(), "nodes"));
    // The limit is looked at every 4096 moves of White.
    EXPECT_GT(nodes, 200000);
    EXPECT_LT(nodes, 300000);
}

TEST_F(SearchCommands, MultiPvPrintsThatManyDistinctLinesBestFirst) {
    send("setoption name MultiPV value 3");
    const std::vector<std::string> lines = search({"position startpos moves d2d4 d7d5", "go depth 6"});
    EXPECT_TRUE(with_prefix(lines, "info multipv 4 ").empty());
    // Every iteration ends with its three lines, in order.
    int complete_reports = 0;
    // A window of three neighbouring lines slides over the output, and only a full 1, 2, 3
    // sequence counts as a report. Adding 2 on the left keeps outputs shorter than three lines
    // from wrapping the unsigned size.
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (!starts(lines[i], "info multipv 1 ") || !starts(lines[i + 1], "info multipv 2 ") ||
            !starts(lines[i + 2], "info multipv 3 "))
            continue;
        ++complete_reports;
        std::set<std::string> first_moves;
        for (int k = 0; k < 3; ++k) first_moves.insert(after(lines[i + k], "pv"));
        EXPECT_EQ(first_moves.size(), 3u) << lines[i];
        // These conversions need a centipawn score: on a mate score after() returns "" and stoi
        // throws. The quiet opening at depth 6 has to stay free of mates.
        const int s1 = std::stoi(after(lines[i], "cp")), s2 = std::stoi(after(lines[i + 1], "cp")),
                  s3 = std::stoi(after(lines[i + 2], "cp"));
        EXPECT_GE(s1, s2);
        EXPECT_GE(s2, s3);
    }
    // Depth 6 gives at least one full report per iteration; more are allowed, because an iteration
    // may report before it ends.
    EXPECT_GE(complete_reports, 6);
    const std::vector<std::string> infos = with_prefix(lines, "info multipv 1 ");
    EXPECT_EQ(after(infos.back(), "pv"), best_of(lines));

    // A game searches one line whatever the option says, and reports that line
    // rather than what the analysis left in the table.
    const std::vector<std::string> game =
        search({"position startpos moves e2e4", "go wtime 60000 btime 60000 depth 5"});
    // The prefix has no number, so a second or third line would be collected and then fail the
    // check below. MultiPV is still 3 at this point.
    const std::vector<std::string> game_infos = with_prefix(game, "info multipv");
    ASSERT_FALSE(game_infos.empty());
    for (const std::string& l : game_infos) EXPECT_TRUE(starts(l, "info multipv 1 ")) << l;
    EXPECT_EQ(after(game_infos.back(), "pv"), best_of(game));
}

// ---- commands during a search -------------------------------------------------------------

TEST_F(SearchCommands, InfiniteAnswersIsReadyAndEndsOnStop) {
    send("position startpos moves e2e4 e7e5");
    send("go infinite");
    std::vector<std::string> seen;
    EXPECT_TRUE(silent_for("bestmove", 700, &seen));
    send("isready");
    EXPECT_TRUE(silent_for("bestmove", 300, &seen));
    // seen gathers both waiting periods, so exactly one answer is demanded however quickly it
    // arrives.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "readyok"), 1);
    const std::vector<std::string> lines = search({"stop"}, 3000);
    EXPECT_EQ(with_prefix(lines, "bestmove").size(), 1u);
    EXPECT_TRUE(accepts("position startpos moves e2e4 e7e5", best_of(lines)));
}

TEST_F(SearchCommands, PonderWaitsForPonderhitOrStop) {
    // The budget of a one-second clock is long spent before the ponderhit.
    send("position startpos moves e2e4");
    send("go ponder wtime 1000 btime 1000");
    // 1200 ms is more than the whole clock of 1000 ms, so an engine that counted its own time
    // while pondering would have moved by now.
    EXPECT_TRUE(silent_for("bestmove", 1200));
    std::vector<std::string> lines = search({"ponderhit"}, 3000);
    EXPECT_TRUE(accepts("position startpos moves e2e4", best_of(lines)));

    send("position startpos moves e2e4 c7c5");
    // With 100 seconds on the clock, time cannot be what ends this search within the timeout; the
    // "stop" has to.
    send("go ponder wtime 100000 btime 100000");
    EXPECT_TRUE(silent_for("bestmove", 500));
    lines = search({"stop"}, 3000);
    EXPECT_TRUE(accepts("position startpos moves e2e4 c7c5", best_of(lines)));
}

TEST_F(SearchCommands, UcinewgameDuringASearchOnlyStopsIt) {
    send("position startpos moves g1f3");
    send("go infinite");
    EXPECT_TRUE(silent_for("bestmove", 300));
    // The new-game command has to act like "stop" and still deliver a move for the position being
    // searched.
    const std::vector<std::string> lines = search({"ucinewgame"}, 3000);
    EXPECT_TRUE(accepts("position startpos moves g1f3", best_of(lines)));
}

TEST_F(SearchCommands, StopAtAnyMomentGivesALegalMoveAndAnIntactPosition) {
    const char* positions[] = {
        "position startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "position fen n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "position fen rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    const char* limits[] = {"go infinite", "go wtime 30000 btime 30000", "go movetime 20000"};
    // The fixed seed repeats the same delays in each run, though the node at which a search is
    // aborted still depends on the machine.
    std::mt19937 random(20261222);
    for (int round = 0; round < 30; ++round) {
        // Five positions and three limits share no factor, so 15 rounds meet all 15 pairs and 30
        // rounds meet each pair twice.
        const std::string position = positions[round % 5];
        send(position);
        const long long leaves = perft(3);
        send(limits[round % 3]);
        // From at once to a quarter of a second: aborts land in every part of the tree.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
        const std::vector<std::string> lines = search({"stop"}, 3000);
        ASSERT_FALSE(lines.empty());
        SCOPED_TRACE(position + " round " + std::to_string(round));
        // The position is not sent again before this count, so it measures the board as the
        // aborted search left it: a move not taken back would change the number of leaves. It must
        // come before accepts(), which sets the position anew.
        EXPECT_EQ(perft(3), leaves);
        EXPECT_TRUE(accepts(position, best_of(lines))) << lines.back();
    }
}

}  // namespace
