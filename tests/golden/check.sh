#!/usr/bin/env bash
# Checks the text dump of the generated corpus and the benchmark's inputs
# against the outputs recorded in text-outputs.txt, and the whole outputs of
# a few of them (and of a file that is not a style file) against the files
# in whole/, with a diff where one differs:
#   check.sh STYDUMP MAKE_CORPUS MAKE_BENCH_INPUTS
# With RECORD=1 it records both instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
others=$(mktemp -d)
trap 'rm -rf "$work" "$others"' EXIT
"$2" "$work"
"$3" "$work" --largest >/dev/null
rm -f "$work/walk.bin"
# The demo with its magic in lower case: the magic is matched exactly.
{ printf 'korg'; tail -c +5 "$work/demo.sty"; } >"$others/lowercase-magic.sty"
mode=check
[ "${RECORD:-}" = 1 ] && mode=record
/usr/bin/python3 "$here/outputs.py" "$mode" "$1" "$work" "$here/text-outputs.txt" "$here/whole" "$others"
