// Engine options: the values set by "setoption name ... value ...", with the
// defaults they get at start-up. The lower layers never read them: a search
// gets its share as a SearchOptions record, the tablebase loaders their
// directory.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/limits.h"
#include "tablebase/listing.h"

extern int option_hash_mb;                   // TransTable size in use, megabytes
extern int option_pawns_hash_mb;             // PawnTable size in use, megabytes
extern bool option_multicore;
extern int64_t option_threads;               // threads taking part in a search, 1..8
extern bool option_ponder;
extern bool option_alternative_time;         // "AlternativeTimeUsage"
extern int64_t option_buffer_time_ms;        // kept off the clock, 0..10000
extern int option_multipv;                   // 1..250
extern int option_multi_centipawn_pv;        // 1..65535
extern bool option_always_analyze;
extern int option_total_cache_mb;            // "ZeltoTotalBaseCacheSize" as last given
extern char option_triple_directory[DIRECTORY_TEXT_SIZE];   // "ZeltoTripleBaseDirectory"
extern char option_total_directory[DIRECTORY_TEXT_SIZE];    // "ZeltoTotalBaseDirectory"
extern char option_syzygy_path[];            // "SyzygyPath", directories separated by ':'
extern int option_syzygy_probe_depth;        // "SyzygyProbeDepth", plies (1..100)
extern bool option_syzygy_50_move_rule;      // "Syzygy50MoveRule"
extern int option_syzygy_probe_limit;        // "SyzygyProbeLimit", men (0..7)

// Start-up values of every option that start-up does not set by other means
// (the hash sizes come from the first allocation, Multicore and Threads from
// the zeroed state and the thread count).
void options_set_defaults();

// The option handler: text is what follows "setoption name ".
void setoption_command(Position& pos, const char* text);

// The option declarations of the identification reply, one line each.
void print_option_declarations();

// What the options ask of the next search.
SearchOptions search_options_from_settings();
