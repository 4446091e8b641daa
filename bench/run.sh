#!/usr/bin/env bash
# Benchmark: stydump on the demo, on a typical file, on the largest file (64
# typical styles) and on a walk that reads about 20 MB of records, against
# xxd over as many bytes as the walk read. Prints wall time, output bytes,
# throughput and peak memory (medians of RUNS runs, interleaved), and R =
# stydump's seconds per output byte over xxd's on the walk's bytes.
#
# A time is taken by the shell around the bare command, so that it holds the
# tool's own start-up and work and nothing of the measuring (no clock or
# memory-measuring process); the peak memory comes from a second run of the
# command under /usr/bin/time in the same round.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
GENERATOR=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

cmake -S . -B "$BUILD" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target stydump make_bench_inputs >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bench/make_bench_inputs" "$work" --largest >/dev/null

declare -A command
command[demo]="$BUILD/stydump examples/demo.sty"
command[typical]="$BUILD/stydump $work/typical.sty"
command[largest]="$BUILD/stydump $work/largest.sty"
command[walk]="$BUILD/stydump $work/walk.sty"
command[xxd]="xxd $work/walk.bin"
command[xxd-demo]="xxd examples/demo.sty"
cases=(demo typical largest walk xxd xxd-demo)

for name in "${cases[@]}"; do
  ${command[$name]} | wc -c >"$work/$name.bytes"
  : >"$work/$name.times"
  : >"$work/$name.rss"
done
for ((run = 0; run < RUNS; run++)); do
  for name in "${cases[@]}"; do
    # Microseconds since the epoch, whatever the locale's decimal mark.
    start=$EPOCHREALTIME
    ${command[$name]} >/dev/null
    end=$EPOCHREALTIME
    echo $((${end//[.,]/} - ${start//[.,]/})) >>"$work/$name.times"
    /usr/bin/time -f %M -o "$work/rss" ${command[$name]} >/dev/null
    cat "$work/rss" >>"$work/$name.rss"
  done
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-8s %12s %14s %10s %12s\n' input "seconds" "output bytes" "MB/s" "peak KiB"
for name in "${cases[@]}"; do
  us=$(median "$work/$name.times")
  bytes=$(cat "$work/$name.bytes")
  rss=$(median "$work/$name.rss")
  awk -v n="$name" -v us="$us" -v b="$bytes" -v r="$rss" \
    'BEGIN { printf "%-8s %12.4f %14d %10.1f %12d\n", n, us / 1e6, b, b / us, r }'
  echo "$us $bytes" >"$work/$name.summary"
done
read -r xxd_us xxd_bytes <"$work/xxd.summary"
for name in walk typical largest demo; do
  read -r us bytes <"$work/$name.summary"
  awk -v n="$name" -v u="$us" -v b="$bytes" -v xu="$xxd_us" -v xb="$xxd_bytes" \
    'BEGIN { printf "R (%s)%*s= %.3f\n", n, 8 - length(n), "", (u / b) / (xu / xb) }'
done
read -r demo_us _ <"$work/demo.summary"
read -r xxd_demo_us _ <"$work/xxd-demo.summary"
awk -v s="$demo_us" -v x="$xxd_demo_us" \
  'BEGIN { printf "start-up: stydump %.2f ms on the demo, xxd %.2f ms\n", s / 1e3, x / 1e3 }'
