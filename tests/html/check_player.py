"""Plays the rolls of the page in headless Chromium and listens to them.

- beats.sty (short notes well apart at 120 beats a minute): the page's
  renderRoll renders its Var1 CV1 into an OfflineAudioContext; every onset
  found in the sound lies within 10 ms of the time its tick and the tempo
  give, nothing sounds before the first note, and with BASS muted in the
  legend its notes add no sound.
- held.sty: a note held by the sustain pedal sounds until the pedal is let
  up, and not after; PITCH bends it two semitones up.
- the demo's Var1 CV1 (chords held with the sustain pedal under the drums):
  the notes the player schedules when its play button is pressed, their
  starts and ends, are the notes of the MIDI export's element file, within
  10 ms; the AudioContext reaches "running", the playhead moves; the space
  bar starts and stops the focused roll, and starting one roll stops the
  other; the WAV button saves a WAV file of the roll's loop.
- a screenshot of the demo's Var1 CV1 during playback, with a part muted, a
  note highlighted and its text beside it, zoomed in: OUTDIR/playing.png.

    check_player.py STYDUMP MAKE_PAGES DEMO OUTDIR
"""
import base64
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import mido

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

TOLERANCE = 0.010  # seconds
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def open_page(driver, html):
    driver.get(html.as_uri())
    WebDriverWait(driver, 30, poll_frequency=0.02).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


def roll_of(driver, label):
    """The roll element of the first style whose heading starts with label."""
    return driver.execute_script("""
        return [...document.querySelectorAll('details.style')[0].querySelectorAll('.roll')]
          .find((r) => r.querySelector('h3').firstChild.textContent === arguments[0]) || null;""", label)


# The loudest sample of each millisecond of a roll's one loop, rendered
# offline, and the times the render scheduled its notes at.
RENDER = """
const done = arguments[arguments.length - 1];
window.stydump.renderRoll(arguments[0], {sampleRate: 48000}).then((b) => {
  const step = b.sampleRate / 1000, env = [];
  const channels = [...Array(b.numberOfChannels).keys()].map((c) => b.getChannelData(c));
  for (let i = 0; i < b.length; i += step) {
    let m = 0;
    for (const d of channels) for (let k = i; k < Math.min(b.length, i + step); k++) m = Math.max(m, Math.abs(d[k]));
    env.push(m);
  }
  done({env: env, log: b.log});
}).catch((e) => done({error: String(e)}));
"""


def onsets(envelope, threshold=0.02, quiet=0.002, rest_ms=40):
    """Milliseconds at which the sound, after at least rest_ms below quiet,
    rises above quiet and reaches threshold within 20 ms."""
    found, still = [], rest_ms
    for ms, level in enumerate(envelope):
        if level < quiet:
            still += 1
            continue
        if still >= rest_ms and max(envelope[ms:ms + 20]) >= threshold:
            found.append(ms / 1000)
        still = 0
    return found


def check_onsets(driver, work, stydump):
    html = work / "beats.html"
    html.write_bytes(subprocess.run([stydump, "--html", "beats.sty"], cwd=work, capture_output=True,
                                    check=True).stdout)
    open_page(driver, html)
    box = roll_of(driver, "Var1 CV1")
    if not check(box is not None, "beats: no roll of Var1 CV1"):
        return
    seconds_per_tick = 60 / (120 * 96)
    drum = [48, 240, 336]
    bass = [144]
    result = driver.execute_async_script(RENDER, box)
    if not check("error" not in result, "beats: rendering failed: %s" % result.get("error")):
        return
    env = result["env"]
    heard = onsets(env)
    expected = sorted(t * seconds_per_tick for t in drum + bass)
    check(len(heard) == len(expected) and all(abs(a - b) <= TOLERANCE for a, b in zip(heard, expected)),
          "beats: onsets at %s, the ticks give %s" % (heard, expected))
    first = int(expected[0] * 1000)
    check(max(env[:first]) == 0, "beats: sound before the first note: %g" % max(env[:first]))
    # BASS muted from its legend: its note adds no sound.
    driver.execute_script("""
        [...arguments[0].querySelectorAll('.legend button.mute')].find((b) => b.textContent === 'BASS').click();""",
                          box)
    muted = driver.execute_async_script(RENDER, box)["env"]
    heard = onsets(muted)
    expected = sorted(t * seconds_per_tick for t in drum)
    check(len(heard) == len(expected) and all(abs(a - b) <= TOLERANCE for a, b in zip(heard, expected)),
          "beats: with BASS muted, onsets at %s, the drums' at %s" % (heard, expected))
    at = int(bass[0] * seconds_per_tick * 1000)
    check(max(muted[at - 5:at + 90]) == 0, "beats: muted BASS sounds: %g" % max(muted[at - 5:at + 90]))
    drawn = driver.execute_script("return arguments[0].querySelector('g.muted') !== null", box)
    check(drawn, "beats: the muted part is drawn as it plays")
    # BASS soloed: its note alone sounds, and DRUM is drawn muted.
    driver.execute_script("""
        [...arguments[0].querySelectorAll('.legend span.part')].find((s) => s.textContent.startsWith('BASS'))
          .querySelector('button.solo').click();""", box)
    heard = onsets(driver.execute_async_script(RENDER, box)["env"])
    expected = [bass[0] * seconds_per_tick]
    check(len(heard) == 1 and abs(heard[0] - expected[0]) <= TOLERANCE,
          "beats: with BASS soloed, onsets at %s, its own at %s" % (heard, expected))
    check(driver.execute_script("return arguments[0].querySelector('g.p0.muted') !== null", box),
          "beats: with BASS soloed, DRUM is not drawn muted")


# The loudest sample and the frequency by zero crossings, in windows of a
# roll's rendering: [[level, hertz], ...] for each [from, to] in seconds.
WINDOWS = """
const done = arguments[arguments.length - 1];
window.stydump.renderRoll(arguments[0], {sampleRate: 48000}).then((b) => {
  const d = b.getChannelData(0);
  done(arguments[1].map(([from, to]) => {
    let level = 0, crossings = 0;
    const a = Math.floor(from * b.sampleRate), z = Math.floor(to * b.sampleRate);
    for (let i = a; i < z; i++) {
      level = Math.max(level, Math.abs(d[i]));
      if (i > a && (d[i - 1] < 0) !== (d[i] < 0)) crossings++;
    }
    return [level, crossings / 2 / (to - from)];
  }));
}).catch((e) => done(String(e)));
"""


def check_held(driver, work, stydump):
    html = work / "held.html"
    html.write_bytes(subprocess.run([stydump, "--html", "held.sty"], cwd=work, capture_output=True,
                                    check=True).stdout)
    open_page(driver, html)
    box = roll_of(driver, "Var1 CV1")
    if not check(box is not None, "held: no roll of Var1 CV1"):
        return
    held, bent, after = driver.execute_async_script(WINDOWS, box, [[0.4, 0.95], [1.05, 1.45], [1.75, 2.0]])
    a3, b3 = 220.0, 220.0 * 2 ** (2 / 12)
    check(held[0] > 0.02 and abs(held[1] - a3) < 3, "held: the held A3 sounds %r, 220 Hz expected" % held)
    check(bent[0] > 0.02 and abs(bent[1] - b3) < 3, "held: the bent A3 sounds %r, %.1f Hz expected" % (bent, b3))
    check(after[0] < 0.001, "held: the note sounds after the pedal is let up: %r" % after)


def midi_notes(path):
    """(pitch, start, end) in seconds of every note of a MIDI file of one
    tempo, sorted."""
    song = mido.MidiFile(path)
    tempo = next((m.tempo for t in song.tracks for m in t if m.type == "set_tempo"), 500000)
    per_tick = tempo / 1e6 / song.ticks_per_beat
    notes = []
    for track in song.tracks:
        tick, sounding = 0, {}
        for m in track:
            tick += m.time
            if m.type == "note_on" and m.velocity > 0:
                sounding[(m.channel, m.note)] = tick
            elif m.type in ("note_on", "note_off") and (m.channel, m.note) in sounding:
                notes.append((m.note, sounding.pop((m.channel, m.note)) * per_tick, tick * per_tick))
    return sorted(notes)


def check_demo(driver, work, stydump, outdir):
    html = work / "demo.html"
    html.write_bytes(subprocess.run([stydump, "--html", "demo.sty"], cwd=work, capture_output=True,
                                    check=True).stdout)
    midi = work / "midi"
    subprocess.run([stydump, "--midi", str(midi), "demo.sty"], cwd=work, capture_output=True, check=True)
    exported = midi_notes(midi / "demo-U01-Var1-CV1.mid")
    open_page(driver, html)
    box = roll_of(driver, "Var1 CV1")
    if not check(box is not None, "demo: no roll of Var1 CV1"):
        return
    play = box.find_element(By.CSS_SELECTOR, "button.play")
    play.click()
    WebDriverWait(driver, 10, poll_frequency=0.02).until(
        lambda d: d.execute_script("const p = window.stydump.player; return p.ac && p.ac.state"), "running")
    check(driver.execute_script("return window.stydump.player.ac.state") == "running",
          "demo: the AudioContext is not running")
    # A whole loop scheduled: then the notes of the first one are all there.
    WebDriverWait(driver, 20, poll_frequency=0.05).until(
        lambda d: d.execute_script("return window.stydump.player.current.iteration >= 1"))
    log, loop = driver.execute_script(
        "const r = window.stydump.player.current; return [r.log, r.loop];")
    scheduled = sorted((pitch, on, off) for _, _, pitch, on, off in log if on < loop - 1e-9)
    check(len(scheduled) == len(exported) and all(
        a[0] == b[0] and abs(a[1] - b[1]) <= TOLERANCE and abs(a[2] - b[2]) <= TOLERANCE
        for a, b in zip(scheduled, exported)),
        "demo: the player schedules %s, the MIDI export plays %s" % (scheduled, exported))
    heads = []
    for _ in range(3):
        heads.append(driver.execute_script("return +arguments[0].querySelector('line.playhead').getAttribute('x1')",
                                           box))
        time.sleep(0.15)
    check(len(set(heads)) > 1, "demo: the playhead does not move: %s" % heads)
    # The screenshot during playback: ACC1 muted, zoomed in, a note of the
    # bass highlighted with its text.
    driver.execute_script("""
        const box = arguments[0];
        [...box.querySelectorAll('.legend button.mute')].find((b) => b.textContent === 'ACC1').click();
        box.querySelector('button.zoom[title="zoom in"]').click();
        box.scrollIntoView({block: 'start'});""", box)
    note = driver.execute_script("""
        const notes = arguments[0].querySelectorAll('g.p2 rect[data-k]');
        return notes[1];""", box)
    ActionChains(driver, duration=0).move_to_element(note).perform()
    tip = driver.execute_script("return arguments[0].querySelector('.rolltip')", box)
    check(tip.is_displayed() and "BASS" in tip.text and "note" in tip.text, "demo: hovering a note shows %r" % tip.text)
    highlighted = driver.execute_script(
        "return arguments[0].querySelector('rect.hl').getAttribute('visibility')", box)
    check(highlighted == "visible", "demo: the hovered note is not highlighted")
    time.sleep(0.3)
    # The roll and the text beside the note, whole.
    clip = driver.execute_script("""
        const a = arguments[0].getBoundingClientRect(), b = arguments[0].querySelector('.rolltip').getBoundingClientRect();
        const top = Math.min(a.top, b.top) - 8, bottom = Math.max(a.bottom, b.bottom) + 8;
        return {x: Math.max(0, a.left - 8), y: top + window.scrollY, width: a.width + 16, height: bottom - top,
                scale: 1};""", box)
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "clip": clip, "captureBeyondViewport": True})
    pathlib.Path(outdir, "playing.png").write_bytes(base64.b64decode(shot["data"]))
    # Space on the focused roll stops it and starts it again.
    driver.execute_script("arguments[0].focus()", box)
    box.send_keys(Keys.SPACE)
    check(driver.execute_script("return window.stydump.player.current === null"), "demo: space does not stop the roll")
    box.send_keys(Keys.SPACE)
    check(driver.execute_script("return window.stydump.player.current !== null && "
                                "window.stydump.player.current.R0.box === arguments[0]", box),
          "demo: space does not start the focused roll")
    # Another roll's play button stops this one.
    other = roll_of(driver, "Var1 CV2")
    driver.execute_script("arguments[0].querySelector('button.play').click()", other)
    check(driver.execute_script("""
        const p = window.stydump.player.current;
        return p.R0.box === arguments[1] && !arguments[0].classList.contains('playing') &&
               arguments[0].querySelector('button.play').textContent.includes('Play');""", box, other),
          "demo: starting a roll does not stop the one playing")
    driver.execute_script("arguments[0].querySelector('button.play').click()", other)
    check_wav(driver, work, box)
    check_reading(driver, box)


def check_reading(driver, box):
    """The demo's Var1 CV1 as a musician reads it."""
    # The crash cymbal tied over the bar is cut at the roll's end, which is
    # its last bar line, and marked as tied.
    ends = driver.execute_script("""
        const svg = arguments[0].querySelector('svg'), R = arguments[0].sty;
        const tied = [...svg.querySelectorAll('rect.tied')];
        return [tied.length, Math.max(...tied.map((t) => +t.getAttribute('x') + +t.getAttribute('width'))), R.x(R.end),
                R.end];""", box)
    check(ends[0] >= 1 and ends[1] <= ends[2] + 0.1 and ends[3] == 384,
          "demo: tied notes end at %s, the roll at %s (tick %s)" % (ends[1], ends[2], ends[3]))
    # The drum lane names its rows by General MIDI's drum names.
    rows = driver.execute_script("return [...arguments[0].querySelectorAll('svg text.drum')].map((t) => t.textContent)",
                                 box)
    check("C2 Bass Drum 1" in rows and "C#3 Crash Cymbal 1" in rows, "demo: the drum lane's rows are %s" % rows)
    check(not driver.execute_script("""
        const lane = Math.min(...[...arguments[0].querySelectorAll('svg text.drum')].map((t) => +t.getAttribute('y')));
        return [...arguments[0].querySelectorAll('g.p0 rect[data-k]')].some((r) => +r.getAttribute('y') < lane - 10);""",
                                  box), "demo: a drum note lies above the drum lane")
    # END TRACK stands at the end of its run.
    marks = driver.execute_script("""
        const R = arguments[0].sty;
        return R.runs.map((r) => r.marks.filter((m) => m[1].startsWith('** END TRACK')).map((m) => [m[0], r.end]));""",
                                  box)
    check(all(t == end for run in marks for t, end in run) and any(marks), "demo: END TRACK at %s" % marks)
    # The keyboard reaches each event: the first stop lists all six events
    # at tick 0, the PROG and CTRL among them.
    driver.execute_script("arguments[0].focus()", box)
    box.send_keys(Keys.ARROW_RIGHT)
    tip = driver.execute_script("return arguments[0].querySelector('.rolltip').textContent", box)
    check(all(t in tip for t in ("PROG A52", "CTRL 007 100", "CTRL 064 127", "note C2")),
          "demo: the keyboard's first stop shows %r" % tip)
    stops = driver.execute_script("return arguments[0].sty.stops.length", box)
    seen = set()
    for _ in range(stops):
        box.send_keys(Keys.ARROW_RIGHT)
        seen.add(driver.execute_script("return arguments[0].querySelector('.rolltip').textContent", box))
    check(len(seen) >= 10, "demo: the keyboard reaches %d texts" % len(seen))
    # Zoom: the buttons and ctrl+wheel widen the roll, which scrolls sideways.
    widths = [driver.execute_script("return +arguments[0].querySelector('svg').getAttribute('width')", box)]
    driver.execute_script("arguments[0].querySelector('button.zoom[title=\"zoom in\"]').click()", box)
    widths.append(driver.execute_script("return +arguments[0].querySelector('svg').getAttribute('width')", box))
    driver.execute_script("""arguments[0].querySelector('.rollbody').dispatchEvent(
        new WheelEvent('wheel', {deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true}));""", box)
    widths.append(driver.execute_script("return +arguments[0].querySelector('svg').getAttribute('width')", box))
    scrolls = driver.execute_script(
        "const b = arguments[0].querySelector('.rollbody'); return b.scrollWidth > b.clientWidth", box)
    check(widths[0] < widths[1] < widths[2] and scrolls, "demo: zooming gives widths %s" % widths)
    # Patterns that hold no note are a line each.
    lines = driver.execute_script("""
        return [...document.querySelectorAll('details.style')[0].querySelectorAll('p.emptyrun')]
          .map((p) => p.textContent);""")
    check("Pattern 00: 4 measures, markers only" in lines and len(lines) == 3, "demo: empty patterns %s" % lines)


def check_wav(driver, work, box):
    downloads = work / "downloads"
    downloads.mkdir()
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    driver.execute_script("arguments[0].querySelector('button.wav').click()", box)
    deadline = time.monotonic() + 30
    files = []
    while time.monotonic() < deadline:
        files = [f for f in downloads.iterdir() if f.suffix == ".wav"]
        if files and files[0].stat().st_size > 44:
            break
        time.sleep(0.1)
    if not check(files, "demo: the WAV button saved no file"):
        return
    data = files[0].read_bytes()
    check(data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and struct.unpack("<I", data[4:8])[0] == len(data) - 8
          and struct.unpack("<HH", data[20:24]) == (1, 2), "demo: the saved file is no 16-bit stereo WAV")


def main():
    stydump, make_pages, demo, outdir = (os.path.abspath(a) for a in sys.argv[1:5])
    os.makedirs(outdir, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="sty-player-"))
    driver = None
    try:
        subprocess.run([make_pages, str(work)], check=True)
        shutil.copy(demo, work / "demo.sty")
        driver = browser.start(1200, 900, ["--autoplay-policy=no-user-gesture-required"])
        check_onsets(driver, work, stydump)
        check_held(driver, work, stydump)
        check_demo(driver, work, stydump, outdir)
        errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        check(not errors, "the browser logged %s" % errors)
    finally:
        if driver is not None:
            browser.stop(driver)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print("player checked, %d failures; screenshot in %s" % (len(failures), outdir))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
