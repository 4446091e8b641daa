"""How long headless Chromium takes, from navigation, until the page of a
style file has drawn the rolls of its first style (every roll of the first
style's section carries data-notes), against the same browser opening a page
that holds the file's JSON document and JSON.parse-ing it. Medians of RUNS
rounds, the two pages taken in turn.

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


def main():
    runs = int(sys.argv[1])
    cases = [sys.argv[i:i + 3] for i in range(2, len(sys.argv), 3)]
    folder = tempfile.mkdtemp(prefix="sty-bench-")
    driver = browser.start()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        for name, page, document in cases:
            parsed = json_page(document, folder)
            drawn, parse = [], []
            for _ in range(runs):
                drawn.append(time_of(driver, page))
                parse.append(time_of(driver, parsed))
            d, p = statistics.median(drawn), statistics.median(parse)
            print("browser (%s): first style drawn %.3f s, JSON document parsed %.3f s, ratio %.2f" %
                  (name, d, p, d / p))
    finally:
        browser.stop(driver)
        for f in pathlib.Path(folder).iterdir():
            f.unlink()
        os.rmdir(folder)


if __name__ == "__main__":
    main()
