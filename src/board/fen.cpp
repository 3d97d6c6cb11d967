/*
 * Turns FEN text into a Position and writes one back. set_from_fen reads the fields in order into
 * one shared buffer, storing the board first, since the castling and en passant readers look at
 * the men, and the side before the en passant square. derive_and_validate then rebuilds from those
 * inputs what make later updates step by step, so both must count the same parts into keys,
 * material and scores. A refused field or position goes to a fatal routine, and pos.valid becomes
 * 1 only at the very end.
 */
#include "board/fen.h"

#include <cstdio>
#include <cstring>

#include "board/castling.h"
#include "board/psq.h"
#include "board/tables.h"
#include "console/console.h"

namespace {

// Folded into the pawn key once, when a position is derived; make only XORs changes onto that key,
// so the constant stays in it from move to move.
constexpr uint64_t PAWN_KEY_CONSTANT = 0x74D3C012A8BF965EULL;

// Shared by all the fields: each next() overwrites the word before it, so a field must be fully
// parsed before the next is read.
char word_buffer[WORD_CAPACITY];

// The square matters only for bishops, whose code depends on the colour of the square they stand
// on. EMPTY means an unknown letter, which the caller refuses.
Piece piece_from_letter(char c, int sq) {
    switch (c) {
    case 'P': return WHITE_PAWN;
    case 'N': return WHITE_KNIGHT;
    case 'K': return WHITE_KING;
    case 'B': return bishop_code(WHITE, sq);
    case 'R': return WHITE_ROOK;
    case 'Q': return WHITE_QUEEN;
    case 'p': return BLACK_PAWN;
    case 'n': return BLACK_KNIGHT;
    case 'k': return BLACK_KING;
    case 'b': return bishop_code(BLACK, sq);
    case 'r': return BLACK_ROOK;
    case 'q': return BLACK_QUEEN;
    default: return EMPTY;
    }
}

void parse_board_field(Position& pos, const char* field) {
    std::memset(pos.board, 0, sizeof pos.board);
    int rank = 7, file = 0;
    for (const char* p = field; *p; ++p) {
        const char c = *p;
        // Tested before a man is placed, so that file is at most 7 whenever square_of is used
        // below.
        if (file >= 8 && c != '/') fatal_fen_error("FEN %s col: %d tra: %d pez: %d\n", field, 8, rank, c);
        if (c == '/') {
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            // The squares stepped over were cleared at the start. In "4P3" the file goes 0 to 4,
            // the pawn lands on the e-file, and 5 + 3 makes 8. A rank cut short by '/' simply
            // keeps its remaining squares empty.
            file += c - '0';
        } else if (Piece piece = piece_from_letter(c, square_of(file, rank)); piece != EMPTY) {
            pos.board[square_of(file, rank)] = piece;
            ++file;
        } else {
            fatal_fen_error("FEN %s col:%d tra:%d pez:%d\n", field, file, rank, c);
        }
        // Reading ends once the first rank is full, even when a digit ran past
        // h1; only the ranks above are held to the board's edge.
        if (rank == 0 && file >= 8) break;
        // A negative rank comes from one '/' too many, a file above 8 from a digit that overran,
        // as in "p8", which reaches 9.
        if (rank < 0 || file > 8) fatal_fen_error("FEN %s col: %d tra: %d\n", field, file, rank);
    }
}

// The en passant square is kept only when it can really be used: it lies on
// the rank a double push passes, the pawn that pushed stands in front of it,
// and a pawn of the side to move is ready to capture onto it.
Square parse_en_passant_field(const Position& pos, const char* field) {
    // Square 0 is a1, which can never be an en passant square, so 0 serves as "none" here and
    // wherever ep_square is tested.
    if (!std::strcmp(field, "-")) return 0;
    // Only a square before a1 or beyond h8 is refused; a letter past 'h' still
    // names a square of the numbering, which the tests below then judge.
    if (field[0] < 'a' || field[1] < '1') fatal_fen_error("FEN ep %s\n", field);
    // "e3" gives 4 + 8 * 2 = 20. A field of one character has already been refused, because its
    // terminator is below '1'.
    const int sq = (field[0] - 'a') + 8 * (field[1] - '1');
    if (sq > 63) fatal_fen_error("FEN ep %s\n", field);
    const int file = file_of(sq);
    if (pos.white_to_move) {
        // With e6 = 44, the pushed pawn is on e5 = 36 and the capturers on d5 = 35 or f5 = 37. The
        // file tests stop a wrap round the edge: from a6 = 40, 40 - 9 = 31 would be h4.
        if (rank_of(sq) != 5 || pos.board[sq] != EMPTY || pos.board[sq - 8] != BLACK_PAWN) return 0;
        const bool ready = (file > 0 && pos.board[sq - 9] == WHITE_PAWN) || (file < 7 && pos.board[sq - 7] == WHITE_PAWN);
        return ready ? Square(sq) : 0;
    }
    if (rank_of(sq) != 2 || pos.board[sq] != EMPTY || pos.board[sq + 8] != WHITE_PAWN) return 0;
    const bool ready = (file > 0 && pos.board[sq + 7] == BLACK_PAWN) || (file < 7 && pos.board[sq + 9] == BLACK_PAWN);
    // make records the square under the same condition, so a position reached by moves and one
    // read from a FEN agree in their keys.
    return ready ? Square(sq) : 0;
}

// Stops at the first character that is no digit and saturates inside the loop, so a very long
// number cannot overflow: "300" goes 3, 30, 300 and returns 250.
uint8_t parse_counter(const char* field) {
    unsigned value = 0;
    for (const char* p = field; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + unsigned(*p - '0');
        if (value > HALF_MOVE_CLOCK_MAX) return HALF_MOVE_CLOCK_MAX;
    }
    return uint8_t(value);
}

// Whether a man of the attacking side attacks sq; the occupancy fields must be set.
bool square_attacked(const Position& pos, int sq, bool white_attacker) {
    const int o = white_attacker ? 0 : 8;
    // Looks backwards from sq: a white pawn attacks sq exactly from those squares that a black
    // pawn on sq would attack, hence the opposite colour's table.
    const Bitboard pawn_from = white_attacker ? BlackPawnAttacks[sq] : WhitePawnAttacks[sq];
    const Bitboard diagonal = pos.pieces[o + LIGHT_BISHOP] | pos.pieces[o + DARK_BISHOP] | pos.pieces[o + QUEEN];
    const Bitboard straight = pos.pieces[o + ROOK] | pos.pieces[o + QUEEN];
    return (pawn_from & pos.pieces[o + PAWN]) || (KnightAttacks[sq] & pos.pieces[o + KNIGHT]) ||
           (KingAttacks[sq] & pos.pieces[o + KING]) || (bishop_attacks(pos, sq) & diagonal) ||
           (rook_attacks(pos, sq) & straight);
}

}  // namespace

const char* set_from_fen(Position& pos, const char* text) {
    WordReader reader{text};

    reader.next(word_buffer);
    parse_board_field(pos, word_buffer);

    // Must come before the fields below are read, since rights, en passant square and clock are
    // written into *pos.ply.
    std::memset(static_cast<void*>(pos.ply_base), 0, sizeof(PlyState) * 256);
    pos.ply = pos.ply_base;

    reader.next(word_buffer);
    if (word_buffer[0] == 'w') pos.white_to_move = 1;
    else if (word_buffer[0] == 'b') pos.white_to_move = 0;
    else fatal_fen_error("FEN wb %s\n", word_buffer);

    reader.next(word_buffer);
    // Also leaves the rook squares in pos.castling_rules, which derive_and_validate needs. The
    // Chess960 switch must be set before this call, as it decides which letters are accepted.
    pos.ply->castling = parse_castling_field(pos, word_buffer);

    reader.next(word_buffer);
    pos.ply->ep_square = parse_en_passant_field(pos, word_buffer);

    // Both move counters may be missing; a missing half-move clock is 0.
    pos.ply->rule50 = 0;
    // The digit test keeps a following command word such as "moves" unread for the caller. A
    // second number is read past and dropped.
    if (reader.number_follows()) {
        reader.next(word_buffer);
        pos.ply->rule50 = parse_counter(word_buffer);
        if (reader.number_follows()) reader.next(word_buffer);
    }

    derive_and_validate(pos);

    // The key stack restarts with the new position as its only entry.
    pos.key_stack_top = 0;
    // Only now is the key complete, with side, rights and en passant file included.
    pos.key_stack[0] = pos.ply->key;
    return reader.at;
}

void derive_and_validate(Position& pos) {
    // Stays 0 if one of the checks below gives up, so a half-derived position is not marked as
    // accepted.
    pos.valid = 0;
    PlyState& st = *pos.ply;

    std::memset(pos.pieces, 0, sizeof pos.pieces);
    st.key = st.pawn_key = 0;
    st.material = 0;
    st.pst = 0;

    for (int sq = 0; sq < 64; ++sq) {
        const Piece c = pos.board[sq];
        if (c == EMPTY) continue;
        st.key ^= PieceSquareKey[c][sq];
        if (kind_of(c) == PAWN) st.pawn_key ^= PieceSquareKey[c][sq];
        st.material += MaterialIncrement[c];
        st.pst += PieceSquareValue[c][sq];
        pos.pieces[c] |= bit(sq);
    }
    // Relies on the kinds from PAWN to QUEEN being consecutive and on each black code being the
    // white one plus 8.
    for (int kind = PAWN; kind <= QUEEN; ++kind) {
        pos.pieces[WHITE_MEN] |= pos.pieces[kind];
        pos.pieces[BLACK_MEN] |= pos.pieces[kind + 8];
    }
    pos.occupied = pos.pieces[WHITE_MEN] | pos.pieces[BLACK_MEN];

    auto count = [&](Piece c) { return popcount(pos.pieces[c]); };
    for (int side = 0; side < 2; ++side) {
        const int o = side * 8;
        if (count(Piece(o + QUEEN)) >= 2 || count(Piece(o + ROOK)) > 2 || count(Piece(o + LIGHT_BISHOP)) > 1 ||
            count(Piece(o + DARK_BISHOP)) > 1 || count(Piece(o + KNIGHT)) > 2)
            st.material |= MATERIAL_IRREGULAR;
    }

    // The limits are the starting number plus eight promotions, such as 1 + 8 queens or 2 + 8
    // rooks. Only the first fault found is reported.
    const char* fault = nullptr;
    if (count(WHITE_KING) != 1) fault = "re bianco != 1";
    else if (count(BLACK_KING) != 1) fault = "re nero != 1";
    else if (count(WHITE_QUEEN) > 9) fault = "donna bianca > 9";
    else if (count(BLACK_QUEEN) > 9) fault = "donna nera > 9";
    else if (count(WHITE_ROOK) > 10) fault = "torre bianco > 10";
    else if (count(BLACK_ROOK) > 10) fault = "torre nero > 10";
    else if (count(WHITE_LIGHT_BISHOP) > 9) fault = "chiaro bianco > 9";
    else if (count(BLACK_LIGHT_BISHOP) > 9) fault = "chiaro nero > 9";
    else if (count(WHITE_DARK_BISHOP) > 9) fault = "scuro bianco > 9";
    else if (count(BLACK_DARK_BISHOP) > 9) fault = "scuro nero > 9";
    else if (count(WHITE_LIGHT_BISHOP) + count(WHITE_DARK_BISHOP) > 10) fault = "alfiere bianco > 10";
    else if (count(BLACK_LIGHT_BISHOP) + count(BLACK_DARK_BISHOP) > 10) fault = "alfiere nero > 10";
    else if (count(WHITE_KNIGHT) > 10) fault = "cavallo bianco > 10";
    else if (count(BLACK_KNIGHT) > 10) fault = "cavallo nero > 10";
    else if (count(WHITE_PAWN) > 8) fault = "pedone bianco > 8";
    else if (count(BLACK_PAWN) > 8) fault = "pedone nero > 8";
    else if (popcount(pos.pieces[WHITE_MEN]) > 16) fault = "pezzo bianco > 16";
    else if (popcount(pos.pieces[BLACK_MEN]) > 16) fault = "pezzo nero > 16";
    else if ((pos.pieces[WHITE_PAWN] | pos.pieces[BLACK_PAWN]) & (RANK_1 | RANK_8)) fault = "pedone traversa prima o ottava";
    if (fault) fatal_error("errore posizionale: %s\n", fault);

    pos.occupied_file = pos.occupied_antidiag = pos.occupied_diag = 0;
    for (Bitboard b = pos.occupied; b;) {
        const int sq = pop_lsb(b);
        pos.occupied_file |= SquareBitFile[sq];
        pos.occupied_antidiag |= SquareBitAntidiag[sq];
        pos.occupied_diag |= SquareBitDiag[sq];
    }
    // lsb finds the king because the checks above have ensured exactly one for each side.
    pos.white_king_sq = Square(lsb(pos.pieces[WHITE_KING]));
    pos.black_king_sq = Square(lsb(pos.pieces[BLACK_KING]));

    const uint8_t rights = st.castling;
    // Needs the king squares and piece bitboards set above, and fills the tables from which make
    // takes the rights that survive a move.
    castling_rules_build(pos, rights);

    st.key ^= CastleKey[rights];
    if (st.ep_square) st.key ^= EnPassantKey[file_of(st.ep_square)];
    // The pawn key covers pawns, both kings and the castling rights, but neither side nor en
    // passant; make must keep to the same set.
    st.pawn_key ^= CastleKey[rights] ^ PieceSquareKey[BLACK_KING][pos.black_king_sq] ^
                   PieceSquareKey[WHITE_KING][pos.white_king_sq] ^ PAWN_KEY_CONSTANT;
    if (pos.white_to_move) st.key ^= SideKey;

    // The side to move must not be able to take the other king.
    if (pos.white_to_move && square_attacked(pos, pos.black_king_sq, true))
        fatal_error("errore posizionale: %s\n", "bianco cattura re");
    if (!pos.white_to_move && square_attacked(pos, pos.white_king_sq, false))
        fatal_error("errore posizionale: %s\n", "nero catture re");

    pos.valid = 1;
}

// Runs of empty squares are counted and written before the next man or at the end of the rank. No
// terminator is added; the caller continues at the returned end.
char* write_placement(const Piece* board, char* out) {
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Piece c = board[square_of(file, rank)];
            if (c == EMPTY) {
                ++empty;
                continue;
            }
            if (empty) *out++ = char('0' + empty);
            empty = 0;
            *out++ = PieceLetters[c];
        }
        if (empty) *out++ = char('0' + empty);
        if (rank) *out++ = '/';
    }
    return out;
}

const char* write_fen(const Position& pos) {
    // The longest text fits: 71 for the placement, 3 for the side and its blanks, 4 rights, a
    // blank, 2 for en passant, then " 250 0" and the terminator, 88 in all.
    static char text[128];
    char* out = write_placement(pos.board, text);
    const PlyState& st = *pos.ply;
    *out++ = ' ';
    *out++ = pos.white_to_move ? 'w' : 'b';
    *out++ = ' ';
    out = write_castling_field(pos, out);
    *out++ = ' ';
    if (st.ep_square) {
        *out++ = char('a' + file_of(st.ep_square));
        *out++ = char('1' + rank_of(st.ep_square));
    } else {
        *out++ = '-';
    }
    // Adds the terminator too. The move number is not kept in the position, so 0 is always written
    // for it.
    std::snprintf(out, size_t(text + sizeof text - out), " %d 0", st.rule50);
    return text;
}
