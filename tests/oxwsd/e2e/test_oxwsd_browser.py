"""oxwsd and a browser: headless Chromium loads a page from another origin (a small server
of this test on another port) that renders Swagger UI (npm swagger-ui-dist, installed by
scripts/setup.sh into tests/oxwsd/browser) from the daemon's swagger.json, reads a static
file of the daemon, and sends a JSON-RPC login whose CORS preflight the daemon answers.
The page writes what it saw into itself; Chromium prints the page when it is done.

A second page of the other origin has the browser take the daemon's Basic credentials (a
page of the daemon in a frame sends them once) and then posts a text/plain form with a
command to the daemon, after an image whose address runs a command: the browser adds the
credentials to both by itself, and the daemon refuses both commands before they reach the
stand-in central server."""

import json
import os
import unittest

from chromium_page import PageServer, run_page
from oxwsd_run import DaemonTestCase

BROWSER_DIR = os.environ.get("OX_BROWSER_DIR",
                             os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
SWAGGER_UI = os.path.join(BROWSER_DIR, "node_modules", "swagger-ui-dist")

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pending</title>
<link rel="stylesheet" href="/swagger-ui/swagger-ui.css"></head>
<body><div id="swagger"></div><pre id="results"></pre>
<script src="/swagger-ui/swagger-ui-bundle.js"></script>
<script>
const daemon = "DAEMON";
const results = {};
async function readStatic() {
  try {
    const answer = await fetch(daemon + "/hello.txt");
    results.staticStatus = answer.status;
    results.staticText = await answer.text();
  } catch (error) { results.staticError = String(error); }
}
async function login() {
  try {
    // A JSON body makes this a request that needs a preflight.
    const answer = await fetch(daemon + "/json", {method: "POST", headers: {"Content-Type": "application/json"},
      body: JSON.stringify({jsonrpc: "2.0", method: "login", params: {loginName: "demo", password: "demo"}, id: 1})});
    results.loginStatus = answer.status;
    results.loginText = await answer.text();
  } catch (error) { results.loginError = String(error); }
}
function renderSwagger() {
  return new Promise(resolve => {
    SwaggerUIBundle({url: daemon + "/api/swagger.json", dom_id: "#swagger", onComplete: resolve});
    setTimeout(resolve, 20000);
  }).then(() => {
    const title = document.querySelector(".swagger-ui .info .title");
    results.swaggerTitle = title ? title.textContent : "";
    results.swaggerOperations = document.querySelectorAll(".swagger-ui .opblock").length;
    const error = document.querySelector(".swagger-ui .errors-wrapper");
    results.swaggerErrors = error ? error.textContent : "";
  });
}
readStatic().then(login).then(renderSwagger).finally(() => {
  document.getElementById("results").textContent = JSON.stringify(results);
  document.title = "done";
});
</script></body></html>
"""


# A page of the daemon's own origin, in a frame of the other origin's page: an
# XMLHttpRequest with the user's credentials makes the browser keep them for the daemon, and
# a text/plain post of the daemon's own origin still works with them. It tells the page
# what it saw.
OWN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>own</title></head><body><script>
const seen = {};
const login = new XMLHttpRequest();
login.open("POST", "/json", false, "demo", "demo");
login.setRequestHeader("Content-Type", "application/json");
login.send(JSON.stringify({jsonrpc: "2.0", method: "ox_GetSystemInfo", params: {}, id: 1}));
seen.loginStatus = login.status;
fetch("/json", {method: "POST", headers: {"Content-Type": "text/plain"},
                body: JSON.stringify({jsonrpc: "2.0", method: "GetDNSZones", params: {}, id: 2})})
  .then(answer => { seen.ownPostStatus = answer.status; }, error => { seen.ownPostError = String(error); })
  .finally(() => parent.postMessage(seen, "*"));
</script></body></html>
"""

# The other origin's page: once the browser holds the credentials, a form whose text/plain
# body reads as a JSON-RPC command goes to the daemon (into a frame, so the page stays).
FORM_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pending</title></head><body>
<iframe src="DAEMON/own.html"></iframe><iframe name="sink"></iframe>
<form id="form" method="POST" enctype="text/plain" action="DAEMON/json" target="sink">
<input type="hidden" name='{"jsonrpc":"2.0","method":"AddDNSZone","params":{"name":"csrf.example"},"id":3,"x":"'
 value='"}'></form>
<pre id="results"></pre>
<script>
const results = {};
function submitForm() {
  document.querySelector("iframe[name=sink]").addEventListener("load", () => {
    results.formAnswered = true;
    document.getElementById("results").textContent = JSON.stringify(results);
    document.title = "done";
  });
  document.getElementById("form").submit();
}
window.addEventListener("message", event => {
  Object.assign(results, event.data);
  // An image whose address runs a command: the browser sends it with the credentials too.
  const image = new Image();
  image.onload = image.onerror = () => { results.imageAnswered = true; submitForm(); };
  image.src = "DAEMON/api/command/AddDNSZone?name=image.example";
});
</script></body></html>
"""


class BrowserOnAnotherOrigin(DaemonTestCase):
    web_files = {"hello.txt": "static for the browser\n"}

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(SWAGGER_UI, "swagger-ui-bundle.js")):
            raise RuntimeError("swagger-ui-dist is missing: run scripts/setup.sh (npm ci in %s)" % BROWSER_DIR)
        super().setUpClass()
        # The page's own origin: another port of the loopback address.
        cls.pages = PageServer()
        os.symlink(os.path.abspath(SWAGGER_UI), os.path.join(cls.pages.directory, "swagger-ui"))
        cls.pages.add("index.html", PAGE.replace("DAEMON", cls.daemon.url("")))
        cls.pages.add("form.html", FORM_PAGE.replace("DAEMON", cls.daemon.url("")))
        # The daemon reads its static files when they are asked for.
        with open(os.path.join(cls.daemon.web, "own.html"), "w", encoding="utf-8") as handle:
            handle.write(OWN_PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.pages.close()
        super().tearDownClass()

    def run_page(self, name):
        """What the page saw, as the dictionary it wrote."""
        return run_page(self, self.pages.url(name))

    def test_swagger_ui_static_file_and_login_from_another_origin(self):
        seen = self.run_page("index.html")
        self.assertEqual(seen.get("staticStatus"), 200, seen)
        self.assertEqual(seen.get("staticText"), "static for the browser\n")
        # The preflight was answered, so the login went out and its answer could be read.
        self.assertNotIn("loginError", seen)
        self.assertEqual(seen.get("loginStatus"), 200, seen)
        answer = json.loads(seen["loginText"])
        self.assertEqual(answer.get("id"), 1)
        self.assertRegex(answer["result"]["session"], r"^[A-Za-z0-9_-]{42}$")
        self.assertIn("Login", self.standin.request_names())
        # Swagger UI drew the description with its operations and no error.
        self.assertEqual(seen.get("swaggerErrors"), "", seen)
        self.assertNotEqual(seen.get("swaggerTitle"), "", seen)
        self.assertGreater(seen.get("swaggerOperations", 0), 0, seen)

    def test_form_of_another_origin_cannot_use_the_browsers_credentials(self):
        before = len(self.standin.control("requests")["requests"])
        seen = self.run_page("form.html")
        relayed = json.dumps(self.standin.control("requests")["requests"][before:])
        # The browser held the credentials: its own origin's text/plain post went through with them.
        self.assertEqual(seen.get("loginStatus"), 200, seen)
        self.assertEqual(seen.get("ownPostStatus"), 200, seen)
        self.assertIn("GetDNSZones", relayed)
        # The form was answered, and its command never reached the central server.
        self.assertTrue(seen.get("formAnswered"), seen)
        self.assertTrue(seen.get("imageAnswered"), seen)
        self.assertNotIn("AddDNSZone", relayed)
        self.assertNotIn("csrf.example", relayed)
        self.assertNotIn("image.example", relayed)
        self.assertIn("Credentials not used, a page of another origin sent the request: ", self.daemon.log_text())
        self.assertIn('"demo" from [127.0.0.1:', self.daemon.log_text())

if __name__ == "__main__":
    unittest.main()
