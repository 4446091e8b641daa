#!/usr/bin/python3
"""Checks stydump --json over every file of a folder:

    check_documents.py STYDUMP SCHEMA FOLDER

Each document must validate against the schema, and the bytes its structures
hold, placed at their offsets, must give the file again with every byte held
exactly once. The encoders here are written from the document's description,
apart from the tool's own.
"""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys

import jsonschema

EVENT_KINDS = {"pitch": 1, "aftertouch": 2, "program": 3, "controller": 4, "poly": 5}


def header_bytes(h):
    return (h["magic"].encode() + bytes.fromhex(h["reserved"]) +
            struct.pack("<iiii", h["name_list_offset"], h["name_list_size"],
                        h["style_table_offset"], h["style_table_size"]))


def switches(s, bass):
    byte = s["other_bits"]
    for bit, part in ((2, "BASS"), (3, "ACC1"), (4, "ACC2"), (5, "ACC3")):
        if part in s and s[part]:
            byte |= 1 << bit
    return byte


def block_bytes(style):
    out = bytearray(bytes.fromhex(style["head"]))
    out += bytes([style["author"], style["tempo"] - 30,
                  style["tact"] | (0x80 if style["low_resolution"] else 0),
                  switches(style["note_retrigger"], True)])
    out += bytes(style["wrap_around"][p] - 1 for p in ("BASS", "ACC1", "ACC2", "ACC3"))
    out += bytes([switches(style["tension"], False)])
    out += bytes.fromhex(style["middle"])
    for sound in style["sounds"]:
        out += struct.pack("<HBB", sound["instr"], sound["volume"], sound["pan"])
    for cv in style["chord_variations"]:
        out += bytes([cv["key"], cv["length"]])
    for table in style["element_tables"]:
        out += bytes(v - 1 for v in table["values"])
    for pattern in style["pattern_settings"]:
        out += bytes([pattern["tact"], pattern["length"]])
    out += struct.pack("<317H", *style["offsets"])
    assert len(out) == 1168, len(out)
    return bytes(out)


def event_bytes(e):
    kind = e["type"]
    spare = e.get("spare", 0)
    if kind == "note":
        a = 0x8000 | (e["velocity"] // 2) << 9 | e["tick"]
        b = e["note"] << 9 | e["duration"]
    elif kind in EVENT_KINDS:
        a = EVENT_KINDS[kind] << 12 | spare << 9 | e["tick"]
        if kind == "pitch":
            b = e["msb"] << 8 | e["lsb"]
        elif kind == "controller":
            b = e["value"] << 8 | e["controller"]
        elif kind == "poly":
            b = e["pressure"] << 8 | e["key"]
        elif kind == "program":
            b = e["program"]
        else:
            b = e["value"] & 0xFFFF
    elif kind == "measure":
        a = 0x6000 | spare << 10 | (e["measure"] - 1)
        flags = e["tact"] | (0x40 if e["start"] else 0) | (0x80 if e["pattern_flag"] else 0)
        b = flags << 8 | e["pattern"]
    elif kind == "end":
        a = 0x7000 | spare
        b = e["value"] & 0xFFFF
    else:
        return bytes.fromhex(e["hex"])
    return struct.pack("<HH", a, b)


def held(document):
    """The (offset, bytes) of every structure that holds bytes."""
    yield 0, header_bytes(document["header"])
    for name in document["names"]:
        if name.get("view"):
            continue
        if "hex" in name:
            yield name["offset"], bytes.fromhex(name["hex"])
        elif "name" in name:
            # Each character's code point is a byte.
            yield name["offset"], bytes(ord(c) for c in name["name"]).ljust(10, b"\0")
    for entry in document["table"]:
        if "len" in entry and not entry.get("view"):
            yield entry["offset"], bytes(entry["ramadr"]) + struct.pack("<bH", entry["type"], entry["len"])
    for style in document["styles"]:
        block = style["block"]
        if "hex" in block:
            yield block["offset"], bytes.fromhex(block["hex"])
        elif "tempo" in style and not block.get("view"):
            yield block["offset"], block_bytes(style)
        for run in style["chord_sequences"] + style["patterns"]:
            if "hex" in run:
                yield run["offset"], bytes.fromhex(run["hex"])
            elif not run.get("view") and not run.get("missing"):
                data = b"".join(event_bytes(e) for e in run["events"]) + bytes.fromhex(run.get("tail", ""))
                assert len(data) == run["length"], (run["label"], len(data), run["length"])
                for i, e in enumerate(run["events"]):
                    assert e["offset"] == run["offset"] + 4 * i
                yield run["offset"], data
    for gap in document["gaps"]:
        yield gap["offset"], bytes.fromhex(gap["hex"])


def check(stydump, validator, folder, name):
    path = os.path.join(folder, name)
    original = open(path, "rb").read()
    run = subprocess.run([stydump, "--json", name], cwd=folder, capture_output=True)
    if run.returncode != 0:
        # Only a file without a header is refused.
        assert len(original) < 32 or original[:4] != b"KORG", (name, run.stderr)
        assert run.stdout == b"" and run.returncode == 1, name
        return False
    document = json.loads(run.stdout)
    validator.validate(document)
    rebuilt = bytearray(len(original))
    times = bytearray(len(original))
    for offset, data in held(document):
        assert offset + len(data) <= len(original), (name, offset, len(data))
        rebuilt[offset:offset + len(data)] = data
        for i in range(offset, offset + len(data)):
            times[i] += 1
    twice = [i for i, t in enumerate(times) if t != 1]
    assert not twice, "%s: bytes held %d times at %d" % (name, times[twice[0]], twice[0])
    assert bytes(rebuilt) == original, "%s: the held bytes differ from the file" % name
    assert document["size"] == len(original)
    check_shown_content(document, original, name)
    check_dump_values(stydump, folder, name, document)
    check_partial(stydump, validator, folder, name, document)
    return True


def check_shown_content(document, original, name):
    """What views and raw runs show for reading is what their bytes in the
    file decode to."""
    for style in document["styles"]:
        block = style["block"]
        if block.get("view") and "tempo" in style:
            at = block["offset"]
            assert block_bytes(style) == original[at:at + 1168], (name, style["index"])
        for run in style["chord_sequences"] + style["patterns"]:
            if run.get("view") or "hex" in run:
                for e in run["events"]:
                    at = e["offset"]
                    assert event_bytes(e) == original[at:at + 4], (name, style["index"], run["label"], at)


DUMP_STYLE = re.compile(r"^STYLE DATA U(\d+):")
DUMP_TEMPO = re.compile(r"^TEMPO: (\d+)")
DUMP_RUN = re.compile(r"^[0-9A-F]+: U\d+ (CHORDSEQ|PATTERN) (\d+):")
DUMP_NOTE = re.compile(r"^\s+\d+\.\d+ \S+\s+V\d+")


def check_dump_values(stydump, folder, name, document):
    """Every tempo the text dump shows is in the document, and every run
    whose notes the dump lists lists as many notes."""
    text = subprocess.run([stydump, name], cwd=folder, capture_output=True).stdout.decode("latin-1")
    styles = {style["index"]: style for style in document["styles"]}
    style = None
    runs = []  # (style, kind, index, notes the dump lists)
    for line in text.split("\n"):
        if m := DUMP_STYLE.match(line):
            # A style at a negative position names no place in the file:
            # the dump reads it from wherever its stream stood.
            style = styles.get(int(m.group(1)) - 1)
            if style is not None and style["offset"] < 0:
                style = None
        elif (m := DUMP_TEMPO.match(line)) and style is not None:
            assert style.get("tempo") == int(m.group(1)), (name, style["index"], "tempo")
        elif m := DUMP_RUN.match(line):
            kind = "chord_sequences" if m.group(1) == "CHORDSEQ" else "patterns"
            # The style is the section's: the line's own number need not be.
            runs.append([style, kind, int(m.group(2)), 0])
        elif DUMP_NOTE.match(line) and runs:
            runs[-1][3] += 1
    for style, kind, number, notes in runs:
        if style is None or notes == 0:
            continue
        index = style["index"]
        run = next((r for r in style[kind] if r["index"] == number), None)
        assert run is not None, (name, index, kind, number, "%d notes in the dump, no run in the document" % notes)
        if run["offset"] < 0:
            continue
        shown = sum(1 for e in run["events"] if e["type"] == "note")
        # A run of a length no multiple of 4 is read by the dump across its end.
        cut = run["length"] % 4 != 0
        assert shown == notes or (cut and shown == notes - 1), \
            (name, index, run["label"], "%d notes in the dump, %d in the document" % (notes, shown))


def check_partial(stydump, validator, folder, name, whole):
    """The document of the last style alone: valid, and its styles and
    directories those of the whole document."""
    if not whole["table"]:
        return
    last = len(whole["table"])
    run = subprocess.run([stydump, "--json", "--style", str(last), name], cwd=folder, capture_output=True)
    assert run.returncode == 0, (name, run.stderr)
    document = json.loads(run.stdout)
    validator.validate(document)
    for key in ("header", "names", "table"):
        assert document[key] == whole[key], (name, key)
    assert document["styles"] == [s for s in whole["styles"] if s["index"] == last - 1], name
    assert [s["index"] for s in document["partial"]["left_out"]] == \
        [s["index"] for s in whole["styles"] if s["index"] != last - 1], name


def remembering_references(base):
    """The validator class BASE whose $ref remembers the values it found
    valid, keyed by the reference and a hash of the value's JSON text. The
    schema has one $id and no unevaluated or dynamic keywords, so whether a
    value is valid against a reference depends on the two alone; the
    documents of a folder share most of their structures, and each is
    checked once."""
    check_reference = base.VALIDATORS["$ref"]
    valid = set()

    def reference(validator, ref, instance, schema):
        key = (ref, hashlib.blake2b(json.dumps(instance, sort_keys=True).encode(), digest_size=16).digest())
        if key in valid:
            return
        errors = list(check_reference(validator, ref, instance, schema))
        if not errors:
            valid.add(key)
        yield from errors

    return jsonschema.validators.extend(base, {"$ref": reference})


class Validator:
    """The schema's validator, which leaves out the events it found valid
    before: the schema checks each event alone (a list of events has no rule
    beyond its items), and the files of a folder share most of theirs, so
    the documents are checked in a fraction of the time."""

    def __init__(self, schema):
        self.validator = remembering_references(jsonschema.Draft202012Validator)(schema)
        self.valid_events = set()

    def validate(self, document):
        new = set()
        self.validator.validate(self.without_valid_events(document, new))
        self.valid_events |= new

    def without_valid_events(self, value, new):
        if isinstance(value, list):
            return [self.without_valid_events(item, new) for item in value]
        if not isinstance(value, dict):
            return value
        shown = {}
        for key, item in value.items():
            if key == "events" and isinstance(item, list):
                shown[key] = []
                for event in item:
                    text = json.dumps(event, sort_keys=True)
                    if text not in self.valid_events and text not in new:
                        new.add(text)
                        shown[key].append(event)
            else:
                shown[key] = self.without_valid_events(item, new)
        return shown


def main():
    stydump, schema_path, folder = sys.argv[1:]
    schema = json.load(open(schema_path))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = Validator(schema)
    names = sorted(os.listdir(folder))
    documents = sum(check(os.path.abspath(stydump), validator, folder, name) for name in names)
    print("%d files, %d documents: valid, every byte held once" % (len(names), documents))


if __name__ == "__main__":
    main()
