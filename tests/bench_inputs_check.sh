#!/usr/bin/env bash
# The benchmark's typical and largest files are sound music, so that its
# figures are those of data a user has: no problem for --check and nothing
# left out by the MIDI export; the parts' volumes and pans spread over their
# ranges; kick and snare on the beats, and the notes of the bass, the
# percussion and the chords on the tones of each chord variation's chord.
# The damaged file of earlier figures keeps its problems.
#   bench_inputs_check.sh STYDUMP MAKE_BENCH_INPUTS
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$2" "$work" --largest >/dev/null
fail() {
  echo "$*"
  exit 1
}

problems=$("$1" --check "$work/typical.sty" "$work/largest.sty") || fail "--check found problems: $problems"
"$1" --midi "$work/midi" "$work/typical.sty" >/dev/null 2>"$work/midi.err" || fail "--midi failed"
[ ! -s "$work/midi.err" ] || fail "--midi listed: $(head -n 3 "$work/midi.err")"
damaged=$("$1" --check --summary "$work/typical-damaged.sty" || true)
[ "$damaged" = "$work/typical-damaged.sty: 808 problems (8 structural, 800 values)" ] || fail "damaged: $damaged"

"$1" --json "$work/typical.sty" | jq -e '
  def beat: if .tact == 37 then 144 else 96 end;
  def tones($key): (($key / 2 | floor) % 12) as $root
    | [$root, $root + (if $key % 2 == 1 then 3 else 4 end), $root + 7] | map(. % 12);
  [.styles[].sounds[].volume] as $volumes | [.styles[].sounds[].pan] as $pans
  | ($volumes | min) <= 16 and ($volumes | max) == 127 and ($volumes | unique | length) >= 40
  and ($pans | min) == 0 and ($pans | max) == 30 and ($pans | unique | length) == 31
  and all(.styles[]; beat as $beat | .chord_variations as $cvs | all(.chord_sequences[];
    (.index / 6 | floor) as $cv | .part as $part | [.events[] | select(.type == "note")] as $notes
    | ($notes | length) > 0
    and if $part == "DRUM" then all($notes[] | select(.note == 36 or .note == 38); .tick % $beat == 0)
        else tones($cvs[$cv].key) as $tones | all($notes[]; (.note % 12) as $pc | $tones | index($pc) != null) end))
' >/dev/null || fail "the typical file's music is not as described"
echo "the benchmark's files are sound"
