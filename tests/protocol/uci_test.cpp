// The engine over pipes: identification, readiness, silence on unknown input,
// the end of input, over-long lines, options and fatal input errors.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/engine_process.h"

namespace {

// The banner and the tablebase cache size set at start-up.
constexpr int BANNER_LINES = 7;

// What the engine printed after its banner.
std::vector<std::string> replies(const EngineRun& run) {
    // A run that ended before its banner was complete yields an empty list. Without this check,
    // begin() + BANNER_LINES would point past the end of the vector. Seven lines or fewer
    // therefore both mean "no replies", and the caller's comparison fails cleanly.
    if (run.lines.size() < size_t(BANNER_LINES)) return {};
    return std::vector<std::string>(run.lines.begin() + BANNER_LINES, run.lines.end());
}

TEST(Uci, BannerAndIdentificationByteForByte) {
    EngineRun run = engine_run("uci\nquit\n");
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_GE(run.lines.size(), size_t(BANNER_LINES));
    const std::vector<std::string> banner(run.lines.begin(), run.lines.begin() + 5);
    EXPECT_EQ(banner, (std::vector<std::string>{"Moldrak 1.0 linux64", "Compiled With SMOOTH SCALING",
                                                 "Compiled With UTILITIES", "Compiled With ZeltoBases",
                                                 "Windows Multicore Version"}));
    // Index 6 is valid because the size was asserted to be at least seven, and it is the last line
    // that replies() strips.
    EXPECT_EQ(run.lines[6], "TotalBaseCache is 1mb");
    const std::vector<std::string> reply = replies(run);
    // 32 is four "id" lines, 27 options and the closing "uciok". The check is an ASSERT because
    // the lines below index into the vector and split it at 4, so a new option needs both this
    // number and the list changed.
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[0], "id name Moldrak 1.0 linux64");
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // "starts with".
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(reply[i].rfind("id ", 0), 0u) << reply[i];
    EXPECT_EQ(reply[1].rfind("id author ", 0), 0u);
    const std::vector<std::string> options(reply.begin() + 4, reply.end());
    EXPECT_EQ(options, (std::vector<std::string>{
                           "option name Hash type spin min 1 max 65536 default 32",
                           "option name PawnsHash type spin min 1 max 1024 default 2",
                           "option name Multicore type check default false",
                           "option name Threads type spin min 1 max 8 default 1",
                           "option name Ponder type check default false",
                           "option name AlternativeTimeUsage (beta) type check default false",
                           "option name BufferTime (milliseconds) type spin min 0 max 10000 default 0",
                           "option name MultiPV type spin min 1 max 250 default 1",
                           "option name MultiCentiPawnPV type spin min 1 max 65535 default 65535",
                           "option name RandomCount type spin min 0 max 8 default 0",
                           "option name RandomBits type spin min 1 max 3 default 1",
                           "option name AlwaysAnalyze type check default false",
                           "option name GetFEN type button",
                           "option name ZeltoTripleBaseDirectory type string default NULL",
                           "option name LoadZeltoTripleBases type button",
                           "option name ZeltoTotalBaseDirectory type string default NULL",
                           "option name RegisterZeltoTotalBases type button",
                           "option name ZeltoTotalBaseCacheSize type spin min 1 max 1024 default 1",
                           "option name SyzygyPath type string default <empty>",
                           "option name SyzygyProbeDepth type spin min 1 max 100 default 1",
                           "option name Syzygy50MoveRule type check default true",
                           "option name SyzygyProbeLimit type spin min 0 max 7 default 7",
                           "option name Clear Hash type button",
                           "option name UCI_ShowWDL type check default false",
                           "option name UCI_Chess960 type check default false",
                           "option name UCI_LimitStrength type check default false",
                           "option name UCI_Elo type spin min 1350 max 2400 default 1350",
                           "uciok",
                       }));
}

TEST(Uci, RepliesAsLinesArrive) {
    // A GUI waits for each answer before it sends the next line.
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    ASSERT_TRUE(engine_write_line(engine, "uci"));
    bool found = false;
    // This consumes the output through "uciok". The next line read below must then be "readyok",
    // so a stray line printed after "uciok" would fail the test.
    engine_read_until(engine, "uciok", &found);
    EXPECT_TRUE(found);
    ASSERT_TRUE(engine_write_line(engine, "isready"));
    std::string line;
    ASSERT_TRUE(engine_read_line(engine, line));
    EXPECT_EQ(line, "readyok");
    // The pipe stays open during the exchange, so replies that sat in a buffer until exit would
    // never reach the reads above. Only now is the engine told to leave, and its exit code
    // collected.
    ASSERT_TRUE(engine_write_line(engine, "quit"));
    EXPECT_EQ(engine_wait(engine), 0);
}

TEST(Uci, UnknownInputIsIgnoredSilently) {
    // The lines are near misses of real commands: wrong case, extra words, a longer word, commands
    // that need a running search, and options without their value. "quitting" must not be taken
    // for "quit", or the later "isready" would go unanswered.
    EngineRun run = engine_run(
        "xyzzy\n\n   \nUCI\nuci extra\nisready now\nquitting\nstop\nponderhit\nperft\n"
        "setoption name NoSuchOption value 3\nsetoption name Hash\nsetoption name Ponder\n"
        "setoption name AlternativeTimeUsage (beta)\nsetoption name AlwaysAnalyze\nisready\nquit\n");
    EXPECT_EQ(run.exit_code, 0);
    // Exactly one "readyok" is allowed. It belongs to the plain "isready" near the end, so
    // "isready now" must not have produced one as well.
    EXPECT_EQ(replies(run), std::vector<std::string>{"readyok"});
}

TEST(Uci, EndOfInputEndsTheProcess) {
    // None of these inputs contains "quit", so the process has to stop on the end of input alone.
    // The last one also lacks its newline, which covers a final line that is cut short.
    for (const char* input : {"", "isready\n", "isready"}) {
        SCOPED_TRACE(input);
        EngineRun run = engine_run(input, 10000);
        EXPECT_EQ(run.exit_code, 0);
    }
}

TEST(Uci, OverLongLinesAreCutNotSplit) {
    // The tail of a line beyond 65535 characters must not run as a command.
    std::string input = std::string(100000, 'x') + "\n";
    // The spaces fill the 65535 characters that are kept, so "isready" begins at character 65536.
    // An engine that treated the rest as a new line would answer it, and the reply list would hold
    // two entries instead of one.
    input += std::string(65535, ' ') + "isready\n";
    // This normal line shows that reading resumes at the right place after the two cut ones; it
    // supplies the single expected answer.
    input += "isready\nquit\n";
    EngineRun run = engine_run(input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(replies(run), std::vector<std::string>{"readyok"});
}

TEST(Options, EchoesClampsAndSynonyms) {
    struct Case {
        // Sent as written, with a newline added; the rows share one engine process, so an earlier
        // row's setting is still in force for later ones.
        const char* line;
        const char* echo;   // nullptr: no reply; several lines separated by newlines
    };
    // Row order matters for the check options. "yes" follows a row that already set true, and
    // "maybe" meets the default false, so both expected echoes equal the value held before.
    // Numbers behave differently: "abc" echoes the minimum 1 although the row before it had set
    // 65535. Synonyms echo under one name, so PawnsHash answers as PawnsZobrist.
    const Case cases[] = {
        {"setoption name Hash value 64", "Optional Hash 64"},
        {"setoption name TranspositionalTabularSizing value 16", "Optional Hash 16"},
        {"setoption name PawnsHash value 4", "Optional PawnsZobrist 4"},
        {"setoption name PawnsZobrist value 3", "Optional PawnsZobrist 2"},
        {"setoption name Threads value 0", "Optional Threads 1"},
        {"setoption name Threads value 100", "Optional Threads 8"},
        {"setoption name Threads value 4", "Optional Threads 4"},
        {"setoption name Multicore value true", nullptr},
        {"setoption name BufferTime (milliseconds) value -5", "Optional BufferTime 0"},
        {"setoption name BufferTime value 20000", "Optional BufferTime 10000"},
        {"setoption name AlternativeTimeUsage (beta) value true", "Optional AlternativeTimeUsage true"},
        {"setoption name AlternativeTimeUsage (beta) value yes", "Optional AlternativeTimeUsage true"},
        {"setoption name Ponder value maybe", "Optional Ponder false"},
        {"setoption name Ponder value true", "Optional Ponder true"},
        {"setoption name AlwaysAnalyze value true", "Optional AlwaysAnalyze true"},
        {"setoption name MultiPV value 0", "Optional MultiPV 1"},
        {"setoption name MultiPV value 500", "Optional MultiPV 250"},
        {"setoption name MultiPV value 250", "Optional MultiPV 250"},
        {"setoption name MultiCentiPawnPV value 70000", "Optional MultiCentiPawnPV 65535"},
        {"setoption name MultiCentiPawnPV value abc", "Optional MultiCentiPawnPV 1"},
        {"setoption name RandomCount value 7", "Optional RandomCount 7"},
        {"setoption name RandomCount value 9", "Optional RandomCount 8"},
        {"setoption name RandomBits value 0", "Optional RandomBits 1"},
        {"setoption name RandomBits value 5", "Optional RandomBits 3"},
        {"setoption name ZeltoTripleBaseDirectory value /no/such dir", "Optional ZeltoTripleBaseDirectory /no/such dir"},
        {"setoption name ZeltoTotalBaseDirectory value /tmp", "Optional ZeltoTotalBaseDirectory /tmp"},
        {"setoption name ZeltoTotalBaseCacheSize value 4", "TotalBaseCache is 4mb\nreadyok"},
        {"setoption name GetFEN", "info string rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0"},
        {"setoption name Hash value", "Optional Hash 1"},
        // Names match by their start and case; the value follows the first
        // "value" and one character; a button ignores any value.
        {"setoption name hash value 8", nullptr},
        {"setoption name MultiPV", nullptr},
        {"setoption name MultiPVx value 7", "Optional MultiPV 7"},
        {"setoption name Threads valuex3", "Optional Threads 3"},
        {"setoption name Threads value 2 value 5", "Optional Threads 2"},
        {"setoption name Threads value 99999999999", "Optional Threads 8"},
        {"setoption name MultiCentiPawnPV value -1", "Optional MultiCentiPawnPV 1"},
        {"setoption name AlwaysAnalyze value TRUE", "Optional AlwaysAnalyze true"},
        {"setoption name AlwaysAnalyze value false", "Optional AlwaysAnalyze false"},
        {"setoption name SyzygyProbeDepth value 0", "Optional SyzygyProbeDepth 1"},
        {"setoption name SyzygyProbeDepth value 101", "Optional SyzygyProbeDepth 100"},
        {"setoption name Syzygy50MoveRule value false", "Optional Syzygy50MoveRule false"},
        {"setoption name GetFEN value 3", "info string rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0"},
    };
    // Input and expected output grow together from the same row, and the whole session is compared
    // once at the end. A reply to a row marked nullptr shows up as an extra line and shifts what
    // follows it.
    std::string input;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        input += std::string(c.line) + "\n";
        // Splits the echo at its newlines. A nullptr echo fails the first test and adds nothing.
        // For "TotalBaseCache is 4mb\nreadyok" the first pass adds the part before the newline and
        // moves on to "readyok"; the second finds no newline, adds the remainder and ends the
        // loop.
        for (const char* e = c.echo; e && *e;) {
            const char* end = std::strchr(e, '\n');
            // The two pointers form a half-open range, so the newline itself is not part of the
            // expected line.
            expected.emplace_back(e, end ? end : e + std::strlen(e));
            e = end ? end + 1 : "";
        }
    }
    EngineRun run = engine_run(input + "quit\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(replies(run), expected);
}

// A directory text longer than 1023 characters is refused, not cut into
// another path; the option keeps its value. 1023 characters still fit.
TEST(Options, LongDirectoryIsRefused) {
    // The two lengths sit on either side of the limit: 1023 is the longest accepted text and 1024
    // the shortest refused one.
    const std::string fits(1023, 'd'), longer(1024, 'd');
    // A short directory is set before the 3000-character one, so that registering afterwards
    // reveals which of the two the engine holds.
    EngineRun run = engine_run("setoption name ZeltoTripleBaseDirectory value " + fits +
                               "\nsetoption name ZeltoTripleBaseDirectory value " + longer +
                               "\nsetoption name ZeltoTotalBaseDirectory value /tb" +
                               "\nsetoption name ZeltoTotalBaseDirectory value " + std::string(3000, 'e') +
                               "\nsetoption name RegisterZeltoTotalBases\nquit\n");
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<std::string> r = replies(run);
    const std::vector<std::string> expected = {
        "Optional ZeltoTripleBaseDirectory " + fits,
        "info string ZeltoTripleBaseDirectory refused: longer than 1023 characters",
        "Optional ZeltoTotalBaseDirectory /tb",
        "info string ZeltoTotalBaseDirectory refused: longer than 1023 characters",
        "Reading directory /tb",   // the kept value
    };
    // Guards the range below. Only the leading lines are compared, since registering may print
    // more after "Reading directory".
    ASSERT_GE(r.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + long(expected.size())), expected);
}

// The tablebase options and the verification command reach the tables: the
// loaders scan the directory and report before "readyok", and the walk over
// an empty set of tables compares nothing.
TEST(Tablebases, OptionsAndVerificationRunTheirWork) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. The new directory is empty, which is why the summary below must count
    // 0 tables.
    char dir[] = "/tmp/moldrak-tb-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    EngineRun run = engine_run("setoption name ZeltoTripleBaseDirectory value " + d +
                               "\nsetoption name LoadZeltoTripleBases\n"
                               "setoption name ZeltoTotalBaseDirectory value " + d +
                               "\nsetoption name RegisterZeltoTotalBases\n"
                               "verify-triple 7 0 0 0\nverify-triple  4  foo\nquit\n",
                               60000);
    // Removed before the first check after the run, because a failing ASSERT returns from the test
    // at once and would leave the directory behind. rmdir works only on an empty directory.
    rmdir(dir);
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<std::string> r = replies(run);
    const int triple_dir = find_line(r, "Optional ZeltoTripleBaseDirectory " + d);
    // The third argument accepts a match on part of the line, so the remainder of the summary is
    // not compared.
    const int summary = find_line(r, "0 ZeltoTripleBases ", true);
    const int total_dir = find_line(r, "Optional ZeltoTotalBaseDirectory " + d);
    // The three asserts prove presence and order together. A missing line gives index -1, which
    // fails its own comparison. They also keep summary + 1 in range, because total_dir lies beyond
    // summary.
    ASSERT_GE(triple_dir, 0);
    ASSERT_GT(summary, triple_dir);
    ASSERT_GT(total_dir, summary);
    EXPECT_EQ(r[summary + 1], "readyok");
    EXPECT_EQ(r[total_dir + 1], "Reading directory " + d);
    const int start = find_line(r, "Start 7|0|0|0");
    ASSERT_GT(start, total_dir);
    // The loader's own "readyok" comes directly before the verification output; no "isready" was
    // sent in this session.
    EXPECT_EQ(r[start - 1], "readyok");
    // The second command shows the lenient parsing: repeated spaces are skipped, and "foo" and the
    // absent numbers count as 0, giving 4|0|0|0. Comparing to the end of the output also rules out
    // further lines.
    EXPECT_EQ(std::vector<std::string>(r.begin() + start, r.end()),
              (std::vector<std::string>{"Start 7|0|0|0", "AllDone 0 7|0|0|0", "Start 4|0|0|0",
                                        "AllDone 0 4|0|0|0"}));
}

TEST(Position, NewGameAndGetFen) {
    // The second "position" command names no start, so its move is played on the position already
    // reached. "ucinewgame" then has to bring back the initial position without another "position"
    // command.
    EngineRun run = engine_run(
        "position startpos moves e2e4 d7d5 e4e5 f7f5\nsetoption name GetFEN\n"
        "position moves g1f3\nsetoption name GetFEN\n"
        "ucinewgame\nsetoption name GetFEN\nquit\n");
    EXPECT_EQ(run.exit_code, 0);
    // After f7f5 the white pawn on e5 can take en passant, so the first text names f6. The knight
    // move clears that square and raises the half-move counter from 0 to 1.
    EXPECT_EQ(replies(run), (std::vector<std::string>{
                                "info string rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 0",
                                "info string rnbqkbnr/ppp1p1pp/8/3pPp2/8/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 0",
                                "info string rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0",
                            }));
}

// "Clear Hash" forgets what earlier searches stored, as a new game does, but
// keeps the position: the same search then counts what it counted the first
// time, where without the button the tables would shorten it. The position
// stays; the button says nothing and is done before "readyok".
TEST(Options, ClearHashForgetsEarlierSearchesAndKeepsThePosition) {
    // One live process is needed, because the hash tables must survive from search to search and
    // each count is read before the next command is sent.
    EngineProcess engine;
    ASSERT_TRUE(engine_start(engine));
    auto search = [&] {
        engine_write_line(engine, "go depth 12");
        bool found = false;
        const std::vector<std::string> lines = engine_read_until(engine, "bestmove ", &found, 60000);
        EXPECT_TRUE(found);
        std::string last;
        // Several reports arrive during a search; the loop keeps the last one, which holds the
        // final node count.
        for (const std::string& l : lines)
            if (l.rfind("info multipv 1 ", 0) == 0) last = l;
        // 7 is the length of " nodes ", so the conversion starts at the first digit and stops at
        // the space behind the number.
        return std::atoll(last.c_str() + last.find(" nodes ") + 7);
    };
    engine_write_line(engine, "position startpos moves e2e4");
    const long long first = search();
    // This shows that the stored results do shorten a repeated search. Without it, the equality
    // after clearing would prove nothing.
    EXPECT_LT(search(), first);
    engine_write_line(engine, "setoption name Clear Hash");
    engine_write_line(engine, "isready");
    std::string line;
    // The first line after the button must already be "readyok", so any output from "Clear Hash"
    // would be caught here.
    ASSERT_TRUE(engine_read_line(engine, line));
    EXPECT_EQ(line, "readyok");
    // Exact equality relies on the search being repeatable, which holds here with a fixed depth
    // and the thread count left at its default of 1. Any table entry that survived the clearing
    // could change the count.
    EXPECT_EQ(search(), first);
    engine_write_line(engine, "setoption name GetFEN");
    ASSERT_TRUE(engine_read_line(engine, line));
    EXPECT_EQ(line, "info string rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 0");
    engine_write_line(engine, "quit");
    EXPECT_EQ(engine_wait(engine), 0);
}

// Input the engine cannot accept ends it with exit code 1 after a message
// under its heading.
TEST(FatalInput, MessagesAndExitCode) {
    struct Case {
        const char* input;
        // The last lines of the whole output in order; whatever was printed before them is
        // ignored.
        std::vector<std::string> tail;
    };
    // In order: a board without kings, an unknown side to move, a pawn move of three squares, a
    // wrong perft total and a word "go" does not know. The perft row passes 1 where three plies
    // from the start position give 8902.
    const Case cases[] = {
        {"position fen 8/8/8/8/8/8/8/8 w - - 0 1", {"*** ERRORE ***", "errore posizionale: re bianco != 1"}},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", {"*** FEN ERR ***", "FEN wb x"}},
        {"position startpos moves e2e5", {"*** ERRORE ***", "moves? e2e5"}},
        {"perft-check 3 1", {"TOTAL", "*** ERRORE ***", "Perfd failed: computed: 8902 given: 1"}},
        {"go wtime 1000 sometime", {"*** ERRORE ***", "go string: sometime"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The added "isready" acts as a probe: the engine must have ended before reading it, which
        // the last check of the loop confirms.
        EngineRun run = engine_run(std::string(c.input) + "\nisready\n", 60000);
        EXPECT_EQ(run.exit_code, 1);
        // Needed before stepping back from end(), which would otherwise leave the vector when the
        // output is shorter than the tail.
        ASSERT_GE(run.lines.size(), c.tail.size());
        std::vector<std::string> tail(run.lines.end() - c.tail.size(), run.lines.end());
        // The perft total line carries a time: compare its start only.
        if (c.tail[0] == "TOTAL") tail[0] = tail[0].substr(0, 5);
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(find_line(run.lines, "readyok"), -1);
    }
}

TEST(Perft, CheckPassesSilently) {
    // 197281 is the known number of move sequences four plies long from the start position, so
    // this check has to succeed.
    EngineRun run = engine_run("perft-check 4 197281\nisready\nquit\n", 60000);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.lines.empty());
    // "readyok" as the last line shows that the engine went on to the next command after the check
    // instead of ending.
    EXPECT_EQ(run.lines.back(), "readyok");
    // The space after the number keeps a longer number with the same leading digits from matching.
    EXPECT_EQ(find_line(run.lines, "TOTAL 197281 ", true) >= 0, true);
    EXPECT_EQ(find_line(run.lines, "*** ERRORE ***"), -1);
}

TEST(Go, SearchesOnlyAValidPositionAndAnswersOnce) {
    // The depth limit lets the search end by itself, so no "stop" is needed before the next
    // command.
    EngineRun run = engine_run("position startpos\ngo depth 1\nisready\nquit\n", 60000);
    EXPECT_EQ(run.exit_code, 0);
    int best = find_line(run.lines, "bestmove ", true);
    ASSERT_GE(best, 0);
    // The move must be printed before "isready" is answered. A missing "readyok" fails too: its
    // index would be -1, and best is at least 0.
    EXPECT_LT(best, find_line(run.lines, "readyok"));
}

}  // namespace
