// Small board helpers for the move-generation tests: positions read without
// the FEN reader's checks, so that a generator can be shown boards no game
// reaches, and list utilities.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "support/engine_init.h"
#include "support/positions.h"
#include "support/raw_board.h"

namespace movegen_test {

// A position with its own ply stack; board fields from the first four FEN fields.
struct Board {
    Position pos{};
    std::unique_ptr<PlyState[]> plies{new PlyState[PLY_STACK_SIZE]()};

    explicit Board(const std::string& fen) {
        init_engine_once();
        pos.ply = pos.ply_base = plies.get();
        set_raw_fen(pos, fen);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
};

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
