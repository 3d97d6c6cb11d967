#!/bin/bash
# Training run of a profile-instrumented engine: the sixteen benchmark
# positions to a fixed depth, then "quit", so that the profile is written.
#   usage: tools/pgo_train.sh <instrumented engine> [depth, default 8]
set -euo pipefail

engine=${1:?usage: $0 <instrumented engine> [depth]}
depth=${2:-8}
[ -x "$engine" ] || { echo "not executable: $engine" >&2; exit 2; }

# The engine reads input while it searches, so "quit" may only follow once
# the benchmark has printed its totals.
coproc ENGINE { exec "$engine"; }
engine_pid=$ENGINE_PID
printf 'benchmark go depth %s\n' "$depth" >&"${ENGINE[1]}"
finished=""
while IFS= read -r line <&"${ENGINE[0]}"; do
    case $line in
    "Total NPS: "*) finished=yes; break ;;
    esac
done
printf 'quit\n' >&"${ENGINE[1]}"
wait "$engine_pid"
[ -n "$finished" ] || { echo "the training run did not finish" >&2; exit 1; }
echo "training run done: benchmark go depth $depth"
