#!/usr/bin/env bash
# Runs orx-transcode as a Slurm array job on a real single-node Slurm started just for this
# test, and checks what the array left: four sources in, four valid ORX files and four
# result files out.
#
#   bash scripts/slurm-test.sh      (as root, or a user with sudo; builds first when needed)
#
# Steps: installs slurm-wlm and munge with apt when missing; writes a munge key and a
# minimal slurm.conf for this host into a temporary folder (own ports, state, spool, logs;
# no accounting, no cgroups: plain process tracking works in containers without systemd);
# starts munged, slurmctld and slurmd in the foreground as background processes of this
# script; makes four short clips with ffmpeg and a manifest of them; submits
# scripts/orx-array.sbatch as an array of four; waits at most ORX_SLURM_TIMEOUT seconds
# (default 600) for it; checks every output with orxinfo --verify and every result file
# with jq. Whatever happens, every daemon it started is stopped by its process id and the
# temporary folder removed (ORX_SLURM_KEEP=1 keeps the folder for a look).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$ROOT/build/bin
TIMEOUT=${ORX_SLURM_TIMEOUT:-600}

if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=ORX_SLURM_TIMEOUT,ORX_SLURM_KEEP bash "$0" "$@"; fi

say() { echo "slurm-test: $*"; }
fail() {
  say "FAILED: $*" >&2
  exit 1
}

# --- what the test needs -------------------------------------------------------------------
missing=()
for p in slurm-wlm munge jq; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ! -x "$BIN/orx-transcode" ] || [ ! -x "$BIN/orxinfo" ]; then
  bash "$ROOT/scripts/deps.sh"
  bash "$ROOT/scripts/build.sh"
fi

# --- the temporary cluster -----------------------------------------------------------------
WORK=$(mktemp -d /tmp/orx-slurm.XXXXXX)
chmod 0755 "$WORK"  # job steps read the sources and the manifest from here
pids=()
stop_daemons() {
  local status=$?
  # Newest first: slurmd, slurmctld, then munged, which the others talk to on their way out.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    local pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      say "process $pid did not stop in 10 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  if [ $status -ne 0 ]; then
    for log in "$WORK"/log/*; do
      [ -f "$log" ] || continue
      echo "----- $log (last lines)"
      tail -n 20 "$log"
    done
  fi
  if [ "${ORX_SLURM_KEEP:-0}" = 1 ]; then say "kept $WORK"; else rm -rf "$WORK"; fi
  exit $status
}
trap stop_daemons EXIT
trap 'exit 130' INT TERM

mkdir -p "$WORK"/{munge,state,spool,log,src,out}
chmod 0711 "$WORK/munge"  # clients reach the socket through it
dd if=/dev/urandom of="$WORK/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$WORK/munge/munge.key"
SOCKET=$WORK/munge/munge.socket

# Ports of our own, so that the test neither needs nor disturbs a Slurm of the machine.
port=$((20000 + RANDOM % 20000))
NODE_LINE=$(slurmd -C | head -n 1)  # "NodeName=<host> CPUs=... RealMemory=..." of this machine
NODE=$(sed 's/^NodeName=\([^ ]*\).*/\1/' <<<"$NODE_LINE")
export SLURM_CONF=$WORK/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=orxtest
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$SOCKET
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
$NODE_LINE NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
CONF

munged --foreground --force --socket="$SOCKET" --key-file="$WORK/munge/munge.key" \
  --pid-file="$WORK/munge/munged.pid" --log-file="$WORK/log/munged.log" \
  --seed-file="$WORK/munge/munged.seed" >>"$WORK/log/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$SOCKET" ] && break; sleep 0.1; done
[ -S "$SOCKET" ] || fail "munged did not open its socket"
slurmctld -D -f "$SLURM_CONF" >>"$WORK/log/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >>"$WORK/log/slurmd.log" 2>&1 &
pids+=($!)

deadline=$((SECONDS + 60))
until [ "$(sinfo -h -n "$NODE" -o %T 2>/dev/null)" = idle ]; do
  [ $SECONDS -lt $deadline ] || fail "the node did not become idle within 60 s"
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || fail "a daemon (pid $pid) ended"; done
  sleep 0.5
done
say "Slurm is up on $NODE (ports $port and $((port + 1)))"

# --- four sources, one manifest ----------------------------------------------------------
names=(lecture-01.mp4 lecture-02.mkv "open day.avi" 片头.ts)
for i in "${!names[@]}"; do
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=720x576:rate=25:duration=2" \
    -f lavfi -i "sine=frequency=$((440 + 110 * i)):duration=2" -c:v mpeg4 -q:v 2 -c:a mp2 -shortest \
    "$WORK/src/${names[i]}"
done
{
  echo "# four clips, one array task each"
  printf '%s\n' "${names[@]}"
} >"$WORK/src/manifest.txt"

n=$("$BIN/orx-transcode" --manifest "$WORK/src/manifest.txt" --count)
[ "$n" = 4 ] || fail "the manifest counts $n entries, not 4"

# --- the array job, as the README says --------------------------------------------------
export ORX_TRANSCODE=$BIN/orx-transcode
export XDG_CONFIG_HOME=$WORK/config  # settings and registrations of this test only
started=$SECONDS
job=$(cd "$WORK" && sbatch --parsable --array=0-$((n - 1))%4 "$ROOT/scripts/orx-array.sbatch" \
  "$WORK/src/manifest.txt" "$WORK/out")
job=${job%%;*}
say "submitted array job $job"
deadline=$((SECONDS + TIMEOUT))
while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
  [ $SECONDS -lt $deadline ] || { scancel "$job" || true; fail "job $job not finished within $TIMEOUT s"; }
  sleep 1
done
say "array finished in $((SECONDS - started)) s"

# --- what the array left -----------------------------------------------------------------
problems=0
for i in $(seq 0 $((n - 1))); do
  log="$WORK/orx-${job}_$i.out"
  result="$WORK/out/results/${job}_$i.json"
  if [ ! -f "$result" ]; then
    say "task $i left no result file"; [ -f "$log" ] && cat "$log"
    problems=$((problems + 1)); continue
  fi
  state=$(jq -r .state "$result")
  output=$(jq -r .output "$result")
  if [ "$state" != done ] || [ "$(jq -r .exitStatus "$result")" != 0 ]; then
    say "task $i: $(cat "$result")"; [ -f "$log" ] && cat "$log"
    problems=$((problems + 1)); continue
  fi
  if ! "$BIN/orxinfo" --verify "$output" >/dev/null; then
    say "task $i: $output does not pass orxinfo --verify"
    problems=$((problems + 1)); continue
  fi
  grep -q '"state":"done"' "$log" || { say "task $i: no JSON progress line in $log"; problems=$((problems + 1)); }
done
outputs=$(find "$WORK/out" -maxdepth 1 -name '*.orx' | wc -l)
[ "$outputs" = 4 ] || { say "$outputs ORX files in the output folder, not 4"; problems=$((problems + 1)); }
[ $problems -eq 0 ] || fail "$problems problem(s)"
jq -r '"\(.index)  \(.state)  \(.output)"' "$WORK"/out/results/*.json
say "OK: four outputs pass orxinfo --verify, four result files"
