// The FEN reader on arbitrary text, in standard and in Chess960 mode: it
// either sets a position that survives a write-and-read round trip or ends
// through the fatal routine.
#include "board/castling.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_engine_once();
    fuzz::reset_engine();
    const std::string text = fuzz::as_text(data, size);
    for (const bool chess960 : {false, true}) {
        castling_rules_set_chess960(main_position(), chess960);
        if (setjmp(fuzz::fatal_return) == 0) {
            const char* rest = set_from_fen(main_position(), text.c_str());
            // The reader hands back the text behind the FEN, never past its end.
            if (rest < text.c_str() || rest > text.c_str() + text.size()) __builtin_trap();
            fuzz::check_fen_round_trip();
        }
    }
    castling_rules_set_chess960(main_position(), false);
    return 0;
}
