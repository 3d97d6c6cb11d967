#include "support/engine_init.h"

#include "shell/shell.h"

void init_engine_once() {
    static const bool done = [] {
        engine_startup();
        return true;
    }();
    (void)done;
}
