// Engine options: the values set by "setoption name ... value ...", with the
// defaults they get at start-up. The lower layers never read them: a search
// gets its share as a SearchOptions record, the tablebase loaders their
// directory.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/limits.h"
#include "syzygy/syzygy.h"
#include "tablebase/listing.h"

// Every option's value, as "setoption" last left it; the defaults are those
// of start-up. The hash sizes are the sizes in use, which a failed allocation
// may have cut.
struct EngineOptions {
    int hash_mb = 32;                        // transposition table size in use, megabytes
    int pawns_hash_mb = 2;                   // PawnTable size in use, megabytes
    bool multicore = false;
    int64_t threads = 1;                     // threads taking part in a search, 1..8
    bool ponder = false;
    bool alternative_time = false;           // "AlternativeTimeUsage"
    int64_t buffer_time_ms = 0;              // kept off the clock, 0..10000
    int multipv = 1;                         // 1..250
    int multi_centipawn_pv = 65535;          // 1..65535
    bool always_analyze = false;
    int total_cache_mb = 1;                  // "ZeltoTotalBaseCacheSize" as last given
    char triple_directory[DIRECTORY_TEXT_SIZE] = {};   // "ZeltoTripleBaseDirectory"
    char total_directory[DIRECTORY_TEXT_SIZE] = {};    // "ZeltoTotalBaseDirectory"
    char syzygy_path[SYZYGY_PATH_SIZE] = {};           // "SyzygyPath", directories separated by ':'
    int syzygy_probe_depth = 1;              // "SyzygyProbeDepth", plies (1..100)
    bool syzygy_50_move_rule = true;         // "Syzygy50MoveRule"
    int syzygy_probe_limit = 7;              // "SyzygyProbeLimit", men (0..7)
};
extern EngineOptions engine_options;

// Every option back to its default, with the evaluation noise and the Syzygy
// probe limit that the evaluation and the tables keep. The hash sizes stay
// those in use: the tables keep their size until the caller resizes them.
void engine_options_reset();

// The option handler: text is what follows "setoption name ".
void setoption_command(Position& pos, const char* text);

// The option declarations of the identification reply, one line each.
void print_option_declarations();

// What the options ask of the next search.
SearchOptions search_options_from_settings();
