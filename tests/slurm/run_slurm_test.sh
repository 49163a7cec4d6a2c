#!/usr/bin/env bash
# End-to-end test of the generator's Slurm submission on a real single-node
# cluster started here: munge, slurmctld and slurmd from the distribution's
# packages, a generated slurm.conf in a scratch directory, the loopback
# address only, ports away from the defaults.
#
#   tests/slurm/run_slurm_test.sh BUILD/bin/upperlim-tablegen [BUILD/bin/upperlim-validate [BUILD/bin/upperlim-cli]]
#
# The cluster enforces every job's --mem without cgroups: the job
# accounting samples each job's processes every second
# (jobacct_gather/linux, JobAcctGatherFrequency=task=1) and kills a job
# that goes above its memory (JobAcctGatherParams=OverMemoryKill). Besides
# the default partition it has one of 10 minutes (MaxTime=10).
#
# Checks:
#  1. a --quick run of every stage, its scripts printed first
#     (--slurm-print) and then submitted to the same directory on the
#     10-minute partition as job arrays (3 shards each, merges after
#     afterok), writes the same bytes as one process;
#  2. a task killed mid-way fails alone, its merge is removed, and
#     --slurm-resubmit runs that task alone and writes the same bytes;
#  3. failing submissions (an unknown partition, an impossible --mem, an
#     array beyond MaxArraySize, jobs longer than their partition allows)
#     stop with sbatch's message or the program's own and a non-zero exit,
#     and leave nothing queued;
#  4. the coverage study of upperlim-validate (when given) through job
#     arrays prints the same coverage table as one process; a coverage task
#     killed mid-way and resubmitted alone changes nothing;
#  5. the expected-limit toys of upperlim-cli (when given) through a 3-task
#     array write the bytes of one process, and a resubmission while its
#     tasks are still queued or running submits nothing; a toy task killed
#     mid-way and resubmitted at once, while the others still run, changes
#     nothing; tasks of some 130 MB run within the memory they ask, and are
#     killed when given less (--sbatch-option=--mem=64M);
#  6. nothing of the cluster listens beyond 127.0.0.1;
#  7. no daemon is left running (they are stopped on every exit).
#
# Exit status: 0 passed, 1 failed, 77 skipped (Slurm cannot start here; the
# reason is printed). With UL_SLURM_TEST_REQUIRED=1 (CI) a cluster that
# cannot start is a failure.
set -uo pipefail

TABLEGEN=${1:?usage: run_slurm_test.sh path/to/upperlim-tablegen [path/to/upperlim-validate [path/to/upperlim-cli]]}
VALIDATE=${2:-}
CLI=${3:-}
TABLEGEN=$(readlink -f "$TABLEGEN")
[[ -n "$VALIDATE" ]] && VALIDATE=$(readlink -f "$VALIDATE")
[[ -n "$CLI" ]] && CLI=$(readlink -f "$CLI")
THREADS=4          # CPUs of the node: at most 4 busy cores
WAIT_LIMIT=600     # seconds for one submitted run

log() { printf '[slurm test] %s\n' "$*"; }
fail() { log "FAIL: $*"; exit 1; }
skip() {
  if [[ "${UL_SLURM_TEST_REQUIRED:-0}" == 1 ]]; then
    log "FAIL (a cluster is required here): $*"
    exit 1
  fi
  log "SKIPPED: $*"
  exit 77
}

# --- what the test needs ------------------------------------------------------
if [[ "${UL_SLURM_TEST_DEBUG_BUILD:-0}" == 1 ]]; then
  log "SKIPPED: a Debug build: the Monte Carlo runs of this test take many minutes without optimisation;"
  log "         run it on the release build: ctest --preset release -R slurm_cluster"
  exit 77
fi
[[ -x "$TABLEGEN" ]] || fail "no program $TABLEGEN"
for cmd in munged slurmctld slurmd sbatch squeue sacct scancel sinfo scontrol ss; do
  command -v "$cmd" >/dev/null 2>&1 ||
    skip "Slurm cannot start: '$cmd' is not installed (Debian packages: slurm-wlm munge; ss: iproute2)"
done
[[ $(id -u) == 0 ]] || skip "Slurm cannot start: the daemons of this test run as root (SlurmUser=root), and this is uid $(id -u)"

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/ul-slurm.XXXXXX")
chmod 755 "$SCRATCH"  # munged wants its socket directory reachable by all
DAEMON_PIDS=()

stop_daemons() {
  local f pid
  if [[ -f "$SCRATCH/slurm.conf" ]]; then
    SLURM_CONF="$SCRATCH/slurm.conf" scancel --full --quiet --user=root >/dev/null 2>&1 || true
  fi
  for f in slurmd slurmctld munged; do
    [[ -s "$SCRATCH/$f.pid" ]] || continue
    pid=$(<"$SCRATCH/$f.pid")
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_daemons
  local left=()
  for pid in "${DAEMON_PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
  # Job processes of this cluster (run from the scratch directory's scripts).
  if pgrep -f "$SCRATCH/" >/dev/null 2>&1; then left+=($(pgrep -f "$SCRATCH/")); fi
  if ((${#left[@]})); then
    log "FAIL: processes left running: ${left[*]}"
    kill -KILL "${left[@]}" 2>/dev/null
    status=1
  fi
  if [[ $status != 0 && $status != 77 && -d "$SCRATCH" ]]; then
    for f in "$SCRATCH"/log/*.log "$SCRATCH"/run*/logs/* "$SCRATCH"/toys/run*/logs/*; do
      [[ -f "$f" ]] || continue
      echo "----- $f (last lines)"
      tail -n 15 "$f"
    done
  fi
  rm -rf "$SCRATCH"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# --- a single-node cluster ------------------------------------------------------
HOST=$(hostname -s)
mkdir -p "$SCRATCH"/{munge,log,state,spool}
chmod 755 "$SCRATCH/munge"

# Two free ports away from Slurm's defaults (6817-6819).
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 20000))
    ss -Htan "( sport = :$p )" | grep -q . || { echo "$p"; return; }
  done
  return 1
}
CTLD_PORT=$(free_port) || skip "Slurm cannot start: no free port"
SLURMD_PORT=$(free_port) || skip "Slurm cannot start: no free port"
[[ $CTLD_PORT != "$SLURMD_PORT" ]] || SLURMD_PORT=$((CTLD_PORT + 1))

head -c 1024 /dev/urandom >"$SCRATCH/munge/munge.key"
chmod 400 "$SCRATCH/munge/munge.key"
munged --key-file="$SCRATCH/munge/munge.key" --socket="$SCRATCH/munge/munge.socket" \
  --pid-file="$SCRATCH/munged.pid" --log-file="$SCRATCH/log/munged.log" \
  --seed-file="$SCRATCH/munge/munge.seed" >"$SCRATCH/log/munged.out" 2>&1 ||
  skip "Slurm cannot start: munged failed: $(tail -n 3 "$SCRATCH/log/munged.out" "$SCRATCH/log/munged.log" 2>/dev/null | tr '\n' ' ')"
for _ in $(seq 50); do [[ -S "$SCRATCH/munge/munge.socket" ]] && break; sleep 0.1; done
DAEMON_PIDS+=("$(cat "$SCRATCH/munged.pid" 2>/dev/null)")

cat >"$SCRATCH/slurm.conf" <<EOF
# Generated by run_slurm_test.sh: one node, loopback only, everything in $SCRATCH
ClusterName=ultest
SlurmctldHost=$HOST(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$SCRATCH/munge/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=task=1
JobAcctGatherParams=OverMemoryKill
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
StateSaveLocation=$SCRATCH/state
SlurmdSpoolDir=$SCRATCH/spool
SlurmctldPidFile=$SCRATCH/slurmctld.pid
SlurmdPidFile=$SCRATCH/slurmd.pid
SlurmctldLogFile=$SCRATCH/log/slurmctld.log
SlurmdLogFile=$SCRATCH/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
MinJobAge=600
NodeName=$HOST NodeAddr=127.0.0.1 CPUs=$THREADS RealMemory=16000 State=UNKNOWN
PartitionName=test Nodes=$HOST Default=YES MaxTime=INFINITE State=UP
PartitionName=short Nodes=$HOST MaxTime=10 State=UP
EOF
export SLURM_CONF="$SCRATCH/slurm.conf"

slurmctld -f "$SLURM_CONF" >"$SCRATCH/log/slurmctld.out" 2>&1 ||
  skip "Slurm cannot start: slurmctld failed: $(tail -n 3 "$SCRATCH/log/slurmctld.out" "$SCRATCH/log/slurmctld.log" 2>/dev/null | tr '\n' ' ')"
slurmd -f "$SLURM_CONF" >"$SCRATCH/log/slurmd.out" 2>&1 ||
  skip "Slurm cannot start: slurmd failed: $(tail -n 3 "$SCRATCH/log/slurmd.out" "$SCRATCH/log/slurmd.log" 2>/dev/null | tr '\n' ' ')"
state=""
for _ in $(seq 60); do
  state=$(sinfo -h -o %t 2>/dev/null | head -n 1)
  [[ "$state" == idle ]] && break
  sleep 0.5
done
for f in slurmctld slurmd; do [[ -s "$SCRATCH/$f.pid" ]] && DAEMON_PIDS+=("$(<"$SCRATCH/$f.pid")"); done
[[ "$state" == idle ]] ||
  skip "Slurm cannot start: the node is not idle after 30 s (state '$state'): $(tail -n 3 "$SCRATCH/log/slurmd.log" 2>/dev/null | tr '\n' ' ')"
log "cluster up: node $HOST, slurmctld port $CTLD_PORT, slurmd port $SLURMD_PORT"

# Every listening socket of the cluster's processes is on 127.0.0.1.
check_listeners() {
  local bad
  bad=$(ss -Hltnup 2>/dev/null | grep -E '"(slurmctld|slurmd|slurmstepd|munged)"' |
        awk '{print $5}' | grep -v -E '^127\.' || true)
  [[ -z "$bad" ]] || fail "the cluster listens beyond the loopback address: $bad"
}
check_listeners
[[ -n "$(ss -Hltnp | grep -E '"slurmctld"' | grep -E "127\.0\.0\.1:$CTLD_PORT")" ]] ||
  fail "slurmctld is not listening on 127.0.0.1:$CTLD_PORT"

# Waits until the file $1 exists, checking the listeners while jobs run;
# fails when no job of the cluster is left and the file is still missing.
wait_for() {
  local file=$1 start=$SECONDS
  while [[ ! -f "$file" ]]; do
    ((SECONDS - start < WAIT_LIMIT)) || fail "no $file after ${WAIT_LIMIT} s"
    check_listeners
    if [[ -z "$(squeue -h -o %i 2>/dev/null)" ]]; then
      sleep 1
      [[ -f "$file" ]] && break
      fail "the jobs ended without writing $file: $(scontrol show job 2>/dev/null | grep -o -E '(JobId|JobName|JobState|ExitCode)=[^ ]*' | tr '\n' ' ')"
    fi
    sleep 1
  done
}

TABLES=(CLtable.txt CLtableNew.txt ymintable.txt y_vs_CLf.txt CMaxflowNew.txt CMaxfLow.txt CMaxf.txt)
same_tables() {  # same_tables DIR_A DIR_B FILE...
  local a=$1 b=$2 f
  shift 2
  for f in "$@"; do
    cmp -s "$a/$f" "$b/$f" || fail "$f differs between $a and $b"
  done
}

# --- 1. every stage through job arrays, against one process --------------------
log "one-process --quick run of every stage"
"$TABLEGEN" --out "$SCRATCH/ref" --stage all --quick --threads "$THREADS" --no-progress >"$SCRATCH/log/ref.log" 2>&1 ||
  fail "the one-process run failed: $(tail -n 5 "$SCRATCH/log/ref.log")"
log "the same run as job arrays (3 tasks per stage, 1 CPU each) on the 10-minute partition, printed first"
run1=(--out "$SCRATCH/out" --stage all --quick --slurm "$SCRATCH/run1" --tasks 3 --cpus-per-task 1 --partition short)
"$TABLEGEN" "${run1[@]}" --slurm-print >"$SCRATCH/log/print1.log" 2>&1 || fail "--slurm-print failed: $(cat "$SCRATCH/log/print1.log")"
[[ -z "$(squeue -h -o %i)" ]] || fail "--slurm-print submitted jobs"
"$TABLEGEN" "${run1[@]}" >"$SCRATCH/log/submit1.log" 2>&1 || fail "submission failed: $(cat "$SCRATCH/log/submit1.log")"
grep -q -- '--dependency=afterok:' "$SCRATCH/run1/submit.sh" || fail "submit.sh has no afterok dependency"
grep -q -- '--partition=short' "$SCRATCH/run1/cmax.array.sbatch" || fail "the jobs are not on the 10-minute partition"
wait_for "$SCRATCH/run1/cmax.done"
same_tables "$SCRATCH/ref" "$SCRATCH/out" "${TABLES[@]}"
log "the merged tables are byte-identical to the one-process run (${#TABLES[@]} files)"

# --- 2. a task killed mid-way, then resubmitted alone --------------------------
# ymintable with enough paths that a task runs for some seconds on one CPU.
PATHS=1500000
log "one-process ymintable run with $PATHS paths"
mkdir -p "$SCRATCH/ref2"
"$TABLEGEN" --out "$SCRATCH/ref2" --stage ymintable --quick --experiments "$PATHS" --threads "$THREADS" --no-progress \
  >"$SCRATCH/log/ref2.log" 2>&1 || fail "the one-process ymintable run failed"
"$TABLEGEN" --out "$SCRATCH/out2" --stage ymintable --quick --experiments "$PATHS" --slurm "$SCRATCH/run2" \
  --tasks 3 --cpus-per-task 1 >"$SCRATCH/log/submit2.log" 2>&1 || fail "submission failed: $(cat "$SCRATCH/log/submit2.log")"
array=$(sed -n 's/^ymintable: array job \([0-9]*\),.*/\1/p' "$SCRATCH/run2/jobs.txt")
merge=$(sed -n 's/.*merge job \([0-9]*\)$/\1/p' "$SCRATCH/run2/jobs.txt")
[[ -n "$array" && -n "$merge" ]] || fail "no job ids in $SCRATCH/run2/jobs.txt"
for _ in $(seq 300); do
  [[ "$(squeue -h -j "${array}_2" -o %T 2>/dev/null)" == RUNNING ]] && break
  sleep 0.1
done
[[ "$(squeue -h -j "${array}_2" -o %T 2>/dev/null)" == RUNNING ]] || fail "task ${array}_2 never ran"
sleep 1
[[ ! -f "$SCRATCH/run2/shards/ymintable.shard-2-of-3.bin" ]] || fail "task 2 finished before it could be killed"
log "killing task ${array}_2 mid-way (SIGKILL)"
scancel --signal=KILL --full "${array}_2" || fail "scancel failed"
for _ in $(seq 300); do
  [[ -z "$(squeue -h -o %i 2>/dev/null)" ]] && break
  sleep 0.2
done
[[ -z "$(squeue -h -o %i 2>/dev/null)" ]] || fail "jobs still queued after the kill: $(squeue -h)"
[[ ! -f "$SCRATCH/run2/shards/ymintable.shard-2-of-3.bin" ]] || fail "the killed task left a partial result"
[[ -f "$SCRATCH/run2/shards/ymintable.shard-1-of-3.bin" && -f "$SCRATCH/run2/shards/ymintable.shard-3-of-3.bin" ]] ||
  fail "tasks 1 and 3 did not write their partial results"
[[ ! -f "$SCRATCH/run2/ymintable.done" && ! -f "$SCRATCH/out2/ymintable.txt" ]] || fail "the merge ran although a task failed"
merge_state=$(scontrol show job "$merge" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | head -n 1)
log "after the kill: merge job $merge: ${merge_state:-no longer known} (removed: its dependency cannot be met)"
log "resubmitting what is missing"
before1=$(stat -c %Y "$SCRATCH/run2/shards/ymintable.shard-1-of-3.bin")
"$TABLEGEN" --out "$SCRATCH/out2" --stage ymintable --quick --experiments "$PATHS" --slurm "$SCRATCH/run2" \
  --tasks 3 --cpus-per-task 1 --slurm-resubmit >"$SCRATCH/log/submit3.log" 2>&1 ||
  fail "resubmission failed: $(cat "$SCRATCH/log/submit3.log")"
grep -q -- '--array=2 ' "$SCRATCH/run2/submit.sh" || fail "the resubmission does not run task 2 alone: $(grep array "$SCRATCH/run2/submit.sh")"
wait_for "$SCRATCH/run2/ymintable.done"
[[ $(stat -c %Y "$SCRATCH/run2/shards/ymintable.shard-1-of-3.bin") == "$before1" ]] || fail "task 1 ran again"
same_tables "$SCRATCH/ref2" "$SCRATCH/out2" ymintable.txt
log "after the resubmission of task 2 alone, ymintable.txt is byte-identical to the one-process run"

# A second resubmission finds nothing to do.
"$TABLEGEN" --out "$SCRATCH/out2" --stage ymintable --quick --experiments "$PATHS" --slurm "$SCRATCH/run2" \
  --tasks 3 --cpus-per-task 1 --slurm-resubmit >"$SCRATCH/log/submit4.log" 2>&1 || fail "second resubmission failed"
grep -q 'nothing left to submit' "$SCRATCH/log/submit4.log" || fail "a finished run was submitted again"
# Another run's options in the same directory are refused.
if "$TABLEGEN" --out "$SCRATCH/out2" --stage ymintable --quick --slurm "$SCRATCH/run2" --tasks 3 --slurm-resubmit \
  >"$SCRATCH/log/submit5.log" 2>&1; then
  fail "a resubmission with other options was accepted"
fi
grep -q 'other steps or options' "$SCRATCH/log/submit5.log" || fail "unclear refusal: $(cat "$SCRATCH/log/submit5.log")"

# --- 3. failing submissions ------------------------------------------------------
# refused NAME EXPECTED-MESSAGE TABLEGEN-ARGUMENT...: the --quick submission fails with
# a non-zero exit and the message, and nothing of it is queued.
refused() {
  local name=$1 message=$2
  shift 2
  if "$TABLEGEN" --out "$SCRATCH/out-$name" --quick --slurm "$SCRATCH/run-$name" "$@" \
    >"$SCRATCH/log/$name.log" 2>&1; then
    fail "$name: the submission was reported as a success: $(cat "$SCRATCH/log/$name.log")"
  fi
  grep -q -F -- "$message" "$SCRATCH/log/$name.log" || fail "$name: not the expected message: $(cat "$SCRATCH/log/$name.log")"
  [[ -z "$(squeue -h -o %Z | grep -F "$SCRATCH/run-$name" || true)" ]] || fail "$name: jobs left queued: $(squeue -h)"
  [[ ! -f "$SCRATCH/run-$name/jobs.txt" ]] || fail "$name: job ids recorded for a failed submission"
  log "refused ($name): $(grep -F -- "$message" "$SCRATCH/log/$name.log" | head -n 1)"
}
refused bad-partition "sbatch: error: Batch job submission failed: Invalid partition name specified" \
  --stage y_vs_clf --partition nosuch
refused bad-memory "sbatch: error: Batch job submission failed: Requested node configuration is not available" \
  --stage y_vs_clf --sbatch-option=--mem=100000000M
refused too-many-tasks "more than this cluster takes in one array (MaxArraySize=1001" --stage cmax --tasks 1500
refused too-long "more than partition short allows (MaxTime=10 minutes); they would never start" \
  --stage cmax --experiments 100000000 --tasks 1 --partition short
[[ ! -e "$SCRATCH/run-too-many-tasks" && ! -e "$SCRATCH/run-too-long" ]] || fail "files written before an up-front refusal"

# --- 4. the coverage study -----------------------------------------------------
# kill_task ARRAY TASK FILE: waits until task TASK of the array runs, checks
# that FILE (its partial result) is not there yet, and kills it (SIGKILL).
kill_task() {
  local array=$1 task=$2 file=$3
  for _ in $(seq 300); do
    [[ "$(squeue -h -j "${array}_$task" -o %T 2>/dev/null)" == RUNNING ]] && break
    sleep 0.1
  done
  [[ "$(squeue -h -j "${array}_$task" -o %T 2>/dev/null)" == RUNNING ]] || fail "task ${array}_$task never ran"
  sleep 1
  [[ ! -f "$file" ]] || fail "task $task finished before it could be killed"
  log "killing task ${array}_$task mid-way (SIGKILL)"
  scancel --signal=KILL --full "${array}_$task" || fail "scancel failed"
}
# gone: waits until no job of the cluster is left.
gone() {
  for _ in $(seq 600); do
    [[ -z "$(squeue -h -o %i 2>/dev/null)" ]] && return
    sleep 0.2
  done
  fail "jobs still queued: $(squeue -h)"
}
if [[ -n "$VALIDATE" ]]; then
  # The coverage table: the lines from its heading to the verdict.
  table() { sed -n '/coverage of UpperLim/,/: largest shortfall/p' "$1" | grep -v 'in [0-9.]* s$'; }
  same_table() {  # same_table REF_LOG RUN_DIR
    local merge_log
    merge_log=$(ls "$2"/logs/coverage-[0-9]*.out | tail -n 1)
    [[ -n "$(table "$1")" ]] || fail "the one-process coverage run printed no table"
    diff <(table "$1") <(table "$merge_log") >"$SCRATCH/log/cov.diff" ||
      fail "the coverage tables differ: $(cat "$SCRATCH/log/cov.diff")"
  }
  cov_args=(--tables "$SCRATCH/ref" --no-checks --coverage --coverage-experiments 300 --background-experiments 100)
  log "coverage study: one process, then 3 array tasks"
  "$VALIDATE" "${cov_args[@]}" --threads "$THREADS" >"$SCRATCH/log/cov_ref.log" 2>&1
  "$VALIDATE" "${cov_args[@]}" --slurm "$SCRATCH/run3" --tasks 3 --cpus-per-task 1 >"$SCRATCH/log/submit6.log" 2>&1 ||
    fail "coverage submission failed: $(cat "$SCRATCH/log/submit6.log")"
  wait_for "$SCRATCH/run3/coverage.done" || true
  same_table "$SCRATCH/log/cov_ref.log" "$SCRATCH/run3"
  log "the merged coverage table is identical to the one-process run"

  # Some seconds of work per task on one CPU; task 2 killed, then resubmitted.
  cov_args=(--tables "$SCRATCH/ref" --no-checks --coverage --coverage-experiments 40000 --background-experiments 10000)
  log "coverage study: one process, then 3 array tasks of which task 2 is killed"
  "$VALIDATE" "${cov_args[@]}" --threads "$THREADS" >"$SCRATCH/log/cov_ref2.log" 2>&1
  "$VALIDATE" "${cov_args[@]}" --slurm "$SCRATCH/run6" --tasks 3 --cpus-per-task 1 >"$SCRATCH/log/submit10.log" 2>&1 ||
    fail "coverage submission failed: $(cat "$SCRATCH/log/submit10.log")"
  array=$(sed -n 's/^coverage: array job \([0-9]*\),.*/\1/p' "$SCRATCH/run6/jobs.txt")
  [[ -n "$array" ]] || fail "no job ids in $SCRATCH/run6/jobs.txt"
  kill_task "$array" 2 "$SCRATCH/run6/shards/coverage.shard-2-of-3.bin"
  gone
  [[ ! -f "$SCRATCH/run6/coverage.done" ]] || fail "the coverage merge ran although a task failed"
  "$VALIDATE" "${cov_args[@]}" --slurm "$SCRATCH/run6" --tasks 3 --cpus-per-task 1 --slurm-resubmit \
    >"$SCRATCH/log/submit11.log" 2>&1 || fail "coverage resubmission failed: $(cat "$SCRATCH/log/submit11.log")"
  grep -q -- '--array=2 ' "$SCRATCH/run6/submit.sh" || fail "the coverage resubmission does not run task 2 alone"
  wait_for "$SCRATCH/run6/coverage.done"
  same_table "$SCRATCH/log/cov_ref2.log" "$SCRATCH/run6"
  log "after the resubmission of coverage task 2 alone, the coverage table is identical to the one-process run"
fi

# --- 5. expected-limit toys -----------------------------------------------------
# The study runs in its own directory with relative paths, as a user's would;
# the jobs run there too, so their output names the same files.
if [[ -n "$CLI" ]]; then
  mkdir -p "$SCRATCH/toys"
  cd "$SCRATCH/toys" || fail "no directory $SCRATCH/toys"
  printf '0.05\n0.31\n0.32\n0.33\n0.8\n' >events.txt
  printf '0 0.5 1\n0.5 1 3\n' >shape.txt
  # study TOYS [OPTION...]: the study (1000 background events a toy, about
  # 4e-4 core-s each) with TOYS toys.
  study() {
    local toys=$1
    shift
    "$CLI" --tables "$SCRATCH/ref" --events-format list events.txt --toys "$toys" --background-model 1000 --seed 7 \
      --background-model-shape shape.txt --background-model-format histogram "$@"
  }
  # same_output REF RESULT: the one-process output and the merge job's, byte for byte.
  same_output() {
    cmp -s "$1" "$2" || fail "the toys' output differs: $(diff "$1" "$2" | head -n 6)"
    [[ $(wc -l <"$1") == 2 ]] || fail "the toys' output is not the observed line and the expected line: $(cat "$1")"
  }
  # Tasks of some seconds each on 2 CPUs: two run at once on the node's 4,
  # the third waits; a resubmission meanwhile submits nothing.
  TOYS=150000
  log "toys: one process with $TOYS toys, then 3 array tasks, resubmitted while they are queued"
  study $TOYS --threads "$THREADS" >toys_ref.json 2>"$SCRATCH/log/toys_ref.log" ||
    fail "the one-process toy run failed: $(cat "$SCRATCH/log/toys_ref.log")"
  study $TOYS --slurm run4 --tasks 3 --cpus-per-task 2 >"$SCRATCH/log/submit7.log" 2>&1 ||
    fail "toy submission failed: $(cat "$SCRATCH/log/submit7.log")"
  grep -q -- '--dependency=afterok:' run4/submit.sh || fail "the toys' submit.sh has no afterok dependency"
  queued=$(squeue -h -r -o %i | sort)
  study $TOYS --slurm run4 --tasks 3 --cpus-per-task 2 --slurm-resubmit >"$SCRATCH/log/submit7b.log" 2>&1 ||
    fail "toy resubmission failed: $(cat "$SCRATCH/log/submit7b.log")"
  grep -q 'nothing to submit: the rest of the run is still queued or running' "$SCRATCH/log/submit7b.log" ||
    fail "a resubmission of a queued run: $(cat "$SCRATCH/log/submit7b.log")"
  [[ $(wc -l <run4/jobs.txt) == 1 ]] || fail "jobs submitted again: $(cat run4/jobs.txt)"
  [[ -z "$(comm -13 <(echo "$queued") <(squeue -h -r -o %i | sort))" ]] || fail "new jobs after the resubmission: $(squeue -h)"
  log "the resubmission while the run was queued ($(echo $queued | wc -w) jobs) submitted nothing"
  wait_for "$SCRATCH/toys/run4/toys.done"
  same_output toys_ref.json run4/toys.json
  [[ $(ls run4/shards) == $'toys.shard-1-of-3.bin\ntoys.shard-2-of-3.bin\ntoys.shard-3-of-3.bin' ]] ||
    fail "unexpected files among the toys' shards: $(ls run4/shards)"
  log "the merged toys' output is byte-identical to the one-process run"

  # A task killed mid-way (some 8 s of work per task on one CPU), resubmitted
  # at once, while the two others still run: its merge waits for them too.
  TOYS=160000
  log "toys: one process with $TOYS toys, then 3 array tasks of which task 2 is killed and resubmitted at once"
  study $TOYS --threads "$THREADS" >toys_ref2.json 2>"$SCRATCH/log/toys_ref2.log" ||
    fail "the one-process toy run failed: $(cat "$SCRATCH/log/toys_ref2.log")"
  study $TOYS --slurm run5 --tasks 3 --cpus-per-task 1 >"$SCRATCH/log/submit8.log" 2>&1 ||
    fail "toy submission failed: $(cat "$SCRATCH/log/submit8.log")"
  array=$(sed -n 's/^toys: array job \([0-9]*\),.*/\1/p' run5/jobs.txt)
  [[ -n "$array" ]] || fail "no job ids in run5/jobs.txt"
  kill_task "$array" 2 run5/shards/toys.shard-2-of-3.bin
  for _ in $(seq 100); do  # until the killed task no longer runs
    state=$(squeue -h -j "${array}_2" -o %T 2>/dev/null || true)
    [[ $state == RUNNING || $state == PENDING ]] || break
    sleep 0.1
  done
  study $TOYS --slurm run5 --tasks 3 --cpus-per-task 1 --slurm-resubmit >"$SCRATCH/log/submit9.log" 2>&1 ||
    fail "toy resubmission failed: $(cat "$SCRATCH/log/submit9.log")"
  grep -q -- '--array=2 ' run5/submit.sh || fail "the toy resubmission does not run task 2 alone: $(grep array run5/submit.sh)"
  waited=$(grep -o -E "afterok:(${array}_[13]:)*" run5/submit.sh | head -n 1 || true)
  log "resubmitted task 2 alone; the new merge waits for ${waited:-the new task only (tasks 1 and 3 had ended)}"
  wait_for "$SCRATCH/toys/run5/toys.done"
  [[ -f run5/shards/toys.shard-1-of-3.bin && -f run5/shards/toys.shard-3-of-3.bin ]] ||
    fail "toy tasks 1 and 3 did not write their partial results"
  [[ $(grep -c "^toys: array job" run5/jobs.txt) == 2 ]] || fail "not one resubmission: $(cat run5/jobs.txt)"
  same_output toys_ref2.json run5/toys.json
  log "after the resubmission of toy task 2 alone, the output is byte-identical to the one-process run"

  # Memory: tasks of some 130 MB (2048 toys of 10^4 events, their events held
  # in blocks of some 2^23) within what they ask, and killed by the cluster
  # when they are given 64 MB.
  log "toys of 10^4 events: 2 array tasks within the memory they ask, then the same with --mem=64M"
  heavy() { "$CLI" --tables "$SCRATCH/ref" --events-format list events.txt --toys 4096 --background-model 10000 --seed 3 "$@"; }
  heavy --threads "$THREADS" >toys_ref3.json 2>"$SCRATCH/log/toys_ref3.log" ||
    fail "the one-process toy run failed: $(cat "$SCRATCH/log/toys_ref3.log")"
  heavy --slurm run7 --tasks 2 --cpus-per-task 1 >"$SCRATCH/log/submit12.log" 2>&1 ||
    fail "toy submission failed: $(cat "$SCRATCH/log/submit12.log")"
  asked=$(sed -n 's/^#SBATCH --mem=//p' run7/toys.array.sbatch)
  wait_for "$SCRATCH/toys/run7/toys.done"
  same_output toys_ref3.json run7/toys.json
  ! grep -q 'exceeded memory limit' run7/logs/* || fail "a task went above the memory it asked: $(grep -h 'exceeded memory' run7/logs/*)"
  heavy --slurm run8 --tasks 2 --cpus-per-task 1 --sbatch-option=--mem=64M >"$SCRATCH/log/submit13.log" 2>&1 ||
    fail "toy submission failed: $(cat "$SCRATCH/log/submit13.log")"
  gone
  [[ ! -f run8/toys.done && ! -f run8/toys.json ]] || fail "tasks given 64 MB were not stopped"
  grep -q 'exceeded memory limit' run8/logs/* || fail "no memory kill in the logs: $(tail -n 3 run8/logs/*)"
  log "tasks asking --mem=$asked ran to the end; given 64M they were killed: $(grep -h -o 'exceeded memory limit ([0-9]* > [0-9]*)' run8/logs/* | head -n 1)"
  cd "$SCRATCH" || fail "no directory $SCRATCH"
fi

check_listeners
log "PASS"
