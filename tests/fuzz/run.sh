#!/bin/bash
# Runs every fuzz target of a fuzz build: first its regression cases (each
# must pass), then fresh fuzzing for a bounded time from the seed corpus.
# Any crash, sanitizer report, leak, hang or memory blow-up fails the run and
# leaves the input under <build>/fuzz-findings; copy it into
# tests/fuzz/regressions/<target>/ once it is fixed.
#   usage: tests/fuzz/run.sh <fuzz build directory> [seconds per target, default 25]
set -uo pipefail

build=${1:?usage: $0 <fuzz build directory> [seconds per target]}
seconds=${2:-25}
here="$(cd "$(dirname "$0")" && pwd)"
findings="$build/fuzz-findings"
mkdir -p "$findings"

status=0
total=0
for target in dispatch fen moves go; do
    binary="$build/fuzz/fuzz_$target"
    work="$build/fuzz-corpus/$target"
    mkdir -p "$work"
    cases=("$here/regressions/$target"/*)
    if [ -e "${cases[0]}" ]; then
        if ! "$binary" -rss_limit_mb=2048 -timeout=10 "${cases[@]}" >"$findings/$target-regressions.log" 2>&1; then
            echo "fuzz_$target: a regression case fails again (see $findings/$target-regressions.log)"
            status=1
        fi
    fi
    log="$findings/$target.log"
    "$binary" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work" "$here/corpus/$target" >"$log" 2>&1
    rc=$?
    runs=$(grep -a '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    runs=${runs:-0}
    total=$((total + runs))
    if [ $rc -ne 0 ]; then
        echo "fuzz_$target: FINDING after $runs executions (exit $rc):"
        grep -a -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -5
        status=1
    else
        echo "fuzz_$target: $runs executions in $seconds s, no findings"
    fi
done
echo "fuzzing: $total executions in all"
exit $status
