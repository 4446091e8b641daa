#!/usr/bin/env bash
# make_corpus writes the corpus into an existing folder with status 0; given
# a folder that is missing, or a file, or a folder where a file of the corpus
# cannot be written, it says why on standard error and exits with status 1.
#   make_corpus_check.sh MAKE_CORPUS
set -euo pipefail
make_corpus=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs make_corpus ARGS... and compares its status and standard error.
expect() {
  local want_status=$1 want_err=$2 status=0 err
  shift 2
  err=$("$make_corpus" "$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne "$want_status" ] || [ "$err" != "$want_err" ]; then
    echo "make_corpus $*: want status $want_status and \"$want_err\", have status $status and \"$err\""
    failures=$((failures + 1))
  fi
}

mkdir "$work/folder"
expect 0 "" "$work/folder"
# The first name by a glob: "ls | head" would fail the script under pipefail
# whenever head closes the pipe before ls is done.
names=("$work"/folder/*)
first=$(basename "${names[0]}")
[ -n "$first" ] || { echo "make_corpus wrote no file"; failures=$((failures + 1)); }

touch "$work/file"
mkdir -p "$work/clash/$first"
expect 1 "make_corpus: $work/missing: No such file or directory" "$work/missing"
expect 1 "make_corpus: $work/file: Not a directory" "$work/file"
expect 1 "make_corpus: $work/clash/$first: Is a directory" "$work/clash"
expect 2 "usage: make_corpus FOLDER"
[ "$failures" -eq 0 ] || exit 1
echo "make_corpus: ok"
