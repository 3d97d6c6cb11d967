// Time budgets computed from the clock, checked against worked figures.
#include <gtest/gtest.h>

#include "shell/go.h"

namespace {

struct BudgetCase {
    const char* what;
    int64_t time, increment;
    int movestogo;
    int64_t hard, target;
};

TEST(StandardBudget, WorkedFigures) {
    const BudgetCase cases[] = {
        // Sudden death: a quarter of the clock less 10 ms, and an eleventh of that.
        {"60 s, no increment", 60000000, 0, 0, 14990000, 1362727},
        // One move to go: the clock less two margins of at most a second each.
        {"movestogo 1", 60000000, 0, 1, 58000000, 58000000},
        {"movestogo 1, short clock", 5000000, 0, 1, 4050000, 4050000},
        // More than 25 moves to go count as 25.
        {"movestogo 40", 60000000, 1000000, 40, 25 * 60000000LL / 97 - 1000000, 3400000},
        {"movestogo 25", 60000000, 1000000, 25, 25 * 60000000LL / 97 - 1000000, 3400000},
        // An increment larger than the hard limit cannot push the target past it.
        {"big increment", 10000000, 5000000, 0, 2490000, 2490000},
        // An empty clock still leaves a millisecond for each.
        {"empty clock", 0, 0, 0, 1000, 1000},
        {"empty clock, movestogo 5", 0, 0, 5, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBudget b = standard_budget(c.time, c.movestogo, c.increment);
        EXPECT_EQ(b.hard, c.hard);
        EXPECT_EQ(b.target, c.target);
        EXPECT_EQ(b.easy, c.target / 4);
        EXPECT_EQ(b.no_fail_high, c.target * 3 / 4);
        EXPECT_EQ(b.factor, 1.0f);
    }
}

struct AlternativeCase {
    const char* what;
    int64_t time, increment, period_limit;
    int movestogo, period_moves;
    bool ponder;
    int64_t hard, target;
    float factor;
};

TEST(AlternativeBudget, EveryBranch) {
    // A = max(T - 0.5 s, 0.9 T): 60 s gives 59.5 s, 60.5 s gives 60 s.
    const AlternativeCase cases[] = {
        // Sudden death with x = A / 20 above the increment.
        {"sudden death", 60000000, 0, 59500000, 0, 0, false, 11900000, 1190000, 1.0f},
        {"sudden death, ponder", 60000000, 0, 59500000, 0, 0, true, 11900000, 1352272, 1.0f},
        // The increment reaches x: half of A at most, a thirtieth of it plus the increment.
        {"large increment", 60000000, 5000000, 59500000, 0, 0, false, 29750000, 6983333, 1.0f},
        {"large increment, ponder", 60000000, 5000000, 59500000, 0, 0, true, 29750000, 7479166, 1.0f},
        // Little time left of the period: 6r < 1 halves the hard limit, 3r < 1 scales it by 3r.
        {"6r below 1", 60000000, 0, 600000000, 0, 0, false, 5950000, 1190000, 1.0f},
        {"3r below 1", 60000000, 0, 256000000, 0, 0, false, 8297460, 1190000, 1.0f},
        // Short clocks.
        {"A below 0.5 s", 400000, 0, 400000, 0, 0, false, 10000, 5000, 1.0f},
        {"A below 1 s", 1000000, 0, 1000000, 0, 0, false, 45000, 11250, 1.0f},
        {"A below 2 s", 2000000, 0, 2000000, 0, 0, false, 180000, 36000, 1.0f},
        {"A below 1 s with a big increment", 1000000, 600000, 1000000, 0, 0, false, 450000, 630000, 1.0f},
        // Moves to go: f = period_moves x A / (M x L).
        {"f below 1", 60500000, 0, 120000000, 40, 40, false, 9000000, 1500000, 0.5f},
        {"f between 1 and 1.2", 60500000, 0, 96000000, 20, 36, false, 22781250, 3796875, 1.125f},
        {"f from 1.2 on", 60500000, 0, 96000000, 20, 40, false, 21 * 60000000LL / 22, 4687500, 1.25f},
        {"two moves to go", 60500000, 0, 120000000, 2, 2, false, 45000000, 30000000, 0.5f},
        // The target never exceeds A.
        {"f large", 60500000, 0, 15000000, 2, 2, false, 45000000, 60000000, 4.0f},
        // A period that began with an empty clock must not divide by zero.
        {"empty period limit", 60500000, 0, 0, 0, 0, false, 12000000, 1200000, 1.0f},
        {"hard floor with moves to go", 20000, 0, 100000000, 5, 5, false, 10000, 5000, 0.00018f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBudget b = alternative_budget(c.time, c.movestogo, c.period_limit, c.increment, c.period_moves, c.ponder);
        EXPECT_EQ(b.hard, c.hard);
        EXPECT_EQ(b.target, c.target);
        EXPECT_EQ(b.easy, c.target / 4);
        EXPECT_EQ(b.no_fail_high, c.target / 4 * 3);
        EXPECT_FLOAT_EQ(b.factor, c.factor);
    }
}

}  // namespace
