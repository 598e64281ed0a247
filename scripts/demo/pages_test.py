#!/usr/bin/env python3
"""The demo's statistics pages as a browser shows them: the demo's network
and its two runs (scripts/demo/prepare.sh and runs.sh, in a private network
namespace) made in a temporary directory with the given build, then the
index and station pages loaded in headless Chromium.  The pages must load
with every file they refer to present, the index must carry the month's
availability figures of the network's stories, and the station pages their
timelines with the runs of each state.  Screenshots of the index and of
ANDR's page land in ARTIFACTS, side by side in demo-pages.png.

Usage: pages_test.py CHECKOUT BUILD ARTIFACTS
Exits 77, which CTest counts as skipped, where chromium is missing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

SKIPPED = 77
WINDOW = (1280, 1100)
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


class Page(HTMLParser):
    """The table rows as lists of cell texts, the local files referred to,
    and the classes of the timelines' stripes per timeline."""

    def __init__(self):
        super().__init__()
        self.rows, self.links, self.timelines = [], [], []
        self.row = self.cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("href", "src"):
            if attrs.get(name) and not re.match(r"[a-z]+:|#", attrs[name]):
                self.links.append(attrs[name])
        if tag == "tr":
            self.row = []
        elif tag in ("td", "th") and self.row is not None:
            self.cell = []
        elif tag == "svg":
            self.timelines.append(set())
        elif tag == "rect" and self.timelines:
            self.timelines[-1].add(attrs.get("class"))

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(" ".join("".join(self.cell).split()))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def chromium(page, profile, screenshot=None):
    """The DOM of the page as headless Chromium renders it, or with
    screenshot a PNG of the window there; None after a failure."""
    arguments = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--hide-scrollbars", "--no-first-run", "--user-data-dir=" + profile,
                 "--window-size=%d,%d" % WINDOW,
                 "--screenshot=" + screenshot if screenshot else "--dump-dom", "file://" + page]
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=180)
    if done.returncode != 0:
        fail("chromium on %s: exit code %d\n%s" % (page, done.returncode, done.stderr))
        return None
    return done.stdout


def load(stats, name, profile):
    """The page as Chromium loaded it, after checking what it refers to."""
    dom = chromium(os.path.join(stats, name), profile)
    if dom is None:
        return None
    page = Page()
    page.feed(dom)
    for link in page.links:
        if not os.path.isfile(os.path.join(stats, link)):
            fail("%s refers to %s, which is missing" % (name, link))
    return page


# Index rows by station and channel: state, availability over the last day,
# week and month.  Each is one of the network's stories: always up, back in
# the second run after a long outage nine days ago, down for days, dated in
# the future since its clock went wrong, joined SITECHAN a week ago without
# ever having data, and an outage of thirty hours six days ago.
INDEX_ROWS = {
    ("ARKT", "BHZ"): ["data", "100.0 %", "100.0 %", "100.0 %"],
    ("ANDR", "BHZ"): ["data", "92.3 %", "98.8 %", "98.3 %"],
    ("TLY", "BHZ"): ["no data", "0.0 %", "0.0 %", "69.8 %"],
    ("BLG", "BHE"): ["data in the future", "0.0 %", "38.8 %", "85.5 %"],
    ("NKT", "BHN"): ["no data", "0.0 %", "0.0 %", "0.0 %"],
    ("OBN", "BHZ"): ["data", "100.0 %", "83.5 %", "96.1 %"],
}

# Station pages: per channel section the stripe classes of its two
# timelines (the month, the last day), and its listed absences and
# stretches of data in the future.
STATION_PAGES = {
    "sta_ANDR.html": (3, [{"t1", "t0"}, {"t1", "t0"}], 2),
    "sta_BLG.html": (3, [{"t1", "t2"}, {"t2"}], 1),
    "sta_NKT.html": (3, [{"t0"}, {"t0"}], 1),
    "sta_ARKT.html": (1, [{"t1"}, {"t1"}], 0),
}


def check_runs(output, demo):
    told = re.search(r"STATIS holds a simulated month of hourly checks \(up to 720 per channel, (\d+)\nrows", output)
    if not told:
        fail("the network's heading does not tell of STATIS's month of checks:\n" + output)
        return
    history = int(told.group(1))
    # The history, then each run's 76 checks.
    for read in (history + 76, history + 152):
        line = "halvexdl: %d checks of 76 channels read" % read
        if line not in output:
            fail("missing in the runs' output: " + line)
    if output.count("halvexdl: 34 files written into ") != 2:
        fail("the pages were not written by both runs:\n" + output)
    with open(os.path.join(demo, "exit-codes")) as codes:
        exits = codes.read()
    if exits != "run 1: exit code 0\nrun 2: exit code 0\n":
        fail("exit codes:\n" + exits)


def check_index(page):
    found = {}
    for row in page.rows:
        if len(row) == 9 and (row[0], row[1]) in INDEX_ROWS:
            found[(row[0], row[1])] = [row[3]] + row[5:8]
    for key, expected in INDEX_ROWS.items():
        if found.get(key) != expected:
            fail("index row %s %s: %s, expected %s" % (key[0], key[1], found.get(key), expected))
    channels = sum(1 for row in page.rows if len(row) == 9 and row[0] != "Station")
    if channels != 76:
        fail("the index lists %d channels, expected 76" % channels)


def check_station(name, page, expected):
    sections, timelines, absences = expected
    if len(page.timelines) != 2 * sections:
        fail("%s: %d timelines, expected %d" % (name, len(page.timelines), 2 * sections))
        return
    for number in range(sections):
        got = page.timelines[2 * number:2 * number + 2]
        if got != timelines:
            fail("%s, channel %d: stripes %s, expected %s" % (name, number + 1, got, timelines))
    listed = [row for row in page.rows if row and row[0] in ("no data", "data in the future")]
    if len(listed) != sections * absences:
        fail("%s: %d listed absences, expected %d per channel" % (name, len(listed), absences))


def screenshots(stats, profile, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    shots = []
    for name in ("index.html", "sta_ANDR.html"):
        png = os.path.join(artifacts, "demo-" + name.replace(".html", ".png"))
        if chromium(os.path.join(stats, name), profile, png) is not None:
            shots.append(png)
    try:
        from PIL import Image
    except ImportError:
        print("python3-pil is missing: the screenshots stay apart")
        return
    if len(shots) == 2:
        images = [Image.open(png).convert("RGB") for png in shots]
        both = Image.new("RGB", (WINDOW[0] * 2, WINDOW[1]), "white")
        for number, image in enumerate(images):
            both.paste(image, (number * WINDOW[0], 0))
        both.save(os.path.join(artifacts, "demo-pages.png"), optimize=True)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    checkout, build, artifacts = (os.path.abspath(arg) for arg in argv[1:])
    if shutil.which("chromium") is None:
        print("chromium is missing (Debian package chromium); the pages were not loaded")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        demo = os.path.join(work, "demo")
        os.mkdir(demo)
        scripts = os.path.join(checkout, "scripts", "demo")
        made = subprocess.run(["sh", os.path.join(scripts, "prepare.sh"), demo, build],
                              capture_output=True, text=True)
        runs = subprocess.run(["sh", os.path.join(checkout, "cmake", "private-network.sh"),
                               "sh", os.path.join(scripts, "runs.sh"), demo, build],
                              capture_output=True, text=True)
        if made.returncode != 0 or runs.returncode != 0:
            fail("the demo failed:\n" + made.stdout + made.stderr + runs.stdout + runs.stderr)
            return 1
        check_runs(made.stdout + runs.stdout, demo)

        stats = os.path.join(demo, "stats")
        profile = os.path.join(work, "chromium")
        index = load(stats, "index.html", profile)
        if index:
            check_index(index)
        for name, expected in STATION_PAGES.items():
            page = load(stats, name, profile)
            if page:
                check_station(name, page, expected)
        screenshots(stats, profile, artifacts)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
