#!/bin/bash
# Times move-tree counting in our engine and in a reference engine, side by side:
# "perft 6" of the initial position and "perft 5" of Kiwipete.
#   usage: tools/bench_perft.sh <engine binary> [reference binary, default /usr/games/stockfish]
# Each run is one process (position, count, quit); the start-up time of an idle
# process (just quit) is measured separately and taken off.
set -euo pipefail

engine=${1:?usage: $0 <engine binary> [reference binary]}
reference=${2:-/usr/games/stockfish}
[ -x "$engine" ] || { echo "not executable: $engine" >&2; exit 2; }
[ -x "$reference" ] || { echo "not executable: $reference" >&2; exit 2; }

KIWIPETE="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
tests=("startpos|6|119060324" "fen $KIWIPETE|5|193690690")

now_ns() { date +%s%N; }

# Wall time in nanoseconds of feeding $2 to binary $1; the output goes to $3.
run_timed() {
    local start end
    start=$(now_ns)
    printf '%b' "$2" | "$1" >"$3" 2>&1
    end=$(now_ns)
    echo $((end - start))
}

out=$(mktemp)
trap 'rm -f "$out"' EXIT

idle_ours=$(run_timed "$engine" 'quit\n' "$out")
idle_ref=$(run_timed "$reference" 'quit\n' "$out")

printf '%-10s %5s %12s | %10s %8s | %10s %8s | %6s\n' position depth nodes "ours s" "Mnps" "ref s" "Mnps" ratio
total_ours=0
total_ref=0
for t in "${tests[@]}"; do
    IFS='|' read -r setup depth expected <<<"$t"
    name=${setup%% *}
    [ "$name" = fen ] && name=kiwipete

    ns_ours=$(( $(run_timed "$engine" "position $setup\nperft $depth\nquit\n" "$out") - idle_ours ))
    nodes_ours=$(sed -n 's/^TOTAL \([0-9]*\) .*/\1/p' "$out")
    ns_ref=$(( $(run_timed "$reference" "position $setup\ngo perft $depth\nquit\n" "$out") - idle_ref ))
    nodes_ref=$(sed -n 's/^Nodes searched: \([0-9]*\).*/\1/p' "$out")

    if [ "$nodes_ours" != "$expected" ] || [ "$nodes_ref" != "$expected" ]; then
        echo "count mismatch on $name: ours $nodes_ours, reference $nodes_ref, expected $expected" >&2
        exit 1
    fi
    total_ours=$((total_ours + ns_ours))
    total_ref=$((total_ref + ns_ref))
    awk -v n="$name" -v d="$depth" -v c="$expected" -v a="$ns_ours" -v b="$ns_ref" 'BEGIN {
        printf "%-10s %5d %12d | %10.3f %8.1f | %10.3f %8.1f | %6.2f\n",
               n, d, c, a / 1e9, c / (a / 1e3), b / 1e9, c / (b / 1e3), a / b }'
done
awk -v a="$total_ours" -v b="$total_ref" 'BEGIN {
    printf "total: ours %.3f s, reference %.3f s, ours/reference time ratio %.2f\n", a / 1e9, b / 1e9, a / b }'
