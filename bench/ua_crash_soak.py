#!/usr/bin/env python3
"""What kill -9 of the update agent at a random moment of an upload or an installation
leaves behind, and whether any of it breaks the agent's promises: no verified package's
record is lost, no change that was answered is lost, and no installer runs twice unless
the central server sends its package again.

Run as root after a build of the agent (release or the test build):

  python3 bench/ua_crash_soak.py --agent build/release/oxupdaterd/oxupdaterd --rounds 300

Each round a central server (tests/peer/ua_central.py) sends one request, chosen in turn
among --kinds:
  upload    UploadToServer of a new package (--size bytes of script)
  install   UpdateServer of a package uploaded just before (not cut off)
  update    Update: a new package uploaded and installed in one request
  replace   UploadToServer of a newer package of the name of one uploaded before, which it
            replaces
and the agent is killed (SIGKILL) a random time after the request started: uniform over
the longest time that request took in --calibrate rounds without a kill. Each installer
writes a line into a file of its own when it runs and then sleeps --installer-ms. Then
the agent starts again and the round checks:
  - every package of earlier rounds has the status it had (02 verified, 04 installed,
    00 failed; 03 while an installer that outlived a killed agent runs, then 00), read
    back through the protocol;
  - the round's package has the status of an answer that came before the kill;
  - an installer that ran (its line) belongs to a package that is 00 or 04 now, never 02
    (which would let it run again without a new upload), and one that is 04 ran once;
  - every entry of the work directory is named by a record of the file (read here with
    ElementTree; a running installer's note "<directory>.installer" by its directory's),
    and no unfinished new record file stays (one seen at two checks in a row: a save may
    be under way at one);
  - every package that the file says is uploaded (02) has its file, and of a replacement
    exactly one package of the name is uploaded: the older one or the newer one.
It prints, per kind of request, what the kills left (the round's status after the
restart, installer runs, whether an answer had come) and every broken promise.
"""

import argparse
import collections
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peer"))

import ua_central  # noqa: E402
from ua_central_peer import FINGERPRINT, make_package, sign  # noqa: E402

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402

RECORD_FILE = "oxUpdateInfo.xml"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Agent:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="ua_crash_soak.")
        self.data = os.path.join(self.dir, "data")
        self.work = os.path.join(self.data, "packages")
        self.runs = os.path.join(self.dir, "runs")
        for path in (self.data, self.runs, os.path.join(self.dir, "tmp"), os.path.join(self.dir, "root")):
            os.makedirs(path)
        os.chmod(self.data, 0o700)
        self.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        der = self.key.public_key().public_bytes(serialization.Encoding.DER,
                                                 serialization.PublicFormat.SubjectPublicKeyInfo)
        with open(os.path.join(self.data, "preferences.cfg"), "w") as out:
            out.write('<UpdateSigningKey value="%s" />\n' % der.hex())
        os.chmod(os.path.join(self.data, "preferences.cfg"), 0o600)
        self.log = os.path.join(self.dir, "agent.log")
        self.process = None
        self.port = 0

    def start(self):
        self.port = free_port()
        if os.path.exists(self.log):
            os.remove(self.log)
        environment = dict(os.environ, TMPDIR=os.path.join(self.dir, "tmp"),
                           OX_SYSTEM_ROOT=os.path.join(self.dir, "root"))
        self.process = subprocess.Popen([self.args.agent, "-f", "-d", self.data, "-a", "127.0.0.1", "-p",
                                         str(self.port), "-ll", "3", "-lf", self.log], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if os.path.exists(self.log) and "Listening started" in open(self.log, errors="replace").read():
                return
            if self.process.poll() is not None:
                lines = open(self.log, errors="replace").read().splitlines() if os.path.exists(self.log) else []
                raise RuntimeError("the agent ended at its start (exit %d): %s"
                                   % (self.process.returncode, " | ".join(lines[-5:])))
            time.sleep(0.05)
        raise RuntimeError("the agent did not start listening")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=120)

    def central(self):
        central = ua_central.Central(self.port)
        central.connect_exchange()
        answer = central.login(FINGERPRINT)
        if answer.error:
            raise RuntimeError("login refused: %d" % answer.error)
        return central

    def records(self):
        """signature -> (status, package file, unpacked directory), as the file holds them."""
        path = os.path.join(self.data, RECORD_FILE)
        if not os.path.exists(path):
            return {}
        root = ElementTree.parse(path).getroot()
        found = {}
        for update in root:
            def text(name):
                element = update.find(name)
                return (element.text or "") if element is not None else ""
            found[text("signature").upper()] = (int(text("updateStatus")), text("tmpFileName"), text("tmpDirName"))
        return found

    def runs_of(self, name):
        path = os.path.join(self.runs, name)
        return len(open(path).read().splitlines()) if os.path.exists(path) else 0


class Soak:
    def __init__(self, args):
        self.args = args
        self.agent = Agent(args)
        self.expected = {}  # signature -> status of earlier rounds' packages
        self.number = 0
        self.outcomes = collections.Counter()
        self.broken = []
        self.windows = {}
        # The signature of the package of REPLACED_NAME that is uploaded now.
        self.replaced = None
        # New record files that the last check saw.
        self.unfinished = set()

    REPLACED_NAME = "same.tar"

    def package(self, name=None):
        self.number += 1
        name = name or "pkg%04d.tar" % self.number
        script = ("echo ran >> '%s'\nsleep %.3f\n# %d %s\n"
                  % (os.path.join(self.agent.runs, name), self.args.installer_ms / 1000.0, self.number,
                     "x" * self.args.size))
        data = make_package(name, script)
        return name, data, sign(self.agent.key, data)

    def request(self, kind, name, data, signature, answers):
        """Sends the round's request on its own connection; records the answer's code."""
        try:
            central = self.agent.central()
            if kind in ("upload", "replace"):
                answer = central.upload(ua_central.UPLOAD_TO_SERVER, name, "", signature, len(data), data)
            elif kind == "update":
                answer = central.upload(ua_central.UPDATE, name, "", signature, len(data), data)
            else:
                answer = central.install(signature)
            answers.append(answer.error)
            central.close()
        except Exception:  # the agent was killed: no answer
            pass

    def prepare(self, kind):
        if kind == "replace" and self.replaced is None:
            name, data, signature = self.package(self.REPLACED_NAME)
            answers = []
            self.request("upload", name, data, signature, answers)
            if answers != [0]:
                raise RuntimeError("the first package to replace: %s" % answers)
            self.replaced = signature.upper()
            self.expected[self.replaced] = 2
        name, data, signature = self.package(self.REPLACED_NAME if kind == "replace" else None)
        if kind == "install":
            central = self.agent.central()
            error = central.upload(ua_central.UPLOAD_TO_SERVER, name, "", signature, len(data), data).error
            central.close()
            if error:
                raise RuntimeError("upload before the install: %d" % error)
            self.expected[signature.upper()] = 2
        return name, data, signature

    def calibrate(self):
        for kind in self.args.kinds:
            longest = 0.0
            for _ in range(self.args.calibrate):
                name, data, signature = self.prepare(kind)
                answers = []
                began = time.monotonic()
                self.request(kind, name, data, signature, answers)
                longest = max(longest, time.monotonic() - began)
                if answers != [0]:
                    raise RuntimeError("%s without a kill: %s" % (kind, answers))
                self.expected[signature.upper()] = 2 if kind in ("upload", "replace") else 4
                if kind == "replace":
                    self.expected[self.replaced] = 0
                    self.replaced = signature.upper()
            self.windows[kind] = longest * 1.2

    def round(self, kind):
        name, data, signature = self.prepare(kind)
        answers = []
        worker = threading.Thread(target=self.request, args=(kind, name, data, signature, answers))
        delay = random.uniform(0, self.windows[kind])
        worker.start()
        time.sleep(delay)
        self.agent.kill()
        worker.join()
        self.agent.start()
        self.check(kind, name, signature, answers)

    def check(self, kind, name, signature, answers):
        key = signature.upper()
        older = self.replaced if kind == "replace" else None
        central = self.agent.central()
        status = central.package_status(signature).data[0]
        if older:
            older_status = central.package_status(older).data[0]
            if (status == 2) == (older_status == 2):
                self.broken.append("replace %s: the newer package %02d, the older one %02d"
                                   % (name, status, older_status))
            self.expected[older] = older_status
            if status == 2:
                self.replaced = key
        for other, wanted in self.expected.items():
            if other in (key, older):
                continue
            found = central.package_status(other).data[0]
            if wanted == 3 and found == 0:
                # Its installer, which outlived the agent killed in its round, has ended.
                self.expected[other] = 0
            elif found != wanted:
                self.broken.append("%s round %s: an earlier package went from %02d to %02d" % (kind, name, wanted, found))
        central.close()
        runs = self.agent.runs_of(name)
        answered = answers[0] if answers else None
        if answered == 0 and status != (2 if kind in ("upload", "replace") else 4):
            self.broken.append("%s %s: answered 0, then %02d after the restart" % (kind, name, status))
        if runs and status == 2:
            self.broken.append("%s %s: its installer ran and it can be installed again" % (kind, name))
        if runs > 1 or (status == 4 and runs != 1):
            self.broken.append("%s %s: status %02d after %d runs" % (kind, name, status, runs))
        records = self.agent.records()
        for other, (found, package, _) in records.items():
            if found == 2 and not os.path.isfile(package):
                self.broken.append("%s %s: %s recorded as uploaded without its file %s" % (kind, name, other, package))
        named = {os.path.basename(path) for record in records.values() for path in record[1:] if path}
        named |= {entry + ".installer" for entry in named}
        left = sorted(set(os.listdir(self.agent.work)) - named)
        unfinished = {entry for entry in os.listdir(self.agent.data) if entry.startswith(RECORD_FILE + ".tmp")}
        stayed = sorted(unfinished & self.unfinished)
        self.unfinished = unfinished
        if stayed or any(entry.startswith(("oxupload", "unpack")) for entry in left):
            self.broken.append("%s %s: left %s" % (kind, name, stayed + left))
        for entry in left:
            # A package whose installation was recorded as done before its file went.
            path = os.path.join(self.agent.work, entry)
            if os.path.isfile(path):
                os.remove(path)
        outcome = "status %02d, installer ran %d, %s%s" % (
            status, runs, "answered %d" % answered if answered is not None else "no answer",
            ", an unnamed package file left" if left else "")
        self.outcomes[(kind, outcome)] += 1
        self.expected[key] = status

    def run(self):
        self.agent.start()
        try:
            self.calibrate()
            kinds = self.args.kinds
            for index in range(self.args.rounds):
                self.round(kinds[index % len(kinds)])
                if (index + 1) % 50 == 0:
                    print("%d rounds" % (index + 1), file=sys.stderr, flush=True)
            self.agent.stop()
        finally:
            if self.agent.process and self.agent.process.poll() is None:
                self.agent.kill()
            if not self.args.keep:
                shutil.rmtree(self.agent.dir)
        print("kill -9 at a random moment: %d rounds (windows: %s)"
              % (self.args.rounds, ", ".join("%s %.0f ms" % (k, v * 1000) for k, v in self.windows.items())))
        for (kind, outcome), count in sorted(self.outcomes.items()):
            print("  %-7s %4d  %s" % (kind, count, outcome))
        print("broken promises: %d" % len(self.broken))
        for line in self.broken:
            print("  " + line)
        return 1 if self.broken else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--calibrate", type=int, default=3)
    parser.add_argument("--size", type=int, default=200000)
    parser.add_argument("--installer-ms", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--kinds", default="upload,install,update,replace",
                        type=lambda text: tuple(text.split(",")),
                        help="the requests, taken in turn (upload, install, update, replace)")
    parser.add_argument("--keep", action="store_true", help="keep the agent's directory")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("the agent runs only as root")
    random.seed(args.seed)
    return Soak(args).run()


if __name__ == "__main__":
    sys.exit(main())
