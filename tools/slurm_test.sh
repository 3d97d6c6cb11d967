#!/usr/bin/env bash
# The Slurm path of the tablebase generator on a one-machine cluster that this
# script starts itself (munged, slurmctld and slurmd of Debian's munge and
# slurm-wlm, with a minimal configuration written into SCRATCH):
#
#   tools/slurm_test.sh BINARY REFERENCE SCRATCH
#
# 1. REFERENCE gets every material of up to 4 men and KBNvKR from one
#    single-process run (a complete REFERENCE is kept as it is).
# 2. tools/slurm_submit.sh submits the same plan into SCRATCH/out, where a
#    directory in the place of one of KNvKR's files makes that job fail:
#    only the materials that read KNvKR (KNvKP, KPvKR, KPvKP, KBNvKR) must be
#    left undone.
# 3. The obstacle gone, a resubmission must submit those alone; KBNvKR's job
#    is cancelled while it solves.
# 4. A third submission must submit KBNvKR alone and finish the set, whose
#    files must be identical (checksums) to REFERENCE's.
#
# When the daemons are not installed or cannot start, it says so and exits
# with 0 (skipped). Exit 1 on any failure. The cluster has 4 CPUs and each
# job 2, so two jobs run at once.
set -uo pipefail

[ $# -eq 3 ] || { echo "usage: tools/slurm_test.sh BINARY REFERENCE SCRATCH" >&2; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
reference="$2"
mkdir -p "$3"
scratch="$(cd "$3" && pwd)"

skip() {
    echo "slurm-test: SKIPPED: $*"
    exit 0
}
fail() {
    echo "slurm-test: FAILED: $*"
    exit 1
}

for tool in munged munge slurmctld slurmd sbatch squeue scontrol scancel sinfo python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/packages.txt lists munge and slurm-wlm)"
done
[ -x "$binary" ] || fail "no generator at $binary"

# ---- the reference: one process -------------------------------------------------
echo "slurm-test: reference run into $reference"
"$binary" -j 4 -q -o "$reference" 4 KBNvKR | tail -1 || fail "the single-process run failed"

# ---- the cluster ------------------------------------------------------------------
rm -rf "$scratch"/{munge,state,spool,out,*.log,*.pid,slurm.conf}
mkdir -p "$scratch"/{munge,state,spool}
chmod 700 "$scratch/munge"
started=()
stop_daemons() {
    squeue -h -o %i 2>/dev/null | xargs -r scancel 2>/dev/null
    # Only the daemons started here, by their own process ids.
    for pidfile in "$scratch/slurmd.pid" "$scratch/slurmctld.pid" "$scratch/munge/munged.pid"; do
        [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
    done
    return 0
}
trap stop_daemons EXIT

dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
socket="$scratch/munge/munge.socket"
munged -f --key-file="$scratch/munge/munge.key" --socket="$socket" --pid-file="$scratch/munge/munged.pid" \
    --log-file="$scratch/munge/munged.log" --seed-file="$scratch/munge/munged.seed" \
    || skip "munged does not start: $(tail -3 "$scratch/munge/munged.log" 2>/dev/null)"
munge -n -S "$socket" | unmunge -S "$socket" >/dev/null || skip "munge cannot encode and decode a credential"

# Two free ports (other clusters may run on the same machine).
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
host="$(hostname -s)"
cat >"$scratch/slurm.conf" <<EOF
ClusterName=moldrak
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$(id -un)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MinJobAge=3600
SlurmdParameters=config_overrides
NodeName=moldrak-node NodeAddr=127.0.0.1 NodeHostname=$host CPUs=4 RealMemory=4096 State=UNKNOWN
PartitionName=moldrak Nodes=moldrak-node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$scratch/slurm.conf"
slurmctld -f "$SLURM_CONF" || skip "slurmctld does not start: $(tail -3 "$scratch/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" -N moldrak-node || skip "slurmd does not start: $(tail -3 "$scratch/slurmd.log" 2>/dev/null)"
for _ in $(seq 60); do
    [ "$(sinfo -h -N -o %T 2>/dev/null)" = idle ] && break
    sleep 0.5
done
[ "$(sinfo -h -N -o %T 2>/dev/null)" = idle ] ||
    skip "the node does not come up: $(sinfo -h -N -o '%T %E' 2>&1; tail -3 "$scratch/slurmd.log" "$scratch/slurmctld.log" 2>/dev/null)"
echo "slurm-test: one-node cluster up (slurmctld port $ctld_port, slurmd port $slurmd_port)"

# ---- the runs ---------------------------------------------------------------------
out="$scratch/out"
submit() { "$here/slurm_submit.sh" -o "$out" -c 2 -b "$binary" 4 KBNvKR; }
wait_for_queue() {
    for _ in $(seq 1200); do
        [ -z "$(squeue -h -o %i)" ] && return 0
        sleep 0.5
    done
    fail "jobs still queued after 10 minutes: $(squeue)"
}
job_state() { scontrol show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p'; }
# X and every material that reads it, directly or not, in the plan's order.
with_dependants() {
    "$binary" --plan -o "$out" 4 KBNvKR | awk -v x="$1" '!/^#/ {
        hit = $1 == x; n = split($8, d, ",")
        for (i = 1; i <= n; ++i) if (d[i] in affected) hit = 1
        if (hit) { affected[$1] = 1; printf "%s ", $1 } }'
}
missing() { "$binary" --plan -o "$out" 4 KBNvKR | awk '!/^#/ && $7 == "missing" { print $1 }' | tr '\n' ' '; }

start=$(date +%s)
mkdir -p "$out/4/COMP.KNKR"
first="$(submit)" || fail "the first submission failed"
echo "$first" | tail -1
wait_for_queue
expected="$(with_dependants KNvKR)"
[ "$(missing)" = "$expected" ] || fail "after KNvKR's job failed, missing: $(missing); expected: $expected"
knkr=$(awk '$1 == "KNvKR" { print $2 }' <<<"$first")
[ "$(job_state "$knkr")" = FAILED ] || fail "KNvKR's job is $(job_state "$knkr"), not FAILED"
grep -q "cannot write $out/4/COMP.KNKR" "$out/.tbgen-logs/KNvKR.log" || fail "KNvKR's log does not name the file: $(cat "$out/.tbgen-logs/KNvKR.log")"
echo "slurm-test: KNvKR's job failed, and only it and the jobs that read it are undone: $expected($(($(date +%s) - start)) s)"

rmdir "$out/4/COMP.KNKR"
second="$(submit)" || fail "the second submission failed"
[ "$(awk 'NF == 2 { print $1 }' <<<"$second" | tr '\n' ' ')" = "$expected" ] || fail "the second submission: $second"
kbnkr=$(awk '$1 == "KBNvKR" { print $2 }' <<<"$second")
# KBNvKR is solved once the line of the last material it reads is out.
for _ in $(seq 1200); do
    grep -q "^KNvKR " "$out/.tbgen-logs/KBNvKR.log" 2>/dev/null && break
    case "$(job_state "$kbnkr")" in PENDING|RUNNING) sleep 0.5 ;; *) break ;; esac
done
sleep 3
[ "$(job_state "$kbnkr")" = RUNNING ] || fail "KBNvKR's job is $(job_state "$kbnkr") when it should be solving"
scancel "$kbnkr"
wait_for_queue
[ "$(missing)" = "KBNvKR " ] || fail "after KBNvKR's job was cancelled, missing: $(missing)"
echo "slurm-test: KBNvKR's job cancelled while it solved ($(($(date +%s) - start)) s)"

third="$(submit)" || fail "the third submission failed"
[ "$(awk 'NF == 2 { print $1 }' <<<"$third" | tr '\n' ' ')" = "KBNvKR " ] || fail "the third submission: $third"
wait_for_queue
[ -z "$(missing)" ] || fail "still missing: $(missing)"
[ ! -e "$out/.tbgen-work" ] || fail "the last job did not remove $out/.tbgen-work"
echo "slurm-test: the set is complete ($(($(date +%s) - start)) s)"

sums() { (cd "$1" && find . -type f ! -path './.tbgen-*' | LC_ALL=C sort | xargs sha256sum); }
if ! diff <(sums "$reference") <(sums "$out") >"$scratch/checksums.diff"; then
    fail "the files differ from the single-process run: $(head -5 "$scratch/checksums.diff")"
fi
echo "slurm-test: passed: $(sums "$out" | wc -l) files identical to the single-process run"
