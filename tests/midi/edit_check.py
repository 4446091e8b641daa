#!/usr/bin/python3
"""Edits exported MIDI files as a sequencer user would, with mido, builds them
back into the style with stybuild --midi, and checks that the dump of the
result shows exactly that edit:

    edit_check.py STYDUMP STYBUILD DEMO

Each case of the table edits one exported file and names, for every run
whose dump changes, the lines of that change as a diff of the run's lines
(without the run's offset, which a layout moves). Every other run must dump
as before, and the whole file must be what stybuild builds from the
original's document with the changed runs' events put in: everything else
is kept byte for byte and laid out as stybuild lays out an edit. The result
must be clean by stydump --check. An unedited export of every element and
pattern of the demo, imported in one call, gives the identical file.

The edits that change bars work on a fixture made here from the demo: its
Var1 CV1 BASS becomes a run of three measures with pattern markers.

Until stybuild has --midi the test is skipped (status 77).
"""
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import mido

SKIP = 77
TICKS = 96         # the export's ticks per quarter note
BAR = 4 * TICKS    # a 4/4 bar, the fixture's and the demo's U1 signature
RUN_HEADER = re.compile(r"^[0-9A-F]{4,}: (U[0-9]+ (?:CHORDSEQ|PATTERN) .*)$")
PART_FILE = re.compile(r"-(?:DRUM|PERC|BASS|ACC1|ACC2|ACC3)\.mid$")


# The fixture: the demo with a Var1 CV1 BASS of three 4/4 measures, pattern
# numbers 07, 07 and 08, the first with the start flag, and a controller in
# the last measure,
def measure(number, pattern, start=False):
    return {"type": "measure", "measure": number, "tact": 19, "pattern": pattern, "pattern_flag": True,
            "start": start}


def note(tick, number, velocity, duration):
    return {"type": "note", "tick": tick, "note": number, "velocity": velocity, "duration": duration}


FIXTURE_BASS = [
    measure(1, 7, start=True), note(0, 36, 100, 90), note(192, 43, 80, 44),
    measure(2, 7), note(0, 40, 96, 90), note(96, 43, 84, 44), note(288, 45, 76, 44),
    measure(3, 8), note(0, 41, 100, 90), {"type": "controller", "tick": 96, "controller": 11, "value": 90},
    note(192, 48, 90, 44),
    {"type": "end", "value": 0},
]
BASS_LABEL = "U1 CHORDSEQ 02: Var1    CV1 BASS"
# a Pattern 01 of markers alone, each with a pattern number, and the
# events of Intro1 CV2 DRUM in its PERC, whose drum kit shares channel 10.
FIXTURE_PATTERN_01 = [measure(1, 1, start=True), measure(2, 2), measure(3, 3), measure(4, 1)]


# Edits of a mido file. Each works on the messages at absolute ticks and
# writes the delta times again.
def absolute(track):
    tick, events = 0, []
    for message in track:
        tick += message.time
        events.append([tick, message])
    return events


def set_track(track, events):
    track[:] = []
    previous = 0
    for tick, message in events:
        track.append(message.copy(time=tick - previous))
        previous = tick


def part_track(midi, part):
    found = [t for t in midi.tracks if t.name == part or t.name.startswith(part + " ")]
    assert len(found) == 1, "no single track of %s in %s" % (part, [t.name for t in midi.tracks])
    return found[0]


def transpose(part, steps):
    def edit(midi):
        for message in part_track(midi, part):
            if message.type in ("note_on", "note_off"):
                message.note += steps
    return edit


def delete_bar(bar):
    """Bar (counted from 1) out of every track: its events go, and every
    later event and each track's end move a bar earlier. A note of an
    earlier bar that sounds into it ends at its start."""
    def edit(midi):
        length = BAR * midi.ticks_per_beat // TICKS
        start, end = (bar - 1) * length, bar * length
        for track in midi.tracks:
            kept, cut = [], set()
            for tick, message in absolute(track):
                off = message.type == "note_off" or (message.type == "note_on" and message.velocity == 0)
                if message.type == "note_on" and not off and start <= tick < end:
                    cut.add((message.channel, message.note))
                    continue
                if off and (message.channel, message.note) in cut:
                    cut.discard((message.channel, message.note))
                    continue
                if off and start <= tick < end:
                    tick = start
                elif start <= tick < end and message.type != "end_of_track":
                    continue
                kept.append([tick - length if tick >= end else tick, message])
            set_track(track, kept)
    return edit


def add_note(part, tick, number, velocity, duration):
    def edit(midi):
        track = part_track(midi, part)
        events = absolute(track)
        channel = next(m.channel for _, m in events if m.type == "note_on")
        events += [[tick, mido.Message("note_on", channel=channel, note=number, velocity=velocity)],
                   [tick + duration, mido.Message("note_off", channel=channel, note=number, velocity=64)]]
        # The track ends on the bar line after the new note, or where it ended.
        end = max(max(t for t, m in events if m.type == "end_of_track"), BAR * (tick // BAR + 1))
        events = [e for e in events if e[1].type != "end_of_track"]
        events.sort(key=lambda e: e[0])
        events.append([end, mido.MetaMessage("end_of_track")])
        set_track(track, events)
        # The other tracks end with the file, as the export ends them.
        for other in midi.tracks:
            if other is not track:
                timed = absolute(other)
                timed[-1][0] = max(timed[-1][0], end)
                set_track(other, timed)
    return edit


def rename_marker(old, new):
    def edit(midi):
        markers = [m for m in midi.tracks[0] if m.type == "marker" and m.text == old]
        assert len(markers) == 1, "no single marker %r" % old
        markers[0].text = new
    return edit


def signature(bar, numerator, denominator):
    """A time signature from bar (counted from 1) on, in the first track."""
    def edit(midi):
        events = absolute(midi.tracks[0])
        tick = (bar - 1) * BAR * midi.ticks_per_beat // TICKS
        place = next(i for i, (t, m) in enumerate(events) if t >= tick and m.type != "time_signature")
        events.insert(place, [tick, mido.MetaMessage("time_signature", numerator=numerator,
                                                     denominator=denominator)])
        set_track(midi.tracks[0], events)
    return edit


def resolution(ticks_per_beat):
    """Saved again at another division: every time scaled to it."""
    def edit(midi):
        for track in midi.tracks:
            for message in track:
                message.time = message.time * ticks_per_beat // midi.ticks_per_beat
        midi.ticks_per_beat = ticks_per_beat
    return edit


def format_0(midi):
    """Saved again as one track, as some sequencers save."""
    merged = mido.merge_tracks(midi.tracks)
    midi.tracks[:] = [merged]
    midi.type = 0


def note_offs_as_note_ons(midi):
    """Note-offs saved as note-ons of velocity 0, as many sequencers save."""
    for track in midi.tracks:
        for i, message in enumerate(track):
            if message.type == "note_off":
                track[i] = mido.Message("note_on", channel=message.channel, note=message.note, velocity=0,
                                        time=message.time)


def both(*edits):
    def edit(midi):
        for one in edits:
            one(midi)
    return edit


BASS_UP_2 = """\
-   1.00 C2    V100  0.90
-   3.00 G2    V080  0.44
+   1.00 D2    V100  0.90
+   3.00 A2    V080  0.44
-   1.00 E2    V096  0.90
-   2.00 G2    V084  0.44
-   4.00 A2    V076  0.44
+   1.00 F#2   V096  0.90
+   2.00 A2    V084  0.44
+   4.00 H2    V076  0.44
-   1.00 F2    V100  0.90
+   1.00 G2    V100  0.90
-   3.00 C3    V090  0.44
+   3.00 D3    V090  0.44
"""

# (what is edited, the style, the exported file, the edit, {run: its diff}
# [, what stybuild lists on standard error, {midi} naming the edited file]).
# The demo's bass ends with a TIE that the export cuts at the bar line: the
# transposed note keeps it.
CASES = [
    ("the bass transposed by +2", "fixture", "U01-Var1-CV1", transpose("BASS", 2), {BASS_LABEL: BASS_UP_2}),
    ("bar 2 deleted", "fixture", "U01-Var1-CV1", delete_bar(2), {BASS_LABEL: """\
-  MEASURE 2 at beat of 4/4 * PATTERN 07 *
-   1.00 E2    V096  0.90
-   2.00 G2    V084  0.44
-   4.00 A2    V076  0.44
-  MEASURE 3 at beat of 4/4 * PATTERN 08 *
+  MEASURE 2 at beat of 4/4 * PATTERN 08 *
"""}),
    ("a note added in bar 2", "fixture", "U01-Var1-CV1", add_note("BASS", BAR + 192, 49, 70, 40), {BASS_LABEL: """\
+   3.00 C#3   V070  0.40
"""}),
    ("a note added in a new bar 4, which gets its marker", "fixture", "U01-Var1-CV1",
     add_note("BASS", 3 * BAR + 96, 50, 64, 24), {BASS_LABEL: """\
+  MEASURE 4 at beat of 4/4 
+   2.00 D3    V064  0.24
"""}),
    ("the pattern number of bar 2's marker changed", "fixture", "U01-Var1-CV1",
     rename_marker("BASS: PATTERN 07", "BASS: PATTERN 09"), {BASS_LABEL: """\
-  MEASURE 2 at beat of 4/4 * PATTERN 07 *
+  MEASURE 2 at beat of 4/4 * PATTERN 09 *
"""}),
    ("the start flag added to bar 3's marker", "fixture", "U01-Var1-CV1",
     rename_marker("BASS: PATTERN 08", "BASS: PATTERN 08 (start)"), {BASS_LABEL: """\
-  MEASURE 3 at beat of 4/4 * PATTERN 08 *
+  MEASURE 3 at beat of 4/4 * PATTERN 08 * (start)
"""}),
    ("bar 3 in 3/4", "fixture", "U01-Var1-CV1", signature(3, 3, 4), {BASS_LABEL: """\
-  MEASURE 3 at beat of 4/4 * PATTERN 08 *
+  MEASURE 3 at beat of 3/4 * PATTERN 08 *
"""}),
    ("the bass's own file transposed by +2", "fixture", "U01-Var1-CV1-BASS", transpose("BASS", 2),
     {BASS_LABEL: BASS_UP_2}),
    ("the pattern number of bar 2's marker changed in the bass's own file", "fixture", "U01-Var1-CV1-BASS",
     rename_marker("PATTERN 07", "PATTERN 09"), {BASS_LABEL: """\
-  MEASURE 2 at beat of 4/4 * PATTERN 07 *
+  MEASURE 2 at beat of 4/4 * PATTERN 09 *
"""}),
    ("the pattern number of bar 2's marker changed in a pattern file", "fixture", "U01-pattern-01",
     rename_marker("PATTERN 02", "PATTERN 05"), {"U1 PATTERN 01:": """\
-  MEASURE 2 at beat of 4/4 * PATTERN 02 *
+  MEASURE 2 at beat of 4/4 * PATTERN 05 *
"""}),
    ("saved again at 480 ticks per quarter note", "fixture", "U01-Var1-CV1", resolution(480), {}),
    ("the bass transposed by +2 and saved at 480 ticks per quarter note", "fixture", "U01-Var1-CV1",
     both(transpose("BASS", 2), resolution(480)), {BASS_LABEL: BASS_UP_2}),
    ("the bass transposed by +2 with note-offs as note-ons of velocity 0", "fixture", "U01-Var1-CV1",
     both(transpose("BASS", 2), note_offs_as_note_ons), {BASS_LABEL: BASS_UP_2}),
    # One track holds the parts by channel: DRUM and PERC, a drum kit, share
    # channel 10, and the track's texts name the part that is there; the
    # shared channel is listed.
    ("saved again as format 0", "fixture", "U01-Var1-CV1", format_0, {},
     "{midi}: 0x0000: import-channel: U1 Var1 CV1 PERC shares channel 10 with U1 Var1 CV1 DRUM in a file of one "
     "track: the channel's events go to U1 Var1 CV1 DRUM, and U1 Var1 CV1 PERC keeps its run\n"),
    ("an element whose channel 10 is PERC's alone, saved as format 0", "fixture", "U01-Intro1-CV2", format_0, {},
     "{midi}: 0x0000: import-channel: U1 Intro1 CV2 DRUM shares channel 10 with U1 Intro1 CV2 PERC in a file of "
     "one track: the channel's events go to U1 Intro1 CV2 PERC, and U1 Intro1 CV2 DRUM keeps its run\n"),
    ("the demo's Var1 CV1 bass transposed by +2", "demo", "U01-Var1-CV1", transpose("BASS", 2), {BASS_LABEL: """\
-   1.00 C2    V100  0.90
-   2.00 C2    V080  0.44
-   2.48 G2    V084  0.44
-   3.00 C3    V096  0.90
+   1.00 D2    V100  0.90
+   2.00 D2    V080  0.44
+   2.48 A2    V084  0.44
+   3.00 D3    V096  0.90
-   4.00 C2    V076  TIE
+   4.00 D2    V076  TIE
"""}),
]

# (which of the demo's unedited files, imported in one call, give the demo).
IDENTITIES = [
    ("every element file and pattern file", lambda name: not PART_FILE.search(name)),
    ("every part file and pattern file", lambda name: PART_FILE.search(name) or "-pattern-" in name),
]


def run(command):
    done = subprocess.run(command, capture_output=True)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def dump_runs(text):
    """The runs of a dump, {label: [lines]}, in file order, without the
    offset in front of each label."""
    runs, current = {}, None
    for line in text.splitlines():
        header = RUN_HEADER.match(line)
        if header:
            current = runs.setdefault(header.group(1), [])
        elif current is not None:
            current.append(line)
            if line.startswith("** END TRACK **"):
                current = None
    return runs


def run_diff(before, after):
    lines = difflib.unified_diff(before, after, n=0, lineterm="")
    return "".join(line + "\n" for line in lines if not line.startswith(("---", "+++", "@@")))


def json_label(label):
    """The style's index and the document's label of a dump's run label,
    "U1 CHORDSEQ 02: Var1    CV1 BASS" or "U1 PATTERN 07:"."""
    slot, kind, rest = label.split(" ", 2)
    number, words = rest.split(":", 1)
    return int(slot[1:]) - 1, " ".join(words.split()) if kind == "CHORDSEQ" else "Pattern " + number


class Tools:
    def __init__(self, stydump, stybuild, work):
        self.stydump, self.stybuild, self.work = stydump, stybuild, work
        self.folders = 0

    def folder(self):
        self.folders += 1
        path = os.path.join(self.work, "case-%d" % self.folders)
        os.makedirs(path)
        return path

    def silent(self, command, listed=""):
        """The problem of a tool that does not succeed without a word (or
        with the lines listed)."""
        status, out, err = run(command)
        if (status, out, err) != (0, "", listed):
            return ["%s gave status %d, stdout %r, stderr %r" % (" ".join(command), status, out, err)]
        return []

    def dump(self, path):
        status, out, err = run([self.stydump, path])
        assert status == 0 and err == "", (path, status, err)
        return out

    def document(self, path):
        status, out, err = run([self.stydump, "--json", path])
        assert status == 0, (path, status, err)
        return json.loads(out)

    def layout(self, base, changed, result, folder):
        """What stybuild makes of the base's document with the events of the
        changed runs taken from the result: the file the import must give."""
        events = {}
        for style in self.document(result)["styles"]:
            for one in style["chord_sequences"] + style["patterns"]:
                events[(style["index"], one["label"])] = one["events"]
        document = self.document(base)
        for style in document["styles"]:
            for one in style["chord_sequences"] + style["patterns"]:
                key = (style["index"], one["label"])
                if key in changed:
                    one["events"] = [{k: v for k, v in e.items() if k != "offset"} for e in events[key]]
        with open(os.path.join(folder, "layout.json"), "w") as out:
            json.dump(document, out)
        built = os.path.join(folder, "layout.sty")
        problems = self.silent([self.stybuild, "-o", built, os.path.join(folder, "layout.json")])
        if not problems and read(built) != read(result):
            problems.append("the file is not the original with the changed runs laid out as stybuild does")
        return problems

    def edit(self, base, exported, edit, expected, listed):
        """The problems of an edited file's import."""
        folder = self.folder()
        midi = mido.MidiFile(exported)
        edit(midi)
        edited = os.path.join(folder, os.path.basename(exported))
        midi.save(edited)
        result = os.path.join(folder, "out.sty")
        problems = self.silent([self.stybuild, "--base", base, "--midi", edited, "-o", result],
                               listed.format(midi=edited))
        if problems:
            return problems
        before, after = dump_runs(self.dump(base)), dump_runs(self.dump(result))
        if list(before) != list(after):
            return ["the runs %s became %s" % (list(before), list(after))]
        for label in before:
            diff = run_diff(before[label], after[label])
            if diff != expected.get(label, ""):
                problems.append("%s changed by\n%snot by\n%s" % (label, diff, expected.get(label, "")))
        if not problems:
            problems += self.layout(base, {json_label(label) for label in expected}, result, folder)
        return problems + self.silent([self.stydump, "--check", result])

    def identity(self, base, files):
        result = os.path.join(self.folder(), "out.sty")
        problems = self.silent([self.stybuild, "--base", base, "--midi"] + files + ["-o", result])
        if not problems and read(result) != read(base):
            problems.append("%d unedited files give a file other than the demo" % len(files))
        return problems


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_fixture(tools, demo, path):
    document = tools.document(demo)
    bass = next(r for r in document["styles"][0]["chord_sequences"] if r["label"] == "Var1 CV1 BASS")
    bass["events"] = FIXTURE_BASS
    pattern = next(r for r in document["styles"][0]["patterns"] if r["label"] == "Pattern 01")
    pattern["events"] = FIXTURE_PATTERN_01 + pattern["events"][-1:]
    drum = next(r for r in document["styles"][0]["chord_sequences"] if r["label"] == "Intro1 CV2 DRUM")
    drum.update(index=drum["index"] + 1, label="Intro1 CV2 PERC", part="PERC")
    with open(path + ".json", "w") as out:
        json.dump(document, out)
    status, out, err = run([tools.stybuild, "-o", path, path + ".json"])
    assert (status, out, err) == (0, "", ""), (status, out, err)


def export(tools, style, folder):
    status, out, err = run([tools.stydump, "--midi", folder, style])
    # The export lists what its files lose (the import keeps those bytes of
    # an unedited run): every line of its standard error is such a listing.
    listed = [line for line in err.splitlines() if not re.match(r"^\S+: 0x[0-9A-F]+: midi-[a-z-]+: ", line)]
    assert status == 0 and not listed, (style, status, err)
    return out.split()  # the names written, the list of them last


def main():
    stydump, stybuild, demo = sys.argv[1:4]
    _, usage, _ = run([stybuild, "--help"])
    if "--midi" not in usage:
        print("skipped: %s has no --midi, the import of MIDI files" % stybuild)
        return SKIP
    failed = passed = 0
    with tempfile.TemporaryDirectory(prefix="sty-midi-edits-") as work:
        tools = Tools(stydump, stybuild, work)
        styles = {"demo": os.path.join(work, "demo.sty"), "fixture": os.path.join(work, "fixture.sty")}
        shutil.copyfile(demo, styles["demo"])
        make_fixture(tools, demo, styles["fixture"])
        exported = {name: export(tools, style, os.path.join(work, "midi-" + name)) for name, style in styles.items()}
        results = []
        for case, style, slot, edit, expected, *listed in CASES:
            path = os.path.join(work, "midi-" + style, "%s-%s.mid" % (style, slot))
            results.append((case, tools.edit(styles[style], path, edit, expected, "".join(listed))))
        for case, chosen in IDENTITIES:
            files = [os.path.join(work, "midi-demo", name) for name in exported["demo"]
                     if name.endswith(".mid") and chosen(name)]
            results.append((case, tools.identity(styles["demo"], files)))
    for case, problems in results:
        for problem in problems:
            print("FAILED %s: %s" % (case, problem))
        failed += bool(problems)
        passed += not problems
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
