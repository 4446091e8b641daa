"""Opens the pages of the demo and of damaged and hostile style files in
headless Chromium from file:// and checks, against each file's JSON document:
the browser logs no error and requests nothing but the page; the byte map's
ranges are the JSON's structures and cover the file exactly, each at least a
pixel wide, hoverable and inside the page; the notes each roll draws are the
notes of its runs, and a note's text is the dump's; names from the file and
the file's own name show as text and run nothing; a gap of gigabytes makes a
small page. Saves a screenshot of each page into OUTDIR. With STY_TESTS, the
map, the rolls, the console and the requests are checked for every file the
whole-dump tests dump too.

    check_pages.py STYDUMP MAKE_PAGES DEMO OUTDIR [STY_TESTS]
"""
import base64
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

HOSTILE_NAME = '"><svg onload=alert(1)>.sty'
KINDS = ["header", "name", "table entry", "parameter block", "chord sequence", "pattern", "gap"]
failures = []


def check(condition, page, what):
    if not condition:
        failures.append("%s: %s" % (page, what))
    return condition


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, check=False)


def held_structures(doc):
    """(offset, length) of every structure of the document that holds bytes."""
    spans = [(doc["header"]["offset"], doc["header"]["length"])]

    def own(item):
        return not item.get("view") and not item.get("missing")

    for item in doc["names"] + doc["table"]:
        if own(item) and item["length"] > 0:
            spans.append((item["offset"], item["length"]))
    for style in doc["styles"]:
        if own(style["block"]) and style["block"]["length"] > 0:
            spans.append((style["block"]["offset"], style["block"]["length"]))
        for run_ in style["chord_sequences"] + style["patterns"]:
            if not own(run_):
                continue
            length = len(run_["hex"]) // 2 if "hex" in run_ else run_["length"]
            if length > 0:
                spans.append((run_["offset"], length))
    spans += [(gap["offset"], gap["length"]) for gap in doc["gaps"]]
    return sorted(spans)


def shared_structures(doc):
    """How many structures of the document hold no bytes of their own."""
    items = doc["names"] + doc["table"]
    for style in doc["styles"]:
        items += [style["block"]] + style["chord_sequences"] + style["patterns"]
    return sum(1 for item in items if item.get("view") or item.get("missing"))


def screenshot(driver, path):
    # The page as it opens: the first style's rolls alone.
    driver.execute_script("document.querySelectorAll('details.style').forEach((d, k) => d.open = k === 0);"
                          "window.scrollTo(0, 0);")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
    pathlib.Path(path).write_bytes(base64.b64decode(shot["data"]))


def open_page(driver, html):
    driver.get_log("performance")
    driver.get(html.as_uri())
    WebDriverWait(driver, 30, poll_frequency=0.02).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


def check_requests_and_console(driver, page, html):
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    check(not errors, page, "the browser logged %s" % errors)
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    check(set(urls) <= {html.as_uri()}, page, "requests other than the page: %s" % urls)


def check_map(driver, page, doc):
    WebDriverWait(driver, 10, poll_frequency=0.02).until(lambda d: d.execute_script(
        "const s = document.getElementById('strip'); return +s.dataset.width === Math.floor(s.clientWidth)"))
    pieces = driver.execute_script("""
        const strip = document.getElementById('strip').getBoundingClientRect();
        return [...document.querySelectorAll('#strip b[data-i]')].map(b => {
          const r = b.getBoundingClientRect();
          return [+b.dataset.i, +b.dataset.o, +b.dataset.l, r.left - strip.left, r.right - strip.left, r.width,
                  strip.width, b.className.split(' ')[0]];
        });""")
    spans, widths = {}, {}
    for i, offset, length, left, right, width, strip_width, _ in pieces:
        spans[i] = (offset, length)
        widths[i] = widths.get(i, 0) + width
        check(left >= -0.01 and right <= strip_width + 0.01, page, "range %d runs past the map's width: %r" % (i, (left, right, width, strip_width)))
    drawn = sorted(spans.values())
    check(drawn == held_structures(doc), page, "the map's ranges are not the JSON's structures")
    at = 0
    for offset, length in drawn:
        check(offset == at, page, "the map leaves out or doubles bytes at %d" % at)
        at = offset + length
    check(at == doc["size"], page, "the map ends at %d of %d bytes" % (at, doc["size"]))
    check(all(w >= 0.99 for w in widths.values()), page, "a range narrower than a pixel")
    shared = driver.execute_script("""
        return new Set([...document.querySelectorAll('#strip u[data-i], #missing [data-i]')]
                       .map(e => e.dataset.i)).size;""")
    check(shared == shared_structures(doc), page, "%d views and missing structures shown, %d in the JSON" %
          (shared, shared_structures(doc)))
    check(driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth"), page,
          "the page is wider than the window")
    # Every range is on top at the middle of one of its pieces, so the
    # pointer can reach it.
    unreachable = driver.execute_script("""
        const reached = new Set(), all = new Set();
        for (const b of document.querySelectorAll('#strip b[data-i]')) {
          all.add(b.dataset.i);
          b.scrollIntoView({block: 'center'});
          const r = b.getBoundingClientRect();
          // A pointer stands on whole pixels.
          const x = Math.floor((r.left + r.right) / 2), y = Math.floor((r.top + r.bottom) / 2);
          if (document.elementFromPoint(x, y) === b) reached.add(b.dataset.i);
        }
        return [...all].filter((i) => !reached.has(i));""")
    check(not unreachable, page, "ranges the pointer cannot reach: %s" % unreachable[:10])
    return pieces


def check_hover_and_select(driver, page, doc, pieces):
    first_of_kind = {}
    for i, offset, length, *_, kind in pieces:
        first_of_kind.setdefault(kind, (i, offset, length))
    for kind, (i, offset, length) in first_of_kind.items():
        element = driver.find_element(By.CSS_SELECTOR, '#strip b[data-i="%d"]' % i)
        ActionChains(driver, duration=0).move_to_element(element).perform()
        tip = driver.find_element(By.ID, "tip").text
        check(tip.startswith(KINDS[int(kind[1:])]) and ("offset %d " % offset) in tip
              and ("length %d," % length) in tip, page, "hovering over range %d (%s at %d, %d bytes) shows %r" %
              (i, kind, offset, length, tip))
    # A problem's link selects the range it lies in.
    for link in driver.find_elements(By.CSS_SELECTOR, "a[data-offset]")[:3]:
        driver.execute_script("arguments[0].click()", link)
        offset = int(link.get_attribute("data-offset"))
        selected = driver.execute_script("""
            const b = document.querySelector('#strip b.sel');
            return b ? [+b.dataset.o, +b.dataset.l] : null;""")
        check(selected is not None and (selected[0] <= offset < selected[0] + selected[1] or offset >= doc["size"]),
              page, "the problem at %d selects %s" % (offset, selected))
    driver.find_element(By.ID, "strip").send_keys(Keys.ARROW_RIGHT)
    check(driver.find_element(By.ID, "tip").text.startswith("header"), page, "focusing the map shows no header")
    # The longest range with a hex view: at most 4096 bytes and how many more.
    hexed = driver.execute_script("""
        const d = JSON.parse(document.getElementById('sty-map').textContent);
        const keys = Object.keys(d.hex).map(Number);
        keys.sort((a, b) => d.ranges[b][1] - d.ranges[a][1]);
        return keys.length ? [keys[0], d.ranges[keys[0]][1]] : null;""")
    if hexed is None:
        return
    driver.execute_script("document.querySelector('#strip b[data-i=\"%d\"]').click()" % hexed[0])
    shown = driver.execute_script("return document.querySelector('#detail pre.hex').textContent")
    shown_bytes = sum(len(line.split()) - 1 for line in shown.splitlines())
    check(shown_bytes == min(hexed[1], 4096), page, "the hex view shows %d bytes of %d" % (shown_bytes, hexed[1]))
    if hexed[1] > 4096:
        check(("and %d more bytes" % (hexed[1] - 4096)) in driver.find_element(By.ID, "detail").text, page,
              "the hex view does not say how many more bytes there are")


def json_notes(style, label):
    # The rolls draw the runs that hold their bytes decoded; views and raw
    # runs show their events in the JSON for reading only.
    decoded = lambda r: not r.get("view") and "hex" not in r
    runs = [r for r in style["chord_sequences"] if decoded(r) and " ".join(r["label"].split()[:2]) == label]
    runs += [r for r in style["patterns"] if decoded(r) and r["label"] == label]
    return runs, sum(1 for r in runs for e in r["events"] if e["type"] == "note")


def check_rolls(driver, page, doc, seen):
    driver.execute_script("for (const d of document.querySelectorAll('details.style')) d.open = true;")
    rolls = driver.execute_script("""
        return [...document.querySelectorAll('details.style')].map(d => [+d.dataset.style,
          [...d.querySelectorAll('.roll')].map(r => [r.querySelector('h3').firstChild.textContent,
            r.dataset.notes, r.querySelectorAll('svg rect[data-k]').length,
            r.querySelector('.count').textContent])]);""")
    styles = {s["index"]: s for s in doc["styles"]}
    check(len(rolls) == len(doc["styles"]), page, "a section for every style")
    for index, style_rolls in rolls:
        for label, notes, rects, count in style_rolls:
            _, expected = json_notes(styles[index], label)
            check(notes == str(expected) and rects == expected and count.startswith("%d note" % expected), page,
                  "%s of style %d: %s notes drawn, %d in the JSON" % (label, index, notes, expected))
            if expected > 0:
                seen.add("pattern" if label.startswith("Pattern") else "variation")
    # A note's text is the dump's, as the JSON gives it.
    # A note that no other covers in its middle, within the window.
    hovered = driver.execute_script("""
        for (const n of document.querySelectorAll('.roll svg rect[data-k]')) {
          n.scrollIntoView({block: 'center'});
          const r = n.getBoundingClientRect();
          const x = Math.floor((r.left + r.right) / 2), y = Math.floor((r.top + r.bottom) / 2);
          if (r.width >= 3 && document.elementFromPoint(x, y) === n && document.elementFromPoint(x + 1, y + 1) === n &&
              document.elementFromPoint(x - 1, y - 1) === n) return n;
        }
        return null;""")
    if hovered is None:
        return
    ActionChains(driver, duration=0).move_to_element(hovered).perform()
    tip = driver.execute_script("return arguments[0].closest('.roll').querySelector('.rolltip').textContent", hovered)
    label = driver.execute_script("return arguments[0].closest('.roll').querySelector('h3').firstChild.textContent",
                                  hovered)
    ri = int(driver.execute_script("return arguments[0].parentNode.dataset.r", hovered))
    k = int(hovered.get_attribute("data-k"))
    style = styles[int(driver.execute_script("return arguments[0].closest('details.style').dataset.style", hovered))]
    runs, _ = json_notes(style, label)
    events = [e for e in [r for r in runs if r["events"]][ri]["events"] if e["type"] == "note"]
    e = events[k // 6]
    check(("position %s, note %s, velocity %03d, duration %s" %
           (e["tick_text"], e["note_text"], e["velocity"], e["duration_text"])) in tip, page,
          "hovering over a note shows %r, the JSON %r" % (tip, e))
    seen.add("hover")


def check_hostile(driver, page, doc, file_name):
    check(driver.execute_script("return window.__ran") == [], page, "a name ran a script")
    check(driver.execute_script("return document.querySelectorAll('img, [onload], td.name *, .sname *').length")
          == 0, page, "markup from the file became elements")
    check(driver.find_element(By.TAG_NAME, "h1").text == file_name, page, "the file's name is not shown as text")
    check(driver.title == "stydump: " + file_name, page, "the title is not the file's name")
    names = [n["name"] for n in doc["names"]]
    shown = driver.execute_script("return [...document.querySelectorAll('td.name')].map(t => t.textContent)")
    check(shown == names, page, "names shown %r, in the file %r" % (shown, names))
    shown = driver.execute_script("return [...document.querySelectorAll('summary .sname')].map(t => t.textContent)")
    check(shown == names, page, "names of the roll sections %r" % shown)


def check_fixtures(driver, stydump, sty_tests, folder):
    save = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "save_fixtures.sh")
    subprocess.run([save, sty_tests, str(folder)], check=True)
    driver.set_window_size(1000, 900)
    for path in sorted(folder.iterdir()):
        html = folder / (path.name + ".html")
        page = run([stydump, "--html", path.name], folder)
        document = run([stydump, "--json", path.name], folder)
        if document.returncode != 0:
            check(page.returncode == 1 and not page.stdout and page.stderr == document.stderr, path.name,
                  "--html of a file that is no style file")
            continue
        html.write_bytes(page.stdout)
        doc = json.loads(document.stdout)
        open_page(driver, html)
        check_map(driver, path.name, doc)
        check_rolls(driver, path.name, doc, set())
        check_requests_and_console(driver, path.name, html)


def check_huge_gap(driver, stydump, work, outdir):
    """A gap of 3 GiB (a sparse file): a page of a few kilobytes, opened at
    once, whose map still gives the header and every name a pixel."""
    sparse = work / "huge-gap.sty"
    shutil.copy(work / "demo.sty", sparse)
    os.truncate(sparse, 3 << 30)
    html = work / "huge-gap.html"
    result = run([stydump, "--html", sparse.name], work)
    check(result.returncode == 0 and len(result.stdout) < 100000, "huge-gap", "the page of a file with a large gap")
    html.write_bytes(result.stdout)
    driver.set_window_size(1200, 900)
    open_page(driver, html)
    check_requests_and_console(driver, "huge-gap", html)
    ranges = driver.execute_script("""
        return [...document.querySelectorAll('#strip b[data-i]')].map(b => [+b.dataset.o, +b.dataset.l,
                                                                            b.getBoundingClientRect().width]);""")
    widths = {}
    for offset, length, width in ranges:
        widths[(offset, length)] = widths.get((offset, length), 0) + width
    at = 0
    for (offset, length), width in sorted(widths.items()):
        check(offset == at and width >= 0.99, "huge-gap", "the range at %d" % offset)
        at = offset + length
    check(at == 3 << 30, "huge-gap", "the map ends at %d" % at)
    gap = max(ranges, key=lambda r: r[1])
    driver.execute_script("document.querySelector('#strip b[data-o=\"%d\"]').click()" % gap[0])
    check(("and %d more bytes" % (gap[1] - 4096)) in driver.find_element(By.ID, "detail").text, "huge-gap",
          "the hex view of the gap")
    screenshot(driver, os.path.join(outdir, "huge-gap.png"))
    sparse.unlink()


def main():
    stydump, make_pages, demo, outdir = (os.path.abspath(a) for a in sys.argv[1:5])
    os.makedirs(outdir, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="sty-pages-"))
    driver = None
    try:
        subprocess.run([make_pages, str(work)], check=True)
        shutil.copy(demo, work / "demo.sty")
        shutil.copy(work / "hostile.sty", work / HOSTILE_NAME)
        pages = ["demo.sty", "damaged.sty", "hostile.sty", HOSTILE_NAME, "tiny.sty", "cut.sty", "everywhere.sty"]
        driver = browser.start()
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source":
            "window.__ran = []; for (const f of ['alert', 'confirm', 'prompt']) "
            "window[f] = () => window.__ran.push(f);"})
        seen = set()
        for name in pages:
            page = "hostile-name" if name == HOSTILE_NAME else name[:-4]
            html = work / (page + ".html")
            result = run([stydump, "--html", name], work)
            check(result.returncode == 0 and not result.stderr, page, "stydump --html: %r" % result.stderr)
            html.write_bytes(result.stdout)
            doc = json.loads(run([stydump, "--json", name], work).stdout)
            for width in (1200, 420):
                driver.set_window_size(width, 900)
                open_page(driver, html)
                where = "%s at %d px" % (page, width)
                check_requests_and_console(driver, where, html)
                pieces = check_map(driver, where, doc)
                if width == 1200:
                    check_hover_and_select(driver, where, doc, pieces)
                    check_rolls(driver, where, doc, seen)
                    check_hostile(driver, where, doc, name)
                    screenshot(driver, os.path.join(outdir, page + ".png"))
                check_requests_and_console(driver, where, html)
        check(seen == {"pattern", "variation", "hover"}, "all pages",
              "no roll of a variation and of a pattern with notes, or no note hovered: %s" % seen)
        check_huge_gap(driver, stydump, work, outdir)
        if len(sys.argv) > 5:
            check_fixtures(driver, stydump, os.path.abspath(sys.argv[5]), work / "fixtures")
    finally:
        if driver is not None:
            browser.stop(driver)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print("%d pages checked, %d failures; screenshots in %s" % (7, len(failures), outdir))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
