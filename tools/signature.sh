#!/usr/bin/env bash
# Prints the one-thread search signature: the node total of "benchmark go depth N"
# (8 by default) on a fresh engine with default options.
# Usage: tools/signature.sh [ENGINE] [DEPTH]
set -u
engine=${1:-build/release/moldrak}
depth=${2:-8}
coproc ENGINE { timeout 600 "$engine" 2>/dev/null; }
echo "benchmark go depth $depth" >&"${ENGINE[1]}"
total=""
while IFS= read -r line <&"${ENGINE[0]}"; do
  case "$line" in "Total Nodes: "*) total=${line#Total Nodes: }; total=${total%% *}; break ;; esac
done
echo quit >&"${ENGINE[1]}" 2>/dev/null
wait "$ENGINE_PID" 2>/dev/null
[ -n "$total" ] || { echo "no node total from $engine" >&2; exit 1; }
echo "$total"
