#include "board/castling.h"

#include <cstring>
#include <utility>

#include "console/console.h"

namespace {

constexpr Square NO_SQUARE = 64;
constexpr Square CornerRook[4] = {H1, A1, H8, A8};

[[noreturn]] void refuse_rights() { fatal_error("errore posizionale: %s\n", "arrocco illegale"); }

int back_rank(int side) { return side == WHITE ? 0 : 7; }
Piece rook_of(int side) { return side == WHITE ? WHITE_ROOK : BLACK_ROOK; }

// The file of side's king on its first rank, or -1.
int king_file_on_back_rank(const Position& pos, int side) {
    const Piece king = side == WHITE ? WHITE_KING : BLACK_KING;
    for (int file = 0; file < 8; ++file)
        if (pos.board[square_of(file, back_rank(side))] == king) return file;
    return -1;
}

// The rook of side on its first rank furthest from the king towards the h-file
// (towards_h) or the a-file; NO_SQUARE when there is none.
Square outermost_rook(const Position& pos, int side, int king_file, bool towards_h) {
    const int rank = back_rank(side);
    if (towards_h) {
        for (int file = 7; file > king_file; --file)
            if (pos.board[square_of(file, rank)] == rook_of(side)) return square_of(file, rank);
    } else {
        for (int file = 0; file < king_file; ++file)
            if (pos.board[square_of(file, rank)] == rook_of(side)) return square_of(file, rank);
    }
    return NO_SQUARE;
}

// The squares of a rank from a to b, both included.
Bitboard span(int a, int b) {
    if (a > b) std::swap(a, b);
    Bitboard s = 0;
    for (int sq = a; sq <= b; ++sq) s |= bit(sq);
    return s;
}

uint8_t parse_chess960_field(Position& pos, const char* field) {
    if (!std::strcmp(field, "-")) return 0;
    if (!*field) fatal_fen_error("FEN oo %s\n", field);
    CastlingRules& rules = pos.castling_rules;
    uint8_t rights = 0;
    for (const char* p = field; *p; ++p) {
        const char c = *p;
        int side;
        if (c == 'K' || c == 'Q' || (c >= 'A' && c <= 'H')) side = WHITE;
        else if (c == 'k' || c == 'q' || (c >= 'a' && c <= 'h')) side = BLACK;
        else fatal_fen_error("FEN oo %s\n", field);
        const int king_file = king_file_on_back_rank(pos, side);
        const char upper = side == WHITE ? c : char(c - 'a' + 'A');
        int right;
        Square rook = NO_SQUARE;
        if (upper == 'K' || upper == 'Q') {
            right = 2 * side + (upper == 'Q');
            if (king_file >= 0) rook = outermost_rook(pos, side, king_file, upper == 'K');
        } else {
            const int file = upper - 'A';
            right = 2 * side + (file < king_file);
            // The king's own file, or no king at all, names no rook: the
            // layout check below refuses it.
            if (king_file >= 0 && file != king_file) rook = square_of(file, back_rank(side));
        }
        if (rights & (1 << right)) fatal_fen_error("FEN oo %s\n", field);
        rights |= uint8_t(1 << right);
        rules.rook_from[right] = rook;
    }
    return rights;
}

void fill_tables(CastlingRules& rules, uint8_t rights, int white_king, int black_king) {
    const bool chess960 = rules.chess960;
    std::memset(rules.rights_kept, 15, sizeof rules.rights_kept);
    for (int r = 0; r < 4; ++r) {
        const int side = r / 2;
        const bool short_side = r % 2 == 0;
        const int rank = back_rank(side);
        const int king = side == WHITE ? white_king : black_king;
        const int king_to = square_of(short_side ? 6 : 2, rank), rook_to = square_of(short_side ? 5 : 3, rank);
        // A right that is gone never comes back: its tables are never read.
        // So is one whose rook the FEN reader found nowhere, left behind when
        // the fatal routine returns to a caller that catches it.
        if (!(rights & (1 << r)) || rules.rook_from[r] >= 64) {
            rules.must_be_empty[r] = rules.must_be_safe[r] = rules.rook_screen[r] = 0;
            rules.king_to[r] = rules.move_to[r] = Square(king_to);
            rules.rook_to[r] = Square(rook_to);
            continue;
        }
        const int rook = rules.rook_from[r];
        rules.rights_kept[king] &= uint8_t(~(3u << (2 * side)));
        rules.rights_kept[rook] &= uint8_t(~(1u << r));
        rules.king_to[r] = Square(king_to);
        rules.rook_to[r] = Square(rook_to);
        // Outside the standard layout the king may already stand on its
        // new square, so the king's destination could not name the move.
        const bool standard_layout = king == (side == WHITE ? E1 : E8) && rook == CornerRook[r];
        rules.move_to[r] = Square(chess960 || !standard_layout ? rook : king_to);
        rules.must_be_empty[r] = (span(king, king_to) | span(rook, rook_to)) & ~bit(king) & ~bit(rook);
        rules.must_be_safe[r] = span(king, king_to);
        // Only a rook beyond the king's new square, seen from the king, can
        // have screened that square from the edge (an a-side rook on b1).
        Bitboard screen = 0;
        if (!short_side && file_of(rook) < file_of(king_to))
            for (int file = 0; file < file_of(rook); ++file) screen |= bit(square_of(file, rank));
        if (short_side && file_of(rook) > file_of(king_to))
            for (int file = file_of(rook) + 1; file < 8; ++file) screen |= bit(square_of(file, rank));
        rules.rook_screen[r] = screen;
    }
}

}  // namespace

uint8_t parse_castling_field(Position& pos, const char* field) {
    if (pos.castling_rules.chess960) return parse_chess960_field(pos, field);
    // Exactly the sixteen texts with the letters in the order K, Q, k, q.
    static const char* const Texts[16] = {"-",   "K",   "Q",   "KQ",   "k",   "Kk",  "Qk",  "KQk",
                                          "q",   "Kq",  "Qq",  "KQq",  "kq",  "Kkq", "Qkq", "KQkq"};
    for (int rights = 0; rights < 16; ++rights)
        if (!std::strcmp(field, Texts[rights])) {
            castling_rooks_in_corners(pos);
            return uint8_t(rights);
        }
    fatal_fen_error("FEN oo %s\n", field);
}

void castling_rooks_in_corners(Position& pos) {
    for (int r = 0; r < 4; ++r) pos.castling_rules.rook_from[r] = CornerRook[r];
}

void castling_rules_build(Position& pos, uint8_t rights) {
    CastlingRules& rules = pos.castling_rules;
    const bool chess960 = rules.chess960;
    for (int r = 0; r < 4; ++r) {
        if (!(rights & (1 << r))) continue;
        const int side = r / 2;
        const bool short_side = r % 2 == 0;
        const int king = side == WHITE ? pos.white_king_sq : pos.black_king_sq;
        const int rook = rules.rook_from[r];
        bool fits;
        if (!chess960) {
            fits = king == (side == WHITE ? E1 : E8) && rook == CornerRook[r];
        } else {
            fits = rook < 64 && rank_of(king) == back_rank(side) && rank_of(rook) == back_rank(side) &&
                   (short_side ? file_of(rook) > file_of(king) : file_of(rook) < file_of(king));
        }
        if (!fits || pos.board[rook] != rook_of(side)) refuse_rights();
    }

    fill_tables(rules, rights, pos.white_king_sq, pos.black_king_sq);
}

void castling_rules_standard(Position& pos) {
    castling_rooks_in_corners(pos);
    fill_tables(pos.castling_rules, 15, E1, E8);
}

void castling_rules_set_chess960(Position& pos, bool chess960) {
    pos.castling_rules.chess960 = chess960;
    fill_tables(pos.castling_rules, pos.ply->castling, pos.white_king_sq, pos.black_king_sq);
}

char* write_castling_field(const Position& pos, char* out) {
    const CastlingRules& rules = pos.castling_rules;
    const uint8_t rights = pos.ply->castling;
    if (!rights) *out++ = '-';
    for (int r = 0; r < 4; ++r) {
        if (!(rights & (1 << r))) continue;
        const int side = r / 2;
        const bool short_side = r % 2 == 0;
        const int rook = rules.rook_from[r];
        // K or Q when the right's rook is the outermost one on its side of the
        // king (always so in standard chess), its file letter otherwise.
        const int king = side == WHITE ? pos.white_king_sq : pos.black_king_sq;
        const bool outermost = outermost_rook(pos, side, file_of(king), short_side) == rook;
        char letter = outermost ? (short_side ? 'K' : 'Q') : char('A' + file_of(rook));
        if (side == BLACK) letter = char(letter - 'A' + 'a');
        *out++ = letter;
    }
    return out;
}
