#!/usr/bin/env bash
# Benchmark: stydump on the demo, on a typical file (8 sound styles of music),
# on the damaged file of earlier figures (8 styles of scattered events, 101
# problems each), on the largest file (64
# typical styles) and on a walk that reads about 20 MB of records, against
# xxd over as many bytes as the walk read. Prints wall time, output bytes,
# throughput and peak memory (medians of RUNS runs, interleaved), and R =
# stydump's seconds per output byte over xxd's on the walk's bytes; the same
# for stydump --json on the typical, the damaged and the largest file; the
# system calls of --json on the largest file, counted by strace -c; --check
# --summary of a collection of 20,000 small sound files beside cat of the
# same files; and the round trip
# of the largest file, stydump --json | stybuild, beside xxd | xxd -r; the
# same for stydump --html, with the page's size over the JSON document's, and
# how long headless Chromium takes until the page has drawn the first style's
# rolls, beside the same browser parsing the JSON document in a page, and
# how long after pressing play the page's player schedules the first note of
# the largest file's first element, by the AudioContext's clock; and
# stybuild alone on the largest file's document beside the same JSON parser
# with a handler that does nothing, with stybuild's peak memory beside the
# length of the file it builds; and stybuild --midi importing every element
# file of the largest file in one call, beside stydump --midi exporting them.
# Last, a table of the peak memory of --json, --check, --midi and --html on inputs
# built to multiply it: a table of 32,767 entries of len 0, a 4 GiB sparse
# file made from the demo (of whose JSON the first 8 MB are read before the
# pipe is closed), 1 MB of random bytes behind a valid header, and the
# largest file; the goal is at most 64 MiB for each.
# Then, for the zero table, the random file and len1.sty (32,767 styles one
# byte apart, a few hundred problems each), the peak memory and the size of
# the output of every mode, beside the goal for --json and --html of at most
# 64 times the input's size plus 64 MiB.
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
cmake --build "$BUILD" --target stydump stybuild make_bench_inputs null_parse >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bench/make_bench_inputs" "$work" --largest --hostile --collection >/dev/null
cp examples/demo.sty "$work/sparse.sty"
truncate -s 4G "$work/sparse.sty"
"$BUILD/stydump" --json "$work/largest.sty" >"$work/largest.json"
# The largest file's MIDI files, and its element files, one per chord
# variation, for the import.
"$BUILD/stydump" --midi "$work/largest-midi" "$work/largest.sty" 2>/dev/null | grep -E -- '-CV[0-9]\.mid$' |
  sed "s|^|$work/largest-midi/|" >"$work/elements"

declare -A command
command[demo]="$BUILD/stydump examples/demo.sty"
command[typical]="$BUILD/stydump $work/typical.sty"
command[damaged]="$BUILD/stydump $work/typical-damaged.sty"
command[largest]="$BUILD/stydump $work/largest.sty"
command[walk]="$BUILD/stydump $work/walk.sty"
command[xxd]="xxd $work/walk.bin"
command[xxd-demo]="xxd examples/demo.sty"
command[json-typ]="$BUILD/stydump --json $work/typical.sty"
command[json-dmg]="$BUILD/stydump --json $work/typical-damaged.sty"
command[json-lrg]="$BUILD/stydump --json $work/largest.sty"
command[html-typ]="$BUILD/stydump --html $work/typical.sty"
command[html-lrg]="$BUILD/stydump --html $work/largest.sty"
# The round trips are pipelines, each run by a shell of its own.
# stybuild names the values out of range of the built file on standard error
# (the largest file has thousands): only its time counts here.
command[trip]="bash -c '$BUILD/stydump --json $work/largest.sty | $BUILD/stybuild -o $work/trip.sty - 2>/dev/null'"
command[xxd-trip]="bash -c 'xxd $work/largest.sty | xxd -r >$work/xxd-trip.sty'"
command[build]="$BUILD/stybuild -o $work/built.sty $work/largest.json 2>/dev/null"
command[null]="$BUILD/bench/null_parse $work/largest.json"
# The export writes into a folder of its own on every run; the import lists
# the largest file's values out of range, as a build does.
command[midi-exp]="bash -c 'rm -rf $work/midi-out; $BUILD/stydump --midi $work/midi-out $work/largest.sty 2>/dev/null'"
command[midi-imp]="bash -c '$BUILD/stybuild --base $work/largest.sty --midi \$(cat $work/elements) -o $work/imported.sty 2>/dev/null'"
cases=(demo typical damaged largest walk xxd xxd-demo json-typ json-dmg json-lrg html-typ html-lrg trip xxd-trip build
  null midi-exp midi-imp)

for name in "${cases[@]}"; do
  eval "${command[$name]}" | wc -c >"$work/$name.bytes"
  : >"$work/$name.times"
  : >"$work/$name.rss"
done
for ((run = 0; run < RUNS; run++)); do
  for name in "${cases[@]}"; do
    # Microseconds since the epoch, whatever the locale's decimal mark.
    start=$EPOCHREALTIME
    eval "${command[$name]}" >/dev/null
    end=$EPOCHREALTIME
    echo $((${end//[.,]/} - ${start//[.,]/})) >>"$work/$name.times"
    # The largest of the pipeline's processes, for a round trip.
    eval "/usr/bin/time -f %M -o $work/rss ${command[$name]}" >/dev/null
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
for name in walk typical damaged largest demo json-typ json-dmg json-lrg html-typ html-lrg; do
  read -r us bytes <"$work/$name.summary"
  awk -v n="$name" -v u="$us" -v b="$bytes" -v xu="$xxd_us" -v xb="$xxd_bytes" \
    'BEGIN { printf "R (%s)%*s= %.3f%s\n", n, 8 - length(n), "", (u / b) / (xu / xb),
             n == "json-lrg" ? " (goal: at most 0.2)" : n ~ /^json/ ? " (goal: at most 0.3)" : "" }'
done

# The system calls of --json on the largest file: a seek and a read for
# every record read were 40,707 lseek; the goal is a tenth of that.
if command -v strace >/dev/null 2>&1; then
  strace -c -o "$work/strace" "$BUILD/stydump" --json "$work/largest.sty" >/dev/null
  awk '$NF == "lseek" || $NF == "read" || $NF == "pread64" { calls[$NF] = $4 } $NF == "total" { all = $4 }
       END { printf "system calls of --json on the largest file (strace -c): %d lseek, %d pread64, %d read, %d in all (goal: at most 4070 lseek)\n",
             calls["lseek"], calls["pread64"], calls["read"], all }' "$work/strace"
else
  echo "system calls of --json on the largest file: strace is not installed (.ci/deps installs it)"
fi

# --check --summary of the 20,000 files of the collection beside cat of the
# same files, both through the page cache, which a first run of each fills.
collection=("$work"/collection/*.sty)
"$BUILD/stydump" --check --summary "${collection[@]}" >"$work/collection.out" || true
cat "${collection[@]}" >/dev/null
: >"$work/check.times"
: >"$work/cat.times"
for ((run = 0; run < RUNS; run++)); do
  start=$EPOCHREALTIME
  "$BUILD/stydump" --check --summary "${collection[@]}" >/dev/null || true
  end=$EPOCHREALTIME
  echo $((${end//[.,]/} - ${start//[.,]/})) >>"$work/check.times"
  start=$EPOCHREALTIME
  cat "${collection[@]}" >/dev/null
  end=$EPOCHREALTIME
  echo $((${end//[.,]/} - ${start//[.,]/})) >>"$work/cat.times"
done
awk -v c="$(median "$work/check.times")" -v k="$(median "$work/cat.times")" -v n="${#collection[@]}" \
  -v b="$(cat "${collection[@]}" | wc -c)" -v s="$(grep -c ': sound$' "$work/collection.out")" \
  'BEGIN { printf "--check --summary of %d files (%.1f MB, %d sound): %.4f s, cat %.4f s, %.2f times cat (goal: at most 1.2)\n",
           n, b / 1e6, s, c / 1e6, k / 1e6, c / k }'
read -r demo_us _ <"$work/demo.summary"
read -r xxd_demo_us _ <"$work/xxd-demo.summary"
awk -v s="$demo_us" -v x="$xxd_demo_us" \
  'BEGIN { printf "start-up: stydump %.2f ms on the demo, xxd %.2f ms\n", s / 1e3, x / 1e3 }'
read -r trip_us _ <"$work/trip.summary"
read -r xxd_trip_us _ <"$work/xxd-trip.summary"
cmp -s "$work/largest.sty" "$work/trip.sty" || { echo "the round trip did not give the file back"; exit 1; }
awk -v s="$trip_us" -v x="$xxd_trip_us" -v r="$(median "$work/trip.rss")" \
  'BEGIN { printf "round trip of the largest file: %.4f s, %.2f times xxd | xxd -r (goal: at most 4), peak %d KiB\n", s / 1e6, s / x, r }'
read -r build_us _ <"$work/build.summary"
read -r null_us _ <"$work/null.summary"
cmp -s "$work/largest.sty" "$work/built.sty" || { echo "stybuild did not give the file back"; exit 1; }
awk -v s="$build_us" -v x="$null_us" -v r="$(median "$work/build.rss")" -v f="$(wc -c <"$work/largest.sty")" \
  'BEGIN { printf "stybuild on the largest document: %.4f s, %.2f times the parser alone (goal: at most 1.5); peak %d KiB, the file %d KiB + %.1f MiB (goal: at most + 16 MiB)\n", s / 1e6, s / x, r, f / 1024, (r - f / 1024) / 1024 }'
read -r export_us _ <"$work/midi-exp.summary"
read -r import_us _ <"$work/midi-imp.summary"
cmp -s "$work/largest.sty" "$work/imported.sty" || { echo "the import of the unedited element files changed the file"; exit 1; }
awk -v i="$import_us" -v e="$export_us" -v n="$(wc -l <"$work/elements")" -v r="$(median "$work/midi-imp.rss")" \
  'BEGIN { printf "stybuild --midi of the largest file'"'"'s %d element files in one call: %.4f s, %.2f times its stydump --midi (goal: at most 1); peak %d KiB\n", n, i / 1e6, i / e, r }'
for size in typ lrg; do
  read -r html_us html_bytes <"$work/html-$size.summary"
  read -r json_us json_bytes <"$work/json-$size.summary"
  awk -v n="$size" -v hb="$html_bytes" -v jb="$json_bytes" -v hu="$html_us" -v ju="$json_us" \
    'BEGIN { printf "page (%s): %d bytes, %.3f of the JSON document (goal: at most 0.25); --html %.4f s, %.2f times --json\n", n, hb, hb / jb, hu / 1e6, hu / ju }'
done
# The browser: each page and document written once, opened RUNS times.
"$BUILD/stydump" --html "$work/typical.sty" >"$work/typical.html"
"$BUILD/stydump" --json "$work/typical.sty" >"$work/typical.json"
"$BUILD/stydump" --html "$work/largest.sty" >"$work/largest.html"
/usr/bin/python3 bench/browser_times.py "$RUNS" typical "$work/typical.html" "$work/typical.json" \
  largest "$work/largest.html" "$work/largest.json"

# The peak of stydump alone, in KiB: /usr/bin/time writes it last, also when
# the closed pipe ended the tool.
peak() {
  local mode=$1 input=$2
  rm -rf "$work/midi"
  if [ "$input" = sparse ] && [ "$mode" = --json ]; then
    /usr/bin/time -f %M -o "$work/rss" "$BUILD/stydump" --json "$work/sparse.sty" 2>/dev/null | head -c 8000000 >/dev/null || true
  elif [ "$mode" = --midi ]; then
    /usr/bin/time -f %M -o "$work/rss" "$BUILD/stydump" --midi "$work/midi" "$work/$input.sty" >/dev/null 2>&1 || true
  else
    /usr/bin/time -f %M -o "$work/rss" "$BUILD/stydump" "$mode" "$work/$input.sty" >/dev/null 2>&1 || true
  fi
  tail -n 1 "$work/rss"
}
printf '\npeak memory (KiB)\n%-12s %10s %10s %10s %10s\n' input --json --check --midi --html
worst=0
for input in zero-table sparse random largest; do
  row=()
  for mode in --json --check --midi --html; do
    kib=$(peak "$mode" "$input")
    row+=("$kib")
    ((kib > worst)) && worst=$kib
  done
  printf '%-12s %10d %10d %10d %10d\n' "$input" "${row[@]}"
done
awk -v w="$worst" 'BEGIN { printf "largest peak: %.1f MiB (goal: at most 64 MiB)\n", w / 1024 }'

# stybuild on hostile documents, each fed through a pipe: ten million gaps
# behind the demo's structures, with the size before them (as stydump writes
# it; refused at the first gap a file of that size cannot hold) and after
# them (as sorted keys put it: all are read, each over the header's first
# bytes, and the demo is built); and endless streams of names, table entries
# and gaps after the size, and of gaps before it, each cut at CUT seconds
# (30 by default) unless stybuild ended it first: the last is refused when
# its gaps have given more bytes than the longest file built. The goal is
# at most 64 MiB for each; a status of 124 is the cut.
CUT=${CUT:-30}
"$BUILD/stydump" --json examples/demo.sty >"$work/demo.json"
jq -c 'del(.format, .file, .gaps)' "$work/demo.json" | cut -c2- >"$work/demo-rest.json"
sized='{"format":"stydump","version":2,"file":"x","size":2808,'
sorted='{"file":"x","format":"stydump","gaps":['
gap='{"offset": 0, "hex": "4B4F524700"},'
# The document of each row on standard output.
hostile_document() {
  case $1 in
    gaps-1e7-size-first) printf '%s"gaps":[' "$sized"; yes "$gap" | head -n 9999999 ;
                         printf '{"offset":0,"hex":"4B"}],'; cut -c2- "$work/demo-rest.json" ;;
    gaps-1e7-size-last) printf '%s' "$sorted"; yes "$gap" | head -n 9999999; printf '{"offset":0,"hex":"4B"}],';
                        cat "$work/demo-rest.json" ;;
    endless-names) printf '%s"names":[' "$sized"; yes '{"index":0,"offset":32,"length":10,"name":"A"},' ;;
    endless-table) printf '%s"table":[' "$sized"; yes '{"index":0,"view":true},' ;;
    endless-gaps) printf '%s"gaps":[' "$sized"; yes "$gap" ;;
    endless-gaps-size-last) printf '%s' "$sorted"; yes "$gap" ;;
  esac
}
printf '\nstybuild on hostile documents\n%-24s %8s %10s %12s %10s\n' document status seconds "output bytes" "peak KiB"
worst=0
for document in gaps-1e7-size-first gaps-1e7-size-last endless-names endless-table endless-gaps endless-gaps-size-last; do
  rm -f "$work/out.sty"
  start=$EPOCHREALTIME
  set +e
  hostile_document "$document" 2>/dev/null |
    timeout -s INT "$CUT" /usr/bin/time -f %M -o "$work/rss" "$BUILD/stybuild" -o "$work/out.sty" - 2>/dev/null
  status=${PIPESTATUS[1]}
  set -e
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
  kib=$(tail -n 1 "$work/rss")
  bytes=$(stat -c %s "$work/out.sty" 2>/dev/null || echo 0)
  ((kib > worst)) && worst=$kib
  printf '%-24s %8d %10.2f %12d %10d\n' "$document" "$status" "$seconds" "$bytes" "$kib"
done
awk -v w="$worst" 'BEGIN { printf "largest peak of stybuild: %.1f MiB (goal: at most 64 MiB)\n", w / 1024 }'

# Every mode on the hostile inputs: peak KiB and output bytes of stydump
# alone (the output counted by wc, the peak by /usr/bin/time).
hostile_modes=(--json --check "--check --all" "--check --summary" "--midi" --html "--style 1 --json" "--style 99999 --json")
printf '\npeak memory (KiB) and output (bytes) of every mode\n%-12s %-22s %10s %14s %14s\n' input mode "peak KiB" "output" "goal"
for input in zero-table random len1; do
  size=$(wc -c <"$work/$input.sty")
  for mode in "${hostile_modes[@]}"; do
    rm -rf "$work/midi"
    if [ "$mode" = --midi ]; then
      args=(--midi "$work/midi")
    else
      read -ra args <<<"$mode"
    fi
    bytes=$(/usr/bin/time -f %M -o "$work/rss" "$BUILD/stydump" "${args[@]}" "$work/$input.sty" 2>/dev/null | wc -c || true)
    kib=$(tail -n 1 "$work/rss")
    goal=-
    case $mode in *--json* | --html) goal=$((64 * size + 64 * 1024 * 1024)) ;; esac
    printf '%-12s %-22s %10d %14d %14s\n' "$input" "$mode" "$kib" "$bytes" "$goal"
  done
done
