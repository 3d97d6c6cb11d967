/*
 * Builds positions, captured console text and small table files for the tablebase tests. Positions
 * come from placements or FEN text, and the static ones are reused from call to call. Loading and
 * registering tables run between start_capture and stop_capture, which redirect file descriptor 1
 * to a temporary file and back. The synthetic value gives tests a number that can be recomputed
 * from any position.
 */
#include "tb_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/fen.h"
#include "core/checksum.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "support/engine_init.h"
#include "support/raw_board.h"
#include "tablebase/checksums.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"

namespace tbtest {

// The tables are built on the first call only, and what start-up prints is captured and dropped,
// keeping it out of the test output.
void engine_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    const int saved = start_capture();
    init_engine_once();
    total_startup();
    triple_startup();
    stop_capture(saved);
}

// The returned position is static: the next call overwrites it, so a caller must finish with one
// placement before asking for another. place_fen and place_raw each keep a separate one.
Position& place(int white_to_move, int wk, int bk, const std::vector<Man>& men, int ep_square) {
    static Position pos;
    if (!pos.ply_base) position_attach_ply_stack(pos);
    std::memset(pos.board, 0, sizeof pos.board);
    std::memset(static_cast<void*>(pos.ply_base), 0, 4 * sizeof(PlyState));
    // Play starts at the second stack entry, which leaves a zeroed entry below the current one.
    pos.ply = pos.ply_base + 1;
    pos.height = 0;
    pos.white_to_move = uint8_t(white_to_move);
    pos.board[wk] = WHITE_KING;
    pos.board[bk] = BLACK_KING;
    for (const Man& m : men) {
        Piece c = m.code;
        // A man may arrive with either bishop code, so the code is chosen again from the square it
        // stands on.
        if ((c & 7) == LIGHT_BISHOP || (c & 7) == DARK_BISHOP) c = bishop_code((c & 8) ? BLACK : WHITE, m.sq);
        pos.board[m.sq] = c;
    }
    pos.ply->ep_square = Square(ep_square);
    derive_and_validate(pos);
    compute_attacks(pos);
    return pos;
}

Position& place_fen(const char* fen) {
    static Position pos;
    if (!pos.ply_base) position_attach_ply_stack(pos);
    std::memset(static_cast<void*>(pos.ply_base), 0, 4 * sizeof(PlyState));
    pos.ply = pos.ply_base + 1;
    pos.height = 0;
    set_from_fen(pos, fen);
    compute_attacks(pos);
    return pos;
}

Position& place_raw(int white_to_move, int wk, int bk, const std::vector<Man>& men, int castling, int ep_square) {
    static Position pos;
    if (!pos.ply_base) position_attach_ply_stack(pos);
    set_raw(pos, white_to_move, wk, bk, men, castling, ep_square);
    return pos;
}

// The stack is cleared before the rights and en passant square are stored, since clearing later
// would wipe them. Attacks come last, once all men are on the board.
void set_raw(Position& pos, int white_to_move, int wk, int bk, const std::vector<Man>& men, int castling, int ep_square) {
    clear_board(pos);
    std::memset(static_cast<void*>(pos.ply_base), 0, 4 * sizeof(PlyState));
    pos.ply = pos.ply_base + 1;
    pos.white_to_move = uint8_t(white_to_move);
    put_man(pos, wk, WHITE_KING);
    put_man(pos, bk, BLACK_KING);
    for (const Man& m : men) {
        Piece c = m.code;
        if ((c & 7) == LIGHT_BISHOP || (c & 7) == DARK_BISHOP) c = bishop_code((c & 8) ? BLACK : WHITE, m.sq);
        put_man(pos, m.sq, c);
    }
    pos.ply->castling = uint8_t(castling);
    pos.ply->ep_square = Square(ep_square);
    compute_attacks(pos);
}

// Built from king-step distances, which mirroring, flipping and exchanging file and rank leave
// alone. Kings 2 apart give 6, and a man of code 4 at distance 1 from the mover's king and 3 from
// the other adds 5 * (1 + 6) = 35, 41 in all.
int synthetic_value(int mover_king, int other_king, const std::vector<Man>& men) {
    auto distance = [](int a, int b) { return std::max(std::abs((a & 7) - (b & 7)), std::abs((a >> 3) - (b >> 3))); };
    int v = 3 * distance(mover_king, other_king);
    for (const Man& m : men) {
        // Mirroring a board changes a bishop's square colour and so its code; both codes must
        // weigh the same.
        const int code = (m.code & 7) == DARK_BISHOP ? m.code - 1 : m.code;
        v += (code + 1) * (distance(m.sq, mover_king) + 2 * distance(m.sq, other_king));
    }
    return v;
}

int synthetic_value(const Position& pos) {
    std::vector<Man> men;
    for (int s = 0; s < 64; ++s) {
        const Piece c = pos.board[s];
        if (!c || (c & 7) == KING) continue;
        // With Black to move, colours are exchanged here and the kings below, so the mover's men
        // always carry White's codes.
        men.push_back({pos.white_to_move ? c : swap_colour(c), s});
    }
    return pos.white_to_move ? synthetic_value(pos.white_king_sq, pos.black_king_sq, men)
                             : synthetic_value(pos.black_king_sq, pos.white_king_sq, men);
}

// Flushing first sends text already buffered to the real output instead of the capture. The
// returned descriptor must go to stop_capture, which restores and closes it.
int start_capture() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* f = std::tmpfile();
    dup2(fileno(f), STDOUT_FILENO);
    // The temporary file stays open through fd 1; its stream can go.
    static FILE* current = nullptr;
    if (current) std::fclose(current);
    current = f;
    return saved;
}

// The flush moves pending text into the file before its size is taken. A short read yields an
// empty string, and standard output is restored either way.
std::string stop_capture(int saved) {
    std::fflush(stdout);
    std::string text;
    const off_t size = lseek(STDOUT_FILENO, 0, SEEK_END);
    text.resize(size_t(size));
    if (size > 0 && pread(STDOUT_FILENO, text.data(), size_t(size), 0) != size) text.clear();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return text;
}

// The probe's value is read only when it reports success.
int triple_answer(Position& pos) {
    int v;
    return triple_probe(pos, &v) ? v : ILLEGAL;
}

void write_three_man_triples(const std::string& root, const TripleOptions& options) {
    TripleOptions o = options;
    int rotation = 0;
    for (const char* name : {"Q", "q", "R", "r", "P", "p"}) {
        // The rotation runs 0, 1, 2, 0, 1, 2 over the six names, replacing whatever the caller's
        // options held.
        o.symbol_rotation = rotation++ % 3;
        write_triple(root, name, o);
    }
    for (const char* name : {"B", "b", "N", "n"}) write_triple_constant(root, name, 2, 3);
}

void write_three_man_totals(const std::string& root) {
    for (const char* name : {"Q", "q", "R", "r", "P", "p", "B", "b", "N", "n"}) write_total(root, name);
    // Bare kings too, for the captures that reach them: found at the top,
    // opened in the two-man directory, which the scan does not visit.
    write_total(root, "");
    write_file(root + "/iCOMP.KK", {});
}

std::string load_triples(const std::string& root) {
    // Being static, the string keeps the pointer passed to the loader valid after this function
    // returns, until the next call assigns a new directory.
    static std::string directory;
    directory = root;
    return captured([] { triple_load_all(directory.c_str()); });
}

std::string register_totals(const std::string& root) {
    static std::string directory;
    directory = root;
    return captured([] { total_register_all(directory.c_str()); });
}

void write_file_checksums(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    FileChecksums c;
    c.file_size = bytes.size();
    c.file_crc = crc32(bytes.data(), bytes.size());
    write_checksums(checksum_sidecar_path(path), c);
}

void write_total_checksums(const std::string& dir, const std::string& display) {
    const std::string index_path = dir + "/iCOMP." + display, data_path = dir + "/COMP." + display;
    write_file_checksums(index_path);
    const std::vector<uint8_t> index = read_file(index_path), data = read_file(data_path);
    // Reads four bytes, lowest first, so 10 01 00 00 in hex is 272. Widening each byte before its
    // shift keeps the arithmetic unsigned.
    auto word = [&](size_t at) {
        return uint32_t(index[at]) | uint32_t(index[at + 1]) << 8 | uint32_t(index[at + 2]) << 16 |
               uint32_t(index[at + 3]) << 24;
    };
    FileChecksums c;
    c.file_size = data.size();
    c.file_crc = crc32(data.data(), data.size());
    c.has_blocks = true;
    const uint32_t offsets = word(12);
    // Neighbouring offsets delimit a block, so 3 offsets give 2 blocks, the first read from index
    // bytes 16 and 20. Writing the test as b + 1 < offsets avoids wrapping below zero when the
    // count is 0.
    for (uint32_t b = 0; b + 1 < offsets; ++b) {
        const uint32_t from = word(16 + 4 * b), to = word(20 + 4 * b);
        c.blocks.push_back(crc32(data.data() + from, to - from));
    }
    write_checksums(checksum_sidecar_path(data_path), c);
}

}  // namespace tbtest
