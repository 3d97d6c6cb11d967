// The move list of a position command on one of a few starting positions,
// in standard or (the first byte's top bit) Chess960 mode, with the Chess960
// positions in the second case. Whatever the text, the moves are either
// played (and the incrementally kept keys then equal those derived afresh
// from the resulting FEN) or refused through the fatal routine.
#include "board/castling.h"
#include "fuzz_support.h"

namespace {

// Kings and rooks off their standard squares, castling every way.
const char* const Chess960Positions[] = {
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "1r2k1r1/1p4p1/8/8/8/8/1P4P1/1R2K1R1 w KQkq - 0 1",
    "rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1",
    "2r3kr/8/8/8/8/8/8/2R3KR b HChc - 0 1",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_engine_once();
    if (size == 0) return 0;
    fuzz::reset_engine();
    const bool chess960 = data[0] & 0x80;
    castling_rules_set_chess960(main_position(), chess960);
    const char* const fen = chess960 ? Chess960Positions[data[0] % 4] : fuzz::Positions[data[0] % fuzz::POSITION_COUNT];
    std::string command = std::string("fen ") + fen + " moves ";
    command += fuzz::as_text(data + 1, size - 1, LINE_LIMIT - 9 - command.size());
    if (setjmp(fuzz::fatal_return) == 0) {
        position_command(main_position(), command.c_str());
        fuzz::check_fen_round_trip();
    }
    castling_rules_set_chess960(main_position(), false);
    return 0;
}
