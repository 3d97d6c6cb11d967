// The move list of a position command on one of a few starting positions.
// Whatever the text, the moves are either played (and the incrementally kept
// keys then equal those derived afresh from the resulting FEN) or refused
// through the fatal routine.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_engine_once();
    if (size == 0) return 0;
    fuzz::reset_engine();
    std::string command = std::string("fen ") + fuzz::Positions[data[0] % fuzz::POSITION_COUNT] + " moves ";
    command += fuzz::as_text(data + 1, size - 1, LINE_LIMIT - 9 - command.size());
    if (setjmp(fuzz::fatal_return) == 0) {
        position_command(MainPosition, command.c_str());
        fuzz::check_fen_round_trip();
    }
    return 0;
}
