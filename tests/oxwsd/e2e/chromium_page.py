"""Pages of another origin than the daemon's, run in headless Chromium: a small HTTP server
on another loopback port serves the pages of a temporary directory, and run_page loads one
and returns what it saw. A page writes a JSON object into its element
<pre id="results"> and sets its title to "done" when it is through; Chromium prints the
page then."""

import functools
import html
import http.server
import json
import re
import subprocess
import tempfile
import threading

CHROMIUM_PATIENCE_S = 180


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


class PageServer:
    """Serves the files of its own temporary directory on another port of 127.0.0.1."""

    def __init__(self):
        self.pages = tempfile.TemporaryDirectory(prefix="oxwsd-page-")
        self.directory = self.pages.name
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=self.directory))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def add(self, name, text):
        with open("%s/%s" % (self.directory, name), "w", encoding="utf-8") as handle:
            handle.write(text)

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server.server_address[1], name)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.pages.cleanup()


def run_page(test, url):
    """What the page at url saw, as the dictionary it wrote; fails the test when Chromium
    printed no results."""
    with tempfile.TemporaryDirectory(prefix="oxwsd-chromium-") as profile:
        # Virtual time runs the page's timers at once but waits for its network fetches.
        result = subprocess.run(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--no-default-browser-check", "--user-data-dir=" + profile,
             "--virtual-time-budget=60000", "--dump-dom", url],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=CHROMIUM_PATIENCE_S, check=False)
    page = result.stdout.decode("utf-8", "replace")
    found = re.search(r'<pre id="results">(.*?)</pre>', page, re.S)
    test.assertIsNotNone(found, "Chromium printed no results (exit %d): %s" % (
        result.returncode, result.stderr.decode("utf-8", "replace")[-2000:]))
    test.assertIn("<title>done</title>", page)
    return json.loads(html.unescape(found.group(1)))
