#!/usr/bin/env bash
# Saves every file the whole-dump tests dump into FOLDER, running the tests
# with temporary folders of their own, apart from any other run of them.
#   save_fixtures.sh STY_TESTS FOLDER
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$2"
TEST_TMPDIR="$scratch" TMPDIR="$scratch" STY_SAVE_FIXTURES="$2" "$1" >/dev/null
