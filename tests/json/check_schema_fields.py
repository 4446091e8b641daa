#!/usr/bin/env python3
"""Holds doc/stydump.schema.json to the table of the document's fields.

For each object of the document, the table (printed by print_fields) lists
its record's fields with their ranges and "_text" words, and its other keys.
The schema's object must have exactly these properties; each number field's
property must state the same minimum and maximum, each boolean field's the
type boolean, and the items of each array of numbers the range of the
table's items.
  check_schema_fields.py PRINT_FIELDS SCHEMA STYDUMP_PAGE STYBUILD_PAGE
"""
import json
import re
import subprocess
import sys

# Where the schema describes each object of the document.
STYLE = "#/$defs/style/properties/"
POINTERS = {
    "document": "#",
    "partial": "#/properties/partial",
    "left_out": "#/properties/partial/properties/left_out/items",
    "header": "#/properties/header",
    "name": "#/properties/names/items",
    "entry": "#/properties/table/items",
    "style": "#/$defs/style",
    "block": STYLE + "block",
    "note_retrigger": STYLE + "note_retrigger",
    "tension": STYLE + "tension",
    "wrap_around": STYLE + "wrap_around",
    "sound": STYLE + "sounds/items",
    "chord_variation": STYLE + "chord_variations/items",
    "element_table": STYLE + "element_tables/items",
    "pattern_setting": STYLE + "pattern_settings/items",
    "run": "#/$defs/run",
    "gap": "#/properties/gaps/items",
    "problem": "#/properties/problems/items",
}


def man_words(text):
    """The words a manual page sets in bold, each as it reads: "header-cut"."""
    words = []
    for line in text.splitlines():
        if line.startswith(".B ") or line.startswith(".BR "):
            for word in re.findall(r'"[^"]*"|\S+', line.split(" ", 1)[1]):
                words.append(word.strip('"').replace("\\-", "-"))
    return words


def code_faults(codes, schema_enum, man_pages):
    """The schema's codes of the document's problems are those of the table
    that the document uses, in its order; the manual pages name every code
    in bold, and stydump's list of --check's codes (in the table's order)
    and its list of what the MIDI export leaves out, and stybuild's list of
    what the MIDI import lists, hold the codes of those kinds."""
    faults = []
    in_document = [c["code"] for c in codes if c["in_document"]]
    if schema_enum != in_document:
        faults.append(f"problem codes: the table's {in_document}, the schema's {schema_enum}")
    pages = []
    for name in man_pages:
        with open(name, encoding="utf-8") as f:
            pages.append(f.read())
    page = pages[0]
    words = [w for text in pages for w in man_words(text)]
    for code in codes:
        if code["code"] not in words:
            faults.append(f"code {code['code']}: in no manual page")
    known = {c["code"] for c in codes}

    def listed(start, end):
        section = page[page.index(start):page.index(end, page.index(start))]
        return [w for w in man_words(section) if w in known]

    check_list = listed("The codes of the file's structure are", "In a file with more than 20 problems")
    wanted = [c["code"] for c in codes if c["kind"] in ("structure", "value")]
    if check_list != wanted:
        faults.append(f"--check's codes: the table's {wanted}, the manual page's {check_list}")
    midi_list = listed(".SS What is left out", ".PP\nThe status is")
    wanted = [c["code"] for c in codes if c["kind"] == "midi"]
    if sorted(set(midi_list)) != sorted(wanted):
        faults.append(f"the MIDI export's codes: the table's {sorted(wanted)}, the manual page's {sorted(set(midi_list))}")
    # stybuild's page lists what the MIDI import lists.
    build_page = next((text for text in pages if text.startswith(".TH STYBUILD")), "")
    start = build_page.find(".SS MIDI files back into the style")
    section = build_page[start:build_page.find(".SS", start + 1)] if start >= 0 else ""
    import_list = [w for w in man_words(section) if w in known]
    wanted = [c["code"] for c in codes if c["kind"] == "import"]
    if sorted(set(import_list)) != sorted(wanted):
        faults.append(f"the MIDI import's codes: the table's {sorted(wanted)}, stybuild's page's {sorted(set(import_list))}")
    return faults


def main():
    tables = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
    with open(sys.argv[2], encoding="utf-8") as f:
        schema = json.load(f)

    def follow(node):
        while isinstance(node, dict) and "$ref" in node:
            node = at(node["$ref"])
        return node

    def at(pointer):
        node = schema
        for part in pointer.lstrip("#").strip("/").split("/"):
            if part:
                node = follow(node)
                node = node[int(part)] if isinstance(node, list) else node[part]
        return follow(node)

    def event_schema(word):
        for choice in at("#/$defs/event")["oneOf"]:
            if choice["properties"]["type"].get("const") == word:
                return choice
        return None

    faults = []
    codes = [entry for entry in tables if "code" in entry]
    tables = [entry for entry in tables if "code" not in entry]
    faults += code_faults(codes, at("#/properties/problems/items/properties/code")["enum"], sys.argv[3:])
    objects_seen = set()
    for entry in tables:
        if "items" in entry or "spare" in entry:
            continue
        name = entry["object"]
        where = name if "type" not in entry else "event " + entry["type"]
        objects_seen.add(name)
        node = event_schema(entry["type"]) if "type" in entry else at(POINTERS[name])
        if node is None:
            faults.append(f"{where}: the schema has no such object")
            continue
        properties = node.get("properties", {})
        keys = [f["key"] for f in entry["fields"]] + [f["text"] for f in entry["fields"] if "text" in f] + entry["others"]
        for key in keys:
            if key not in properties:
                faults.append(f"{where}: \"{key}\" is in the table, not in the schema")
        for key in properties:
            if key not in keys:
                faults.append(f"{where}: \"{key}\" is in the schema, not in the table")
        for field in entry["fields"]:
            prop = follow(properties.get(field["key"]))
            if not isinstance(prop, dict):
                continue
            if field["boolean"]:
                if prop.get("type") != "boolean":
                    faults.append(f"{where}: \"{field['key']}\" is true or false, the schema says {prop}")
            elif (prop.get("minimum"), prop.get("maximum")) != (field["low"], field["high"]):
                faults.append(f"{where}: \"{field['key']}\" runs from {field['low']} to {field['high']}, the schema "
                              f"says {prop.get('minimum')} to {prop.get('maximum')}")
    for entry in tables:
        if "items" in entry:
            node = follow(at(POINTERS[entry["items"]])["properties"][entry["key"]])
            items = follow(node.get("items", {}))
            if (items.get("minimum"), items.get("maximum")) != (entry["low"], entry["high"]):
                faults.append(f"{entry['items']}: the items of \"{entry['key']}\" run from {entry['low']} to "
                              f"{entry['high']}, the schema says {items.get('minimum')} to {items.get('maximum')}")
        if "spare" in entry:
            prop = follow(event_schema(entry["spare"])["properties"].get("spare"))
            if not isinstance(prop, dict) or (prop.get("minimum"), prop.get("maximum")) != (entry["low"], entry["high"]):
                faults.append(f"event {entry['spare']}: \"spare\" runs from {entry['low']} to {entry['high']}, "
                              f"the schema says {prop}")
    # Every event's common properties belong to some type.
    event_keys = {k for e in tables if e.get("object") == "event" for k in
                  [f["key"] for f in e["fields"]] + e["others"]}
    for key in at("#/$defs/event").get("properties", {}):
        if key not in event_keys:
            faults.append(f"event: \"{key}\" is in the schema, not in the table")
    if objects_seen != set(POINTERS) | {"event"}:
        faults.append(f"objects of the table and of this test differ: {sorted(objects_seen ^ (set(POINTERS) | {'event'}))}")
    for fault in faults:
        print(fault)
    print(f"{len(tables)} tables checked, {len(faults)} disagreements")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
