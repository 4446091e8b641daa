#!/usr/bin/env bash
# stydump --json FILE | stybuild -o COPY - gives COPY equal to FILE byte for
# byte, for the generated corpus, every file the whole-dump tests dump and
# the benchmark's inputs; and so does the document in English names made a
# version 2 document, which says no notation, as English ones were before.
#   round_trips.sh STYDUMP STYBUILD MAKE_CORPUS STY_TESTS MAKE_BENCH_INPUTS
set -euo pipefail
stydump=$1 stybuild=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
"$3" "$work/files"
"$(dirname "$0")/../save_fixtures.sh" "$4" "$work/files"
"$5" "$work/files" >/dev/null
rm -f "$work/files/walk.bin"
count=0 failed=0
for file in "$work"/files/*; do
  # Only style files have a document.
  "$stydump" --json "$file" >"$work/document" 2>/dev/null || continue
  # Built to standard output: writing a file, which syncs it to the disk,
  # is the output tests' and would take most of the time here.
  "$stybuild" - <"$work/document" >"$work/copy"
  if ! cmp -s "$file" "$work/copy"; then
    echo "differs: $(basename "$file")"
    failed=$((failed + 1))
  fi
  "$stydump" --english --json "$file" |
    sed -e '0,/^  "version": 3,$/s//  "version": 2,/' -e '/^  "notation": "english",$/d' >"$work/document"
  "$stybuild" - <"$work/document" >"$work/copy"
  if ! cmp -s "$file" "$work/copy"; then
    echo "differs in English, version 2: $(basename "$file")"
    failed=$((failed + 1))
  fi
  count=$((count + 1))
done
echo "$count round trips, $failed different"
[ "$failed" -eq 0 ]
