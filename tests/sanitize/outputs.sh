#!/usr/bin/env bash
# What the browser and synthesizer tests make the tool do, without the
# browser and the synthesizer, whose reading adds nothing under the
# sanitizers: stydump --html of the pages' files (the demo, damaged and
# hostile ones, a hostile name, a gap of 3 GiB) and of every file the
# whole-dump tests dump, and --midi of the file made for rendering. A status
# other than 0 or 1, or any sanitizer's report, fails it.
#   outputs.sh STYDUMP MAKE_PAGES MAKE_RENDER_FIXTURE STY_TESTS DEMO
set -euo pipefail
stydump=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pages" "$work/fixtures"
"$2" "$work/pages"
cp "$5" "$work/pages/demo.sty"
cp "$work/pages/hostile.sty" "$work/pages/\"><svg onload=alert(1)>.sty"
cp "$5" "$work/pages/huge-gap.sty"
truncate -s 3G "$work/pages/huge-gap.sty"
"$3" "$work/render.sty" >/dev/null
"$(dirname "$0")/../save_fixtures.sh" "$4" "$work/fixtures"

failed=0
# Runs stydump with the arguments in the folder of the file it reads.
run() {
  local folder=$1 status=0
  shift
  (cd "$folder" && "$stydump" "$@") >/dev/null 2>"$work/err" || status=$?
  if [ "$status" -gt 1 ] || grep -qE 'Sanitizer|runtime error' "$work/err"; then
    echo "stydump $* (in $folder): status $status"
    cat "$work/err"
    failed=$((failed + 1))
  fi
}
count=0
for folder in pages fixtures; do
  for file in "$work/$folder"/*; do
    run "$work/$folder" --html "$(basename "$file")"
    count=$((count + 1))
  done
done
run "$work" --midi "$work/midi" render.sty
echo "$((count + 1)) outputs, $failed failed"
[ "$failed" -eq 0 ]
