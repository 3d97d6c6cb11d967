#include "search/strength.h"

#include <cstdint>

#include "platform/platform.h"
#include "search/trans.h"

namespace {

// The lines of the last finished iteration, best first.
struct StrengthLines {
    MultiPVPair line[STRENGTH_LINES];
    int count;
};
StrengthLines strength_lines;

// Measured against Debian's stockfish 15.1 at the same UCI_Elo in 100 games of
// 10 s + 0.1 s each (tools/match.py): 1500 scored 56%, 2000 54%. 1350, 2200
// and 2300 are guesses between measured points, and the ratings between
// anchors are interpolated. From 2300 the lines would cost more depth than
// their choice is worth, so those levels only cap the iterations; 2400 is
// full strength, which scored 29.5% and 36.5% in two such matches against
// stockfish's 2500.
struct Anchor {
    int elo;
    int iterations;
    int margin_cp;
};
constexpr Anchor ANCHORS[] = {
    {1350, 2, 260}, {1500, 3, 160}, {2000, 8, 24}, {2200, 10, 10}, {2300, 12, 0}, {2400, 250, 0},
};
constexpr int ANCHOR_COUNT = int(sizeof(ANCHORS) / sizeof(ANCHORS[0]));

uint64_t next_random(uint64_t& state) {
    // xorshift64*: enough for choosing among a few lines.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

}  // namespace

StrengthLevel strength_level(int elo) {
    if (elo < STRENGTH_ELO_MIN) elo = STRENGTH_ELO_MIN;
    if (elo > STRENGTH_ELO_MAX) elo = STRENGTH_ELO_MAX;
    int i = 0;
    while (i + 2 < ANCHOR_COUNT && elo > ANCHORS[i + 1].elo) ++i;
    const Anchor& a = ANCHORS[i];
    const Anchor& b = ANCHORS[i + 1];
    const int span = b.elo - a.elo, at = elo - a.elo;
    // The iterations step at the rating halfway between two anchors' depths.
    const int iterations = a.iterations + ((b.iterations - a.iterations) * at + span / 2) / span;
    const int margin = a.margin_cp + (b.margin_cp - a.margin_cp) * at / span;
    return StrengthLevel{iterations, margin};
}

void strength_keep_lines() {
    int n = 0;
    while (n < STRENGTH_LINES && search_state.multipv[n].move) {
        strength_lines.line[n] = search_state.multipv[n];
        ++n;
    }
    strength_lines.count = n;
}

void strength_forget_lines() { strength_lines.count = 0; }

Move strength_choose_kept(int margin_cp, uint64_t& random) {
    if (!strength_lines.count) return 0;
    return strength_choose(strength_lines.line, strength_lines.count, margin_cp, random);
}

Move strength_choose(const MultiPVPair* lines, int count, int margin_cp, uint64_t& random) {
    if (count <= 0) return 0;
    if (lines[0].score >= VALUE_PRINT_MATE || margin_cp <= 0) return Move(lines[0].move);
    int best = 0;
    int64_t best_value = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t value = int64_t(lines[i].score) + int64_t(next_random(random) % uint64_t(margin_cp));
        if (i == 0 || value > best_value) {
            best = i;
            best_value = value;
        }
    }
    return Move(lines[best].move);
}

uint64_t& strength_random() {
    static uint64_t state = 0;
    if (!state) state = (uint64_t(tick_count_ms()) * 0x9E3779B97F4A7C15ULL) ^ uint64_t(process_cpu_us()) ^
                             uint64_t(reinterpret_cast<uintptr_t>(&state)) ^ 0x5DEECE66DULL;
    return state;
}
