#!/usr/bin/python3
"""Runs a command with its standard output on a pseudo-terminal:

    pty_run.py COMMAND ARGUMENT...

Copies what the command wrote to the terminal, byte for byte, to this
script's standard output and ends with the command's exit status. The
terminal is raw, so no line ends are translated.
"""
import os
import pty
import subprocess
import sys
import tty


def main():
    master, slave = pty.openpty()
    tty.setraw(slave)
    child = subprocess.Popen(sys.argv[1:], stdout=slave)
    os.close(slave)
    written = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal closed with the command's end
            break
        if not chunk:
            break
        written += chunk
    status = child.wait()
    sys.stdout.buffer.write(bytes(written))
    sys.exit(status)


if __name__ == "__main__":
    main()
