#!/usr/bin/env bash
# Checks the text dump of the generated corpus and the benchmark's inputs
# against the outputs recorded in text-outputs.txt:
#   check.sh STYDUMP MAKE_CORPUS MAKE_BENCH_INPUTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$2" "$work"
"$3" "$work" --largest >/dev/null
rm -f "$work/walk.bin"
/usr/bin/python3 "$here/outputs.py" check "$1" "$work" "$here/text-outputs.txt"
