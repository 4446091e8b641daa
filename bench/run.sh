#!/usr/bin/env bash
# Benchmark: stydump on a typical file and on a walk that reads about 20 MB
# of records, against xxd over as many bytes as the walk read. Prints wall
# time, output bytes, throughput and peak memory (medians of RUNS runs,
# interleaved), and R = stydump's seconds per output byte over xxd's.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
GENERATOR=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

cmake -S . -B "$BUILD" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target stydump make_bench_inputs >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bench/make_bench_inputs" "$work" >/dev/null

declare -A command
command[demo]="$BUILD/stydump examples/demo.sty"
command[typical]="$BUILD/stydump $work/typical.sty"
command[walk]="$BUILD/stydump $work/walk.sty"
command[xxd]="xxd $work/walk.bin"
cases=(demo typical walk xxd)

for name in "${cases[@]}"; do
  ${command[$name]} | wc -c >"$work/$name.bytes"
  : >"$work/$name.times"
  : >"$work/$name.rss"
done
for ((run = 0; run < RUNS; run++)); do
  for name in "${cases[@]}"; do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" ${command[$name]} >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >>"$work/$name.times"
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
read -r walk_us walk_bytes <"$work/walk.summary"
read -r xxd_us xxd_bytes <"$work/xxd.summary"
read -r typical_us typical_bytes <"$work/typical.summary"
awk -v wu="$walk_us" -v wb="$walk_bytes" -v xu="$xxd_us" -v xb="$xxd_bytes" \
    -v tu="$typical_us" -v tb="$typical_bytes" 'BEGIN {
  printf "R (walk)    = %.3f\n", (wu / wb) / (xu / xb)
  printf "R (typical) = %.3f\n", (tu / tb) / (xu / xb)
}'
