#!/usr/bin/env bash
# Checks the MIDI files of the demo, the generated corpus and every file the
# whole-dump tests dump, read by mido and midicsv, against the events of
# each file's JSON document:
#   check.sh STYDUMP MAKE_CORPUS STY_TESTS DEMO
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/demo" "$work/corpus"
cp "$4" "$work/demo/"
"$2" "$work/corpus"
"$here/../save_fixtures.sh" "$3" "$work/fixtures"
pids=()
for folder in demo corpus fixtures; do
  /usr/bin/python3 "$here/check_files.py" "$1" "$work/$folder" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
