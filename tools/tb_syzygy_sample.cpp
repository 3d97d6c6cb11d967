// tb-syzygy-sample: the win/draw/loss of random positions of a material, as
// the engine reads it from moldrak-tbgen's distance tables, against the
// Syzygy WDL files (probed through Debian's libfathom). Meant for the
// materials too large to compare position by position in the tests (six
// men): both sides to move, positions drawn uniformly among the legal ones.
//
//   tb-syzygy-sample [-n POSITIONS] [--seed S] ZELTO_DIR SYZYGY_DIR MATERIAL...
//
// Our tables ignore the fifty-move rule, so a cursed win counts as a win and
// a blessed loss as a loss. Exit status 0 when every position agrees, 1 on
// any disagreement, a position that either side cannot answer or bad
// arguments.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tbprobe.h>

#include "board/fen.h"
#include "board/position.h"
#include "board/psq.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "tablebase/total.h"

namespace {

// A man on the board: its FEN letter (upper case White) and square (a1 = 0).
struct Man {
    char letter;
    int sq;
};

int file_of(int s) { return s & 7; }
int rank_of(int s) { return s >> 3; }

// Whether the man attacks square `target` with the squares of `occupied` in
// the way; walked ray by ray, so that the check owes nothing to the engine's
// attack tables.
bool man_attacks(const Man& m, int target, uint64_t occupied) {
    const int df = file_of(target) - file_of(m.sq), dr = rank_of(target) - rank_of(m.sq);
    const char kind = char(std::tolower(m.letter));
    if (kind == 'k') return std::abs(df) <= 1 && std::abs(dr) <= 1 && (df || dr);
    if (kind == 'n') return (std::abs(df) == 1 && std::abs(dr) == 2) || (std::abs(df) == 2 && std::abs(dr) == 1);
    if (kind == 'p') return std::abs(df) == 1 && dr == (std::isupper(m.letter) ? 1 : -1);
    const bool straight = df == 0 || dr == 0, diagonal = std::abs(df) == std::abs(dr);
    if (!(df || dr)) return false;
    if (!((kind == 'r' && straight) || (kind == 'b' && diagonal) || (kind == 'q' && (straight || diagonal))))
        return false;
    const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    for (int f = file_of(m.sq) + sf, r = rank_of(m.sq) + sr; f != file_of(target) || r != rank_of(target); f += sf, r += sr)
        if (occupied & (uint64_t(1) << (8 * r + f))) return false;
    return true;
}

struct Material {
    std::string label;
    std::string white, black;   // the men besides the kings, upper and lower case
};

bool parse(const char* text, Material& out) {
    const char* v = std::strchr(text, 'v');
    if (!v || text[0] != 'K' || v[1] != 'K') return false;
    out.label = text;
    out.white.assign(text + 1, v);
    out.black.clear();
    for (const char* p = v + 2; *p; ++p) out.black += char(std::tolower(*p));
    for (char c : out.white + out.black)
        if (!std::strchr("qrbnp", std::tolower(c))) return false;
    for (char& c : out.white) c = char(std::toupper(c));
    const size_t men = out.white.size() + out.black.size() + 2;
    return men >= 3 && men <= 6;
}

// A random legal placement: the side not to move is not in check and no pawn
// stands on the first or last rank. Drawn by rejection, so every legal
// placement of the men (each side to move with even odds) is equally likely.
std::vector<Man> draw_position(const Material& m, std::mt19937_64& rng, bool& white_to_move) {
    std::vector<Man> men;
    for (;;) {
        men.clear();
        white_to_move = rng() & 1;
        uint64_t occupied = 0;
        bool ok = true;
        const std::string letters = "Kk" + m.white + m.black;
        for (char c : letters) {
            const int s = int(rng() % 64);
            if ((occupied >> s) & 1 || (std::tolower(c) == 'p' && (rank_of(s) == 0 || rank_of(s) == 7))) {
                ok = false;
                break;
            }
            occupied |= uint64_t(1) << s;
            men.push_back({c, s});
        }
        if (!ok) continue;
        // The king of the side not to move: men[1] when White moves, men[0] when Black does.
        const int target = men[white_to_move ? 1 : 0].sq;
        bool attacked = false;
        for (const Man& x : men)
            if (bool(std::isupper(x.letter)) == white_to_move && man_attacks(x, target, occupied)) attacked = true;
        if (!attacked) return men;
    }
}

std::string fen_of(const std::vector<Man>& men, bool white_to_move) {
    Piece board[64] = {};
    for (const Man& x : men) board[x.sq] = Piece(std::strchr(PieceLetters, x.letter) - PieceLetters);
    char placement[80];
    *write_placement(board, placement) = 0;
    return std::string(placement) + (white_to_move ? " w - - 0 1" : " b - - 0 1");
}

// 1 win, 2 draw, 3 loss for the side to move; 0 when Syzygy has no answer.
int syzygy_result(const std::vector<Man>& men, bool white_to_move) {
    uint64_t white = 0, black = 0, kings = 0, queens = 0, rooks = 0, bishops = 0, knights = 0, pawns = 0;
    for (const Man& x : men) {
        const uint64_t b = uint64_t(1) << x.sq;
        (std::isupper(x.letter) ? white : black) |= b;
        switch (std::tolower(x.letter)) {
        case 'k': kings |= b; break;
        case 'q': queens |= b; break;
        case 'r': rooks |= b; break;
        case 'b': bishops |= b; break;
        case 'n': knights |= b; break;
        default: pawns |= b; break;
        }
    }
    const unsigned r = tb_probe_wdl(white, black, kings, queens, rooks, bishops, knights, pawns, 0, 0, 0, white_to_move);
    if (r == TB_RESULT_FAILED) return 0;
    return r >= TB_CURSED_WIN ? 1 : r == TB_DRAW ? 2 : 3;
}

// 1 win, 2 draw, 3 loss (checkmated or lost later); 0 when our tables have no answer.
int our_result(Position& pos, const std::string& fen) {
    std::memset(static_cast<void*>(pos.ply_base), 0, 4 * sizeof(PlyState));
    pos.ply = pos.ply_base + 1;
    pos.height = 0;
    set_from_fen(pos, fen.c_str());
    compute_attacks(pos);
    int v;
    if (!total_probe(pos, &v)) return 0;
    return v >= 3 ? 3 : v;
}

const char* result_name(int r) { return r == 1 ? "win" : r == 2 ? "draw" : r == 3 ? "loss" : "no answer"; }

int usage() {
    std::fprintf(stderr, "usage: tb-syzygy-sample [-n POSITIONS] [--seed S] ZELTO_DIR SYZYGY_DIR MATERIAL...\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t count = 100000, seed = 1;
    std::vector<const char*> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-n" || a == "--seed") && i + 1 < argc) {
            char* end;
            const unsigned long long x = std::strtoull(argv[++i], &end, 10);
            if (*end || !*argv[i]) return usage();
            (a == "-n" ? count : seed) = x;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rest.size() < 3 || count == 0) return usage();
    std::vector<Material> materials;
    for (size_t i = 2; i < rest.size(); ++i) {
        Material m;
        if (!parse(rest[i], m)) {
            std::fprintf(stderr, "tb-syzygy-sample: not a material of 3 to 6 men: %s\n", rest[i]);
            return usage();
        }
        materials.push_back(m);
    }

    // What the engine's start-up builds for the board and its move generators.
    history_reset();
    init_capture_order();
    init_tables();
    init_piece_square_tables();
    total_startup();
    total_register_all(rest[0]);
    // Random probes rarely meet a cached block again; a larger cache only costs memory.
    total_cache_resize(64);
    if (!tb_init(rest[1]) || TB_LARGEST == 0) {
        std::fprintf(stderr, "tb-syzygy-sample: no Syzygy tables in %s\n", rest[1]);
        return 1;
    }

    static Position pos;
    position_attach_ply_stack(pos);
    std::mt19937_64 rng(seed);
    bool all_agree = true;
    for (const Material& m : materials) {
        uint64_t agree = 0, differ = 0, unanswered = 0, tally[4] = {};
        for (uint64_t i = 0; i < count; ++i) {
            bool white_to_move;
            const std::vector<Man> men = draw_position(m, rng, white_to_move);
            const std::string fen = fen_of(men, white_to_move);
            const int ours = our_result(pos, fen), theirs = syzygy_result(men, white_to_move);
            if (!ours || !theirs) {
                if (++unanswered <= 5)
                    std::printf("%s %s: ours %s, Syzygy %s\n", m.label.c_str(), fen.c_str(), result_name(ours),
                                result_name(theirs));
            } else if (ours != theirs) {
                if (++differ <= 10)
                    std::printf("%s %s: ours %s, Syzygy %s\n", m.label.c_str(), fen.c_str(), result_name(ours),
                                result_name(theirs));
            } else {
                ++agree;
                ++tally[ours];
            }
        }
        std::printf("%s: %llu positions, %llu agree (%llu won, %llu drawn, %llu lost for the side to move), "
                    "%llu differ, %llu unanswered\n",
                    m.label.c_str(), (unsigned long long)count, (unsigned long long)agree,
                    (unsigned long long)tally[1], (unsigned long long)tally[2], (unsigned long long)tally[3],
                    (unsigned long long)differ, (unsigned long long)unanswered);
        all_agree = all_agree && agree == count;
    }
    std::fflush(stdout);
    return all_agree ? 0 : 1;
}
