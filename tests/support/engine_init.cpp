#include "support/engine_init.h"

#ifdef MOLDRAK_TEST_LOWER_LAYERS
#include "board/psq.h"
#include "board/tables.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#else
#include "shell/shell.h"
#endif

void init_engine_once() {
    static const bool done = [] {
#ifdef MOLDRAK_TEST_LOWER_LAYERS
        // What start-up builds for the board and the generators, in its order.
        history_reset();
        init_capture_order();
        init_tables();
        init_piece_square_tables();
#else
        engine_startup();
#endif
        return true;
    }();
    (void)done;
}
