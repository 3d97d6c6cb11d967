// Parsing go lines into limits and budgets, and the periodic in-search check.
#include <csetjmp>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "search/state.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell_fixture.h"

namespace {

// The node limit case below sets nodes through a second call and expects pos_ to show it, so it
// depends on make_test_position handing back the same position each time.
Position* kings_only() { return make_test_position({{E1, WHITE_KING}, {E8, BLACK_KING}}); }

// What the last go() parsed. A fatal error leaves parse_go by a long jump, so
// the line and the limits live in static storage rather than in objects that
// would need destroying.
SearchLimits limits;
// The text is copied into a writable array, and anything beyond 255 characters would be cut off.
// The result goes to the limits of this namespace, not to search_state.limits, which the periodic
// checks use.
void go(Position& pos, const char* text) {
    static char line[256];
    std::snprintf(line, sizeof line, "%s", text);
    limits = parse_go(pos, line);
}

// The go line gives times in milliseconds, the fields hold microseconds. With a clock, movetime is
// the hard limit worked out from it.
struct GoCase {
    const char* line;
    bool white_to_move;
    int depth;
    int64_t movetime, target, increment;
    bool no_clock;
    uint64_t nodes;
};

TEST(ParseGo, LimitsAndBudgets) {
    // U stands for a limit that was not given, for times and for the node count alike.
    constexpr int64_t U = TIME_UNSET;
    // For 60000 ms the hard limit is 60000000 / 4 - 10000 = 14990000 and the target an eleventh of
    // that, 1362727, to which an increment is added whole. Mate in 3 becomes depth 2 * 3 - 1 = 5.
    // Zero values are raised to the smallest usable ones, 1000 us for movetime and 1 for depth.
    const GoCase cases[] = {
        {"go", true, 255, U, U, 0, true, U},
        {"go movetime 1000", true, 255, 1000000, U, 0, true, U},
        {"go movetime 0", true, 255, 1000, U, 0, true, U},
        {"go depth 3", true, 3, U, U, 0, true, U},
        {"go depth 0", true, 1, U, U, 0, true, U},
        {"go mate 3", true, 5, U, U, 0, true, U},
        {"go nodes 5000", true, 255, U, U, 0, true, 5000},
        // The side to move's clock decides; a movetime beside a clock is overwritten.
        {"go wtime 60000 btime 1000", true, 255, 14990000, 1362727, 0, false, U},
        {"go wtime 1000 btime 60000", false, 255, 14990000, 1362727, 0, false, U},
        {"go wtime 60000 btime 60000 movetime 1000", true, 255, 14990000, 1362727, 0, false, U},
        {"go btime 60000 binc 2000 winc 1000", false, 255, 14990000, 1362727 + 2000000, 2000000, false, U},
        {"go wtime 60000 movestogo 1", true, 255, 58000000, 58000000, 0, false, U},
        // Only the other side's clock: no clock for the side to move.
        {"go btime 60000", true, 255, U, U, 0, true, U},
        // Extra blanks between words do not matter.
        {"go  wtime   60000 ", true, 255, 14990000, 1362727, 0, false, U},
        // A word whose value is missing at the end is ignored.
        {"go depth", true, 255, U, U, 0, true, U},
        {"go wtime 60000 movestogo", true, 255, 14990000, 1362727, 0, false, U},
    };
    // Both options change the computed budgets and are global, so they are set here rather than
    // taken from whichever test ran before.
    engine_options.buffer_time_ms = 0;
    engine_options.alternative_time = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Position& pos = *kings_only();
        pos.white_to_move = c.white_to_move;
        go(pos, c.line);
        EXPECT_EQ(limits.depth_limit, c.depth);
        EXPECT_EQ(limits.movetime_us, c.movetime);
        EXPECT_EQ(limits.budget_target, c.target);
        EXPECT_EQ(limits.budget_normal, c.target);
        EXPECT_EQ(limits.no_clock, c.no_clock);
        EXPECT_EQ(limits.node_limit, c.nodes);
        // Without a clock the increment is not compared, so the 0 in those rows promises nothing
        // about the field.
        if (!c.no_clock) {
            EXPECT_EQ(limits.increment_us, c.increment);
        }
    }
}

TEST(ParseGo, FlagsAreResetByEveryGo) {
    Position& pos = *kings_only();
    // The fields are spoiled by hand before each go, so the checks fail if parse_go merely leaves
    // them alone instead of resetting them.
    limits.stop_requested = true;
    go(pos, "go infinite ponder");
    EXPECT_TRUE(limits.infinite);
    EXPECT_TRUE(limits.pondering);
    EXPECT_FALSE(limits.stop_requested);
    limits.time_check_forced = true;
    limits.last_info_us = 123;
    go(pos, "go depth 4");
    EXPECT_FALSE(limits.infinite);
    EXPECT_FALSE(limits.pondering);
    EXPECT_FALSE(limits.time_check_forced);
    EXPECT_FALSE(limits.searchmoves_given);
    EXPECT_EQ(limits.last_info_us, 0);
}

TEST(ParseGo, BufferTimeComesOffTheClock) {
    Position& pos = *kings_only();
    engine_options.alternative_time = false;
    // 60000 ms less 20000 ms leaves 40000000 us, which gives a hard limit of 9990000.
    engine_options.buffer_time_ms = 20000;
    go(pos, "go wtime 60000");
    EXPECT_EQ(limits.movetime_us, 40000000 / 4 - 10000);
    // More buffer than clock leaves nothing, and the floors apply.
    go(pos, "go wtime 5000");
    EXPECT_EQ(limits.movetime_us, 1000);
    EXPECT_EQ(limits.budget_target, 1000);
    engine_options.buffer_time_ms = 0;
}

TEST(ParseGo, PeriodStartsWithNewGameOrMoreMovesToGo) {
    Position& pos = *kings_only();
    engine_options.alternative_time = true;
    engine_options.ponder = false;
    // go_period lives on between go commands, so the state a new game starts from has to be set up
    // explicitly.
    go_period.new_game = true;
    go_period.previous_movestogo = 0;
    go(pos, "go wtime 60500 btime 8000 movestogo 40");
    EXPECT_EQ(go_period.period_moves, 40);
    // Both limits fit the larger of T - 0.5 s and 95 % of T: for 60.5 s that is 60 s against
    // 57.475 s, for 8 s it is 7.5 s against 7.6 s.
    EXPECT_EQ(go_period.period_limit_white, 60000000);         // 60.5 s less half a second
    EXPECT_EQ(go_period.period_limit_black, 7600000);          // 95 % of 8 s
    EXPECT_EQ(go_period.previous_movestogo, 40);
    // f = 40 x A / (40 x L) = 1: the target is A / 40.
    EXPECT_FLOAT_EQ(limits.time_factor, 1.0f);
    EXPECT_EQ(limits.budget_target, 1500000);

    // Later in the same period the limits stay; f grows as the clock outlasts the plan.
    go_period.new_game = false;
    // 20 moves to go is fewer than the previous 40, so no new period starts. The clock counts as
    // 48.5 - 0.5 = 48 s, and f = 40 * 48 / (20 * 60) = 1.6.
    go(pos, "go wtime 48500 btime 20000 movestogo 20");
    EXPECT_EQ(go_period.period_moves, 40);
    EXPECT_EQ(go_period.period_limit_white, 60000000);
    EXPECT_FLOAT_EQ(limits.time_factor, 40.0f * 48000000 / (20.0f * 60000000));
    EXPECT_EQ(go_period.previous_movestogo, 20);

    // A new period (more moves to go than last time) takes fresh limits.
    go(pos, "go wtime 90000 btime 20000 movestogo 40");
    EXPECT_EQ(go_period.period_limit_white, 89500000);
    engine_options.alternative_time = false;
}

TEST(ParseGo, SearchMovesAreDecodedLikeGameMoves) {
    Position& pos = *make_test_position({{E1, WHITE_KING}, {H1, WHITE_ROOK}, {E8, BLACK_KING}, {E5, WHITE_PAWN},
                                          {D5, BLACK_PAWN}, {B7, WHITE_PAWN}, {G1, WHITE_KNIGHT}});
    // With the en passant square set by hand, e5d6 decodes as SPECIAL_EP, although d6 itself is
    // empty.
    pos.ply->ep_square = D6;
    // Decoding does not test legality: e1g1 becomes castling with a knight on g1, and b7a8q a
    // promotion onto an empty a8. The words x9, e1 and the last depth add no move and are not
    // fatal, and the depth stays 5.
    go(pos, "go depth 5 searchmoves e1g1 e5d6 b7b8n g1f3 b7a8q x9 e1 depth");
    EXPECT_TRUE(limits.searchmoves_given);
    EXPECT_EQ(limits.depth_limit, 5);
    const uint32_t expected[] = {make_move(E1, G1, SPECIAL_CASTLE), make_move(E5, D6, SPECIAL_EP),
                                 make_move(B7, B8, SPECIAL_PROMO_N), make_move(G1, F3),
                                 make_move(B7, A8, SPECIAL_PROMO_Q), 0};
    // The sixth entry checks the zero that follows the last decoded move.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(limits.searchmoves[i], expected[i]) << i;
}

TEST(ParseGo, UnknownWordIsFatal) {
    Position& pos = *kings_only();
    std::string output;
    // The words before the unknown one are valid, so the message must name the word that failed
    // and not the start of the line.
    EXPECT_TRUE(ends_fatally([&] { go(pos, "go wtime 1000 sometime 5"); }, &output));
    EXPECT_EQ(output, "*** ERRORE ***\ngo string: sometime");
    // "go" is recognised by its first two letters only; the first word is skipped.
    EXPECT_FALSE(ends_fatally([&] { go(pos, "gorilla depth 2"); }, &output));
    EXPECT_EQ(limits.depth_limit, 2);
}

// ---- periodic check ------------------------------------------------------------------

// True when the check left through the abort point.
bool check_aborts(Position& pos, int iteration) {
    // setjmp returns 0 when the point is set, and nonzero when periodic_check jumps back to it.
    // The jump is only valid while this function is still running, so the point is set anew for
    // each check.
    if (setjmp(search_state.abort_point)) return true;
    periodic_check(pos, iteration);
    return false;
}

// The start is moved back instead of waiting. The clock keeps running afterwards, so tests need
// some slack between the elapsed time and the limit they probe.
void set_elapsed(int64_t us) { search_state.search_start_us = tick_count_ms() * 1000 - us; }

class PeriodicCheck : public PipedInput {
protected:
    void SetUp() override {
        PipedInput::SetUp();
        set_input_hook(read_and_dispatch);   // as the shell's start-up installs it
        reset();
    }
    // A search that has run half a second with every limit far away.
    void reset() {
        pos_ = kings_only();
        // With search_active false the check ignores even an exceeded limit, as the "no search
        // running" case shows.
        search_state.limits.search_active = true;
        search_state.options.alternative_time = false;
        search_state.limits.depth_limit = 255;
        // The limits are spaced so that one can be passed without the next: easy 1 s, no fail high
        // 3 s, normal 5 s, hard 10 s.
        search_state.limits.movetime_us = 10000000;
        search_state.limits.budget_normal = 5000000;
        search_state.limits.budget_easy = 1000000;
        search_state.limits.budget_no_fail_high = 3000000;
        search_state.limits.node_limit = TIME_UNSET;
        search_state.limits.pondering = search_state.limits.infinite = search_state.limits.time_check_forced = search_state.limits.time_extended = search_state.limits.stop_requested = false;
        search_state.root_score_dropped = search_state.root_fail_high = search_state.easy_move = false;
        search_state.limits.time_factor = 1.0f;
        search_state.search_start_cpu = process_cpu_us();
        set_elapsed(500000);
        // Only 0.1 s has passed since the last info line, so none is due and the output stays
        // empty unless a test asks for one.
        search_state.limits.last_info_us = 400000;
    }
    void TearDown() override {
        search_state.limits.search_active = false;
        PipedInput::TearDown();
    }
    Position* pos_ = nullptr;
};

TEST_F(PeriodicCheck, LimitsAndBudgets) {
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, so the setups work on
        // global state and cannot reach pos_.
        void (*setup)();
        // 0 stands for a check from inside the search, any other value for the iteration that has
        // just ended.
        int iteration;
        int64_t elapsed;
        bool aborts;
    };
    const Case cases[] = {
        {"nothing spent", [] {}, 0, 500000, false},
        {"no search running", [] { search_state.limits.search_active = false; }, 9, 20000000, false},
        {"depth limit", [] { search_state.limits.depth_limit = 5; }, 5, 0, true},
        {"depth limit while pondering", [] {
             // Pondering suspends the time limits but not the depth limit, which stops the search
             // even with no time spent.
             search_state.limits.depth_limit = 5;
             search_state.limits.pondering = true;
         }, 5, 0, true},
        {"hard limit inside the search", [] {}, 0, 10500000, true},
        {"hard limit while pondering", [] { search_state.limits.pondering = true; }, 0, 10500000, false},
        {"hard limit in infinite analysis", [] { search_state.limits.infinite = true; }, 0, 10500000, false},
        {"early iterations are not cut at their end", [] {}, 3, 10500000, false},
        {"iteration 7 either", [] {}, 7, 10500000, false},
        {"budgets wait for an iteration's end", [] {}, 0, 6000000, false},
        {"a forced check tests the budgets", [] { search_state.limits.time_check_forced = true; }, 0, 6000000, true},
        {"normal budget at iteration 8", [] {}, 8, 6000000, true},
        {"a dropped score keeps searching", [] { search_state.root_score_dropped = true; }, 8, 6000000, false},
        {"easy move", [] { search_state.easy_move = true; }, 8, 1500000, true},
        {"no fail high", [] {}, 8, 3500000, true},
        {"a fail high keeps searching", [] { search_state.root_fail_high = true; }, 8, 3500000, false},
        {"alternative check without spare time", [] {
             // 6 s is past the normal budget, and a factor of 1.05 earns no extension, whereas 1.2
             // does in AlternativeTimeExtendsOnce.
             search_state.options.alternative_time = true;
             search_state.limits.time_factor = 1.05f;
         }, 8,
         6000000, true},
        {"node limit",
         [] {
             search_state.limits.node_limit = 1000;
             kings_only()->nodes = 1001;
         },
         0, 500000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: reset clears what the previous case left, setup changes single
        // fields, and the elapsed time comes last because reset sets its own half second.
        reset();
        c.setup();
        set_elapsed(c.elapsed);
        search_state.limits.last_info_us = c.elapsed;
        EXPECT_EQ(check_aborts(*pos_, c.iteration), c.aborts);
        // An abort must also leave stop_requested set, and a check that returns normally must not
        // set it.
        EXPECT_EQ(search_state.limits.stop_requested, c.aborts);
    }
}

TEST_F(PeriodicCheck, ForcedCheckIsUsedOnce) {
    search_state.limits.time_check_forced = true;
    // 2 s exceeds only the easy budget, which does not count while easy_move is false. The forced
    // check therefore finds no reason to stop, yet must still clear its flag.
    set_elapsed(2000000);
    search_state.limits.last_info_us = 2000000;
    EXPECT_FALSE(check_aborts(*pos_, 0));
    EXPECT_FALSE(search_state.limits.time_check_forced);
}

TEST_F(PeriodicCheck, AlternativeTimeExtendsOnce) {
    search_state.options.alternative_time = true;
    // The first check past the 5 s budget spends the extension and sets time_extended, so the next
    // one stops although the factor is unchanged.
    search_state.limits.time_factor = 1.2f;
    set_elapsed(6000000);
    search_state.limits.last_info_us = 6000000;
    EXPECT_FALSE(check_aborts(*pos_, 8));
    EXPECT_TRUE(search_state.limits.time_extended);
    EXPECT_TRUE(check_aborts(*pos_, 9));
}

TEST_F(PeriodicCheck, InfoTimeOncePerSecond) {
    pos_->nodes = 3000000;
    set_elapsed(1500000);
    // With the last line at 0 and 1.5 s elapsed, the first check owes an info line. It moves
    // last_info_us forward, so the second check, made at once, prints nothing.
    search_state.limits.last_info_us = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(check_aborts(*pos_, 0));
    EXPECT_FALSE(check_aborts(*pos_, 0));
    std::string out = ::testing::internal::GetCapturedStdout();
    long long time = 0, nodes = 0, nps = 0;
    int cpuload = -1, end = 0;
    // %n stores the number of characters read and is not counted in the result of 4. Comparing it
    // with the size of the output shows that nothing follows the first line.
    ASSERT_EQ(std::sscanf(out.c_str(), "info time %lld nodes %lld nps %lld cpuload %d\n%n", &time, &nodes, &nps,
                          &cpuload, &end),
              4)
        << out;
    EXPECT_EQ(size_t(end), out.size()) << "one line only: " << out;
    EXPECT_GE(time, 1500);
    EXPECT_LT(time, 1600);
    EXPECT_EQ(nodes, 3000000);
    // The division comes first and truncates: 3000000 / 1500 * 1000 is 2000000, but at 1501 ms the
    // result is 1998000.
    EXPECT_EQ(nps, nodes / time * 1000);
    EXPECT_GE(cpuload, 0);
    EXPECT_GE(search_state.limits.last_info_us, 1500000);
}

TEST_F(PeriodicCheck, InputDuringTheSearch) {
    Position& pos = *pos_;
    const Piece before = pos.board[E1];
    send("isready\nposition startpos\nuci\n");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(check_aborts(pos, 0));
    // Only "isready" is answered; everything else read during a search is lost.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "readyok\n");
    // A single check reads all three waiting commands, not just the first.
    EXPECT_FALSE(input_pending());
    EXPECT_EQ(pos.board[E1], before);

    send("stop\n");
    EXPECT_TRUE(check_aborts(pos, 0));
    EXPECT_TRUE(search_state.limits.stop_requested);

    // The flag is still set from "stop" and has to be cleared, or the last check could not show
    // that "ucinewgame" sets it too.
    search_state.limits.stop_requested = false;
    send("ucinewgame\n");
    EXPECT_TRUE(check_aborts(pos, 0));
    EXPECT_TRUE(search_state.limits.stop_requested);
    EXPECT_EQ(pos.board[E1], before);   // the new game waits for the next one
}

TEST_F(PeriodicCheck, PonderHitStartsTheClock) {
    search_state.limits.pondering = true;
    // Both limits are already exceeded at 2 s, so only pondering keeps the first check from
    // stopping.
    search_state.limits.movetime_us = 1000000;
    search_state.limits.budget_normal = 1500000;
    set_elapsed(2000000);
    search_state.limits.last_info_us = 2000000;
    // While pondering no limit applies.
    EXPECT_FALSE(check_aborts(*pos_, 0));

    send("ponderhit\n");
    EXPECT_FALSE(check_aborts(*pos_, 0));
    EXPECT_FALSE(search_state.limits.pondering);
    EXPECT_TRUE(search_state.limits.ponderhit_seen);
    // The 1 s allowance is added to the roughly 2 s already pondered, giving just over 3 s. The
    // upper bound leaves room for a slow run.
    EXPECT_GE(search_state.limits.movetime_us, 3000000);   // the hard limit now runs from the ponder hit
    EXPECT_LT(search_state.limits.movetime_us, 4000000);
    // The ponder time already passed the normal budget: the next check stops.
    EXPECT_TRUE(check_aborts(*pos_, 0));
}

}  // namespace
