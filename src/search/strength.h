// Playing below full strength ("UCI_LimitStrength", "UCI_Elo"). The search
// itself is unchanged: a level caps the iterations and asks for several
// principal variations, and the move is then drawn among the best lines with
// a random margin that widens as the level falls. A line within the margin of
// the best may be played, one further behind never, so the weaker levels
// drop a pawn now and then while every level keeps its pieces against
// tactics its depth sees. A level without margin plays its best line.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "search/state.h"

constexpr int STRENGTH_ELO_MIN = 1350;
constexpr int STRENGTH_ELO_MAX = 2400;
// Lines the level chooses among.
constexpr int STRENGTH_LINES = 4;

struct StrengthLevel {
    int iterations;   // the deepening loop stops after this iteration
    int margin_cp;    // a line this far or further below the best is never played
};

// The level of an Elo rating, clamped to STRENGTH_ELO_MIN..STRENGTH_ELO_MAX.
StrengthLevel strength_level(int elo);

// Keeps the best lines of search_state.multipv after an iteration has finished;
// the choice is made among the lines of the last finished iteration when the
// search ends.
void strength_keep_lines();
// Forgets the lines an earlier search kept.
void strength_forget_lines();
// strength_choose among the kept lines; 0, leaving random as it was, when none are kept.
Move strength_choose_kept(int margin_cp, uint64_t& random);

// The move to play among lines (best first): a line's score plus a random
// amount below margin_cp, the greatest wins. A mate the best line finds is
// always played. random is the state of the generator, advanced here.
Move strength_choose(const MultiPVPair* lines, int count, int margin_cp, uint64_t& random);

// The generator of the engine's choices, seeded once per process.
uint64_t& strength_random();
