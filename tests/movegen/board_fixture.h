// Small board helpers for the move-generation tests: a FEN reader that fills
// only what the generators read, a copy-make for perft, and list utilities.
#pragma once

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/movegen.h"
#include "search/history.h"

namespace movegen_test {

inline void setup_tables() {
    static bool done = false;
    if (done) return;
    init_tables();
    init_capture_order();
    for (auto& h : HistoryTable) h = 2048;
    done = true;
}

inline void put_man(Position& pos, int sq, Piece p) {
    pos.board[sq] = p;
    pos.pieces[p] |= SquareBit[sq];
    pos.pieces[colour_of(p) ? BLACK_MEN : WHITE_MEN] |= SquareBit[sq];
    pos.occupied |= SquareBit[sq];
    pos.occupied_file |= SquareBitFile[sq];
    pos.occupied_antidiag |= SquareBitAntidiag[sq];
    pos.occupied_diag |= SquareBitDiag[sq];
    if (p == WHITE_KING) pos.white_king_sq = Square(sq);
    if (p == BLACK_KING) pos.black_king_sq = Square(sq);
}

inline void remove_man(Position& pos, int sq) {
    const Piece p = pos.board[sq];
    pos.board[sq] = EMPTY;
    pos.pieces[p] &= SquareClear[sq];
    pos.pieces[colour_of(p) ? BLACK_MEN : WHITE_MEN] &= SquareClear[sq];
    pos.occupied &= SquareClear[sq];
    pos.occupied_file &= SquareClearFile[sq];
    pos.occupied_antidiag &= SquareClearAntidiag[sq];
    pos.occupied_diag &= SquareClearDiag[sq];
}

inline Piece piece_of_letter(char c, int sq) {
    switch (c) {
    case 'P': return WHITE_PAWN; case 'N': return WHITE_KNIGHT; case 'K': return WHITE_KING;
    case 'B': return bishop_code(WHITE, sq); case 'R': return WHITE_ROOK; case 'Q': return WHITE_QUEEN;
    case 'p': return BLACK_PAWN; case 'n': return BLACK_KNIGHT; case 'k': return BLACK_KING;
    case 'b': return bishop_code(BLACK, sq); case 'r': return BLACK_ROOK; case 'q': return BLACK_QUEEN;
    default: return EMPTY;
    }
}

// A position with its own ply stack; board fields from the first four FEN fields.
struct Board {
    Position pos{};
    std::unique_ptr<PlyState[]> plies{new PlyState[PLY_STACK_SIZE]()};

    explicit Board(const std::string& fen) {
        setup_tables();
        pos.ply = pos.ply_base = plies.get();
        size_t i = 0;
        int rank = 7, file = 0;
        for (; i < fen.size() && fen[i] != ' '; ++i) {
            const char c = fen[i];
            if (c == '/') { --rank; file = 0; }
            else if (c >= '1' && c <= '8') file += c - '0';
            else { put_man(pos, square_of(file, rank), piece_of_letter(c, square_of(file, rank))); ++file; }
        }
        ++i;
        pos.white_to_move = fen[i] == 'w';
        i += 2;
        for (; i < fen.size() && fen[i] != ' '; ++i) {
            if (fen[i] == 'K') pos.ply->castling |= 1;
            if (fen[i] == 'Q') pos.ply->castling |= 2;
            if (fen[i] == 'k') pos.ply->castling |= 4;
            if (fen[i] == 'q') pos.ply->castling |= 8;
        }
        ++i;
        if (i < fen.size() && fen[i] != '-') pos.ply->ep_square = square_of(fen[i] - 'a', fen[i + 1] - '1');
        compute_attacks(pos);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
};

// The same position with colours swapped and the board mirrored top to bottom:
// the twins must give mirrored answers on it.
inline std::string flip_fen(const std::string& fen) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= fen.size()) {
        size_t end = fen.find(' ', start);
        if (end == std::string::npos) end = fen.size();
        fields.push_back(fen.substr(start, end - start));
        start = end + 1;
    }
    auto swap_case = [](std::string s) {
        for (char& c : s) c = std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
        return s;
    };
    std::vector<std::string> ranks;
    for (size_t a = 0, b; a <= fields[0].size(); a = b + 1) {
        b = fields[0].find('/', a);
        if (b == std::string::npos) b = fields[0].size();
        ranks.push_back(fields[0].substr(a, b - a));
    }
    std::string out;
    for (size_t r = ranks.size(); r-- > 0;) out += swap_case(ranks[r]) + (r ? "/" : "");
    out += fields[1] == "w" ? " b " : " w ";
    std::string castle = fields.size() > 2 ? fields[2] : "-";
    out += castle == "-" ? "-" : swap_case(castle);
    std::string ep = fields.size() > 3 ? fields[3] : "-";
    if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
    out += " " + ep;
    return out;
}
inline int flip_square(int sq) { return sq ^ 56; }
inline Bitboard flip_bb(Bitboard b) { return __builtin_bswap64(b); }
inline uint32_t flip_move(uint32_t m) {
    return make_move(flip_square(move_from(m)), flip_square(move_to(m)), move_special(m));
}

inline bool in_check(const Position& pos) {
    return pos.white_to_move ? pos.ply->white_king_checkers != 0 : pos.ply->black_king_checkers != 0;
}

// Copy-make: saves the board part of the Position, plays the move, advances the
// ply and recomputes the attack maps. Returns false (and takes the move back)
// when the mover's king is left attacked.
struct Undo { unsigned char board_part[offsetof(Position, height)]; };

inline void undo_move(Position& pos, const Undo& u) {
    std::memcpy(static_cast<void*>(&pos), u.board_part, sizeof u.board_part);
    --pos.ply;
}

inline bool do_move(Position& pos, uint32_t move, Undo& u) {
    std::memcpy(u.board_part, static_cast<const void*>(&pos), sizeof u.board_part);
    const int from = move_from(move), to = move_to(move), special = move_special(move);
    const bool white = pos.white_to_move;
    PlyState& next = pos.ply[1];
    next = PlyState{};
    next.castling = pos.ply->castling;
    const Piece mover = pos.board[from];
    if (pos.board[to]) remove_man(pos, to);
    remove_man(pos, from);
    Piece placed = mover;
    if (special >= SPECIAL_PROMO_N) {
        const int kinds[4] = {KNIGHT, LIGHT_BISHOP, ROOK, QUEEN};
        const int kind = kinds[special - SPECIAL_PROMO_N];
        placed = kind == LIGHT_BISHOP ? bishop_code(white ? WHITE : BLACK, to) : Piece(kind + (white ? 0 : 8));
    }
    put_man(pos, to, placed);
    if (special == SPECIAL_EP) remove_man(pos, to ^ 8);
    if (special == SPECIAL_CASTLE) {
        const int rook_from = to > from ? to + 1 : to - 2, rook_to = to > from ? to - 1 : to + 1;
        const Piece rook = pos.board[rook_from];
        remove_man(pos, rook_from);
        put_man(pos, rook_to, rook);
    }
    if (kind_of(mover) == PAWN && (to ^ from) == 16) next.ep_square = Square((to + from) / 2);
    auto drop_rights = [&](int sq) {
        if (sq == E1) next.castling &= ~3;
        if (sq == H1) next.castling &= ~1;
        if (sq == A1) next.castling &= ~2;
        if (sq == E8) next.castling &= ~12;
        if (sq == H8) next.castling &= ~4;
        if (sq == A8) next.castling &= ~8;
    };
    drop_rights(from);
    drop_rights(to);
    pos.white_to_move = !white;
    ++pos.ply;
    compute_attacks(pos);
    const bool legal = white ? !pos.ply->white_king_checkers : !pos.ply->black_king_checkers;
    if (!legal) undo_move(pos, u);
    return legal;
}

// All pseudo-legal moves the way perft asks for them.
inline uint32_t* generate_all(Position& pos, uint32_t* list) {
    if (in_check(pos)) return gen_evasions(pos, list);
    uint32_t* end = gen_captures(pos, list, ~Bitboard(0));
    return gen_quiets(pos, end);
}

inline uint64_t perft(Position& pos, int depth) {
    uint32_t list[256];
    uint32_t* end = generate_all(pos, list);
    uint64_t n = 0;
    for (uint32_t* p = list; p < end; ++p) {
        Undo u;
        if (!do_move(pos, *p & MOVE_MASK, u)) continue;
        n += depth > 1 ? perft(pos, depth - 1) : 1;
        undo_move(pos, u);
    }
    return n;
}

inline std::string move_text(uint32_t m) {
    char buf[8];
    return move_to_text(m & MOVE_MASK, buf);
}

// Entries of a zero-terminated list, checking that the returned end pointer
// really points at the terminating 0.
inline std::vector<uint32_t> entries(const uint32_t* list, const uint32_t* end) {
    std::vector<uint32_t> v(list, end);
    for (uint32_t e : v) if (!e) return {};   // a 0 inside the list is a fault
    if (*end != 0) v.push_back(0xFFFFFFFF);
    return v;
}
inline std::vector<std::string> texts(const std::vector<uint32_t>& v) {
    std::vector<std::string> out;
    for (uint32_t e : v) out.push_back(move_text(e));
    return out;
}

} // namespace movegen_test
