#!/usr/bin/env bash
# Runs fuzzers side by side, each for SECONDS with JOBS worker processes,
# each over its own corpus under fuzz/corpus (seeded with the seed files), and
# prints each one's executions in all and per second. Any finding (written to
# fuzz/findings) fails the run.
#   fuzz/run.sh BUILD SECONDS JOBS FUZZER...
# One worker is the fuzzer's own process; more are forked. Fork mode costs
# much with one worker: each of its jobs starts by running the whole corpus
# again. A slow unit is no finding unless it reaches the timeout: on a shared
# machine a stall of all processes makes any unit slow.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2 jobs=$3
shift 3
mkdir -p fuzz/findings fuzz/logs
pids=()
for fuzzer in "$@"; do
  mkdir -p "fuzz/corpus/$fuzzer"
  # The document fuzzer starts from the seeds' JSON documents, the MIDI
  # import's from their MIDI files.
  "$build/fuzz/make_seeds" "fuzz/corpus/$fuzzer" $([ "$fuzzer" = document_fuzzer ] && echo json) \
    $([ "$fuzzer" = midi_import_fuzzer ] && echo midi)
  workers=$([ "$jobs" -gt 1 ] && echo "-fork=$jobs" || true)
  "$build/fuzz/$fuzzer" $workers -max_len=8192 -timeout=60 -report_slow_units=60 -rss_limit_mb=2048 \
    -close_fd_mask=3 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="fuzz/findings/$fuzzer-" "fuzz/corpus/$fuzzer" >"fuzz/logs/$fuzzer.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
for fuzzer in "$@"; do
  log="fuzz/logs/$fuzzer.log"
  # The status lines count the executions of all workers.
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"${last:-#0}")
  echo "$fuzzer: $execs executions in $seconds s with $jobs workers ($((execs / seconds)) a second)"
  echo "  $last"
done
if ls fuzz/findings/* >/dev/null 2>&1; then
  echo "findings:"; ls fuzz/findings
  status=1
fi
exit $status
