#!/bin/bash
# Soak run: the stress test (one engine fed randomly mixed protocol lines,
# junk and over-long lines, every bestmove replayed into a second engine) for
# a long time, with the engine's resident memory printed every minute.
#   usage: tools/soak.sh [minutes, default 60] [build directory, default build/release]
# Extra settings pass through the environment: MOLDRAK_STRESS_SEED to rerun a
# session, MOLDRAK_STRESS_MULTICORE=0 to leave out the multi-core search,
# MOLDRAK_STRESS_LOG=<file> to record the lines sent.
set -euo pipefail

minutes=${1:-60}
build=${2:-build/release}
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target moldrak test_stress >/dev/null

log="$build/soak-$(date +%Y%m%d-%H%M%S).log"
echo "soak: $minutes minutes, output in $log"
status=0
MOLDRAK_STRESS_SECONDS=$((minutes * 60)) MOLDRAK_STRESS_SAMPLE_SECONDS=${MOLDRAK_STRESS_SAMPLE_SECONDS:-60} \
    "$build/tests/stress/test_stress" 2>&1 | tee "$log" || status=$?

# The figures: memory at the first and last sample and the run's totals.
echo
echo "soak summary:"
grep -a '^stress sample' "$log" | sed -n '1p;$p'
grep -a '^stress: [0-9]' "$log" || true
grep -a '^stress: resident' "$log" || true
exit $status
