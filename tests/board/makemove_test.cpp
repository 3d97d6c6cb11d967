/*
 * Tests making and unmaking of moves by comparing state that was updated step by step with state
 * worked out afresh. A Board sets up a position by hand, and its derived() computes keys, material
 * and piece-square sum from the men on the board plus the side, rights and e.p. square. After a
 * make, expect_consistent() rebuilds the bitboards and compares both sets. A Snapshot taken before
 * the make must equal one taken after the matching unmakes, which run in reverse order. The table
 * of single moves, the long game and the null move share these tools; the dispatch test looks at
 * node and poll counts instead.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "board/castling.h"
#include "board/makemove.h"
#include "board/psq.h"
#include "board/tables.h"

namespace {

// A fixed term of each pawn key derived() computes. The root key holds it too, so it cancels out
// of the XOR of two pawn keys.
constexpr uint64_t PAWN_KEY_CONSTANT = 0x74D3C012A8BF965EULL;

// Squares count from a1 = 0 along the ranks: "e4" gives 4 + 8 * 3 = 28. Just two characters are
// read and nothing is checked, so a pointer into a longer move text will do.
int square_from_text(const char* t) { return (t[0] - 'a') + 8 * (t[1] - '1'); }

// The kind of move is not worked out from the squares: castling, en passant and promotions must be
// named in `special`, or the move is encoded as a plain one.
Move mv(const char* text, int special = SPECIAL_NONE) {
    return make_move(square_from_text(text), square_from_text(text + 2), special);
}

// A position set up by hand: placement (FEN order), side, rights and e.p. square.
// Everything derived is computed here from scratch, independently of make.
struct Board {
    // Starts zeroed, because the constructor only ORs bits into the bitboards and occupancies.
    Position pos{};
    // The order matters: the tables come first because the loops below read them, the ply stack
    // must be attached before pos.ply is written, and derived() comes last because it reads the
    // board, side, rights and e.p. square. The placement is not validated.
    Board(const char* placement, bool white, uint8_t rights, const char* ep = nullptr) {
        init_tables();
        init_piece_square_tables();
        position_attach_ply_stack(pos);
        // FEN order begins at a8, so the rank counts down from 7 while the file counts up.
        int file = 0, rank = 7;
        for (const char* c = placement; *c; c++) {
            if (*c == '/') { file = 0; rank--; continue; }
            if (*c >= '1' && *c <= '8') { file += *c - '0'; continue; }
            const char upper = *c >= 'a' ? char(*c - 'a' + 'A') : *c;
            const char* at = std::strchr("PNKBRQ", upper);
            const int s = square_of(file++, rank);
            static constexpr uint8_t kinds[] = {PAWN, KNIGHT, KING, LIGHT_BISHOP, ROOK, QUEEN};
            const Side side = (*c >= 'a') ? BLACK : WHITE;
            int kind = kinds[at - "PNKBRQ"];
            // A bishop's code depends on the colour of its square, so LIGHT_BISHOP in the list
            // above stands for either kind until the square is known. Other black men are the
            // white code plus 8.
            if (kind == LIGHT_BISHOP) pos.board[s] = bishop_code(side, s);
            else pos.board[s] = Piece(kind + (side == BLACK ? 8 : 0));
        }
        pos.white_to_move = white;
        pos.ply->castling = rights;
        castling_rules_standard(pos);
        // 0 means no e.p. square. It is also the number of a1, which can never be one.
        pos.ply->ep_square = ep ? Square(square_from_text(ep)) : 0;
        for (int s = 0; s < 64; s++) {
            const Piece p = pos.board[s];
            if (!p) continue;
            pos.pieces[p] |= bit(s);
            // p & 8 is 0 for White and 8 for Black, so entries 0 and 8 collect all men of a side.
            // Empty squares have to be skipped above, or they would land in entry 0.
            pos.pieces[p & 8] |= bit(s);
            pos.occupied |= bit(s);
            // The same men again under three other bit numberings, each taken from its own table.
            pos.occupied_file |= bit(FileMajorBit[s]);
            pos.occupied_antidiag |= bit(AntidiagBit[s]);
            pos.occupied_diag |= bit(DiagBit[s]);
            if (p == WHITE_KING) pos.white_king_sq = Square(s);
            if (p == BLACK_KING) pos.black_king_sq = Square(s);
        }
        // Only the four derived fields are copied over; assigning the whole scratch state would
        // wipe the rights and the e.p. square set above.
        PlyState scratch = derived();
        pos.ply->key = scratch.key;
        pos.ply->pawn_key = scratch.pawn_key;
        pos.ply->material = scratch.material;
        pos.ply->pst = scratch.pst;
        // The key stack must hold the current key at its top from the start, as
        // expect_consistent() compares the two.
        pos.key_stack[0] = scratch.key;
    }
    // Frees from the base of the stack, since pos.ply has moved on when a test ends with a move
    // still made.
    ~Board() { aligned_free_bytes(pos.ply_base); }

    // Keys, material and piece-square sum computed from the board alone.
    PlyState derived() const {
        // The rights, the e.p. square and the side are taken from the position as they stand. A
        // wrong update of one of them can therefore agree with its key here, which is why the move
        // cases check these fields against expected values of their own.
        PlyState d{};
        int count[16] = {};
        for (int s = 0; s < 64; s++) {
            const Piece p = pos.board[s];
            if (!p) continue;
            count[p]++;
            d.key ^= PieceSquareKey[p][s];
            // The pawn key covers the kings as well as the pawns.
            if (kind_of(p) == PAWN || kind_of(p) == KING) d.pawn_key ^= PieceSquareKey[p][s];
            d.material += MaterialIncrement[p];
            d.pst += PieceSquareValue[p][s];
        }
        // Irregular means more of a kind than a side starts with. Bishops count per square colour,
        // so one light and one dark are regular while two light ones are not.
        for (int side = 0; side < 16; side += 8)
            if (count[side + QUEEN] > 1 || count[side + ROOK] > 2 || count[side + KNIGHT] > 2 ||
                count[side + LIGHT_BISHOP] > 1 || count[side + DARK_BISHOP] > 1)
                d.material |= MATERIAL_IRREGULAR;
        const PlyState& cur = *pos.ply;
        d.key ^= CastleKey[cur.castling];
        // The rights enter the pawn key too, but the side to move and the e.p. square do not.
        d.pawn_key ^= CastleKey[cur.castling] ^ PAWN_KEY_CONSTANT;
        // Only the file of the e.p. square is hashed; the side to move settles its rank.
        if (cur.ep_square) d.key ^= EnPassantKey[file_of(cur.ep_square)];
        if (pos.white_to_move) d.key ^= SideKey;
        return d;
    }
};

// Checks that every bitboard and occupancy agrees with board and the
// incremental keys and scores agree with a fresh derivation.
void expect_consistent(const Board& b) {
    // Rebuilds everything from board[], so that array is the reference: a man wrongly placed there
    // shows up only in the tests' own checks of squares.
    const Position& pos = b.pos;
    Bitboard pieces[16] = {};
    Bitboard file = 0, anti = 0, diag = 0;
    for (int s = 0; s < 64; s++) {
        const Piece p = pos.board[s];
        if (!p) continue;
        pieces[p] |= bit(s);
        pieces[p & 8] |= bit(s);
        file |= bit(FileMajorBit[s]);
        anti |= bit(AntidiagBit[s]);
        diag |= bit(DiagBit[s]);
    }
    for (int c = 0; c < 16; c++) EXPECT_EQ(pos.pieces[c], pieces[c]) << "bitboard of code " << c;
    EXPECT_EQ(pos.occupied, pieces[0] | pieces[8]);
    EXPECT_EQ(pos.occupied_file, file);
    EXPECT_EQ(pos.occupied_antidiag, anti);
    EXPECT_EQ(pos.occupied_diag, diag);
    EXPECT_EQ(pos.board[pos.white_king_sq], WHITE_KING);
    EXPECT_EQ(pos.board[pos.black_king_sq], BLACK_KING);
    const PlyState d = b.derived();
    EXPECT_EQ(pos.ply->key, d.key);
    EXPECT_EQ(pos.ply->pawn_key, d.pawn_key);
    // Make sets the irregular bit but never clears it; the evaluation does.
    EXPECT_EQ(pos.ply->material & ~MATERIAL_IRREGULAR, d.material & ~MATERIAL_IRREGULAR);
    // Checked in one direction only. In the long game below, c2b1 gives Black a second queen and
    // a1b1 takes it: derived() then drops the bit, while the ply keeps it.
    if (d.material & MATERIAL_IRREGULAR) {
        EXPECT_TRUE(pos.ply->material & MATERIAL_IRREGULAR);
    }
    EXPECT_EQ(pos.ply->pst, d.pst);
    EXPECT_EQ(pos.key_stack[pos.key_stack_top], pos.ply->key);
}

// The part of a Position that unmake must give back.
struct Snapshot {
    // The node count is not part of this, so nothing here requires unmake to give it back.
    Piece board[64];
    Bitboard pieces[16], occupied, occupied_file, occupied_antidiag, occupied_diag;
    uint8_t white_to_move, white_king_sq, black_king_sq, height;
    // Compared as a pointer: unmake has to return to the very same stack entry, not to an equal
    // one.
    const PlyState* ply;
    int64_t key_stack_top;
    // Only the first 32 bytes of the ply are compared; a field behind them needs a check of its
    // own.
    uint8_t ply_head[32];
    explicit Snapshot(const Position& p) {
        std::memset(static_cast<void*>(this), 0, sizeof *this);   // padding takes part in the comparison
        std::memcpy(board, p.board, sizeof board);
        std::memcpy(pieces, p.pieces, sizeof pieces);
        occupied = p.occupied; occupied_file = p.occupied_file;
        occupied_antidiag = p.occupied_antidiag; occupied_diag = p.occupied_diag;
        white_to_move = p.white_to_move; white_king_sq = p.white_king_sq; black_king_sq = p.black_king_sq;
        height = p.height; ply = p.ply; key_stack_top = p.key_stack_top;
        std::memcpy(ply_head, p.ply, sizeof ply_head);
    }
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

struct MoveCase {
    const char* name;
    const char* placement;
    bool white;
    // Bit 1 is White's short castling, 2 White's long, 4 Black's short and 8 Black's long. A rook
    // going from a1 to a8 with capture touches both long sides, so 15 becomes 15 - 2 - 8 = 5.
    uint8_t rights;
    const char* ep;
    Move move;
    // Expected in the new ply.
    Piece captured;
    uint8_t rights_after;
    // Null when no e.p. square may be set, which includes a double push that no enemy pawn stands
    // beside.
    const char* ep_after;
    bool irregular_after;
    // Expected pieces afterwards (square text, code), up to three.
    struct { const char* sq; Piece code; } after[3];
};

// Each row plays one move on a fresh board. Unused entries of the last field stay null and are
// skipped by the test.
const MoveCase Cases[] = {
    {"rook leaves h1", "r3k2r/8/8/8/8/8/8/R3K2R", true, 15, nullptr, mv("h1h5"), 0, 14, nullptr, false,
     {{"h5", WHITE_ROOK}, {"h1", EMPTY}}},
    {"capture on h1", "r3k2r/8/8/8/8/6n1/8/R3K2R", false, 15, nullptr, mv("g3h1"), WHITE_ROOK, 14, nullptr, false,
     {{"h1", BLACK_KNIGHT}}},
    {"rook takes rook a1xa8", "r3k2r/8/8/8/8/8/8/R3K2R", true, 15, nullptr, mv("a1a8"), BLACK_ROOK, 5, nullptr, false,
     {{"a8", WHITE_ROOK}}},
    {"king steps off e8", "r3k2r/8/8/8/8/8/8/R3K2R", false, 15, nullptr, mv("e8d7"), 0, 3, nullptr, false,
     {{"d7", BLACK_KING}}},
    {"white short castling", "r3k2r/8/8/8/8/8/8/R3K2R", true, 15, nullptr, mv("e1g1", SPECIAL_CASTLE), 0, 12, nullptr,
     false, {{"g1", WHITE_KING}, {"f1", WHITE_ROOK}, {"h1", EMPTY}}},
    {"white long castling", "r3k2r/8/8/8/8/8/8/R3K2R", true, 15, nullptr, mv("e1c1", SPECIAL_CASTLE), 0, 12, nullptr,
     false, {{"c1", WHITE_KING}, {"d1", WHITE_ROOK}, {"a1", EMPTY}}},
    {"black short castling", "r3k2r/8/8/8/8/8/8/R3K2R", false, 15, nullptr, mv("e8g8", SPECIAL_CASTLE), 0, 3, nullptr,
     false, {{"g8", BLACK_KING}, {"f8", BLACK_ROOK}, {"h8", EMPTY}}},
    {"black long castling", "r3k2r/8/8/8/8/8/8/R3K2R", false, 15, nullptr, mv("e8c8", SPECIAL_CASTLE), 0, 3, nullptr,
     false, {{"c8", BLACK_KING}, {"d8", BLACK_ROOK}, {"a8", EMPTY}}},
    {"double push beside an enemy pawn", "4k3/8/8/8/3p4/8/4P3/4K3", true, 0, nullptr, mv("e2e4"), 0, 0, "e3", false,
     {{"e4", WHITE_PAWN}}},
    {"double push with no taker", "4k3/8/8/8/2p5/8/4P3/4K3", true, 0, nullptr, mv("e2e4"), 0, 0, nullptr, false,
     {{"e4", WHITE_PAWN}}},
    {"black double push beside h-file pawn", "4k3/6p1/8/7P/8/8/8/4K3", false, 0, nullptr, mv("g7g5"), 0, 0, "g6", false,
     {{"g5", BLACK_PAWN}}},
    {"a-file push ignores the h-file", "4k3/8/8/8/7p/8/P7/4K3", true, 0, nullptr, mv("a2a4"), 0, 0, nullptr, false,
     {{"a4", WHITE_PAWN}}},
    {"en passant by White", "4k3/8/8/3pP3/8/8/8/4K3", true, 0, "d6", mv("e5d6", SPECIAL_EP), 0, 0, nullptr, false,
     {{"d6", WHITE_PAWN}, {"d5", EMPTY}, {"e5", EMPTY}}},
    {"en passant by Black", "4k3/8/8/8/5pP1/8/8/4K3", false, 0, "g3", mv("f4g3", SPECIAL_EP), 0, 0, nullptr, false,
     {{"g3", BLACK_PAWN}, {"g4", EMPTY}}},
    {"e.p. square expires", "4k3/8/8/3pP3/8/8/8/4K3", true, 0, "d6", mv("e1d1"), 0, 0, nullptr, false, {}},
    {"second queen", "4k3/1P6/8/8/8/8/8/3QK3", true, 0, nullptr, mv("b7b8", SPECIAL_PROMO_Q), 0, 0, nullptr, true,
     {{"b8", WHITE_QUEEN}}},
    {"first knight", "4k3/1P6/8/8/8/8/8/3QK3", true, 0, nullptr, mv("b7b8", SPECIAL_PROMO_N), 0, 0, nullptr, false,
     {{"b8", WHITE_KNIGHT}}},
    {"bishop on light c8", "4k3/2P5/8/8/8/8/8/4K3", true, 0, nullptr, mv("c7c8", SPECIAL_PROMO_B), 0, 0, nullptr, false,
     {{"c8", WHITE_LIGHT_BISHOP}}},
    {"bishop on dark d8 with a light one", "4k3/3P4/8/8/8/8/8/4KB2", true, 0, nullptr, mv("d7d8", SPECIAL_PROMO_B), 0, 0,
     nullptr, false, {{"d8", WHITE_DARK_BISHOP}}},
    {"capture-promotion onto a8", "r3k3/1P6/8/8/8/8/8/4K3", true, 8, nullptr, mv("b7a8", SPECIAL_PROMO_R), BLACK_ROOK, 0,
     nullptr, false, {{"a8", WHITE_ROOK}, {"b7", EMPTY}}},
    {"black promotes to a dark bishop on a1", "4k3/8/8/8/8/8/1p6/4K2B", false, 0, nullptr, mv("b2a1", SPECIAL_PROMO_B),
     0, 0, nullptr, false, {{"a1", BLACK_DARK_BISHOP}}},
    {"black second rook pair", "4k3/8/8/8/8/8/rr1p4/4K3", false, 0, nullptr, mv("d2d1", SPECIAL_PROMO_R), 0, 0, nullptr,
     true, {{"d1", BLACK_ROOK}}},
};

class MakeMove : public ::testing::TestWithParam<MoveCase> {};

// Checks the new ply against the row, then everything derivable against the board, and only then
// takes the move back, so a failure tells whether make or unmake is at fault.
TEST_P(MakeMove, UpdatesIncrementallyAndUnmakesExactly) {
    const MoveCase& c = GetParam();
    Board b(c.placement, c.white, c.rights, c.ep);
    const Snapshot before(b.pos);
    const uint64_t nodes = b.pos.nodes;

    if (c.white) make_move_white(b.pos, c.move);
    else make_move_black(b.pos, c.move);

    const PlyState& ply = *b.pos.ply;
    EXPECT_EQ(b.pos.ply, b.pos.ply_base + 1);
    EXPECT_EQ(b.pos.height, 1);
    EXPECT_EQ(b.pos.key_stack_top, 1);
    // A search make counts one node, unlike make_game_move().
    EXPECT_EQ(b.pos.nodes, nodes + 1);
    EXPECT_EQ(b.pos.white_to_move, c.white ? 0 : 1);
    EXPECT_EQ(ply.move, c.move);
    EXPECT_EQ(ply.captured, c.captured);
    EXPECT_EQ(ply.castling, c.rights_after);
    EXPECT_EQ(ply.ep_square, c.ep_after ? square_from_text(c.ep_after) : 0);
    EXPECT_EQ((ply.material & MATERIAL_IRREGULAR) != 0, c.irregular_after);
    // Read after the move, so the target square holds the moved man. A promotion has left a new
    // piece there instead of a pawn and needs its own test; en passant is covered by the pawn that
    // lands.
    const bool resets = c.captured || kind_of(b.pos.board[move_to(c.move)]) == PAWN ||
                        is_promotion(c.move) || move_special(c.move) == SPECIAL_CASTLE;
    EXPECT_EQ(ply.rule50, resets ? 0 : 1);
    for (const auto& a : c.after)
        if (a.sq) {
            EXPECT_EQ(b.pos.board[square_from_text(a.sq)], a.code) << a.sq;
        }
    expect_consistent(b);

    if (c.white) unmake_move_white(b.pos, c.move);
    else unmake_move_black(b.pos, c.move);
    EXPECT_TRUE(Snapshot(b.pos) == before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeMove, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest allows only letters, digits and underscores in these names, so "rook leaves h1"
    // becomes "rook_leaves_h1". Names must still differ after this.
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(MakeMoveKeys, RookMoveFromH1ChangesKeyByTheRightsKey) {
    Board b("r3k2r/8/8/8/8/8/8/R3K2R", true, 15);
    const uint64_t key = b.pos.ply->key, pawn_key = b.pos.ply->pawn_key;
    make_move_white(b.pos, mv("h1h4"));
    // Rights go from 15 to 14, and the key must change by exactly CastleKey[1]. That holds only if
    // the table is built by XOR, with CastleKey[15] ^ CastleKey[14] equal to CastleKey[1].
    EXPECT_EQ(b.pos.ply->key ^ key,
              CastleKey[1] ^ SideKey ^ PieceSquareKey[WHITE_ROOK][H1] ^ PieceSquareKey[WHITE_ROOK][H4]);
    // A rook is not part of the pawn key, so the lost right is the only change.
    EXPECT_EQ(b.pos.ply->pawn_key ^ pawn_key, CastleKey[1]);
}

// A game with every kind of move, then taken back move by move.
TEST(MakeMoveSequence, LongLineStaysConsistentAndUnwinds) {
    Board b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", true, 15);
    const Snapshot start(b.pos);
    const struct { const char* text; int special; } line[] = {
        {"e2e4", 0}, {"d7d5", 0}, {"e4e5", 0}, {"f7f5", 0}, {"e5f6", SPECIAL_EP}, {"g8f6", 0},
        {"g1f3", 0}, {"e7e6", 0}, {"f1c4", 0}, {"f8c5", 0}, {"e1g1", SPECIAL_CASTLE}, {"d5c4", 0},
        {"b2b4", 0}, {"c5b4", 0}, {"d2d4", 0}, {"c4c3", 0}, {"d4d5", 0}, {"c3c2", 0}, {"d5e6", 0},
        {"c2b1", SPECIAL_PROMO_Q}, {"e6e7", 0}, {"e8e7", 0}, {"f1e1", 0}, {"b8c6", 0}, {"c1g5", 0},
        {"c8d7", 0}, {"d1d7", 0}, {"e7d7", 0}, {"a1b1", 0}, {"a8b8", 0},
    };
    // Must have room for the whole line, which is 30 moves long.
    Move played[64];
    int n = 0;
    for (const auto& m : line) {
        played[n] = mv(m.text, m.special);
        if (b.pos.white_to_move) make_move_white(b.pos, played[n]);
        else make_move_black(b.pos, played[n]);
        n++;
        // Names the move in the failure messages of the check below, which would otherwise look
        // alike for each step.
        SCOPED_TRACE(m.text);
        expect_consistent(b);
    }
    EXPECT_EQ(b.pos.height, n);
    // White's castling removed 1 and 2, and the king's capture on e7 removed 4 and 8.
    EXPECT_EQ(b.pos.ply->castling, 0);
    EXPECT_EQ(b.pos.board[B1], WHITE_ROOK);   // the promoted queen was taken
    EXPECT_TRUE(b.pos.ply->material & MATERIAL_IRREGULAR);
    while (n > 0) unmake_game_move(b.pos, played[--n]);
    // The moves were taken back last one first, as each unmake expects the position its own move
    // led to.
    EXPECT_TRUE(Snapshot(b.pos) == start);
}

TEST(MakeMoveDispatch, GameMovesCountNoNodeAndKeepThePollPhase) {
    Board b("4k3/8/8/8/8/8/4P3/4K3", true, 0);
    // Static, so the hook below can count without capturing anything.
    static int calls;
    PollPoint poll = {0, [](Position&) { ++calls; }};
    b.pos.poll = &poll;
    // A game move by White leaves counts such as 10 and 4095 as they were, while 0 and 4096 end
    // one higher.
    struct { uint64_t counter, after; } cases[] = {{10, 10}, {4096, 4097}, {4095, 4095}, {0, 1}};
    for (const auto& c : cases) {
        poll.count = c.counter;
        const uint64_t nodes = b.pos.nodes;
        make_game_move(b.pos, mv("e2e3"));
        EXPECT_EQ(b.pos.nodes, nodes);
        EXPECT_EQ(poll.count, c.after) << "from " << c.counter;
        make_game_move(b.pos, mv("e8d8"));
        EXPECT_EQ(b.pos.nodes, nodes);
        // Black's game move leaves the count where White's put it.
        EXPECT_EQ(poll.count, c.after);
        unmake_game_move(b.pos, mv("e8d8"));
        unmake_game_move(b.pos, mv("e2e3"));
        EXPECT_EQ(b.pos.board[E2], WHITE_PAWN);
        EXPECT_EQ(b.pos.board[E8], BLACK_KING);
        EXPECT_EQ(b.pos.height, 0);
    }

    // Search makes: only White's, only on a position that has a poll point, advance it;
    // the hook runs when the count reaches a multiple of the interval.
    poll.count = 7;
    make_move_white(b.pos, mv("e2e3"));
    make_move_black(b.pos, mv("e8d8"));
    EXPECT_EQ(poll.count, 8u);
    unmake_move_black(b.pos, mv("e8d8"));
    unmake_move_white(b.pos, mv("e2e3"));
    // One short of the interval, so White's next make reaches it and runs the hook once.
    poll.count = POLL_INTERVAL - 1;
    calls = 0;
    make_move_white(b.pos, mv("e2e3"));
    EXPECT_EQ(calls, 1);
    unmake_move_white(b.pos, mv("e2e3"));
    poll.count = 8;
    // Without a poll point neither kind of make may touch the old counter, which stays at 8.
    b.pos.poll = nullptr;
    make_move_white(b.pos, mv("e2e3"));
    make_game_move(b.pos, mv("e8d8"));
    EXPECT_EQ(poll.count, 8u);
    unmake_game_move(b.pos, mv("e8d8"));
    unmake_move_white(b.pos, mv("e2e3"));
}

TEST(NullMove, PassesTheTurnAndUndoes) {
    Board b("4k3/8/8/3pP3/8/8/8/4K3", true, 0, "d6");
    // Refers to the bottom stack entry and stays valid while b.pos.ply moves up, so the root can
    // be inspected during the passes.
    PlyState& root = *b.pos.ply;
    root.eval = 37;
    root.eval_positional = 12;
    root.eval_flag = 2;
    root.flags = 0x1F;
    root.white_attacks = 0x1234;
    root.rule50 = 4;
    const Snapshot before(b.pos);
    const uint64_t nodes = b.pos.nodes;

    make_null_move(b.pos);
    const PlyState& ply = *b.pos.ply;
    EXPECT_EQ(b.pos.nodes, nodes + 1);
    EXPECT_EQ(b.pos.white_to_move, 0);
    EXPECT_EQ(b.pos.height, 1);
    // The pass turns an evaluation e into -5 - e: 37 gives -42, and the second pass gives -5 + 42
    // = 37 again.
    EXPECT_EQ(ply.eval, -42);
    EXPECT_EQ(ply.eval_positional, 12);
    EXPECT_EQ(ply.eval_flag, 2);
    // Bits 0 and 1 are cleared and the others kept: 0x1F becomes 0x1C.
    EXPECT_EQ(ply.flags, 0x1C);
    EXPECT_EQ(ply.move, MOVE_NONE);
    EXPECT_EQ(ply.rule50, 5);
    EXPECT_EQ(ply.ep_square, 0);
    EXPECT_EQ(ply.white_attacks, 0x1234u);   // the attack maps are carried over
    // The flags from before the pass are saved in the entry that was left, not in the new one.
    EXPECT_EQ(root.prev_flags, 0x1F);
    expect_consistent(b);

    // A null move on top of the pass: bits 0 and 1 are already clear.
    make_null_move(b.pos);
    // Two passes toggle the side key twice, which cancels, so only the lost e.p. square on the
    // d-file (file 3) separates the keys.
    EXPECT_EQ(b.pos.ply->key, root.key ^ EnPassantKey[3]);
    EXPECT_EQ(b.pos.ply->eval, -5 - -42);
    undo_null_move(b.pos);
    undo_null_move(b.pos);
    EXPECT_TRUE(Snapshot(b.pos) == before);
    EXPECT_EQ(root.flags, 0x1F);
}

}  // namespace
