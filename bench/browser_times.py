"""How long headless Chromium takes, from navigation, until the page of a
style file has drawn the rolls of its first style (every roll of the first
style's section carries data-notes), against the same browser opening a page
that holds the file's JSON document and JSON.parse-ing it. Medians of RUNS
rounds, the two pages taken in turn. Then, on the last page, how long after
pressing play on the first style's first roll (its first element) the
player schedules that roll's first note, by the AudioContext's own clock:
the note's scheduled time minus currentTime at the click, the median of
RUNS presses, each on a page opened anew.

    browser_times.py RUNS NAME PAGE.html DOCUMENT.json [NAME PAGE DOCUMENT]...
"""
import os
import pathlib
import statistics
import sys
import tempfile

from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "html"))
import browser  # noqa: E402

# Set before the page's own script: the time at which the first style's
# rolls are all drawn, as the page signals it.
WATCH = """
window.__drawn = null;
new MutationObserver((changes, observer) => {
  const first = document.querySelector('details.style');
  if (!first) return;
  const rolls = first.querySelectorAll('.roll');
  if (rolls.length && [...rolls].every((r) => r.hasAttribute('data-notes'))) {
    window.__drawn = performance.now();
    observer.disconnect();
  }
}).observe(document, {subtree: true, childList: true, attributes: true});
"""


def json_page(document, folder):
    """A page that holds the document and parses it, noting when it is done."""
    text = pathlib.Path(document).read_text().replace("<", "\\u003c")
    page = pathlib.Path(folder) / (pathlib.Path(document).stem + "-json.html")
    page.write_text('<!DOCTYPE html><html><head><meta charset="utf-8"><title>JSON</title></head><body>'
                    '<script type="application/json" id="doc">' + text + '</script><script>'
                    'const doc = JSON.parse(document.getElementById("doc").textContent);'
                    'window.__drawn = performance.now();</script></body></html>')
    return page


def time_of(driver, page):
    driver.get(pathlib.Path(page).resolve().as_uri())
    WebDriverWait(driver, 120).until(lambda d: d.execute_script("return window.__drawn !== null && "
                                                                "window.__drawn !== undefined"))
    return driver.execute_script("return window.__drawn") / 1000


# What pressing play does, by the AudioContext's clock: the roll's scheduled
# start minus currentTime at the press; the first note's time minus the
# same; and how long the press's handler ran, by the page's clock.
FIRST_NOTE = """
const done = arguments[arguments.length - 1];
const box = document.querySelector('details.style .roll');
const before = performance.now();
box.querySelector('button.play').click();
const handler = performance.now() - before;
const run = window.stydump.player.current;
const wait = () => {
  if (run.log.length) {
    const first = Math.min(...run.log.map((n) => n[3]));
    box.querySelector('button.play').click();
    done([run.start - run.clicked, run.start + first - run.clicked, handler / 1000]);
  } else {
    setTimeout(wait, 10);
  }
};
wait();
"""


def first_note_delay(driver, page):
    driver.get(pathlib.Path(page).resolve().as_uri())
    WebDriverWait(driver, 120).until(lambda d: d.execute_script(
        "const r = document.querySelector('details.style .roll'); return r !== null && r.hasAttribute('data-notes')"))
    return driver.execute_async_script(FIRST_NOTE)


def main():
    runs = int(sys.argv[1])
    cases = [sys.argv[i:i + 3] for i in range(2, len(sys.argv), 3)]
    folder = tempfile.mkdtemp(prefix="sty-bench-")
    driver = browser.start(flags=["--autoplay-policy=no-user-gesture-required"])
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        for name, page, document in cases:
            parsed = json_page(document, folder)
            drawn, parse = [], []
            for _ in range(runs):
                drawn.append(time_of(driver, page))
                parse.append(time_of(driver, parsed))
            d, p = statistics.median(drawn), statistics.median(parse)
            print("browser (%s): first style drawn %.3f s, JSON document parsed %.3f s, ratio %.2f (goal: below 1)" %
                  (name, d, p, d / p))
        name, page, _ = cases[-1]
        presses = [first_note_delay(driver, page) for _ in range(runs)]
        start, note, handler = (statistics.median(p[i] for p in presses) * 1000 for i in range(3))
        print("player (%s): the first element starts %.1f ms after pressing play (goal: at most 100) and its first "
              "note %.1f ms after the press, by the AudioContext's clock; the press's handler runs %.1f ms" %
              (name, start, note, handler))
    finally:
        browser.stop(driver)
        for f in pathlib.Path(folder).iterdir():
            f.unlink()
        os.rmdir(folder)


if __name__ == "__main__":
    main()
