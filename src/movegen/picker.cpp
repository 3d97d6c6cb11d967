#include "movegen/picker.h"

#include <cstddef>

#include "movegen/movegen.h"
#include "movegen/see.h"

namespace {

// One selection pass: the largest entry from index on is brought out and
// index advanced past it; the entries passed over stay behind in a permuted
// order. Cheaper than a sort because most nodes stop after a capture or two.
inline uint32_t select_largest(MovePicker& p) {
    uint32_t* list = p.list;
    uint32_t best = list[p.index++];
    for (uint32_t i = p.index; list[i]; ++i) {
        if (list[i] > best) {
            uint32_t x = list[i];
            list[i] = best;
            best = x;
        }
    }
    return best;
}

inline uint32_t next_in_list(uint32_t* list, uint32_t& index) {
    uint32_t e = list[index];
    if (e) ++index;
    return e;
}

// Killers are quiet moves of a sibling; here they must still be quiet and
// pseudo-legal, and not repeat the hash move.
template <Side S>
inline bool killer_playable(Position& pos, const MovePicker& p, uint32_t killer) {
    return killer && killer != p.hash_move && pos.board[move_to(killer)] == EMPTY && move_is_valid_for<S>(pos, killer);
}

constexpr uint32_t TRADE_CLASS_BITS = 3u << 20;

template <Side S>
uint32_t pick_next(Position& pos, MovePicker& p) {
    const Bitboard enemy_men = pos.pieces[SideTraits<S>::enemy_men];
    switch (p.stage) {
    case 0:
        p.stage = 1;
        if (p.hash_move && move_is_valid_for<S>(pos, p.hash_move)) return p.hash_move;
        [[fallthrough]];
    case 1:
        gen_captures_for<S>(pos, p.list, enemy_men);
        p.index = 0;
        p.stage = 2;
        [[fallthrough]];
    case 2:
        // Captures that do not look losing are tried now; the others wait
        // until every quiet move has had its turn.
        while (p.list[p.index]) {
            uint32_t e = select_largest(p);
            if ((e & MOVE_MASK) == p.hash_move) continue;
            if ((e & TRADE_CLASS_BITS) || see_ok_for<S>(pos, e & MOVE_MASK)) return e;
            p.bad_list[p.bad_count++] = e;
        }
        p.stage = 3;
        [[fallthrough]];
    case 3:
        p.stage = 4;
        if (killer_playable<S>(pos, p, pos.ply->killer1)) return pos.ply->killer1;
        [[fallthrough]];
    case 4: {
        p.stage = 5;
        uint32_t* end = gen_quiets_for<S>(pos, p.list);
        sort_moves_excluding(p.list, end, p.hash_move, pos.ply->killer1, pos.ply->killer2);
        p.index = 0;
        if (killer_playable<S>(pos, p, pos.ply->killer2)) return pos.ply->killer2;
        [[fallthrough]];
    }
    case 5:
        if (uint32_t e = next_in_list(p.list, p.index)) return e;
        p.bad_list[p.bad_count] = 0;
        p.index = 0;
        p.stage = 6;
        [[fallthrough]];
    case 6:
        return next_in_list(p.bad_list, p.index);

    case 7:
        p.stage = 8;
        if (p.hash_move && move_is_valid_for<S>(pos, p.hash_move)) return p.hash_move;
        [[fallthrough]];
    case 8:
        gen_captures_for<S>(pos, p.list, p.target);
        p.index = 0;
        p.stage = 9;
        [[fallthrough]];
    case 9:
        while (p.list[p.index]) {
            uint32_t e = select_largest(p);
            if ((e & MOVE_MASK) != p.hash_move) return e;
        }
        // A checking capture of a man left out of target still comes here.
        gen_checks_for<S>(pos, p.list, p.target);
        p.index = 0;
        p.stage = 10;
        [[fallthrough]];
    case 10:
    case 11:
        return next_in_list(p.list, p.index);

    case 12:
        p.stage = 13;
        if (p.hash_move && move_is_valid_for<S>(pos, p.hash_move)) return p.hash_move;
        [[fallthrough]];
    case 13:
        gen_captures_for<S>(pos, p.list, enemy_men);
        p.index = 0;
        p.stage = 14;
        [[fallthrough]];
    case 14:
        while (p.list[p.index]) {
            uint32_t e = select_largest(p);
            if ((e & MOVE_MASK) != p.hash_move) return e;
        }
        gen_checks_for<S>(pos, p.list, enemy_men);
        p.index = 0;
        p.stage = 15;
        [[fallthrough]];
    case 15:
        if (uint32_t e = next_in_list(p.list, p.index)) return e;
        gen_gain_moves_for<S>(pos, p.list, p.gain_threshold);
        p.index = 0;
        p.stage = 16;
        [[fallthrough]];
    case 16:
        return next_in_list(p.list, p.index);

    default:
        return 0;
    }
}

}  // namespace

uint32_t pick_next_white(Position& pos, MovePicker& picker) { return pick_next<WHITE>(pos, picker); }
uint32_t pick_next_black(Position& pos, MovePicker& picker) { return pick_next<BLACK>(pos, picker); }

void sort_moves_excluding(uint32_t* start, uint32_t* end, uint32_t m1, uint32_t m2, uint32_t m3) {
    auto excluded = [=](uint32_t e) {
        uint32_t m = e & MOVE_MASK;
        return m == m1 || m == m2 || m == m3;
    };
    ptrdiff_t last = end - start - 1;
    while (last >= 0 && excluded(start[last])) start[last--] = 0;
    // Insertion sort from the back: start[i + 1 .. last] is the sorted tail.
    // An entry stops before the first tail entry that is not larger, so equal
    // entries keep the order they were generated in.
    for (ptrdiff_t i = last - 1; i >= 0; --i) {
        uint32_t e = start[i];
        if (excluded(e)) {
            for (ptrdiff_t j = i; j < last; ++j) start[j] = start[j + 1];
            start[last--] = 0;
            continue;
        }
        ptrdiff_t j = i;
        while (j < last && start[j + 1] > e) {
            start[j] = start[j + 1];
            ++j;
        }
        start[j] = e;
    }
}
