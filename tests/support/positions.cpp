/*
 * Turns FEN strings into positions the generators can use and plays moves from them. Both ways to
 * a position run the start-up first and attach a ply stack only where none exists, and only then
 * is the FEN read. legal_moves filters pseudo-legal moves by making each one, and walk_legal_tree
 * recurses over its result; both end by recomputing the attack maps, since the maps computed last
 * belonged to a child position.
 */
#include "support/positions.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "board/fen.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"
#include "support/engine_init.h"

#ifndef MOLDRAK_TEST_DATA
#define MOLDRAK_TEST_DATA "tests/data"
#endif

Position& set_test_position(Position& pos, const char* fen) {
    init_engine_once();
    if (!pos.ply_base) position_attach_ply_stack(pos);
    set_from_fen(pos, fen);
    // The generators and tests read the attack maps of the current entry.
    compute_attacks(pos);
    return pos;
}

Position& test_position() {
    static Position pos;
    init_engine_once();
    if (!pos.ply_base) position_attach_ply_stack(pos);
    return pos;
}

Position& test_position(const char* fen) { return set_test_position(test_position(), fen); }

const std::vector<SuiteEntry>& perft_suite() {
    static const std::vector<SuiteEntry> suite = [] {
        std::vector<SuiteEntry> out;
        std::ifstream in(MOLDRAK_TEST_DATA "/standard.epd");
        for (std::string line; std::getline(in, line);) {
            const size_t split = line.find(" ;");
            if (split == std::string::npos) continue;
            SuiteEntry e;
            e.fen = line.substr(0, split);
            // The cut keeps the " ;", so each tag starts with a semicolon: " ;D1 20 ;D2 400" reads
            // as ";D1" 20 and ";D2" 400, and substr(2) leaves the depths 1 and 2.
            std::istringstream fields(line.substr(split));
            std::string tag;
            uint64_t n;
            while (fields >> tag >> n) e.counts.push_back({std::stoi(tag.substr(2)), n});
            out.push_back(e);
        }
        return out;
    }();
    return suite;
}

std::pair<int, uint64_t> deepest_within(const SuiteEntry& entry, uint64_t budget) {
    // Needs at least one count. With counts 20, 400, 8902 and a budget of 500 it stops at 400.
    size_t i = 0;
    while (i + 1 < entry.counts.size() && entry.counts[i + 1].second <= budget) ++i;
    return entry.counts[i];
}

std::vector<Move> legal_moves(Position& pos) {
    compute_attacks(pos);
    uint32_t list[256];
    // Saved before any move is made, because the test below asks about the mover's king, not the
    // side then to move.
    const bool white = pos.white_to_move;
    gen_all_moves(pos, list);
    std::vector<Move> moves;
    for (const uint32_t* e = list; *e; ++e) {
        const Move m = Move(*e & MOVE_MASK);
        make_game_move(pos, m);
        compute_attacks(pos);
        if (!(white ? pos.ply->white_king_checkers : pos.ply->black_king_checkers)) moves.push_back(m);
        unmake_game_move(pos, m);
    }
    compute_attacks(pos);
    return moves;
}

void walk_legal_tree(Position& pos, int depth, const std::function<void(Position&)>& visit) {
    visit(pos);
    if (depth == 0) return;
    for (const Move m : legal_moves(pos)) {
        make_game_move(pos, m);
        compute_attacks(pos);
        walk_legal_tree(pos, depth - 1, visit);
        unmake_game_move(pos, m);
    }
    compute_attacks(pos);
}

std::string flip_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling = "-", ep = "-", rest;
    in >> placement >> side >> castling >> ep;
    // Keeps its leading space, so it can be appended directly after the en passant field.
    std::getline(in, rest);
    auto swap_case = [](char c) { return char(std::isupper(c) ? std::tolower(c) : std::toupper(c)); };
    std::vector<std::string> ranks(1);
    for (char c : placement) {
        if (c == '/') ranks.emplace_back();
        else ranks.back() += std::isalpha(c) ? swap_case(c) : c;
    }
    std::string out;
    for (size_t i = ranks.size(); i-- > 0;) out += ranks[i] + (i ? "/" : "");
    out += side == "w" ? " b " : " w ";
    std::string rights;
    // Each right is kept when its opposite-case letter was present: "Kq" becomes "Qk".
    for (char c : std::string("KQkq"))
        if (castling.find(swap_case(c)) != std::string::npos) rights += c;
    out += rights.empty() ? "-" : rights;
    // Rank 3 becomes rank 6: '1' + '8' - '3' is '6'.
    if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
    out += " " + ep + rest;
    return out;
}

std::string flip_fen(const Position& pos) { return flip_fen(std::string(write_fen(pos))); }
