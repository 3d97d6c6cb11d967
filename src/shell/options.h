// Engine options: one table gives each option its name, type, default, range
// and handler; the "uci" reply's declarations, the "setoption" parsing and its
// "Optional ..." echoes all come from it. The values live in EngineOptions.
// The lower layers never read that record: a search gets its share as a
// SearchOptions record, the tablebase loaders their directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"
#include "search/limits.h"
#include "search/strength.h"
#include "syzygy/syzygy.h"
#include "tablebase/listing.h"

// Every option's value, as "setoption" last left it. The defaults are the
// table's (engine_option_defaults). The hash sizes are the sizes in use,
// which a failed allocation may have cut.
struct EngineOptions {
    int hash_mb;                  // "Hash": transposition table size in use, megabytes
    int pawns_hash_mb;            // "PawnsHash": pawn table size in use, megabytes
    bool multicore;
    int threads;                  // threads taking part in a search
    bool ponder;
    bool alternative_time;        // "AlternativeTimeUsage"
    int buffer_time_ms;           // "BufferTime": kept off the clock
    int multipv;
    int multi_centipawn_pv;
    int random_count;             // "RandomCount": noise draws added to each evaluation
    int random_bits;              // "RandomBits": bits of each draw
    bool always_analyze;
    char triple_directory[DIRECTORY_TEXT_SIZE];   // "ZeltoTripleBaseDirectory"
    char total_directory[DIRECTORY_TEXT_SIZE];    // "ZeltoTotalBaseDirectory"
    char syzygy_path[SYZYGY_PATH_SIZE];           // "SyzygyPath", directories separated by ':'
    int syzygy_probe_depth;       // "SyzygyProbeDepth", plies
    bool syzygy_50_move_rule;     // "Syzygy50MoveRule"
    int syzygy_probe_limit;       // "SyzygyProbeLimit", men
    bool limit_strength;          // "UCI_LimitStrength"
    int elo;                      // "UCI_Elo"
    bool show_wdl;                // "UCI_ShowWDL"
    bool chess960;                // "UCI_Chess960": Chess960 castling, FENs and move text
};
extern EngineOptions engine_options;

enum class OptionType { CHECK, SPIN, BUTTON, STRING };

// What an option does once "setoption" gave it. value is the text after
// "value" (nullptr for a button sent without one).
using OptionHandler = void (*)(Position& pos, const char* value);

// One option. A check or spin option with a field is parsed, stored and
// echoed by the table: a check takes exactly "true" or "false" (other text
// keeps the value), a spin a decimal number clamped to min..max (other text
// reads as 0); then its handler, if any, runs, and "Optional <echo> <value>"
// follows. An option without a field leaves all of that to its handler.
// Every type but a button needs "value" on the line.
struct OptionRow {
    const char* name;                          // setoption matches the start of its text against it
    OptionType type;
    int default_value = 0;                     // check: 0 false, 1 true
    int min = 0, max = 0;                      // spin
    bool EngineOptions::*flag = nullptr;       // check: where the value lives
    int EngineOptions::*number = nullptr;      // spin: where the value lives
    OptionHandler handler = nullptr;
    const char* note = "";                     // follows the name in the declaration only
    const char* alias = nullptr;               // an older name setoption also takes
    const char* echo = nullptr;                // the name echoed (nullptr: name; "": no echo)
    const char* default_text = nullptr;        // string: the default as declared
};

// The options in the order the "uci" reply declares them.
extern const OptionRow OPTION_TABLE[];
extern const size_t OPTION_COUNT;

// Every option at its default.
EngineOptions engine_option_defaults();

// Every option back to its default, with the evaluation noise that the
// evaluation keeps. The hash sizes stay those in use: the tables keep their
// size until the caller resizes them.
void engine_options_reset();

// The option handler: text is what follows "setoption name ".
void setoption_command(Position& pos, const char* text);

// The option declarations of the identification reply, one line each.
void print_option_declarations();

// What the options ask of the next search.
SearchOptions search_options_from_settings();
