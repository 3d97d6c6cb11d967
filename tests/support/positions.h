// Positions for the in-process tests: set from FEN after the engine's start-up,
// the perft suite, legal moves, random games and move trees played with the
// engine's own make, and the colour-exchanged image of a position.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board/makemove.h"
#include "board/position.h"

// Runs the start-up once, gives pos a ply stack when it has none and sets it
// from fen (a bad FEN ends the process, as in the engine).
Position& set_test_position(Position& pos, const char* fen);
// The test program's own position record, with its ply stack, after the start-up.
Position& test_position();
// That record set from fen.
Position& test_position(const char* fen);

// One line of tests/data/standard.epd: a FEN and its perft counts.
struct SuiteEntry {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;   // (depth, count), increasing depth
};
// The whole suite, read once.
const std::vector<SuiteEntry>& perft_suite();
// The deepest listed (depth, count) whose count is within budget, or the
// shallowest one when none is.
std::pair<int, uint64_t> deepest_within(const SuiteEntry& entry, uint64_t budget);

// Needs the attack maps of the current ply.
inline bool in_check(const Position& pos) {
    return pos.white_to_move ? pos.ply->white_king_checkers != 0 : pos.ply->black_king_checkers != 0;
}

// The legal moves of the side to move, found the way perft finds them: the
// pseudo-legal lists, each move made and kept when the mover's king is not
// left attacked. The attack maps of the current ply are computed on return.
std::vector<Move> legal_moves(Position& pos);

// Plays random legal moves from the position held, at most max_plies of them.
// Before each move visit(moves) sees the legal moves of the position reached;
// returning false ends the game there, and so does mate or stalemate (after
// the visit).
template <class Visit> void play_random_game(Position& pos, std::mt19937& rng, int max_plies, Visit&& visit) {
    for (int ply = 0; ply < max_plies; ++ply) {
        const std::vector<Move> moves = legal_moves(pos);
        if (!visit(moves) || moves.empty()) return;
        make_game_move(pos, moves[rng() % moves.size()]);
    }
}
inline void play_random_game(Position& pos, std::mt19937& rng, int max_plies) {
    play_random_game(pos, rng, max_plies, [](const std::vector<Move>&) { return true; });
}

// Calls visit on the position held and on every position reached from it by
// up to depth legal moves, each with its attack maps computed. A visit may make
// and take back moves but must call compute_attacks after taking them back, as
// the walk does.
void walk_legal_tree(Position& pos, int depth, const std::function<void(Position&)>& visit);

// The same position with the board turned over and the colours exchanged:
// ranks mirrored, letters swapped, rights written in the order KQkq, the en
// passant square mirrored; the first two fields are required and any fields
// behind the fourth are kept as they are.
std::string flip_fen(const std::string& fen);
// The flipped image of a position, through its FEN.
std::string flip_fen(const Position& pos);
constexpr int flip_square(int sq) { return sq ^ 56; }
inline Bitboard flip_bb(Bitboard b) { return __builtin_bswap64(b); }
// The mirrored move without its ordering bits.
constexpr uint32_t flip_move(uint32_t m) {
    return make_move(flip_square(move_from(m)), flip_square(move_to(m)), move_special(m));
}
