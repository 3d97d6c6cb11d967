// Shared pieces of the fuzz targets: one engine start-up per process, the
// fatal routines turned into a long jump back into the harness, and a fresh
// initial position before every input so that one input cannot leave state
// behind for the next.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/fen.h"
#include "search/state.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/position.h"
#include "shell/shell.h"

namespace fuzz {

inline std::jmp_buf fatal_return;
// Cleared around steps that must never fail, such as reading back a FEN the
// engine wrote itself; a fatal error there is a finding.
inline bool fatal_allowed = true;

// A prescribed fatal error is a normal outcome: come back instead of exiting.
[[noreturn]] inline void catch_fatal(int) {
    if (!fatal_allowed) {
        std::fprintf(stderr, "fatal error where none may happen\n");
        __builtin_trap();
    }
    std::longjmp(fatal_return, 1);
}

inline void start_engine_once() {
    static const bool done = [] {
        // The engine's replies are not what is being checked; the fuzzer's own
        // report goes to standard error.
        if (!std::freopen("/dev/null", "w", stdout)) return false;
        engine_startup();
        fatal_hook = catch_fatal;
        return true;
    }();
    (void)done;
}

// The state a fresh process has before its first command.
inline void reset_engine() {
    start_new_game(main_position(), false);
    engine_options_reset();
    search_state_reset();
    go_period_reset();
    fatal_allowed = true;
}

// The input as a terminated text of at most one input line's length; bytes
// after a NUL are unreachable for the engine too, so they are dropped.
inline std::string as_text(const uint8_t* data, size_t size, size_t limit = LINE_LIMIT) {
    std::string text(reinterpret_cast<const char*>(data), size < limit ? size : limit);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Positions that reach every kind of move: castling both ways, en passant,
// promotions with and without capture, checks and evasions.
inline const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
    "k7/8/8/8/8/8/8/K6R b - - 99 80",
};
constexpr size_t POSITION_COUNT = sizeof Positions / sizeof Positions[0];

// Round trip: the FEN the engine writes must give back the same position.
inline void check_fen_round_trip() {
    const uint64_t key = main_position().ply->key, pawn_key = main_position().ply->pawn_key;
    const std::string fen = write_fen(main_position());
    fatal_allowed = false;
    set_from_fen(main_position(), fen.c_str());
    fatal_allowed = true;
    if (main_position().ply->key != key || main_position().ply->pawn_key != pawn_key ||
        fen != write_fen(main_position())) {
        std::fprintf(stderr, "FEN round trip changed the position: %s -> %s\n", fen.c_str(), write_fen(main_position()));
        __builtin_trap();
    }
}

}  // namespace fuzz
