#!/usr/bin/python3
"""Records or checks the text dump of every file of a folder.

    outputs.py record STYDUMP FOLDER LIST [WHOLE OTHERS]   writes LIST (and WHOLE's files)
    outputs.py check  STYDUMP FOLDER LIST [WHOLE OTHERS]   compares, exit 1 on a difference

Each line of LIST holds a file name, the SHA-256 of the dump's standard
output and of its standard error, and the exit status. The dump runs in
FOLDER on the bare file name, as a user would type it.

WHOLE holds the whole expected outputs of a few files, NAME.stdout,
NAME.stderr and NAME.status, so that a difference shows as a diff. NAME is
taken from FOLDER, or else from OTHERS (files that are not part of LIST). To
add a file, create an empty NAME.status in WHOLE and record.
"""
import difflib
import hashlib
import os
import subprocess
import sys

STREAMS = ("stdout", "stderr")
# At most this many lines of diff per stream, so that a dump that differs
# everywhere still gives a readable report.
DIFF_LINES = 120


def run(stydump, folder, name):
    return subprocess.run([stydump, name], cwd=folder, capture_output=True)


def outputs(stydump, folder, name):
    done = run(stydump, folder, name)
    return "%s %s %s %d" % (name, hashlib.sha256(done.stdout).hexdigest(),
                            hashlib.sha256(done.stderr).hexdigest(), done.returncode)


def visible(line):
    """A line of bytes as text: control characters as ^G, bytes from 0x80 as \\xNN."""
    shown = []
    for byte in line:
        if byte < 0x20 or byte == 0x7F:
            shown.append("^" + chr(byte ^ 0x40))
        elif byte >= 0x80:
            shown.append("\\x%02X" % byte)
        else:
            shown.append(chr(byte))
    return "".join(shown)


def diff(expected, got, label):
    """The unified diff of two outputs, line by line, as readable text."""
    want = [visible(line) for line in expected.split(b"\n")]
    have = [visible(line) for line in got.split(b"\n")]
    lines = list(difflib.unified_diff(want, have, "expected " + label, "now " + label, lineterm=""))
    if len(lines) > DIFF_LINES:
        lines = lines[:DIFF_LINES] + ["... %d more lines of diff" % (len(lines) - DIFF_LINES)]
    return "\n".join(lines)


def whole_names(whole):
    return sorted(name[:-len(".status")] for name in os.listdir(whole) if name.endswith(".status"))


def holder(name, folders):
    for folder in folders:
        if os.path.isfile(os.path.join(folder, name)):
            return folder
    sys.exit("%s: in none of %s" % (name, ", ".join(folders)))


def record_whole(stydump, whole, folders):
    for name in whole_names(whole):
        done = run(stydump, holder(name, folders), name)
        for stream in STREAMS:
            with open(os.path.join(whole, "%s.%s" % (name, stream)), "wb") as out:
                out.write(getattr(done, stream))
        with open(os.path.join(whole, name + ".status"), "w") as out:
            out.write("%d\n" % done.returncode)


def check_whole(stydump, whole, folders):
    """Prints a diff for each whole output that differs; True when none does."""
    same = True
    for name in whole_names(whole):
        done = run(stydump, holder(name, folders), name)
        for stream in STREAMS:
            with open(os.path.join(whole, "%s.%s" % (name, stream)), "rb") as recorded:
                expected = recorded.read()
            if getattr(done, stream) != expected:
                same = False
                print(diff(expected, getattr(done, stream), "%s of %s" % (stream, name)))
        with open(os.path.join(whole, name + ".status")) as recorded:
            status = int(recorded.read())
        if done.returncode != status:
            same = False
            print("status of %s: expected %d, now %d" % (name, status, done.returncode))
    return same


def main():
    if len(sys.argv) not in (5, 7) or sys.argv[1] not in ("record", "check"):
        sys.exit(__doc__)
    mode, stydump, folder, listing = sys.argv[1:5]
    whole = sys.argv[5] if len(sys.argv) == 7 else None
    folders = [folder] + sys.argv[6:]
    stydump = os.path.abspath(stydump)
    names = sorted(os.listdir(folder))
    lines = [outputs(stydump, folder, name) for name in names]
    if mode == "record":
        with open(listing, "w") as out:
            out.write("\n".join(lines) + "\n")
        print("recorded %d files" % len(lines))
        if whole:
            record_whole(stydump, whole, folders)
            print("recorded the whole outputs of %d files" % len(whole_names(whole)))
        return
    same = check_whole(stydump, whole, folders) if whole else True
    with open(listing) as recorded:
        expected = recorded.read().splitlines()
    if lines == expected and same:
        print("%d files: every output as recorded" % len(lines))
        if whole:
            print("%d whole outputs as recorded" % len(whole_names(whole)))
        return
    wanted = {line.split()[0]: line for line in expected}
    got = {line.split()[0]: line for line in lines}
    for name in sorted(set(wanted) | set(got)):
        if wanted.get(name) != got.get(name):
            print("differs: %s\n  recorded %s\n  now      %s" % (name, wanted.get(name), got.get(name)))
    sys.exit(1)


if __name__ == "__main__":
    main()
