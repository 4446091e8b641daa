#!/usr/bin/python3
"""Checks stydump --midi over every file of a folder:

    check_files.py STYDUMP FOLDER

For each style file, the MIDI files it writes are read with mido and their
events, at absolute ticks, compared with the ones worked out here from the
file's JSON document (stydump --json) and the rules of the manual page; the
names printed, the runs and events listed as left out and the exit status
are compared too. midicsv must read every file without a complaint.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import mido

PARTS = ["DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3"]
ELEMENTS = ["Var1", "Var2", "Var3", "Var4", "Intro1", "Intro2", "Ending1", "Ending2", "Fill1", "Fill2"]
BLOCK_SIZE = 1168
OFFSET_TABLE = 534
PATTERN_PARAMS = 334
LINE = re.compile(r"^(.*): 0x([0-9A-F]+): ([a-z-]+): (.+)$")


def c_remainder(a, b):
    r = abs(a) % b
    return -r if a < 0 else r


def c_quotient(a, b):
    q = abs(a) // b
    return -q if a < 0 else q


def program_text(word):
    """The dump's name of a program word: bank letter, then two digits."""
    v = word - 0x10000 if word >= 0x8000 else word
    bank = ((word >> 6) & 1) | ((word >> 7) & 6)
    first = "ABCDD???"[bank]
    if word & 0x200:
        second = "r" if bank == 4 else "?"
    else:
        second = chr(ord("1") + c_remainder(c_quotient(v, 8), 8))
    return first + second + chr(ord("1") + c_remainder(v, 8))


def pan_text(pan):
    if pan == 15:
        return "CNT"
    if pan == 31:
        return "PRG"
    if pan == 255:
        return "OFF"
    return "L%02d" % (15 - pan) if pan < 15 else "R%02d" % (pan - 15)


def signature(code):
    """(numerator, denominator) of a time-signature code, or None."""
    for first, count, denominator in ((16, 9, 4), (32, 16, 8), (48, 16, 16)):
        if first <= code < first + count:
            return code - first + 1, denominator
    return None


def measure_length(sig):
    return sig[0] * 384 // sig[1]


def least_program_words():
    """Each program text and the least 16-bit word that the dump names so."""
    least = {}
    for word in range(65536):
        least.setdefault(program_text(word), word)
    return least


LEAST_PROGRAM_WORD = least_program_words()


def program_is_whole(word):
    """A PROG word that its text gives back: the least word of its text, and
    of a bank (a text of no bank, "??1", could be several)."""
    text = program_text(word)
    return not text.startswith("?") and LEAST_PROGRAM_WORD[text] == word


def parameters(style, original):
    """Tempo, style tact, part sounds and pattern tacts: from the document,
    or from the file's bytes when the block is a view of another's."""
    if "tempo" in style:
        sounds = [(s["instr"], "%s: instr=%s  volume=%03d PAN=%s" % (s["part"], s["instr_text"], s["volume"],
                                                                    s["pan_text"])) for s in style["sounds"]]
        return style["tempo"], style["tact"], sounds, [p["tact"] for p in style["pattern_settings"]]
    block = original[style["offset"]:style["offset"] + BLOCK_SIZE]
    sounds = []
    for part in range(6):
        instr, volume, pan = struct.unpack_from("<HBB", block, 38 + 4 * part)
        sounds.append((instr, "%s: instr=%s  volume=%03d PAN=%s" % (PARTS[part], program_text(instr), volume,
                                                                   pan_text(pan))))
    return block[11] + 30, block[12] & 0x7F, sounds, [block[PATTERN_PARAMS + 2 * n] for n in range(100)]


def slot_words(kind, index, with_part):
    if kind == "pattern":
        return ["Pattern %02d" % index]
    variation = index // 6
    if variation < 24:
        element, cv = ELEMENTS[variation // 6], variation % 6 + 1
    else:
        element, cv = ELEMENTS[(variation - 24) // 2 + 4], (variation - 24) % 2 + 1
    return [element, "CV%d" % cv] + ([PARTS[index % 6]] if with_part else [])


def file_label(index):
    """A style's slot in file names: at least two digits."""
    return "U%02d" % (index + 1)


def file_name(stem, label, kind, index, with_part):
    if kind == "pattern":
        return "%s-%s-pattern-%02d.mid" % (stem, label, index)
    return "-".join([stem, label] + slot_words(kind, index, with_part)) + ".mid"


def bar_end(changes, tick):
    """The bar line after tick, by the signature in force there."""
    start, sig = [(c[0], c[1]) for c in changes if c[0] <= tick][-1]
    length = measure_length(sig)
    return start + ((tick - start) // length + 1) * length


def clocks_per_click(sig):
    """A click per beat: a dotted note of three units in the compound
    meters (6/8, 12/8, 6/4, 9/4, 6/16 ...), one unit in the others."""
    n, d = sig
    note = 96 // d
    return 3 * note if n > 3 and n % 3 == 0 else note


def convert_run(run, start_code, start_code_offset, channel):
    """A run's events as (tick, rank, order, fields), its markers as
    (tick, order, text), its signature changes, its end, whether it writes
    anything and the (offset, code) of every listing."""
    listed = []
    lost = {}  # what the file loses of the run, each kind at its first offset

    def lose(code, offset):
        lost[code] = min(offset, lost.get(code, offset))

    latest, latest_carried, unmarked, plain, shows, natural = 0, 0, [], [], False, {}
    sig = signature(start_code)
    if sig is None:
        sig = (4, 4)
        listed.append((start_code_offset, "midi-tact"))
    changes = [(0, sig, 0)]
    measure, start, marked = 0, 0, False
    events, markers, notes = [], [], []  # notes: [on, off, pitch, velocity, order, offset]
    written, last = False, 0
    for order, e in enumerate(run["events"]):
        kind_ = e["type"]
        at = start + e.get("tick", 0)
        fields = None
        if kind_ in ("note", "pitch", "aftertouch", "program", "controller", "poly"):
            if at < latest:
                lose("midi-order", e["offset"])
            latest = max(latest, at)
            if not marked:
                unmarked.append(e["offset"])
            if e["tick"] >= measure_length(sig):
                lose("midi-position", e["offset"])
            if e.get("spare") or (kind_ == "pitch" and e["lsb"] > 127 and e["msb"] * 128 + e["lsb"] <= 16383):
                lose("midi-bits", e["offset"])
        if kind_ == "note":
            notes.append([at, at + max(e["duration"], 1), e["note"], max(e["velocity"], 1), order, e["offset"]])
            natural[order] = at + max(e["duration"], 1)
            written, last = True, max(last, at)
            if e["duration"] == 0:
                lose("midi-duration", e["offset"])
        elif kind_ == "pitch":
            value = e["msb"] * 128 + e["lsb"]
            if value > 16383:
                listed.append((e["offset"], "midi-value"))
            else:
                fields = ("pitchwheel", channel, value - 8192)
        elif kind_ == "aftertouch":
            if not 0 <= e["value"] <= 127:
                listed.append((e["offset"], "midi-value"))
            else:
                fields = ("aftertouch", channel, e["value"])
        elif kind_ == "program":
            fields = ("text", "PROG " + e["program_text"])
            if not program_is_whole(e["program"]):
                lose("midi-program-bits", e["offset"])
        elif kind_ in ("controller", "poly"):
            first, second = (e["controller"], e["value"]) if kind_ == "controller" else (e["key"], e["pressure"])
            if first > 127 or second > 127:
                listed.append((e["offset"], "midi-value"))
            elif kind_ == "controller":
                fields = ("control_change", channel, first, second)
            else:
                fields = ("polytouch", channel, first, second)
        elif kind_ == "measure":
            m = e["measure"] - 1
            if e.get("spare") or (not e["pattern_flag"] and e["pattern"] != 0):
                lose("midi-bits", e["offset"])
            if m < measure or (m == measure and marked):
                listed.append((e["offset"], "midi-measure"))
                continue
            if e["pattern_flag"] or e["start"]:
                shows = True
            else:
                plain.append([e["offset"], m, False])
            start += (m - measure) * measure_length(sig)
            if not marked:
                for offset in unmarked:
                    lose("midi-position", offset)
            measure, marked = m, True
            written, last = True, max(last, start)
            text = ("PATTERN %02d" % e["pattern"]) if e["pattern_flag"] else ""
            if e["start"]:
                text += " (start)" if text else "(start)"
            if text:
                markers.append((start, order, text))
            new = signature(e["tact"])
            if new is None:
                listed.append((e["offset"] + 3, "midi-tact"))
            elif new != sig:
                sig = new
                if changes[-1][0] == start:
                    changes.pop()
                changes.append((start, sig, order))
        elif kind_ == "end":
            if e["value"] != 0 or e.get("spare") or order != len(run["events"]) - 1:
                lose("midi-end-track", e["offset"])
        elif kind_ == "other":
            lose("midi-other", e["offset"])
        if fields is not None:
            events.append((at, 2, order, fields))
            written, last = True, max(last, at)
        if fields is not None or kind_ == "note":
            latest_carried = max(latest_carried, at)
            if plain and marked and plain[-1][1] == measure:
                plain[-1][2] = True
    if run["events"] and run["events"][-1]["type"] != "end":
        lose("midi-end-track", run["events"][-1]["offset"])
    shown = shows or latest_carried >= measure_length(changes[0][1])
    for offset, _, holds in plain:
        if not (shown and holds):
            lose("midi-plain-measure", offset)
    if "tail" in run:
        listed.append((run["offset"] + 4 * len(run["events"]), "midi-tail"))
    end = bar_end(changes, last)
    notes.sort(key=lambda n: n[0])
    sounding = {}
    for note in notes:
        on, off, pitch, velocity, order, offset = note
        before = sounding.get(pitch)
        if before is not None and before[0] == on:
            listed.append((offset, "midi-note"))
            continue
        if before is not None:
            before[1] = min(before[1], on)
        sounding[pitch] = note
        note.append(True)
    for note in notes:
        if len(note) == 7:
            if note[1] < natural[note[4]]:
                lose("midi-note-cut", note[5])
            elif note[1] > end:
                lose("midi-note-end", note[5])
            note[1] = min(note[1], end)
    for note in notes:
        if len(note) == 7:
            on, off, pitch, velocity, order = note[:5]
            events.append((on, 2, order, ("note_on", channel, pitch, velocity)))
            events.append((off, 1, order, ("note_off", channel, pitch, 64)))
    listed += [(offset, code) for code, offset in lost.items()]
    return {"events": events, "markers": markers, "changes": changes, "end": end, "written": written,
            "listed": listed}


def track(lead, events, end):
    """lead: (order, fields) at tick 0; events: (tick, rank, order, fields)."""
    events = sorted([(0, 0, order, fields) for order, fields in lead] + events, key=lambda x: x[:3])
    return [(t, f) for t, _, _, f in events] + [(end, ("end_of_track",))]


def first_track(name, text, tempo, changes, markers, end):
    events = [(0, 0, 100, ("set_tempo", round(60000000 / tempo)))]
    for tick, sig, order in changes:
        events.append((tick, 2, order, ("time_signature", sig[0], sig[1], clocks_per_click(sig), 8)))
    events += [(tick, 2, order, ("marker", marker)) for tick, order, marker in markers]
    return track([(0, ("track_name", name)), (1, ("text", text))], events, end)


def text_name(raw):
    """A name's printable characters, when nothing but zero bytes follow."""
    text = raw.split(b"\0")[0]
    if raw[len(text):].strip(b"\0") or any(not 0x20 <= b <= 0x7E for b in text):
        return ""
    return text.decode("ascii")


def pan_value(pan):
    scaled = (pan - 15) * 63
    return 64 + (scaled + 7) // 15 if scaled >= 0 else 64 - (-scaled + 7) // 15


def expectation(document, original, source, stem):
    """The files, their tracks and the listings of a style file."""
    files, listed = [], []
    names = {n["index"]: text_name(original[n["offset"]:n["offset"] + 10]) for n in document["names"]
             if n.get("length") == 10}
    for style in document["styles"]:
        label = "U%d" % (style["index"] + 1)
        if style["block"]["length"] != BLOCK_SIZE or style["offset"] < 0:
            entry = document["table"][style["index"]]["offset"]
            listed.append((entry if style["offset"] < 0 else style["offset"], "midi-style-left-out"))
            continue
        name = (names.get(style["index"]) or "").rstrip(" ") or label
        tempo, style_tact, sounds, pattern_tacts = parameters(style, original)
        mix_listed = set()

        def part_lead(part, with_mix, channel):
            instr, text = sounds[part]
            lead = [(0, ("track_name", "%s %s" % (PARTS[part], text.split("instr=")[1].split(" ")[0]))),
                    (1, ("text", text))]
            if not with_mix:
                return lead
            block = original[style["offset"]:style["offset"] + BLOCK_SIZE]
            volume, pan = block[38 + 4 * part + 2], block[38 + 4 * part + 3]
            first = part not in mix_listed
            mix_listed.add(part)
            at = style["offset"] + 38 + 4 * part
            if volume <= 127:
                lead.append((5, ("control_change", channel, 7, volume)))
            elif first:
                listed.append((at + 2, "midi-volume"))
            if pan <= 30:
                lead.append((6, ("control_change", channel, 10, pan_value(pan))))
            elif first:
                listed.append((at + 3, "midi-pan"))
            return lead

        slots = []
        for kind, runs in (("chord", style["chord_sequences"]), ("pattern", style["patterns"])):
            for run in runs:
                key = (kind, run["index"] // 6 if kind == "chord" else run["index"])
                if not slots or slots[-1][0] != key:
                    slots.append((key, []))
                slots[-1][1].append(run)
        for (kind, _), runs in slots:
            parts = []
            for run in runs:
                index = run["index"]
                word = index if kind == "chord" else 216 + index
                if run.get("view") or run.get("missing") or "hex" in run:
                    at = run["offset"] if run["offset"] >= 0 else style["offset"] + OFFSET_TABLE + 2 * word
                    listed.append((at, "midi-run-left-out"))
                    continue
                if kind == "pattern":
                    code, code_at, channel = pattern_tacts[index], style["offset"] + PATTERN_PARAMS + 2 * index, 0
                else:
                    code, code_at = style_tact, style["offset"] + 12
                    channel = channel_of(kind, index, sounds)
                parts.append((run, channel, convert_run(run, code, code_at, channel)))
            playing = [p for p in parts if p[2]["written"]]
            if kind == "chord" and not playing:
                listed.append((runs[0]["offset"], "midi-element-left-out"))
            if kind == "chord" and playing:
                lead_run, _, lead = playing[0]
                end = max(p[2]["end"] for p in playing)
                slot = " ".join(slot_words(kind, lead_run["index"], False))
                markers = [(t, o, "%s: %s" % (PARTS[r["index"] % 6], m)) for r, _, c in playing
                           for t, o, m in c["markers"]]
                tracks = [first_track(name, "%s: %s %s" % (source, label, slot), tempo, lead["changes"], markers,
                                      end)]
                drum = None
                for run, channel, c in playing:
                    part = run["index"] % 6
                    if [x[:2] for x in c["changes"]] != [x[:2] for x in lead["changes"]]:
                        listed.append((run["offset"], "midi-signatures"))
                    with_mix = True
                    if channel == 9:
                        if drum is None:
                            drum = part
                        else:
                            with_mix = False
                            listed.append((style["offset"] + 38 + 4 * part, "midi-shared-channel"))
                    # Every track ends with the longest part; notes are cut at their own part's end.
                    tracks.append(track(part_lead(part, with_mix, channel), c["events"], end))
                files.append((file_name(stem, file_label(style["index"]), kind, lead_run["index"], False), tracks,
                              True))
            for run, channel, c in parts:
                if not c["written"]:
                    listed.append((run["offset"], "midi-run-empty"))
                    continue
                index = run["index"]
                slot = " ".join(slot_words(kind, index, True))
                if kind == "pattern":
                    lead = [(0, ("track_name", slot))]
                else:
                    lead = part_lead(index % 6, True, channel)
                tracks = [first_track(name, "%s: %s %s" % (source, label, slot), tempo, c["changes"], c["markers"],
                                      c["end"]),
                          track(lead, c["events"], c["end"])]
                files.append((file_name(stem, file_label(style["index"]), kind, index, True), tracks, False))
                listed += c["listed"]
    return files, listed


def read_tracks(path):
    """The tracks of a MIDI file as lists of (absolute tick, fields)."""
    midi = mido.MidiFile(path)
    assert midi.type == 1 and midi.ticks_per_beat == 96, path
    tracks = []
    for track in midi.tracks:
        now, events = 0, []
        for message in track:
            now += message.time
            fields = {k: v for k, v in message.dict().items() if k != "time"}
            kind = fields.pop("type")
            if kind == "track_name":
                values = (fields["name"],)
            elif kind in ("text", "marker"):
                values = (fields["text"],)
            elif kind == "set_tempo":
                values = (fields["tempo"],)
            elif kind == "time_signature":
                values = (fields["numerator"], fields["denominator"], fields["clocks_per_click"],
                          fields["notated_32nd_notes_per_beat"])
            elif kind == "end_of_track":
                values = ()
            elif kind == "pitchwheel":
                values = (fields["channel"], fields["pitch"])
            elif kind == "aftertouch":
                values = (fields["channel"], fields["value"])
            elif kind == "program_change":
                values = (fields["channel"], fields["program"])
            elif kind == "control_change":
                values = (fields["channel"], fields["control"], fields["value"])
            elif kind == "polytouch":
                values = (fields["channel"], fields["note"], fields["value"])
            elif kind in ("note_on", "note_off"):
                values = (fields["channel"], fields["note"], fields["velocity"])
            else:
                raise AssertionError("%s: unexpected %s" % (path, kind))
            events.append((now, (kind,) + values))
        tracks.append(events)
    return tracks


def channel_of(kind, index, sounds):
    if kind == "pattern":
        return 0
    part = index % 6
    instr = sounds[part][0]
    return 9 if part == 0 or (instr & 0x340) == 0x200 else part


def check(stydump, folder, name, out):
    path = os.path.join(folder, name)
    original = open(path, "rb").read()
    document = subprocess.run([stydump, "--json", name], cwd=folder, capture_output=True)
    run = subprocess.run([stydump, "--midi", out, name], cwd=folder, capture_output=True, text=True)
    if document.returncode != 0:
        assert run.returncode == 1 and run.stdout == "", (name, run)
        assert run.stderr == "%s is not a KORG sty file\n" % name, (name, run.stderr)
        assert not os.path.exists(out), name
        return 0
    stem = os.path.splitext(name)[0]
    files, listed = expectation(json.loads(document.stdout), original, name, stem)
    assert run.returncode == 0, (name, run.stderr)
    list_name = stem + ".midi-files.json"
    assert run.stdout.splitlines() == [f for f, _, _ in files] + [list_name], (name, run.stdout)
    written = json.load(open(os.path.join(out, list_name)))
    assert written == {"source": name, "styles": "all", "files": [f for f, _, _ in files]}, (name, written)
    lines = [LINE.match(line) for line in run.stderr.splitlines()]
    assert all(lines), (name, run.stderr)
    assert all(m.group(1) == name for m in lines), (name, run.stderr)
    got = sorted((int(m.group(2), 16), m.group(3)) for m in lines)
    assert got == sorted(listed), (name, got, sorted(listed))
    assert sorted(os.listdir(out)) == sorted([f for f, _, _ in files] + [list_name]), name
    for file_name, tracks, element in files:
        midi_path = os.path.join(out, file_name)
        got = read_tracks(midi_path)
        if element:
            # One loop length: every track of an element file ends at the file's end.
            ends = {events[-1][0] for events in got}
            assert len(ends) == 1, (name, file_name, ends)
        for i, (have, want) in enumerate(zip(got, tracks)):
            assert have == want, "%s %s track %d:\n got %s\nwant %s" % (name, file_name, i + 1, have, want)
        assert len(got) == len(tracks), (name, file_name)
        csv = subprocess.run(["timeout", "10", "midicsv", midi_path, "/dev/null"], capture_output=True,
                             text=True)
        assert csv.returncode == 0 and csv.stderr == "", (name, file_name, csv.returncode, csv.stderr)
    return len(files)


def main():
    stydump, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    names = sorted(os.listdir(folder))
    written = 0
    with tempfile.TemporaryDirectory() as work:
        for i, name in enumerate(names):
            written += check(stydump, folder, name, os.path.join(work, "out%d" % i))
    print("%d files, %d MIDI files: as the decoded events say, read cleanly by mido and midicsv" % (len(names),
                                                                                                     written))


if __name__ == "__main__":
    main()
