/*
 * Expands the generator's compressed files into one byte per position index, and supplies the
 * table names and FEN text that comparisons loop over and report. The position count from a name's
 * layout fixes how much data the files must yield.
 */
#include "tables.h"

#include <cstdio>
#include <cstring>

#include "board/fen.h"
#include "board/tables.h"
#include "tablebase/symmetry.h"
#include "tablebase/total.h"
#include "tbgen/generate.h"

namespace tbgen_test {

void init_once() {
    // A plain flag without a lock, so make the first call before starting threads.
    static bool done = false;
    if (done) return;
    done = true;
    init_tables();
    tb_symmetry_init();
    tbgen::index_init();
}

std::vector<uint8_t> read_total(const std::string& root, const std::string& name) {
    // Names leave out the two kings, hence + 2: "BNr" is read from "5/".
    const std::string dir = root + "/" + std::to_string(name.size() + 2) + "/";
    const std::string disp = tbgen::display_name(name);
    const std::vector<uint8_t> index = tbgen::read_whole_file(dir + "iCOMP." + disp), data = tbgen::read_whole_file(dir + "COMP." + disp);
    const uint64_t n = tbgen::total_layout(name).positions, blocks = (n + 65535) / 65536;
    std::vector<uint8_t> out(n);
    // A 16-byte header, then one offset per block plus an end offset: 70000 positions make 2
    // blocks, so 28 bytes.
    if (index.size() != 16 + 4 * (blocks + 1)) return {};
    std::vector<uint8_t> block(65536);
    for (uint64_t b = 0; b < blocks; ++b) {
        uint32_t from, to;
        std::memcpy(&from, &index[16 + 4 * b], 4);
        std::memcpy(&to, &index[20 + 4 * b], 4);
        // Only the last block may be short: 4464 bytes for 70000 positions.
        const int count = int(std::min<uint64_t>(65536, n - b * 65536));
        if (to < from || to > data.size() || total_decompress(data.data() + from, int(to - from), block.data()) != count)
            return {};
        std::memcpy(out.data() + b * 65536, block.data(), size_t(count));
    }
    return out;
}

std::vector<std::string> small_tables() {
    std::vector<std::string> out;
    for (int men = 3; men <= 4; ++men)
        for (const std::string& m : tbgen::materials_of(men)) {
            out.push_back(tbgen::canonical_name(m));
            // When both names coincide, the table is listed once.
            if (tbgen::swapped_name(m) != tbgen::canonical_name(m)) out.push_back(tbgen::swapped_name(m));
        }
    return out;
}

std::string fen_of(const tbgen::GenPos& p) {
    Piece board[64] = {};
    board[p.k1] = WHITE_KING;
    board[p.k2] = BLACK_KING;
    for (int i = 0; i < p.n; ++i) board[p.sq[i]] = p.code[i];
    char placement[80];
    *write_placement(board, placement) = 0;
    return std::string(placement) + " w - - 0 1";
}

}  // namespace tbgen_test
