#include "shell/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/castling.h"
#include "board/fen.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "search/trans.h"
#include "shell/shell.h"
#include "syzygy/syzygy.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"

namespace {

// Decimal number, clamped to the 32-bit range; a non-number reads as 0.
int read_number(const char* value) {
    // strtoll stops at the first character that is no digit and saturates on overflow, so the
    // range check still works on huge input: "3000000000" becomes 2147483647.
    long long n = std::strtoll(value, nullptr, 10);
    if (n > 2147483647LL) n = 2147483647LL;
    if (n < -2147483647LL) n = -2147483647LL;
    return int(n);
}

// A directory text longer than the buffer holds is refused, with a message,
// and the option keeps its value: a cut path would name another directory.
void set_directory(char (&buffer)[DIRECTORY_TEXT_SIZE], const char* value, const char* option) {
    if (std::strlen(value) >= size_t(DIRECTORY_TEXT_SIZE)) {
        console_print("info string %s refused: longer than %d characters\n", option, DIRECTORY_TEXT_SIZE - 1);
        return;
    }
    std::snprintf(buffer, DIRECTORY_TEXT_SIZE, "%s", value);
    console_print("Optional %s %s\n", option, buffer);
}

// ---- handlers ------------------------------------------------------------------------------

// The sizes echoed are those the tables got.
void resize_hash(Position&, const char*) { engine_options.hash_mb = trans_resize(engine_options.hash_mb); }
void resize_pawns_hash(Position&, const char*) {
    engine_options.pawns_hash_mb = pawn_table_resize(engine_options.pawns_hash_mb);
}

// The evaluation keeps its own copy of the noise, read at every evaluation.
void set_noise(Position&, const char*) { eval_set_noise(engine_options.random_count, engine_options.random_bits); }

void print_fen(Position& pos, const char*) { console_print("info string %s\n", write_fen(pos)); }

void set_triple_directory(Position&, const char* value) {
    set_directory(engine_options.triple_directory, value, "ZeltoTripleBaseDirectory");
}
void load_triple_bases(Position&, const char*) {
    triple_load_all(engine_options.triple_directory);
    console_print("readyok\n");
}
void set_total_directory(Position&, const char* value) {
    set_directory(engine_options.total_directory, value, "ZeltoTotalBaseDirectory");
}
void register_total_bases(Position&, const char*) {
    total_register_all(engine_options.total_directory);
    console_print("readyok\n");
}
// Not clamped to the declared range: the cache takes what its loader allows.
void resize_total_cache(Position&, const char* value) {
    total_cache_resize(read_number(value));
    console_print("readyok\n");
}

// Emptied before the next line is read, so "readyok" comes after it.
void clear_hash(Position&, const char*) { clear_search_tables(); }

void set_syzygy_path(Position&, const char* value) {
    // GUIs send "<empty>" for an empty string option.
    const char* path = std::strcmp(value, "<empty>") ? value : "";
    if (std::strlen(path) >= size_t(SYZYGY_PATH_SIZE)) {
        console_print("info string SyzygyPath longer than %d characters, tables unloaded\n", SYZYGY_PATH_SIZE - 1);
        path = "";
    }
    std::snprintf(engine_options.syzygy_path, SYZYGY_PATH_SIZE, "%s", path);
    console_print("Optional SyzygyPath %s\n", engine_options.syzygy_path);
    syzygy_load(engine_options.syzygy_path);
}

// Later FENs are read, and the castling moves of the current position
// written, the way the mode wants.
void set_chess960(Position& pos, const char*) { castling_rules_set_chess960(pos, engine_options.chess960); }

using enum OptionType;
using O = EngineOptions;

}  // namespace

// Adding an option: a row here, a field in EngineOptions for a check or spin,
// and a handler when setting it must do more than store the value. No name
// may begin with another's, since setoption matches the start of its text.
const OptionRow OPTION_TABLE[] = {
    {.name = "Hash", .type = SPIN, .default_value = 32, .min = 1, .max = 65536, .number = &O::hash_mb,
     .handler = resize_hash, .alias = "TranspositionalTabularSizing"},
    {.name = "PawnsHash", .type = SPIN, .default_value = 2, .min = 1, .max = 1024, .number = &O::pawns_hash_mb,
     .handler = resize_pawns_hash, .alias = "PawnsZobrist", .echo = "PawnsZobrist"},
    {.name = "Multicore", .type = CHECK, .flag = &O::multicore, .echo = ""},
    {.name = "Threads", .type = SPIN, .default_value = 1, .min = 1, .max = MAX_THREADS, .number = &O::threads},
    {.name = "Ponder", .type = CHECK, .flag = &O::ponder},
    {.name = "AlternativeTimeUsage", .type = CHECK, .flag = &O::alternative_time, .note = " (beta)"},
    {.name = "BufferTime", .type = SPIN, .min = 0, .max = 10000, .number = &O::buffer_time_ms,
     .note = " (milliseconds)"},
    {.name = "MultiPV", .type = SPIN, .default_value = 1, .min = 1, .max = 250, .number = &O::multipv},
    {.name = "MultiCentiPawnPV", .type = SPIN, .default_value = 65535, .min = 1, .max = 65535,
     .number = &O::multi_centipawn_pv},
    {.name = "RandomCount", .type = SPIN, .min = 0, .max = 8, .number = &O::random_count,
     .handler = set_noise},
    {.name = "RandomBits", .type = SPIN, .default_value = 1, .min = 1, .max = 3, .number = &O::random_bits,
     .handler = set_noise},
    {.name = "AlwaysAnalyze", .type = CHECK, .flag = &O::always_analyze},
    {.name = "GetFEN", .type = BUTTON, .handler = print_fen},
    {.name = "ZeltoTripleBaseDirectory", .type = STRING, .handler = set_triple_directory, .default_text = "NULL"},
    {.name = "LoadZeltoTripleBases", .type = BUTTON, .handler = load_triple_bases},
    {.name = "ZeltoTotalBaseDirectory", .type = STRING, .handler = set_total_directory, .default_text = "NULL"},
    {.name = "RegisterZeltoTotalBases", .type = BUTTON, .handler = register_total_bases},
    {.name = "ZeltoTotalBaseCacheSize", .type = SPIN, .default_value = 1, .min = 1, .max = 1024,
     .handler = resize_total_cache},
    {.name = "SyzygyPath", .type = STRING, .handler = set_syzygy_path, .default_text = "<empty>"},
    {.name = "SyzygyProbeDepth", .type = SPIN, .default_value = 1, .min = 1, .max = 100,
     .number = &O::syzygy_probe_depth},
    {.name = "Syzygy50MoveRule", .type = CHECK, .default_value = 1, .flag = &O::syzygy_50_move_rule},
    {.name = "SyzygyProbeLimit", .type = SPIN, .default_value = 7, .min = 0, .max = 7,
     .number = &O::syzygy_probe_limit},
    {.name = "Clear Hash", .type = BUTTON, .handler = clear_hash},
    {.name = "UCI_ShowWDL", .type = CHECK, .flag = &O::show_wdl},
    {.name = "UCI_Chess960", .type = CHECK, .flag = &O::chess960, .handler = set_chess960},
    {.name = "UCI_LimitStrength", .type = CHECK, .flag = &O::limit_strength},
    {.name = "UCI_Elo", .type = SPIN, .default_value = STRENGTH_ELO_MIN, .min = STRENGTH_ELO_MIN,
     .max = STRENGTH_ELO_MAX, .number = &O::elo},
};
const size_t OPTION_COUNT = sizeof OPTION_TABLE / sizeof OPTION_TABLE[0];

EngineOptions engine_option_defaults() {
    EngineOptions o{};
    for (const OptionRow& row : OPTION_TABLE) {
        if (row.flag) o.*row.flag = row.default_value != 0;
        if (row.number) o.*row.number = row.default_value;
    }
    return o;
}

EngineOptions engine_options = engine_option_defaults();

void engine_options_reset() {
    // The sizes in use stay what the tables hold.
    const int hash_mb = engine_options.hash_mb, pawns_hash_mb = engine_options.pawns_hash_mb;
    engine_options = engine_option_defaults();
    engine_options.hash_mb = hash_mb;
    engine_options.pawns_hash_mb = pawns_hash_mb;
    eval_set_noise(engine_options.random_count, engine_options.random_bits);
}

SearchOptions search_options_from_settings() {
    SearchOptions o;
    o.multipv = engine_options.multipv;
    o.multi_centipawn_pv = engine_options.multi_centipawn_pv;
    o.multicore = engine_options.multicore;
    o.threads = engine_options.threads;
    o.always_analyze = engine_options.always_analyze;
    o.alternative_time = engine_options.alternative_time;
    o.syzygy_probe_depth = engine_options.syzygy_probe_depth;
    o.syzygy_50_move_rule = engine_options.syzygy_50_move_rule;
    o.syzygy_probe_limit = engine_options.syzygy_probe_limit;
    o.limit_strength = engine_options.limit_strength;
    o.elo = engine_options.elo;
    o.show_wdl = engine_options.show_wdl;
    return o;
}

namespace {

const char* truth(bool flag) { return flag ? "true" : "false"; }

void print_declaration(const OptionRow& row) {
    console_print("option name %s%s type ", row.name, row.note);
    switch (row.type) {
    case CHECK: console_print("check default %s\n", truth(row.default_value)); break;
    case SPIN: console_print("spin min %d max %d default %d\n", row.min, row.max, row.default_value); break;
    case BUTTON: console_print("button\n"); break;
    case STRING: console_print("string default %s\n", row.default_text); break;
    }
}

// Compares only the start of the text, since the value follows the name: "Hash value 64" matches
// "Hash", "PawnsHash value 2" does not. It also lets "BufferTime (milliseconds)" match
// "BufferTime". No option name may begin with another one, or both blocks would run.
bool name_is(const char* text, const char* name) { return std::strncmp(text, name, std::strlen(name)) == 0; }

void set_option(Position& pos, const OptionRow& row, const char* value) {
    if (row.type != BUTTON && !value) return;
    if (row.flag) {
        bool& flag = engine_options.*row.flag;
        if (!std::strcmp(value, "true")) flag = true;
        else if (!std::strcmp(value, "false")) flag = false;
    }
    if (row.number) {
        const int n = read_number(value);
        engine_options.*row.number = n < row.min ? row.min : n > row.max ? row.max : n;
    }
    if (row.handler) row.handler(pos, value);

    const char* echo = row.echo ? row.echo : row.name;
    if (!*echo) return;
    if (row.flag) console_print("Optional %s %s\n", echo, truth(engine_options.*row.flag));
    if (row.number) console_print("Optional %s %d\n", echo, engine_options.*row.number);
}

}  // namespace

void print_option_declarations() {
    for (const OptionRow& row : OPTION_TABLE) print_declaration(row);
}

void setoption_command(Position& pos, const char* text) {
    // The value sits after the first "value" and one character (the blank);
    // the text after a "value" at the very end of the line is empty rather
    // than beyond it. Names and notes are matched by their start alone, so
    // "BufferTime (milliseconds)" sets BufferTime.
    const char* value = std::strstr(text, "value");
    if (value) value = value[5] ? value + 6 : value + 5;
    for (const OptionRow& row : OPTION_TABLE)
        if (name_is(text, row.name) || (row.alias && name_is(text, row.alias))) {
            set_option(pos, row, value);
            return;
        }
}
