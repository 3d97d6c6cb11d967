#!/bin/bash
# How fast the engine answers while it searches: "isready" -> "readyok" and
# "stop" -> "bestmove", each measured over a number of searches of varied
# positions, with the median and the worst case in milliseconds.
#   usage: tools/latency.sh <engine binary> [searches, default 40]
# The clock is bash's own EPOCHREALTIME, so no process is started between a
# command and its answer.
set -euo pipefail

engine=${1:?usage: $0 <engine binary> [searches]}
rounds=${2:-40}
[ -x "$engine" ] || { echo "not executable: $engine" >&2; exit 2; }

positions=(
    "startpos"
    "startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3"
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
)

coproc ENGINE { exec "$engine"; }
engine_pid=$ENGINE_PID
trap 'kill "$engine_pid" 2>/dev/null || true' EXIT

send() { printf '%s\n' "$1" >&"${ENGINE[1]}"; }
# Reads engine lines until one starts with $1.
wait_for() {
    local line
    while IFS= read -r line <&"${ENGINE[0]}"; do
        [[ $line == "$1"* ]] && return 0
    done
    echo "engine ended while waiting for $1" >&2
    exit 1
}
# Consumes what the engine printed so far, so that the time measured next is
# the engine's answer and not this script reading a backlog of "info" lines.
drain() {
    local line
    while IFS= read -r -t 0.002 line <&"${ENGINE[0]}"; do :; done
}
now_us() { local t=${EPOCHREALTIME/./}; echo "${t#0}"; }

ready_us=()
stop_us=()
for ((i = 0; i < rounds; i++)); do
    send "position ${positions[i % ${#positions[@]}]}"
    send "go infinite"
    # Let the search get deep into its tree before each command.
    sleep "0.$((2 + RANDOM % 3))"
    drain
    t0=$(now_us); send "isready"; wait_for "readyok"; t1=$(now_us)
    ready_us+=($((t1 - t0)))
    sleep "0.$((1 + RANDOM % 3))"
    drain
    t0=$(now_us); send "stop"; wait_for "bestmove"; t1=$(now_us)
    stop_us+=($((t1 - t0)))
done
send "quit"

# Prints "median <ms> worst <ms>" for a list of microsecond figures.
summary() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "median %.2f ms  worst %.2f ms  (%d searches)\n", m / 1000, v[NR] / 1000, NR }'
}
echo "isready -> readyok: $(summary "${ready_us[@]}")"
echo "stop -> bestmove:   $(summary "${stop_us[@]}")"
echo "target: median under 10 ms"
