// With the generated tables loaded the engine converts won endings against
// Debian's stockfish in the fewest moves the tables allow, and holds drawn
// pawn endings.
#include <gtest/gtest.h>

#include <random>

#include "support/engine_process.h"
#include "tables.h"
#include "tbgen/moves.h"

namespace {

using namespace tbgen;

constexpr const char* STOCKFISH = "/usr/games/stockfish";

struct Player {
    EngineProcess process;
    bool ours;
};

bool start(Player& p, bool ours) {
    p.ours = ours;
    if (!engine_start(p.process, ours ? MOLDRAK_BINARY : STOCKFISH)) return false;
    if (ours) {
        engine_write_line(p.process, "setoption name ZeltoTripleBaseDirectory value " MOLDRAK_TBGEN_TABLES);
        engine_write_line(p.process, "setoption name LoadZeltoTripleBases");
        engine_write_line(p.process, "setoption name ZeltoTotalBaseDirectory value " MOLDRAK_TBGEN_TABLES);
        engine_write_line(p.process, "setoption name RegisterZeltoTotalBases");
    } else {
        engine_write_line(p.process, "uci");
    }
    engine_write_line(p.process, "isready");
    bool ok = false;
    engine_read_until(p.process, "readyok", &ok, 20000);
    return ok;
}

// The move a player chooses, "" when the side to move has none.
std::string best_move(Player& p, const std::string& fen, const std::string& moves) {
    engine_write_line(p.process, "position fen " + fen + (moves.empty() ? "" : " moves" + moves));
    engine_write_line(p.process, "go movetime 30");
    bool ok = false;
    const auto lines = engine_read_until(p.process, "bestmove", &ok, 20000);
    if (!ok) return "?";
    const std::string m = lines.back().substr(9, lines.back().find(' ', 9) == std::string::npos ? std::string::npos
                                                                                                   : lines.back().find(' ', 9) - 9);
    return m == "NULL" || m == "(none)" ? "" : m;
}

// Random legal positions of a table with its side to move, of the wanted result.
std::vector<GenPos> sample(const std::string& name, int wanted, int count, uint32_t seed) {
    const std::vector<uint8_t> bytes = tbgen_test::read_total(MOLDRAK_TBGEN_TABLES, name);
    const Layout l = total_layout(name);
    std::mt19937 random(seed);
    std::vector<GenPos> out;
    for (int tries = 0; tries < 1000000 && int(out.size()) < count; ++tries) {
        const uint64_t i = random() % l.positions;
        GenPos p;
        if (bytes.empty() || !decode(l, i, p) || !legal(p) || in_check(p)) continue;
        const int b = bytes[i];
        if ((wanted == 1 && b == 1) || (wanted == 2 && b == 2)) out.push_back(p);
    }
    return out;
}

// Half-moves to mate by the tables: the shortest reply's loss byte.
int mate_distance(const std::string& name, const GenPos& p) {
    const std::string other = swapped_name(name);
    const std::vector<uint8_t> bytes = tbgen_test::read_total(MOLDRAK_TBGEN_TABLES, other);
    const Layout l = total_layout(other);
    int best = 1000;
    for_each_move(p, [&](const GenPos& c, uint8_t kind, int) {
        if (kind) return;   // these materials leave the table only by losing a man
        const int b = bytes[encode(l, other_side(c))];
        if (b >= 3) best = std::min(best, 2 * (b - 3) + 1);
    });
    return best;
}

// Whether the side to move is mated at the end of the moves (stockfish judges).
bool checkmated(const std::string& fen, const std::string& moves) {
    Player judge;
    if (!start(judge, false)) return false;
    engine_write_line(judge.process, "position fen " + fen + (moves.empty() ? "" : " moves" + moves));
    engine_write_line(judge.process, "go depth 1");
    bool ok = false;
    for (const std::string& line : engine_read_until(judge.process, "bestmove", &ok, 20000))
        if (line.find("score mate 0") != std::string::npos) return true;
    return false;
}

// Plays from the position with our engine on the side to move; returns the
// number of half-moves until the side to move has no move, or -1 when the
// game is not over after `limit` half-moves.
int play(const GenPos& p, bool we_move_first, int limit, std::string& record) {
    Player ours, theirs;
    if (!start(ours, true) || !start(theirs, false)) return -2;
    const std::string fen = tbgen_test::fen_of(p);
    std::string moves;
    for (int ply = 0; ply < limit; ++ply) {
        Player& mover = (ply % 2 == 0) == we_move_first ? ours : theirs;
        const std::string m = best_move(mover, fen, moves);
        if (m.empty()) {
            record = moves;
            return ply;
        }
        if (m == "?") return -2;
        moves += " " + m;
    }
    record = fen + " moves" + moves;
    return -1;
}

TEST(TbgenEngine, WinsAgainstStockfishInTheShortestMateDistance) {
    tbgen_test::init_once();
    for (const char* name : {"Q", "R", "BN"}) {
        const std::vector<GenPos> positions = sample(name, 1, 3, 7);
        ASSERT_EQ(positions.size(), 3u) << name;
        for (const GenPos& p : positions) {
            const int shortest = mate_distance(name, p);
            std::string record;
            const int plies = play(p, true, shortest + 2, record);
            EXPECT_GE(plies, 0) << name << " " << tbgen_test::fen_of(p) << ": no mate after " << shortest + 2
                                << " half-moves: " << record;
            if (plies >= 0) {
                EXPECT_TRUE(checkmated(tbgen_test::fen_of(p), record)) << tbgen_test::fen_of(p) << record;
            }
            // The defender may resist worse than the tables assume, never better.
            EXPECT_LE(plies, shortest) << name << " " << tbgen_test::fen_of(p);
        }
    }
}

TEST(TbgenEngine, HoldsDrawnPawnEndingsAgainstStockfish) {
    tbgen_test::init_once();
    // The bare king to move in a drawn position, stockfish with the pawn.
    const std::vector<GenPos> positions = sample("p", 2, 4, 11);
    ASSERT_EQ(positions.size(), 4u);
    for (const GenPos& p : positions) {
        std::string record;
        const int plies = play(p, true, 60, record);
        EXPECT_NE(plies, -2) << "the engines did not answer";
        // A game may end early only in stalemate.
        if (plies >= 0) {
            EXPECT_FALSE(checkmated(tbgen_test::fen_of(p), record)) << tbgen_test::fen_of(p) << record;
        }
    }
}

}  // namespace
