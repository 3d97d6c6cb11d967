#!/bin/bash
# Search speed side by side: our "benchmark" (sixteen positions, one thread)
# and the reference engine's "bench" (its own positions, one thread), with
# both nodes-per-second figures and their ratio.
#   usage: tools/bench_nps.sh <engine binary> [go string, default "go movetime 1000"]
#          [reference binary, default /usr/games/stockfish]
# The two engines search different positions with different trees: the ratio
# compares raw speed (nodes made and evaluated per second), not strength.
set -euo pipefail

engine=${1:?usage: $0 <engine binary> [go string] [reference binary]}
go_string=${2:-go movetime 1000}
reference=${3:-/usr/games/stockfish}
[ -x "$engine" ] || { echo "not executable: $engine" >&2; exit 2; }
[ -x "$reference" ] || { echo "not executable: $reference" >&2; exit 2; }

# The engine reads its input while it searches, so "quit" may only follow
# once the benchmark has printed its totals.
coproc ENGINE { exec "$engine"; }
engine_pid=$ENGINE_PID
trap 'kill "$engine_pid" 2>/dev/null || true' EXIT
printf 'benchmark %s\n' "$go_string" >&"${ENGINE[1]}"
ours=""
while IFS= read -r line <&"${ENGINE[0]}"; do
    case $line in
    "Total Nodes: "*) read -r _ _ our_nodes _ our_ms <<<"$line"; our_ms=${our_ms%ms} ;;
    "Total NPS: "*) ours="$our_nodes $our_ms ${line#Total NPS: }"; break ;;
    esac
done
printf 'quit\n' >&"${ENGINE[1]}"
[ -n "$ours" ] || { echo "the benchmark did not finish" >&2; exit 1; }
read -r our_nodes our_ms our_nps <<<"$ours"

# Hash 16 MB, 1 thread, depth 13: the reference's default bench, single-threaded.
theirs=$("$reference" bench 16 1 13 2>&1 >/dev/null | awk -F: '
    /^Total time/      { gsub(/ /, "", $2); ms = $2 }
    /^Nodes searched/  { gsub(/ /, "", $2); nodes = $2 }
    /^Nodes\/second/   { gsub(/ /, "", $2); nps = $2 }
    END { print nodes, ms, nps }')
read -r ref_nodes ref_ms ref_nps <<<"$theirs"

printf '%-10s %14s %10s %12s\n' engine nodes "time ms" "nodes/s"
printf '%-10s %14s %10s %12s\n' moldrak "$our_nodes" "$our_ms" "$our_nps"
printf '%-10s %14s %10s %12s\n' reference "$ref_nodes" "$ref_ms" "$ref_nps"
awk -v a="$our_nps" -v b="$ref_nps" 'BEGIN { if (b > 0) printf "ratio moldrak / reference: %.2f\n", a / b }'
