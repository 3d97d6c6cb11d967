#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/psq.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/gain.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "movegen/picker.h"
#include "support/positions.h"

namespace {

Position& position_from(const char* fen) {
    Position& pos = test_position();
    history_reset();
    gain_clear();
    set_from_fen(pos, fen);
    compute_attacks(pos);
    pos.thread_index = 0;
    pos.ply->killer1 = pos.ply->killer2 = 0;
    return pos;
}

std::string text(uint32_t move) {
    char buf[8];
    return move_to_text(move & MOVE_MASK, buf);
}

Move parse(Position& pos, const std::string& t) {
    Move m = make_move(square_of(t[0] - 'a', t[1] - '1'), square_of(t[2] - 'a', t[3] - '1'));
    (void)pos;
    return m;
}

std::unique_ptr<MovePicker> picker_at(uint32_t stage, uint32_t hash_move = 0, Bitboard target = 0) {
    auto p = std::make_unique<MovePicker>();
    std::memset(p.get(), 0, sizeof(MovePicker));
    p->stage = stage;
    p->hash_move = hash_move;
    p->target = target;
    return p;
}

// Every entry the picker hands out, in order; the picker must keep answering
// 0 once it is done.
std::vector<uint32_t> drain(Position& pos, MovePicker& p) {
    std::vector<uint32_t> out;
    while (uint32_t e = pick_next(pos, p)) {
        out.push_back(e);
        if (out.size() > 600) break;
    }
    EXPECT_EQ(pick_next(pos, p), 0u);
    EXPECT_EQ(pick_next(pos, p), 0u);
    return out;
}

std::vector<std::string> texts(const std::vector<uint32_t>& entries) {
    std::vector<std::string> out;
    for (uint32_t e : entries) out.push_back(text(e));
    return out;
}

// A rook takes a knight that a pawn defends (losing), a pawn takes a knight.
constexpr const char* TRADES = "7k/8/4p3/2nn4/1P6/8/8/3R2K1 w - - 0 1";

TEST(Picker, FullSequenceOrder) {
    struct Case {
        const char* what; const char* hash; const char* killer1; const char* killer2;
        std::vector<std::string> head;  // first moves out
        std::string last;
    };
    const Case cases[] = {
        {"good capture, killers, quiets, losing capture", nullptr, "d1d2", "g1h2", {"b4c5", "d1d2", "g1h2"}, "d1d5"},
        {"invalid hash move is skipped", "d1d6", "d1d2", nullptr, {"b4c5", "d1d2"}, "d1d5"},
        {"hash move capture comes first, once", "d1d5", nullptr, nullptr, {"d1d5", "b4c5"}, ""},
        {"hash move quiet comes first, once", "d1d3", "d1d3", "g1f2", {"d1d3", "b4c5", "g1f2"}, "d1d5"},
        {"killer onto a man is not a killer", nullptr, "d1d5", "g1h2", {"b4c5", "g1h2"}, "d1d5"},
    };
    for (const Case& c : cases) {
        Position& pos = position_from(TRADES);
        uint32_t quiets[256];
        const size_t quiet_count = gen_quiets_white(pos, quiets) - quiets;
        uint32_t hash = c.hash ? parse(pos, c.hash) : 0;
        if (c.killer1) pos.ply->killer1 = parse(pos, c.killer1);
        if (c.killer2) pos.ply->killer2 = parse(pos, c.killer2);
        auto p = picker_at(PICK_FULL, hash);
        std::vector<uint32_t> out = drain(pos, *p);
        std::vector<std::string> moves = texts(out);

        ASSERT_GE(moves.size(), c.head.size()) << c.what;
        EXPECT_EQ(std::vector<std::string>(moves.begin(), moves.begin() + c.head.size()), c.head) << c.what;
        if (!c.last.empty()) {
            EXPECT_EQ(moves.back(), c.last) << c.what;
        }
        // Each pseudo-legal move exactly once: two captures and the quiets.
        EXPECT_EQ(std::set<std::string>(moves.begin(), moves.end()).size(), moves.size()) << c.what;
        EXPECT_EQ(moves.size(), quiet_count + 2) << c.what;
        // Hash and killer moves come back bare, generated entries with their ordering.
        if (hash && c.head[0] == c.hash) {
            EXPECT_EQ(out[0], hash) << c.what;
        }
    }
}

TEST(Picker, GoodCapturesKeepTheirOrderingWord) {
    Position& pos = position_from(TRADES);
    auto p = picker_at(PICK_FULL);
    uint32_t first = pick_next(pos, *p);
    EXPECT_EQ(text(first), "b4c5");
    EXPECT_EQ(first & ~MOVE_MASK, 0xB8200000u);  // pawn takes knight, trade class 2
    EXPECT_EQ(p->stage, 2u);
}

TEST(Picker, QuietMovesFollowHistory) {
    Position& pos = position_from(START_FEN);
    history_entry(0, WHITE_KNIGHT, F3) = 5000;
    history_entry(0, WHITE_PAWN, D4) = 3000;
    auto p = picker_at(PICK_FULL);
    std::vector<uint32_t> out = drain(pos, *p);
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(text(out[0]), "g1f3");
    EXPECT_EQ(text(out[1]), "d2d4");
    for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i - 1], out[i]) << i;
}

// Knight d6 checks and takes a pawn; bishop h6 takes a pawn without check;
// rook e1 checks quietly; both rook and knight can take the knight on b6.
constexpr const char* CHECKS = "4k3/8/1n1p3p/6B1/2N5/8/8/1R4K1 w - - 0 1";

TEST(Picker, CapturesAndChecksSequence) {
    Position& pos = position_from(CHECKS);
    const Bitboard no_pawns = pos.pieces[BLACK_MEN] & ~pos.pieces[BLACK_PAWN];
    auto p = picker_at(PICK_CAPTURES_CHECKS, 0, no_pawns);
    std::vector<std::string> moves = texts(drain(pos, *p));
    // Pawn captures are not captures here, but the checking one still comes
    // as a quiet check.
    EXPECT_EQ(moves, (std::vector<std::string>{"c4b6", "b1b6", "b1e1", "c4d6"}));

    // The hash move is not repeated among the captures.
    p = picker_at(PICK_CAPTURES_CHECKS, parse(pos, "b1b6"), no_pawns);
    moves = texts(drain(pos, *p));
    EXPECT_EQ(moves, (std::vector<std::string>{"b1b6", "c4b6", "b1e1", "c4d6"}));
}

TEST(Picker, CapturesChecksAndGainsSequence) {
    Position& pos = position_from(CHECKS);
    gain_entry(0, WHITE_KING, parse(pos, "g1h2")) = 100;
    gain_entry(0, WHITE_KING, parse(pos, "g1f2")) = 60;
    gain_entry(0, WHITE_KING, parse(pos, "g1f1")) = 49;
    auto p = picker_at(PICK_CAPTURES_CHECKS_GAINS);
    p->gain_threshold = 50;
    std::vector<uint32_t> out = drain(pos, *p);
    // All captures by value, the quiet check that captures nothing, then
    // the moves that gained enough, best first.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"c4b6", "b1b6", "c4d6", "g5h6", "b1e1", "g1h2", "g1f2"}));
    EXPECT_EQ(out.back() >> 16, 60u);
}

TEST(Picker, CallerFilledListAndTerminalStage) {
    Position& pos = position_from(START_FEN);
    auto p = picker_at(PICK_LIST);
    p->list[0] = 0x7FFF8000u | parse(pos, "e2e4");
    p->list[1] = parse(pos, "d2d4");
    p->list[2] = 0;
    EXPECT_EQ(texts(drain(pos, *p)), (std::vector<std::string>{"e2e4", "d2d4"}));
    for (uint32_t stage : {17u, 18u, 1000u}) EXPECT_EQ(pick_next(pos, *picker_at(stage)), 0u) << stage;
}

// Over ordinary positions of both colours, the full sequence hands out every
// pseudo-legal move exactly once, whatever hash move and killers it is given.
TEST(Picker, FullSequenceYieldsEachMoveOnce) {
    const std::vector<SuiteEntry>& suite = perft_suite();
    ASSERT_FALSE(suite.empty());
    int checked = 0;
    for (size_t i = 0; i < suite.size() && checked < 40; ++i) {
        const std::string& fen = suite[i].fen;
        Position& pos = position_from(fen.c_str());
        if (pos.ply->white_king_checkers | pos.ply->black_king_checkers) continue;
        uint32_t captures[256], quiets[256];
        uint32_t* ce = pos.white_to_move ? gen_captures_white(pos, captures, pos.pieces[BLACK_MEN])
                                         : gen_captures_black(pos, captures, pos.pieces[WHITE_MEN]);
        uint32_t* qe = pos.white_to_move ? gen_quiets_white(pos, quiets) : gen_quiets_black(pos, quiets);
        std::multiset<uint32_t> expected;
        for (uint32_t* e = captures; e < ce; ++e) expected.insert(*e & MOVE_MASK);
        for (uint32_t* e = quiets; e < qe; ++e) expected.insert(*e & MOVE_MASK);
        // Hash move and killers drawn from the lists, or a move no man can make.
        const size_t nq = qe - quiets, nc = ce - captures;
        uint32_t hash = (checked % 3 == 0 && nc) ? captures[0] & MOVE_MASK
                      : (checked % 3 == 1 && nq) ? quiets[nq / 2] & MOVE_MASK : make_move(A1, A1);
        if (nq > 2) {
            pos.ply->killer1 = Move(quiets[nq - 1] & MOVE_MASK);
            pos.ply->killer2 = Move(quiets[1] & MOVE_MASK);
        }
        auto p = picker_at(PICK_FULL, hash);
        std::vector<uint32_t> out = drain(pos, *p);
        std::multiset<uint32_t> got;
        for (uint32_t e : out) got.insert(e & MOVE_MASK);
        EXPECT_EQ(got, expected) << fen;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST(SortMovesExcluding, RemovesAndSortsDescending) {
    struct Case {
        std::vector<uint32_t> list;
        uint32_t m1, m2, m3;
        std::vector<uint32_t> expected;  // same length as list
    };
    const Case cases[] = {
        {{}, 1, 2, 3, {}},
        {{0x10005, 0x30006, 0x20007}, 0, 0, 0, {0x30006, 0x20007, 0x10005}},
        // Excluded at the back, at the front and in the middle; ordering
        // bits do not protect an entry.
        {{0x50001, 0x10002, 0x40003, 0x20004, 0x70005}, 5, 1, 3, {0x20004, 0x10002, 0, 0, 0}},
        {{0x8001, 0x8002}, 1, 2, 7, {0, 0}},
        // Equal ordering data: the move bits decide, larger first.
        {{0x20101, 0x20202, 0x28003, 0x20150}, 0, 0, 0, {0x28003, 0x20202, 0x20150, 0x20101}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> list = c.list;
        list.push_back(0);
        sort_moves_excluding(list.data(), list.data() + c.list.size(), c.m1, c.m2, c.m3);
        std::vector<uint32_t> expected = c.expected;
        expected.push_back(0);
        EXPECT_EQ(list, expected);
    }
}

}  // namespace
