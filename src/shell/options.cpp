/*
 * Keeps the engine's settings, declares them to the GUI and changes them from the text of a
 * setoption command. That text is matched by name, its value is parsed and limited, and the result
 * is stored before it is echoed or handed to the module it concerns. Settings reach a search in
 * two ways: parse_go reads some straight from engine_options, while search_options_from_settings
 * copies others into a SearchOptions value. The two random options live outside engine_options,
 * and the Syzygy probe limit is also passed on to its own module.
 */
#include "shell/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/fen.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "search/trans.h"
#include "shell/shell.h"
#include "syzygy/syzygy.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"

EngineOptions engine_options;

// Assigning a default-built EngineOptions resets every field at once, so a value that has to
// survive must be saved before the assignment and put back after it. No table is resized here,
// which is why the two hash sizes get that treatment.
void engine_options_reset() {
    // The sizes in use stay what the tables hold.
    const int hash_mb = engine_options.hash_mb, pawns_hash_mb = engine_options.pawns_hash_mb;
    engine_options = EngineOptions{};
    engine_options.hash_mb = hash_mb;
    engine_options.pawns_hash_mb = pawns_hash_mb;
    // These two are separate variables that the struct assignment does not reach, so they are
    // reset by hand to the defaults declared to the GUI.
    option_random_count = 0;
    option_random_bits = 1;
    // The limit in force is set through this call, so resetting the field alone would leave an
    // earlier SyzygyProbeLimit active.
    syzygy_set_probe_limit(7);
}

// Builds a snapshot: a setting changed afterwards counts from the next call. The buffer time and
// ponder flag are not copied, because parse_go takes them from engine_options while it computes
// the budget. A new search setting needs a line here as well as its field.
SearchOptions search_options_from_settings() {
    SearchOptions o;
    o.multipv = engine_options.multipv;
    o.multi_centipawn_pv = engine_options.multi_centipawn_pv;
    o.multicore = engine_options.multicore;
    o.threads = int(engine_options.threads);
    o.always_analyze = engine_options.always_analyze;
    o.alternative_time = engine_options.alternative_time;
    o.syzygy_probe_depth = engine_options.syzygy_probe_depth;
    o.syzygy_50_move_rule = engine_options.syzygy_50_move_rule;
    return o;
}

// Apart from MAX_THREADS, the limits and defaults are plain text that nothing ties to the code.
// When a clamp in setoption_command or a default changes, the matching line here must change with
// it.
void print_option_declarations() {
    console_print("option name Hash type spin min 1 max 65536 default 32\n");
    console_print("option name PawnsHash type spin min 1 max 1024 default 2\n");
    console_print("option name Multicore type check default false\n");
    console_print("option name Threads type spin min 1 max %d default 1\n", MAX_THREADS);
    console_print("option name Ponder type check default false\n");
    console_print("option name AlternativeTimeUsage (beta) type check default false\n");
    console_print("option name BufferTime (milliseconds) type spin min 0 max 10000 default 0\n");
    console_print("option name MultiPV type spin min 1 max 250 default 1\n");
    console_print("option name MultiCentiPawnPV type spin min 1 max 65535 default 65535\n");
    console_print("option name RandomCount type spin min 0 max 8 default 0\n");
    console_print("option name RandomBits type spin min 1 max 3 default 1\n");
    console_print("option name AlwaysAnalyze type check default false\n");
    console_print("option name GetFEN type button\n");
    console_print("option name ZeltoTripleBaseDirectory type string default NULL\n");
    console_print("option name LoadZeltoTripleBases type button\n");
    console_print("option name ZeltoTotalBaseDirectory type string default NULL\n");
    console_print("option name RegisterZeltoTotalBases type button\n");
    console_print("option name ZeltoTotalBaseCacheSize type spin min 1 max 1024 default 1\n");
    console_print("option name SyzygyPath type string default <empty>\n");
    console_print("option name SyzygyProbeDepth type spin min 1 max 100 default 1\n");
    console_print("option name Syzygy50MoveRule type check default true\n");
    console_print("option name SyzygyProbeLimit type spin min 0 max 7 default 7\n");
}

namespace {

// Compares only the start of the text, since the value follows the name: "Hash value 64" matches
// "Hash", "PawnsHash value 2" does not. It also lets "BufferTime (milliseconds)" match
// "BufferTime". No option name may begin with another one, or both blocks would run.
bool name_is(const char* text, const char* name) { return std::strncmp(text, name, std::strlen(name)) == 0; }

// A check option takes exactly "true" or "false"; any other text keeps the value.
void read_check(const char* value, bool& flag) {
    if (!std::strcmp(value, "true")) flag = true;
    else if (!std::strcmp(value, "false")) flag = false;
}

const char* truth(bool flag) { return flag ? "true" : "false"; }

// Decimal number, clamped to the 32-bit range; a non-number reads as 0.
int read_number(const char* value) {
    // strtoll stops at the first character that is no digit and saturates on overflow, so the
    // range check still works on huge input: "3000000000" becomes 2147483647.
    long long n = std::strtoll(value, nullptr, 10);
    if (n > 2147483647LL) n = 2147483647LL;
    if (n < -2147483647LL) n = -2147483647LL;
    return int(n);
}

// Both bounds are inclusive, and lo must not exceed hi.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A directory text longer than the buffer holds is refused, with a message,
// and the option keeps its value: a cut path would name another directory.
bool copy_directory(char* buffer, const char* value, const char* option) {
    // The comparison is >= because the terminating zero needs one byte of the buffer.
    if (std::strlen(value) >= size_t(DIRECTORY_TEXT_SIZE)) {
        console_print("info string %s refused: longer than %d characters\n", option, DIRECTORY_TEXT_SIZE - 1);
        return false;
    }
    std::snprintf(buffer, DIRECTORY_TEXT_SIZE, "%s", value);
    return true;
}

}  // namespace

// The text must start with the option name itself. The blocks are independent tests, not an else
// chain; an unknown name, or a missing value where one is needed, matches none and passes
// silently.
void setoption_command(Position& pos, const char* text) {
    // The value sits after "value" and one blank; the text after a "value" at
    // the very end of the line is empty rather than beyond it.
    const char* value = std::strstr(text, "value");
    if (value) value = value[5] ? value + 6 : value + 5;

    // The field takes what trans_resize returns, not the number requested, so the setting and the
    // reply follow the table. The pawn hash below works the same way.
    if ((name_is(text, "Hash") || name_is(text, "TranspositionalTabularSizing")) && value) {
        engine_options.hash_mb = trans_resize(read_number(value));
        console_print("Optional Hash %d\n", engine_options.hash_mb);
    }
    if ((name_is(text, "PawnsHash") || name_is(text, "PawnsZobrist")) && value) {
        engine_options.pawns_hash_mb = pawn_table_resize(read_number(value));
        console_print("Optional PawnsZobrist %d\n", engine_options.pawns_hash_mb);
    }
    if (name_is(text, "Threads") && value) {
        // An empty or non-numeric value reads as 0 and is raised to 1 here.
        engine_options.threads = clamp(read_number(value), 1, MAX_THREADS);
        console_print("Optional Threads %d\n", int(engine_options.threads));
    }
    if (name_is(text, "Multicore") && value) read_check(value, engine_options.multicore);
    if (name_is(text, "BufferTime") && value) {
        engine_options.buffer_time_ms = clamp(read_number(value), 0, 10000);
        console_print("Optional BufferTime %d\n", int(engine_options.buffer_time_ms));
    }
    if (name_is(text, "AlternativeTimeUsage") && value) {
        read_check(value, engine_options.alternative_time);
        console_print("Optional AlternativeTimeUsage %s\n", truth(engine_options.alternative_time));
    }
    if (name_is(text, "Ponder") && value) {
        read_check(value, engine_options.ponder);
        console_print("Optional Ponder %s\n", truth(engine_options.ponder));
    }
    if (name_is(text, "ZeltoTripleBaseDirectory") && value) {
        // Only the text is stored; the tables are loaded by LoadZeltoTripleBases, so the directory
        // has to be set first. The echo appears only if the text was accepted.
        if (copy_directory(engine_options.triple_directory, value, "ZeltoTripleBaseDirectory"))
            console_print("Optional ZeltoTripleBaseDirectory %s\n", engine_options.triple_directory);
    }
    // A button carries no value, so none is required. The reply is printed after the load returns,
    // which lets a GUI wait for it.
    if (name_is(text, "LoadZeltoTripleBases")) {
        triple_load_all(engine_options.triple_directory);
        console_print("readyok\n");
    }
    if (name_is(text, "ZeltoTotalBaseDirectory") && value) {
        if (copy_directory(engine_options.total_directory, value, "ZeltoTotalBaseDirectory"))
            console_print("Optional ZeltoTotalBaseDirectory %s\n", engine_options.total_directory);
    }
    if (name_is(text, "RegisterZeltoTotalBases")) {
        total_register_all(engine_options.total_directory);
        console_print("readyok\n");
    }
    if (name_is(text, "ZeltoTotalBaseCacheSize") && value) {
        engine_options.total_cache_mb = read_number(value);
        total_cache_resize(engine_options.total_cache_mb);
        console_print("readyok\n");
    }
    if (name_is(text, "AlwaysAnalyze") && value) {
        read_check(value, engine_options.always_analyze);
        console_print("Optional AlwaysAnalyze %s\n", truth(engine_options.always_analyze));
    }
    if (name_is(text, "GetFEN")) console_print("info string %s\n", write_fen(pos));
    if (name_is(text, "RandomCount") && value) {
        option_random_count = clamp(read_number(value), 0, 8);
        console_print("Optional RandomCount %d\n", option_random_count);
    }
    if (name_is(text, "RandomBits") && value) {
        option_random_bits = clamp(read_number(value), 1, 3);
        console_print("Optional RandomBits %d\n", option_random_bits);
    }
    if (name_is(text, "MultiPV") && value) {
        engine_options.multipv = clamp(read_number(value), 1, 250);
        console_print("Optional MultiPV %d\n", engine_options.multipv);
    }
    if (name_is(text, "SyzygyPath") && value) {
        // GUIs send "<empty>" for an empty string option.
        const char* path = std::strcmp(value, "<empty>") ? value : "";
        // Unlike copy_directory, an overlong path does not keep the old setting: the empty path
        // replaces it and goes through the same store and load.
        if (std::strlen(path) >= size_t(SYZYGY_PATH_SIZE)) {
            console_print("info string SyzygyPath longer than %d characters, tables unloaded\n", SYZYGY_PATH_SIZE - 1);
            path = "";
        }
        std::snprintf(engine_options.syzygy_path, SYZYGY_PATH_SIZE, "%s", path);
        console_print("Optional SyzygyPath %s\n", engine_options.syzygy_path);
        // Loading happens at once, with no separate button, and uses the stored copy of the path.
        syzygy_load(engine_options.syzygy_path);
    }
    if (name_is(text, "SyzygyProbeDepth") && value) {
        engine_options.syzygy_probe_depth = clamp(read_number(value), 1, 100);
        console_print("Optional SyzygyProbeDepth %d\n", engine_options.syzygy_probe_depth);
    }
    if (name_is(text, "Syzygy50MoveRule") && value) {
        read_check(value, engine_options.syzygy_50_move_rule);
        console_print("Optional Syzygy50MoveRule %s\n", truth(engine_options.syzygy_50_move_rule));
    }
    if (name_is(text, "SyzygyProbeLimit") && value) {
        engine_options.syzygy_probe_limit = clamp(read_number(value), 0, 7);
        // SearchOptions does not carry this limit, so it must be passed on here to take effect.
        syzygy_set_probe_limit(engine_options.syzygy_probe_limit);
        console_print("Optional SyzygyProbeLimit %d\n", engine_options.syzygy_probe_limit);
    }
    if (name_is(text, "MultiCentiPawnPV") && value) {
        // Out-of-range numbers are moved to the nearest bound: 0 becomes 1, and 70000 becomes
        // 65535, the declared default.
        engine_options.multi_centipawn_pv = clamp(read_number(value), 1, 65535);
        console_print("Optional MultiCentiPawnPV %d\n", engine_options.multi_centipawn_pv);
    }
}
