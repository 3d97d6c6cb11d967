// Chess960 castling through the "position" command: the rights of Shredder-FEN
// and X-FEN, the castling rules move by move, and the FEN, move text and keys
// that come out. The counts of whole trees are compared with stockfish by
// tools/chess960_perft.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "board/castling.h"
#include "board/fen.h"
#include "movegen/movegen.h"
#include "movegen/see.h"
#include "shell/options.h"
#include "shell/position.h"
#include "support/positions.h"

namespace {

class Chess960 : public ::testing::Test {
protected:
    void SetUp() override { castling_rules_set_chess960(test_position(), true); }
    void TearDown() override { castling_rules_set_chess960(test_position(), false); }

    static Position& play(const std::string& command) {
        Position& pos = test_position();
        position_command(pos, command.c_str());
        return pos;
    }
    static std::string fen_after(const std::string& command) {
        const std::string fen = write_fen(play(command));
        return fen.substr(0, fen.rfind(' '));   // without the move number, always 0
    }
    // Whether the move is legal; perft and the search take a castling move
    // the generator offers as legal without playing it, so the generator must
    // offer exactly the legal ones.
    static bool legal(const std::string& fen, const char* text) {
        Position& pos = play("fen " + fen);
        const Move move = Move(decode_move_text(pos, text));
        const std::vector<Move> moves = legal_moves(pos);
        const bool found = std::find(moves.begin(), moves.end(), move) != moves.end();
        uint32_t list[256];
        const uint32_t* end = in_check(pos) ? gen_evasions(pos, list) : gen_quiets(pos, gen_captures(pos, list, ~Bitboard(0)));
        const bool generated = std::find_if(static_cast<const uint32_t*>(list), end, [&](uint32_t e) { return (e & MOVE_MASK) == move; }) != end;
        EXPECT_EQ(generated, found) << fen << " " << text;
        const bool valid = pos.white_to_move ? move_is_valid_white(pos, move) : move_is_valid_black(pos, move);
        EXPECT_EQ(valid, found) << fen << " " << text;
        return found;
    }
    static std::vector<std::string> castling_texts(const std::string& fen) {
        Position& pos = play("fen " + fen);
        std::vector<std::string> out;
        char text[8];
        for (Move m : legal_moves(pos))
            if (move_special(m) == SPECIAL_CASTLE) out.push_back(move_to_text(m, text));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Chess960, RightsInAndOut) {
    struct Case { const char* in; const char* out; } cases[] = {
        // Shredder-FEN letters; the rooks are the outermost ones, so X-FEN writes KQkq.
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
         "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2"},
        // Letters in any order, and a subset.
        {"rkr5/8/8/8/8/8/8/RKR5 w aCA - 0 1", "rkr5/8/8/8/8/8/8/RKR5 w KQq - 0"},
        // X-FEN: K and Q take the outermost rook on their side of the king ...
        {"4k3/8/8/8/8/8/8/R1R1K1RR w KQ - 0 1", "4k3/8/8/8/8/8/8/R1R1K1RR w KQ - 0"},
        // ... a file letter names an inner one, and is written back as a letter.
        {"4k3/8/8/8/8/8/8/R1R1K1RR w GC - 0 1", "4k3/8/8/8/8/8/8/R1R1K1RR w GC - 0"},
        {"1r2k1r1/8/8/8/8/8/8/4K3 b gb - 0 1", "1r2k1r1/8/8/8/8/8/8/4K3 b kq - 0"},
        // The standard start position reads and writes as ever.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(fen_after(std::string("fen ") + c.in), c.out) << c.in;
}

// The fatal routines print on standard output; the death tests read standard error.
void position_to_stderr(const char* text) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    position_command(test_position(), text);
    std::fflush(stdout);
}

TEST_F(Chess960, ImpossibleRightsAreRefused) {
    struct Case { const char* command; const char* message; } cases[] = {
        {"fen 4k3/8/8/8/8/8/8/4K2R w X - 0 1", "FEN oo X\n"},
        {"fen 4k3/8/8/8/8/8/8/4K1RR w KG - 0 1", "FEN oo KG\n"},     // two h-side rights
        {"fen 4k3/8/8/8/8/8/8/4K1RR w KK - 0 1", "FEN oo KK\n"},
        {"fen 4k3/8/8/8/8/8/8/4K2R w - - 0 1 moves e1h1", "moves\\? e1h1\n"},
        {"fen 4k3/8/8/8/8/8/8/4K2R w F - 0 1", "arrocco illegale\n"},   // no rook on f1
        {"fen 4k3/8/8/8/8/8/8/4K2R w E - 0 1", "arrocco illegale\n"},   // the king's own file
        {"fen 4k3/8/8/8/8/8/8/R3K3 w K - 0 1", "arrocco illegale\n"},   // no rook on the h-side
        {"fen 4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", "arrocco illegale\n"}, // the king left its rank
        {"fen 4k3/8/8/8/8/8/8/r3K2R w A - 0 1", "arrocco illegale\n"},  // the enemy's rook
    };
    for (const Case& c : cases)
        EXPECT_EXIT(position_to_stderr(c.command), ::testing::ExitedWithCode(1), c.message) << c.command;
}

TEST_F(Chess960, StandardModeKeepsTheStandardReader) {
    castling_rules_set_chess960(test_position(), false);
    EXPECT_EXIT(position_to_stderr("fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"),
                ::testing::ExitedWithCode(1), "FEN oo HFhf\n");
    EXPECT_EXIT(position_to_stderr("fen 4k3/8/8/8/8/8/8/5K1R w K - 0 1"), ::testing::ExitedWithCode(1),
                "arrocco illegale\n");
    EXPECT_EQ(fen_after("startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1"),
              "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 0");
}

// One case per rule: the position, the castling text, whether it is legal and
// the position after it.
TEST_F(Chess960, CastlingRules) {
    struct Case { const char* fen; const char* move; bool legal; const char* after; } cases[] = {
        // The king does not move; the rook comes to f1.
        {"4k3/8/8/8/8/8/8/6KR w K - 0 1", "g1h1", true, "4k3/8/8/8/8/8/8/5RK1 b - - 0"},
        // The rook does not move; the king passes its square.
        {"4k3/8/8/8/8/8/8/4KR2 w K - 0 1", "e1f1", true, "4k3/8/8/8/8/8/8/5RK1 b - - 0"},
        {"4k3/8/8/8/8/8/8/R2K4 w Q - 0 1", "d1a1", true, "4k3/8/8/8/8/8/8/2KR4 b - - 0"},
        // King and rook cross each other.
        {"4k3/8/8/8/8/8/8/1KR5 w K - 0 1", "b1c1", true, "4k3/8/8/8/8/8/8/5RK1 b - - 0"},
        // The king lands on its rook's square.
        {"4k3/8/8/8/8/8/8/4K1R1 w K - 0 1", "e1g1", true, "4k3/8/8/8/8/8/8/5RK1 b - - 0"},
        {"4k3/8/8/8/8/8/8/1RK5 w Q - 0 1", "c1b1", true, "4k3/8/8/8/8/8/8/2KR4 b - - 0"},
        // Black, long way round.
        {"1rk5/8/8/8/8/8/8/4K3 b q - 0 1", "c8b8", true, "2kr4/8/8/8/8/8/8/4K3 w - - 0"},
        // Every square the rook or the king crosses or lands on must be empty ...
        {"4k3/8/8/8/8/8/8/RN3K2 w Q - 0 1", "f1a1", false, nullptr},    // only the rook crosses b1
        {"4k3/8/8/8/8/8/8/R4KN1 w Q - 0 1", "f1a1", true, "4k3/8/8/8/8/8/8/2KR2N1 b - - 0"},
        {"4k3/8/8/8/8/8/8/1K3NR1 w K - 0 1", "b1g1", false, nullptr},   // f1 is where the rook lands
        {"4k3/8/8/8/8/8/8/KN5R w K - 0 1", "a1h1", false, nullptr},     // the king crosses b1
        // ... and no square the king stands on, crosses or lands on attacked.
        {"4k3/8/8/8/8/8/8/R4K2 w Q - 0 1", "f1a1", true, "4k3/8/8/8/8/8/8/2KR4 b - - 0"},
        {"4k3/8/8/8/8/8/3r4/R4K2 w Q - 0 1", "f1a1", false, nullptr},   // d1, crossed by the king
        {"4k3/8/8/8/8/8/1r6/R4K2 w Q - 0 1", "f1a1", true, "4k3/8/8/8/8/8/1r6/2KR4 b - - 0"},   // b1: the rook only
        {"4k3/8/8/8/8/8/5r2/R4K2 w Q - 0 1", "f1a1", false, nullptr},   // in check
        {"4k3/8/8/8/8/8/6r1/4K2R w K - 0 1", "e1h1", false, nullptr},   // g1, where the king lands
        {"4k3/8/8/8/8/8/7r/4K2R w K - 0 1", "e1h1", true, "4k3/8/8/8/8/8/7r/5RK1 b - - 0"},   // h1: the rook only
        // A rook on b1 screens c1 from a queen on a1 until it leaves.
        {"4k3/8/8/8/8/8/8/qRK5 w Q - 0 1", "c1b1", false, nullptr},
        {"4k3/8/8/8/8/8/8/qR2K3 w Q - 0 1", "e1b1", false, nullptr},
        // Under Chess960 the king's two-file step is read as castling as well.
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true, "4k3/8/8/8/8/8/8/5RK1 b - - 0"},
        // A man of the other side on the king's path is no exception.
        {"4k3/8/8/8/8/8/8/4Kn1R w K - 0 1", "e1h1", false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(legal(c.fen, c.move), c.legal) << c.fen << " " << c.move;
        if (c.legal) {
            EXPECT_EQ(fen_after(std::string("fen ") + c.fen + " moves " + c.move), c.after) << c.fen;
        }
    }
}

TEST_F(Chess960, WhichCastlingMovesAreOffered) {
    // Both ways at once, written as the king taking its rook.
    EXPECT_EQ(castling_texts("1r2k1r1/1p4p1/8/8/8/8/1P4P1/1R2K1R1 w KQkq - 0 1"),
              (std::vector<std::string>{"e1b1", "e1g1"}));
    EXPECT_EQ(castling_texts("1r2k1r1/1p4p1/8/8/8/8/1P4P1/1R2K1R1 b KQkq - 0 1"),
              (std::vector<std::string>{"e8b8", "e8g8"}));
    // The rook's own square may be attacked, the king's landing square not.
    EXPECT_EQ(castling_texts("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1"), (std::vector<std::string>{"e1b1"}));
    // The standard layout in Chess960 mode: e1h1 and e1a1.
    EXPECT_EQ(castling_texts("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), (std::vector<std::string>{"e1a1", "e1h1"}));
    castling_rules_set_chess960(test_position(), false);
    EXPECT_EQ(castling_texts("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), (std::vector<std::string>{"e1c1", "e1g1"}));
}

TEST_F(Chess960, RightsFollowTheirRooksAndKings) {
    struct Case { const char* command; const char* castling; } cases[] = {
        // A rook's move takes its own right only; the king's takes both.
        {"fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1 moves b1b2", "Kkq"},
        {"fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1 moves e1d1", "kq"},
        // A capture on a rook's start square takes that rook's right.
        {"fen 1r2k1r1/8/8/8/8/8/7b/1R2K1R1 b KQkq - 0 1 moves h2g1", "Qkq"},
        {"fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1 moves g1g8", "Qq"},
        {"fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1 moves b1b8", "Kk"},
        // A rook coming back to the square gives nothing back.
        {"fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1 moves g1g2 e8d8 g2g1", "Q"},
    };
    for (const Case& c : cases) {
        const std::string fen = write_fen(play(c.command));
        const size_t at = fen.find(' ', fen.find(' ') + 1) + 1;
        EXPECT_EQ(fen.substr(at, fen.find(' ', at) - at), c.castling) << c.command << " gives " << fen;
    }
}

TEST_F(Chess960, KeysDependOnThePositionOnly) {
    // Two move orders to one position, and that position read afresh.
    const std::string start = "fen 1r2k1r1/1p4p1/8/8/8/8/1P4P1/1R2K1R1 w KQkq - 0 1 moves ";
    const uint64_t a = play(start + "b2b3 b7b6 e1g1 e8b8").ply->key;
    const std::string fen = write_fen(test_position());
    const uint64_t b = play(start + "e1g1 b7b6 b2b3 e8b8").ply->key;
    EXPECT_EQ(fen, "2kr2r1/6p1/1p6/8/8/1P6/6P1/1R3RK1 w - - 0 0");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, play("fen " + fen).ply->key);
    // Castling rights are part of the key: the same men with rights left differ.
    const uint64_t with_rights = play(start + "b2b3 b7b6").ply->key;
    const uint64_t without = play(start + "b2b3 b7b6 b1b2 b8b7 b2b1 b7b8").ply->key;
    EXPECT_NE(with_rights, without);
}

}  // namespace
