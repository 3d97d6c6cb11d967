/*
 * Decides when a running search ends and lets input reach it while it runs. The poll inside the
 * search and the end of each deepening iteration both enter the periodic check, which tests
 * limits, reports, reads input and sets the next poll. Limits and commands leave by the same long
 * jump, so the driver must have armed its abort point before search_active lets that jump happen.
 */
#include "search/limits.h"

#include "board/makemove.h"
#include "console/console.h"
#include "platform/platform.h"
#include "search/parallel.h"
#include "search/state.h"

namespace {
InputHook input_hook = nullptr;
}  // namespace

void set_input_hook(InputHook hook) { input_hook = hook; }

bool read_input_line(Position& pos) {
    if (!input_hook) return false;
    input_hook(pos);
    return true;
}

void poll_in_search(Position& pos) { periodic_check(pos, 0); }

void abort_search() {
    search_state.limits.stop_requested = true;
    // The jump runs no destructors, so no frame it crosses, the input hook's included, may hold an
    // object that needs one.
    std::longjmp(search_state.abort_point, 1);
}

void request_stop() {
    search_state.limits.stop_requested = true;
    if (search_state.limits.search_active) abort_search();
}

bool search_busy() { return search_state.limits.search_active || search_state.limits.awaiting_end; }

bool search_waits_for_command() { return search_state.limits.infinite || search_state.limits.pondering; }

void ponderhit() {
    SearchLimits& limits = search_state.limits;
    if (!limits.pondering) return;
    limits.ponderhit_seen = true;
    limits.pondering = false;
    limits.time_check_forced = true;
    // Elapsed time still counts from the start of pondering: 5 s allowed and a hit after 3 s give
    // a hard limit of 8 s. An unset limit is large but far enough from overflow to take the
    // addition. The budgets are not shifted.
    limits.movetime_us += tick_count_ms() * 1000 - search_state.search_start_us;
}

uint64_t searched_nodes(const Position& pos) {
    return search_state.options.multicore && parallel_search.node_count ? parallel_search.node_count() : pos.nodes;
}

uint64_t searched_tb_hits(const Position& pos) {
    return search_state.options.multicore && parallel_search.tb_hits ? parallel_search.tb_hits() : pos.tb_hits;
}

int searched_sel_height(const Position& pos) {
    return search_state.options.multicore && parallel_search.sel_height ? parallel_search.sel_height() : pos.sel_height;
}

namespace {

void print_info_time(const Position& pos, int64_t elapsed) {
    search_state.limits.last_info_us = elapsed;
    const int64_t time = elapsed / 1000;
    const int64_t nodes = int64_t(searched_nodes(pos));
    // Dividing first rounds down to whole thousands: 2500999 nodes in 1000 ms give 2500000.
    const int64_t nps = time ? nodes / time * 1000 : 0;
    const int64_t cpu = process_cpu_us() - search_state.search_start_cpu;
    const int cpuload = elapsed > 0 ? int(1000 * cpu / elapsed) : 0;
    console_print("info time %lld nodes %lld nps %lld cpuload %d\n", (long long)time, (long long)nodes,
                  (long long)nps, cpuload);
}

}  // namespace

void schedule_node_check(uint64_t& poll_count, uint64_t nodes) {
    const uint64_t limit = search_state.limits.node_limit;
    if (limit == uint64_t(TIME_UNSET)) return;
    const uint64_t left = nodes < limit ? limit - nodes : 0;
    // With 4000 nodes left the counter is put 1000 moves short of its next multiple, if the
    // interval is that long. The minimum of 1 keeps the poll coming at every counted move once the
    // limit is reached.
    const uint64_t moves = left / 4 < 1 ? 1 : left / 4 > POLL_INTERVAL ? POLL_INTERVAL : left / 4;
    // The make polls when the counter reaches a multiple of the interval.
    poll_count = (poll_count / POLL_INTERVAL + 1) * POLL_INTERVAL - moves;
}

void periodic_check(Position& pos, int iteration) {
    SearchLimits& limits = search_state.limits;
    if (!limits.search_active) return;
    const int64_t elapsed = tick_count_ms() * 1000 - search_state.search_start_us;
    if (iteration == limits.depth_limit) abort_search();
    if (elapsed - limits.last_info_us > 1000000) print_info_time(pos, elapsed);

    // Pondering and analysis run until told otherwise, and the first seven
    // iterations are too short to be worth cutting at their end.
    if (!limits.pondering && !limits.infinite && !(iteration >= 1 && iteration <= 7)) {
        if (elapsed > limits.movetime_us || searched_nodes(pos) > limits.node_limit) abort_search();
        if (iteration != 0 || limits.time_check_forced) {
            limits.time_check_forced = false;
            // After a score drop only the easy-move budget can still end the search here.
            const bool spent = (!search_state.root_score_dropped && elapsed >= limits.budget_normal) ||
                               (search_state.easy_move && elapsed >= limits.budget_easy) ||
                               (!search_state.root_fail_high && !search_state.root_score_dropped && elapsed >= limits.budget_no_fail_high);
            // An extension raises no budget; it only passes this one test, and the next one that
            // finds time spent aborts.
            if (spent) {
                // The alternative time usage may take one extension per search
                // when the period's time is plentiful.
                if (search_state.options.alternative_time && !limits.time_extended && limits.time_factor > 1.05f) limits.time_extended = true;
                else abort_search();
            }
        }
    }
    while (input_hook && input_pending()) input_hook(pos);
    if (pos.poll) schedule_node_check(pos.poll->count, searched_nodes(pos));
}
