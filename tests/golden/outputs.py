#!/usr/bin/python3
"""Records or checks the text dump of every file of a folder.

    outputs.py record STYDUMP FOLDER LIST   writes LIST
    outputs.py check  STYDUMP FOLDER LIST   compares with LIST, exit 1 on a difference

Each line of LIST holds a file name, the SHA-256 of the dump's standard
output and of its standard error, and the exit status. The dump runs in
FOLDER on the bare file name, as a user would type it.
"""
import hashlib
import os
import subprocess
import sys


def outputs(stydump, folder, name):
    run = subprocess.run([stydump, name], cwd=folder, capture_output=True)
    return "%s %s %s %d" % (name, hashlib.sha256(run.stdout).hexdigest(),
                            hashlib.sha256(run.stderr).hexdigest(), run.returncode)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("record", "check"):
        sys.exit(__doc__)
    mode, stydump, folder, listing = sys.argv[1:]
    stydump = os.path.abspath(stydump)
    names = sorted(os.listdir(folder))
    lines = [outputs(stydump, folder, name) for name in names]
    if mode == "record":
        with open(listing, "w") as out:
            out.write("\n".join(lines) + "\n")
        print("recorded %d files" % len(lines))
        return
    with open(listing) as recorded:
        expected = recorded.read().splitlines()
    if lines == expected:
        print("%d files: every output as recorded" % len(lines))
        return
    wanted = {line.split()[0]: line for line in expected}
    got = {line.split()[0]: line for line in lines}
    for name in sorted(set(wanted) | set(got)):
        if wanted.get(name) != got.get(name):
            print("differs: %s\n  recorded %s\n  now      %s" % (name, wanted.get(name), got.get(name)))
    sys.exit(1)


if __name__ == "__main__":
    main()
