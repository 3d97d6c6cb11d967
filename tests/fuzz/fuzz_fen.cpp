// The FEN reader on arbitrary text: it either sets a position that survives
// a write-and-read round trip or ends through the fatal routine.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_engine_once();
    fuzz::reset_engine();
    const std::string text = fuzz::as_text(data, size);
    if (setjmp(fuzz::fatal_return) == 0) {
        const char* rest = set_from_fen(MainPosition, text.c_str());
        // The reader hands back the text behind the FEN, never past its end.
        if (rest < text.c_str() || rest > text.c_str() + text.size()) __builtin_trap();
        fuzz::check_fen_round_trip();
    }
    return 0;
}
