#!/usr/bin/env bash
# Submits the tablebases of MATERIAL... to Slurm: one job per material that
# the output directory still lacks, with the memory and the CPUs of the plan
# (moldrak-tbgen --plan) and an afterok dependency on the jobs of the
# materials it reads, all writing into one shared directory. A job that fails
# stops only the jobs that depend on it; running this again submits only
# what is still missing.
#
#   tools/slurm_submit.sh -o DIR [-c CPUS] [-b BINARY] [--wide-memory] [--dry-run]
#                         MATERIAL... [-- SBATCH-ARGUMENTS...]
#
#   -o DIR         the shared output directory (made when missing)
#   -c CPUS        CPUs (and generator threads) per job (default 4)
#   -b BINARY      moldrak-tbgen (default: build/release/moldrak-tbgen)
#   --wide-memory  ask for the memory of the 16-bit solution, which materials
#                  whose distances outgrow a byte take (KPPvKP among five men)
#   --dry-run      print the sbatch commands instead of submitting them
#   -- ARGS        the rest is handed to every sbatch (--partition=..., --time=...)
#
# Each job runs `moldrak-tbgen -j CPUS -o DIR --shared-work [--keep-values]
# MATERIAL`: the materials that others read keep their values in
# DIR/.tbgen-work/, so that the jobs after them need not solve them again. A
# last job removes that directory once every job has succeeded. The jobs'
# output goes to DIR/.tbgen-logs/MATERIAL.log. Prints one line per submitted
# job, "MATERIAL JOBID", then a summary.
set -euo pipefail

dir="" cpus=4 wide=0 dry=0
binary="$(cd "$(dirname "$0")/.." && pwd)/build/release/moldrak-tbgen"
sbatch_args=()
materials=()
usage() { sed -n '9,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 1; }
while [ $# -gt 0 ]; do
    case "$1" in
        -o) [ $# -ge 2 ] || usage; dir="$2"; shift 2 ;;
        -c) [ $# -ge 2 ] || usage; cpus="$2"; shift 2 ;;
        -b) [ $# -ge 2 ] || usage; binary="$2"; shift 2 ;;
        --wide-memory) wide=1; shift ;;
        --dry-run) dry=1; shift ;;
        --) shift; sbatch_args=("$@"); break ;;
        -*) echo "slurm_submit.sh: unknown option $1" >&2; usage ;;
        *) materials+=("$1"); shift ;;
    esac
done
[ -n "$dir" ] && [ ${#materials[@]} -gt 0 ] || usage
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || { echo "slurm_submit.sh: -c takes a number of CPUs, not $cpus" >&2; exit 1; }
[ -x "$binary" ] || { echo "slurm_submit.sh: no generator at $binary" >&2; exit 1; }
mkdir -p "$dir/.tbgen-logs"
dir="$(cd "$dir" && pwd)"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"

plan="$("$binary" --plan -o "$dir" "${materials[@]}")"
# Materials that another material of the plan reads keep their values for it.
declare -A needed=()
while read -r material men positions memory memory16 cpu state deps; do
    [ "$deps" = "-" ] && continue
    for d in ${deps//,/ }; do needed[$d]=1; done
done < <(grep -v '^#' <<<"$plan")

declare -A job=()
submitted=0 complete=0 all_jobs=""
while read -r material men positions memory memory16 cpu state deps; do
    if [ "$state" = complete ]; then
        complete=$((complete + 1))
        continue
    fi
    bytes=$memory
    [ $wide = 1 ] && bytes=$memory16
    # The estimate, a tenth more and 256 MB for the program and its buffers, in MB.
    mem_mb=$(( (bytes + bytes / 10) / 1048576 + 256 ))
    after=""
    if [ "$deps" != "-" ]; then
        for d in ${deps//,/ }; do
            [ -n "${job[$d]:-}" ] && after="$after:${job[$d]}"
        done
    fi
    keep=""
    [ -n "${needed[$material]:-}" ] && keep="--keep-values"
    command=(sbatch --parsable --job-name="tbgen-$material" --cpus-per-task="$cpus" --mem="${mem_mb}M"
             --output="$dir/.tbgen-logs/$material.log" ${after:+--dependency=afterok$after --kill-on-invalid-dep=yes}
             "${sbatch_args[@]}"
             --wrap="exec '$binary' -j $cpus -o '$dir' --shared-work $keep $material")
    if [ $dry = 1 ]; then
        printf '%q ' "${command[@]}"; echo
        id="$material"
    else
        id="$("${command[@]}")"
        id="${id%%;*}"
    fi
    job[$material]=$id
    all_jobs="$all_jobs:$id"
    submitted=$((submitted + 1))
    echo "$material $id"
done < <(grep -v '^#' <<<"$plan")

if [ $submitted -gt 0 ]; then
    command=(sbatch --parsable --job-name=tbgen-cleanup --cpus-per-task=1 --mem=64M
             --output="$dir/.tbgen-logs/cleanup.log" --dependency="afterok$all_jobs" --kill-on-invalid-dep=yes
             "${sbatch_args[@]}" --wrap="rm -rf '$dir/.tbgen-work'")
    if [ $dry = 1 ]; then printf '%q ' "${command[@]}"; echo; else "${command[@]}" >/dev/null; fi
fi
echo "$submitted jobs submitted, $complete materials already complete"
