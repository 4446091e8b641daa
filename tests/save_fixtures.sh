#!/usr/bin/env bash
# Saves every file the whole-dump tests dump into FOLDER. Under ctest each
# test saves its files as it runs, into the folder STY_SAVED_FIXTURES names,
# and the checks start once all of them have ended: they are copied from
# there. Otherwise the tests are run here, with temporary folders of their
# own, apart from any other run of them. The files depend on the test binary
# alone (each is named by its bytes' hash): they are saved once beside it, in
# saved-fixtures, again whenever the binary is newer, and copied from there,
# so that checks run side by side run the whole suite once between them.
#   save_fixtures.sh STY_TESTS FOLDER
set -euo pipefail
tests=$1 folder=$2
mkdir -p "$folder"
if [ -n "${STY_SAVED_FIXTURES:-}" ]; then
  # An empty folder fails the copy, so that no check runs over no file.
  cp "$STY_SAVED_FIXTURES"/* "$folder"/
  exit 0
fi
saved="$(dirname "$tests")/saved-fixtures"
# One check saves them while the others wait.
exec 9>"$saved.lock"
flock 9
if [ ! -f "$saved/complete" ] || [ "$tests" -nt "$saved/complete" ]; then
  rm -rf "$saved"
  mkdir -p "$saved/files"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  TEST_TMPDIR="$scratch" TMPDIR="$scratch" STY_SAVE_FIXTURES="$saved/files" "$tests" >/dev/null
  touch "$saved/complete"
fi
cp "$saved"/files/* "$folder"/
