#!/usr/bin/python3
"""Renders an element file with a synthesizer and finds its notes in time:

    render_check.py STYDUMP MAKE_RENDER_FIXTURE

The fixture's drum part holds short notes well apart. stydump exports it,
fluidsynth renders the element file to WAV with reverb and chorus off, and
the onsets found in the samples must lie within 20 ms of the times that the
ticks and the tempo give, with no sound before the first note.
"""
import array
import os
import subprocess
import sys
import tempfile
import wave

SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
TICKS_PER_QUARTER = 96
TOLERANCE = 0.020
BLOCK = 0.001       # the envelope's resolution in seconds
QUIET = 0.002       # below this share of full scale a block is silent
LOUD = 0.05         # a note rises above this share of the loudest block
REST = 0.050        # a note begins only after this long below the loud level's tenth


def envelope(path):
    """The largest absolute sample of each block, and the blocks' length."""
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, w.getsampwidth()
        channels, rate = w.getnchannels(), w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    size = max(1, int(rate * BLOCK)) * channels
    blocks = [max(abs(s) for s in samples[i:i + size]) for i in range(0, len(samples), size)]
    return blocks, size / channels / rate


def onsets(blocks, seconds):
    """The starts of the notes: the first block that is not silent after a
    rest, when a loud block follows it within the rest's length."""
    loud = LOUD * max(blocks)
    rest_blocks = int(REST / seconds)
    found, quiet_for = [], rest_blocks
    for i, level in enumerate(blocks):
        if level < 0.1 * loud:
            quiet_for += 1
            continue
        if quiet_for >= rest_blocks:
            start = i
            while start > 0 and blocks[start - 1] >= QUIET * 32768:
                start -= 1
            if max(blocks[i:i + rest_blocks]) >= loud:
                found.append(start * seconds)
        quiet_for = 0
    return found


def main():
    stydump, make_fixture = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        fixture = os.path.join(work, "render.sty")
        printed = subprocess.run([make_fixture, fixture], capture_output=True, text=True, check=True).stdout
        facts = dict(line.split(" ", 1) for line in printed.splitlines())
        tempo, ticks = int(facts["tempo"]), [int(t) for t in facts["ticks"].split()]
        subprocess.run([stydump, "--midi", os.path.join(work, "out"), fixture], capture_output=True, check=True)
        midi = os.path.join(work, "out", "render-U01-Var1-CV1.mid")
        wav = os.path.join(work, "render.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-F", wav, SOUNDFONT, midi],
                       capture_output=True, check=True)
        blocks, seconds = envelope(wav)
    want = [tick * 60.0 / (tempo * TICKS_PER_QUARTER) for tick in ticks]
    got = onsets(blocks, seconds)
    assert len(got) == len(want), "onsets at %s, notes at %s" % (got, want)
    for have, expected in zip(got, want):
        assert abs(have - expected) <= TOLERANCE, "onsets at %s, notes at %s" % (got, want)
    before = blocks[:int((want[0] - TOLERANCE) / seconds)]
    assert max(before, default=0) < QUIET * 32768, "sound before the first note: %d" % max(before)
    print("notes at %s s sound at %s s" % (" ".join("%.3f" % t for t in want), " ".join("%.3f" % t for t in got)))


if __name__ == "__main__":
    main()
