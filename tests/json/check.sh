#!/usr/bin/env bash
# Checks the JSON documents of the generated corpus and of every file the
# whole-dump tests dump: valid against the schema, every byte held once.
#   check.sh STYDUMP MAKE_CORPUS STY_TESTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/fixtures"
"$2" "$work/corpus"
"$here/../save_fixtures.sh" "$3" "$work/fixtures"
for folder in corpus fixtures; do
  /usr/bin/python3 "$here/check_documents.py" "$1" "$here/../../doc/stydump.schema.json" "$work/$folder" &
done
wait -n && wait -n
