#include "shell/shell.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "board/castling.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/psq.h"
#include "board/tables.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "movegen/gain.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "search/driver.h"
#include "search/report.h"
#include "search/state.h"
#include "search/trans.h"
#include "shell/benchmark.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/perft.h"
#include "shell/position.h"
#include "shell/verify.h"
#include "smp/smp.h"
#include "smp/smp_stats.h"
#include "syzygy/syzygy.h"
#include "tablebase/total.h"
#include "tablebase/triple.h"

namespace {
Position MainPosition;
}  // namespace

Position& main_position() { return MainPosition; }

// ---- new game ----------------------------------------------------------------------------

void start_new_game(Position& pos, bool full) {
    std::memset(pos.board, 0, sizeof pos.board);
    std::memset(static_cast<void*>(pos.ply_base), 0, 256 * sizeof(PlyState));
    pos.ply = pos.ply_base + 1;
    pos.height = 0;
    pos.white_to_move = 1;
    pos.ply->castling = 15;
    pos.ply->ep_square = 0;
    pos.ply->rule50 = 0;

    static constexpr int back_rank[8] = {ROOK, KNIGHT, LIGHT_BISHOP, QUEEN, KING, LIGHT_BISHOP, KNIGHT, ROOK};
    for (int file = 0; file < 8; ++file) {
        const int kind = back_rank[file];
        const Square white_sq = square_of(file, 0), black_sq = square_of(file, 7);
        // A bishop's code follows the colour of its square: c1 and f8 are dark.
        pos.board[white_sq] = kind == LIGHT_BISHOP ? bishop_code(WHITE, white_sq) : Piece(kind);
        pos.board[black_sq] = kind == LIGHT_BISHOP ? bishop_code(BLACK, black_sq) : Piece(kind + 8);
        pos.board[square_of(file, 1)] = WHITE_PAWN;
        pos.board[square_of(file, 6)] = BLACK_PAWN;
    }

    search_state_new_game();
    go_period.new_game = true;
    pos.key_stack_top = 0;
    castling_rooks_in_corners(pos);
    derive_and_validate(pos);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);

    if (full) clear_search_tables();
}

void clear_search_tables() {
    trans_clear();
    eval_cache_clear();
    history_reset();
    gain_clear();
    pawn_table_clear();
}

// ---- identification ----------------------------------------------------------------------

static void uci_reply() {
    console_print("id name %s %s\n", ENGINE_NAME, ENGINE_VERSION);
    console_print("id author ");
    console_print("the %s", ENGINE_NAME);
    console_print(" developers");
    console_print("\n");
    console_print("id description bitboard alpha-beta search with ZeltoBases endgame tables\n");
    console_print("id platform Linux x86-64, up to %d threads\n", MAX_THREADS);
    print_option_declarations();
    console_print("uciok\n");
}

// ---- command loop ------------------------------------------------------------------------

bool read_line(FILE* in, char* buffer) {
    size_t length = 0;
    int c;
    while ((c = getc_unlocked(in)) != EOF && c != '\n') {
        // Characters beyond the limit are read and dropped with the rest of the line.
        if (length < LINE_LIMIT) buffer[length++] = char(c);
    }
    if (c == EOF && length == 0) return false;
    // Interfaces that end lines with CR LF must still match the exact commands.
    if (length > 0 && buffer[length - 1] == '\r') --length;
    buffer[length] = 0;
    return true;
}

// False while a command given on the command line runs: the end of standard
// input then only ends the reading, and the command runs to its end.
static bool end_of_input_ends_process = true;

void read_and_dispatch(Position& pos) {
    static char line[LINE_LIMIT + 1];
    if (!read_line(stdin, line)) {
        if (end_of_input_ends_process) std::exit(0);
        set_input_hook(nullptr);   // nothing more can come
        // Nor the "stop" that an analysis or a ponder search waits for.
        if (search_waits_for_command()) request_stop();
        return;
    }
    dispatch_line(pos, line);
}

// The text from character offset on, or the empty end of a shorter line.
static char* text_from(char* line, size_t length, size_t offset) { return line + (offset < length ? offset : length); }

// The number of the next blank-separated word, 0 for a word that is no
// number and for a missing word (an absent man).
static int next_word_number(const char*& cursor) {
    while (std::isspace((unsigned char)*cursor)) ++cursor;
    const long long n = std::strtoll(cursor, nullptr, 10);
    while (*cursor && !std::isspace((unsigned char)*cursor)) ++cursor;
    return n > 2147483647LL ? 2147483647 : n < -2147483647LL ? -2147483647 : int(n);
}

void dispatch_line(Position& pos, char* line) {
    const size_t length = std::strlen(line);
    if (!std::strcmp(line, "quit")) std::exit(0);
    if (!std::strcmp(line, "stop")) {
        request_stop();
        return;
    }
    if (!std::strcmp(line, "isready")) {
        console_print("readyok\n");
        return;
    }
    if (!std::strcmp(line, "ponderhit")) {
        ponderhit();
        return;
    }
    if (!std::strcmp(line, "ucinewgame")) {
        request_stop();
        start_new_game(pos, true);
        return;
    }
    // A search is running, or waits for its end: everything else is dropped.
    if (search_busy()) return;

    if (!std::strncmp(line, "perft-check", 11)) {
        const int depth = std::atoi(text_from(line, length, 12));
        const long long expected = std::atoll(text_from(line, length, 14));
        const long long computed = (long long)perft(pos, depth);
        if (computed != expected) fatal_error("Perfd failed: computed: %lld given: %lld", computed, expected);
        return;
    }
    if (!std::strncmp(line, "perft ", 6)) {
        perft(pos, std::atoi(line + 6));
        return;
    }
    if (!std::strcmp(line, "bench")) {
        bench_command(pos);
        return;
    }
    if (!std::strncmp(line, "benchmark", 9)) {
        benchmark_command(pos, length > 9 ? text_from(line, length, 10) : "go movetime 1000");
        return;
    }
    if constexpr (SMP_STATS)
        if (!std::strcmp(line, "smpstats")) {
            smp_stats_report();
            return;
        }
    if (!std::strncmp(line, "verify-triple", 13)) {
        const char* cursor = text_from(line, length, 14);
        int code[4];
        for (int& c : code) c = next_word_number(cursor);
        verify_triple(pos, code[0], code[1], code[2], code[3]);
        return;
    }
    if (line[0] == 'g' && line[1] == 'o') {
        const SearchLimits limits = parse_go(pos, line);
        if (pos.valid) {
            go_period.new_game = false;
            search_start(pos, limits, search_options_from_settings());
        }
        return;
    }
    if (!std::strncmp(line, "position", 8)) {
        position_command(pos, text_from(line, length, 9));
        return;
    }
    if (!std::strncmp(line, "setoption name", 14)) {
        setoption_command(pos, text_from(line, length, 15));
        return;
    }
    if (!std::strcmp(line, "uci")) {
        uci_reply();
        return;
    }
    // Console conveniences beside the protocol.
    if (!std::strcmp(line, "d")) {
        display_command(pos);
        return;
    }
    if (!std::strcmp(line, "eval")) eval_command(pos);
}

// ---- start-up -----------------------------------------------------------------------------

static void print_banner() {
    std::printf("%s %s\n", ENGINE_NAME, ENGINE_VERSION);
    std::printf("Compiled With SMOOTH SCALING\n");
    std::printf("Compiled With UTILITIES\n");
    std::printf("Compiled With ZeltoBases\n");
    std::printf("Windows Multicore Version\n");
    std::printf("Built by the %s developers with g++ %d.%d\n", ENGINE_NAME, __GNUC__, __GNUC_MINOR__);
    std::fflush(stdout);
}

void engine_startup() {
    print_banner();
    // Hash tables are resized by options at any time. With a fixed threshold
    // every large block is mapped on its own and handed back when freed; the
    // allocator's moving threshold would serve the next ones from the heap,
    // which keeps the freed memory resident after each resize.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::memset(static_cast<void*>(&MainPosition), 0, sizeof MainPosition);
    position_attach_ply_stack(MainPosition);
    set_input_hook(read_and_dispatch);
    engine_options_reset();
    smp_init();
    const EngineOptions defaults = engine_option_defaults();
    engine_options.pawns_hash_mb = pawn_table_resize(defaults.pawns_hash_mb);
    engine_options.hash_mb = trans_resize(defaults.hash_mb);
    history_reset();
    // Later tables are built from earlier ones: keep this order.
    init_capture_order();
    init_tables();
    init_shelter_tables();
    init_material_table();
    init_piece_square_tables();
    start_new_game(MainPosition, true);
    // The tablebase records start empty: no file is opened until an option asks.
    total_startup();
    triple_startup();
}

void engine_reset() {
    fatal_hook = FATAL_HOOK_DEFAULT;
    set_input_hook(read_and_dispatch);
    trans_table.allocator = TRANS_DEFAULT_ALLOCATOR;
    engine_options_reset();
    const EngineOptions defaults = engine_option_defaults();
    if (engine_options.hash_mb != defaults.hash_mb || trans_table.entry_count != trans_entries_for(defaults.hash_mb))
        engine_options.hash_mb = trans_resize(defaults.hash_mb);
    if (engine_options.pawns_hash_mb != defaults.pawns_hash_mb ||
        pawn_table_view().entry_count != uint64_t(defaults.pawns_hash_mb) * PAWN_ENTRIES_PER_MB)
        engine_options.pawns_hash_mb = pawn_table_resize(defaults.pawns_hash_mb);
    total_startup();
    triple_startup();
    if (syzygy_largest()) syzygy_unload();
    go_period_reset();
    search_state_reset();
    // The counters of the last search, which the reports print.
    MainPosition.nodes = MainPosition.tb_hits = 0;
    MainPosition.sel_height = 0;
    MainPosition.castling_rules.chess960 = 0;
    start_new_game(MainPosition, true);
}

int engine_main(int argc, char** argv) {
    engine_startup();
    if (argc > 1) {
        // The arguments, joined by blanks, are one command line (a tester's
        // "moldrak benchmark go depth 8" with or without quotes). Lines on
        // standard input are still read during its searches, so "quit" and
        // "stop" work as ever.
        static char line[LINE_LIMIT + 1];
        size_t length = 0;
        for (int i = 1; i < argc; ++i) {
            if (i > 1 && length < LINE_LIMIT) line[length++] = ' ';
            for (const char* c = argv[i]; *c && length < LINE_LIMIT; ++c) line[length++] = *c;
        }
        line[length] = 0;
        end_of_input_ends_process = false;
        dispatch_line(MainPosition, line);
        return 0;
    }
    for (;;) read_and_dispatch(MainPosition);
}
