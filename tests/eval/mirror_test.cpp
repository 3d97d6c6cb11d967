// Properties of the evaluation over many varied positions: random games from
// the initial position and from every position of the perft suite.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/tables.h"
#include "eval/evaluate.h"
#include "eval/gain.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/psq.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"

namespace {

void init_engine_tables() {
    static bool ready = false;
    if (ready) return;
    init_capture_order();
    init_tables();
    init_shelter_tables();
    init_material_table();
    init_piece_square_tables();
    pawn_table_resize(2);
    ready = true;
}

std::vector<std::string> start_fens() {
    std::vector<std::string> fens{START_FEN};
    std::ifstream in(MOLDRAK_TEST_DATA "/standard.epd");
    for (std::string line; std::getline(in, line);) {
        const size_t end = line.find(" ;");
        if (end != std::string::npos) fens.push_back(line.substr(0, end));
    }
    return fens;
}

// The same position with ranks mirrored and colours exchanged.
std::string flipped_fen(const Position& pos) {
    std::string fen;
    for (int rank = 0; rank < 8; rank++) {   // the flipped board's rank 8 is our rank 1
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const Piece p = pos.board[square_of(file, rank)];
            if (!p) {
                empty++;
                continue;
            }
            if (empty) fen += char('0' + empty), empty = 0;
            const char letter = PieceLetters[p];
            fen += char(std::isupper(letter) ? std::tolower(letter) : std::toupper(letter));
        }
        if (empty) fen += char('0' + empty);
        if (rank < 7) fen += '/';
    }
    fen += pos.white_to_move ? " b " : " w ";
    const uint8_t rights = pos.ply->castling;
    std::string castle;
    if (rights & 4) castle += 'K';
    if (rights & 8) castle += 'Q';
    if (rights & 1) castle += 'k';
    if (rights & 2) castle += 'q';
    fen += castle.empty() ? "-" : castle;
    fen += ' ';
    if (pos.ply->ep_square) {
        const int ep = pos.ply->ep_square ^ 56;
        fen += char('a' + file_of(ep));
        fen += char('1' + rank_of(ep));
    } else {
        fen += '-';
    }
    fen += ' ' + std::to_string(pos.ply->rule50) + " 1";
    return fen;
}

// Two knights alone against a king with pawns: the material table scores the
// pawns as a winning chance only when White has the knights.
bool knights_against_pawns(const Position& pos) {
    auto lone_knights = [&](int side, int other) {
        const int o = side * 8, p = other * 8;
        return popcount(pos.pieces[o]) == 3 && popcount(pos.pieces[o + KNIGHT]) == 2 &&
               pos.pieces[p] == (pos.pieces[p + KING] | pos.pieces[p + PAWN]) && pos.pieces[p + PAWN];
    };
    return lone_knights(WHITE, BLACK) || lone_knights(BLACK, WHITE);
}

bool king_in_check(const Position& pos, bool white) {
    return white ? pos.ply->white_king_checkers : pos.ply->black_king_checkers;
}

// Legal moves of the side to move; needs the attack fields of the current ply.
std::vector<Move> legal_moves(Position& pos) {
    uint32_t list[256];
    const bool white = pos.white_to_move;
    if (king_in_check(pos, white)) gen_evasions(pos, list);
    else gen_quiets(pos, gen_captures(pos, list, ~Bitboard(0)));
    std::vector<Move> moves;
    for (uint32_t* e = list; *e; ++e) {
        const Move m = Move(*e & MOVE_MASK);
        make_move(pos, m);
        compute_attacks(pos);
        if (!king_in_check(pos, white)) moves.push_back(m);
        unmake_move(pos, m);
    }
    compute_attacks(pos);
    return moves;
}

struct VariedPositions : ::testing::Test {
    Position pos{}, flipped{};
    static void SetUpTestSuite() { init_engine_tables(); }
    void SetUp() override {
        position_attach_ply_stack(pos);
        position_attach_ply_stack(flipped);
        option_random_count = 0;
    }
    void TearDown() override {
        aligned_free_bytes(pos.ply_base);
        aligned_free_bytes(flipped.ply_base);
    }

    // Calls visit on every position of a few random games from each start.
    template <class Visit> void walk(Visit visit) {
        std::mt19937 rng(20240611);
        for (const std::string& fen : start_fens()) {
            for (int game = 0; game < 3; game++) {
                set_from_fen(pos, fen.c_str());
                for (int ply = 0; ply < 120 && pos.ply - pos.ply_base < 250; ply++) {
                    if (pos.ply->rule50 >= 100) break;
                    visit(fen);
                    const std::vector<Move> moves = legal_moves(pos);
                    if (moves.empty()) break;
                    make_move(pos, moves[rng() % moves.size()]);
                    compute_attacks(pos);
                }
            }
        }
    }
};

TEST_F(VariedPositions, FlippedBoardGivesTheSameScore) {
    int compared = 0, excluded = 0;
    walk([&](const std::string& start) {
        if (knights_against_pawns(pos)) {
            excluded++;
            return;
        }
        const std::string mirror = flipped_fen(pos);
        eval_cache_clear();
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        set_from_fen(flipped, mirror.c_str());
        eval_cache_clear();
        evaluate(flipped, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        compared++;
        ASSERT_EQ(pos.ply->eval, flipped.ply->eval) << "start " << start << "\nflipped " << mirror;
        ASSERT_EQ(pos.ply->eval_positional, -flipped.ply->eval_positional) << mirror;
    });
    EXPECT_GT(compared, 10000);
    std::printf("compared %d positions, %d excluded\n", compared, excluded);
}

// The full evaluation fills the attack fields while it scores the pieces; they
// must be exactly what compute_attacks gives.
TEST_F(VariedPositions, FullEvaluationLeavesTheAttackFieldsOfComputeAttacks) {
    walk([&](const std::string& start) {
        eval_cache_clear();
        evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
        const PlyState got = *pos.ply;
        Square white_slider[64], black_slider[64];
        std::memcpy(white_slider, pos.white_slider_sq, 64);
        std::memcpy(black_slider, pos.black_slider_sq, 64);
        compute_attacks(pos);
        const PlyState& want = *pos.ply;
        ASSERT_EQ(got.white_attacks, want.white_attacks) << start;
        ASSERT_EQ(got.black_attacks, want.black_attacks) << start;
        ASSERT_EQ(got.white_king_checkers, want.white_king_checkers) << start;
        ASSERT_EQ(got.black_king_checkers, want.black_king_checkers) << start;
        ASSERT_EQ(got.white_blockers, want.white_blockers) << start;
        ASSERT_EQ(got.black_blockers, want.black_blockers) << start;
        for (Bitboard b = want.white_blockers; b;) {
            const int sq = pop_lsb(b);
            ASSERT_EQ(white_slider[sq], pos.white_slider_sq[sq]) << start;
        }
        for (Bitboard b = want.black_blockers; b;) {
            const int sq = pop_lsb(b);
            ASSERT_EQ(black_slider[sq], pos.black_slider_sq[sq]) << start;
        }
    });
}

}  // namespace
