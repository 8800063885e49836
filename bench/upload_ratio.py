#!/usr/bin/env python3
"""How close the update agent's package upload comes to the machine's own tools.

Starts oxupdaterd as a process (root only, as the agent itself) with a signing key made
here, logs in through the Python central-server peer of tests/peer and uploads signed
packages of random bytes (UploadToServer, compression off) over the secure channel. In
the same run it times `openssl enc -d -aes-128-cfb` plus `openssl dgst -sha256` over the
same file: the decryption and the hash that the agent cannot avoid.

Printed per run and as the best of all runs: the agent's CPU seconds (user and system,
from /proc/<pid>/stat before and after the upload), its wall time (from the first byte
sent to the answer), its peak resident memory during the upload (VmHWM after resetting it
through /proc/<pid>/clear_refs), the client's own CPU seconds (to see that the client is
not what limits the run), the openssl figures and the ratios.

  bench/upload_ratio.py [--agent build/release/oxupdaterd/oxupdaterd] [--size-mb 75] [--runs 5]

The default agent is the one that scripts/run.sh builds.
"""

import argparse
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))

import ua_central  # noqa: E402  (the peer's folder is put on the path above)

FINGERPRINT = "bench:central"
PACKAGE_NAME = "bench.tar"
START_SECONDS = 60.0


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_listening(port, agent):
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        if agent.poll() is not None:
            raise RuntimeError("the agent ended at start with %d" % agent.returncode)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1.0).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the agent did not listen within %d s" % START_SECONDS)


def cpu_seconds(pid):
    """User plus system time of the whole process (all its threads, ended ones too)."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3, utime 14 and stime 15 (1-based) of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def reset_peak_memory(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as refs:
        refs.write("5")


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def timed_child(argv):
    """(CPU seconds, wall seconds) of one child process run to its end."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError("%s ended with %d" % (argv[0], child.returncode))
    return usage.ru_utime + usage.ru_stime, wall


def openssl_figures(path, work):
    """The standard tools over the same file: decrypt it into a file, then hash it."""
    key = os.urandom(16).hex()
    iv = os.urandom(16).hex()
    plain = os.path.join(work, "openssl.out")
    dec_cpu, dec_wall = timed_child(["openssl", "enc", "-d", "-aes-128-cfb", "-K", key, "-iv", iv,
                                     "-in", path, "-out", plain])
    os.unlink(plain)
    dgst_cpu, dgst_wall = timed_child(["openssl", "dgst", "-sha256", path])
    return dec_cpu + dgst_cpu, dec_wall + dgst_wall


def client_cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def one_run(central, pid, key, size, work):
    data = os.urandom(size)
    path = os.path.join(work, "package.bin")
    with open(path, "wb") as out:
        out.write(data)
    signature = key.sign(data, padding.PKCS1v15(), hashes.SHA256()).hex()

    reset_peak_memory(pid)
    agent_before = cpu_seconds(pid)
    client_before = client_cpu()
    start = time.monotonic()
    answer = central.upload(ua_central.UPLOAD_TO_SERVER, PACKAGE_NAME, "", signature, size, data)
    wall = time.monotonic() - start
    client = client_cpu() - client_before
    agent = cpu_seconds(pid) - agent_before
    peak = peak_memory_mb(pid)
    if answer.error:
        raise RuntimeError("upload refused: %d %s" % (answer.error, answer.text))
    del data
    ssl_cpu, ssl_wall = openssl_figures(path, work)
    os.unlink(path)
    return {"cpu": agent, "wall": wall, "rss": peak, "client": client, "ssl_cpu": ssl_cpu, "ssl_wall": ssl_wall}


def report(label, run):
    print("%-6s agent cpu %6.3f s  wall %6.3f s  peak rss %6.1f MB  client cpu %6.3f s  |  openssl cpu %6.3f s"
          "  wall %6.3f s  |  cpu ratio %5.2f  wall ratio %5.2f"
          % (label, run["cpu"], run["wall"], run["rss"], run["client"], run["ssl_cpu"], run["ssl_wall"],
             run["cpu"] / run["ssl_cpu"], run["wall"] / run["ssl_wall"]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--agent", default=os.path.join(ROOT, "build", "release", "oxupdaterd", "oxupdaterd"),
                        help="the oxupdaterd program (default: the run build's)")
    parser.add_argument("--size-mb", type=int, default=75)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("the agent runs only as root", file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="ox_upload_bench_")
    agent = None
    try:
        data_dir = os.path.join(work, "data")
        temp_dir = os.path.join(work, "tmp")
        os.makedirs(data_dir)
        os.makedirs(temp_dir)
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        key_hex = key.public_key().public_bytes(serialization.Encoding.DER,
                                                serialization.PublicFormat.SubjectPublicKeyInfo).hex()
        with open(os.path.join(data_dir, "preferences.cfg"), "w") as prefs:
            prefs.write('<UpdateSigningKey value="%s" />\n' % key_hex)

        port = free_port()
        env = dict(os.environ, TMPDIR=temp_dir)
        agent = subprocess.Popen([os.path.abspath(args.agent), "-f", "-d", data_dir, "-p", str(port), "-ll", "1",
                                  "-lf", os.path.join(work, "agent.log")], env=env, stdout=subprocess.DEVNULL)
        wait_listening(port, agent)
        central = ua_central.Central(port)
        central.connect_exchange()
        login = central.login(FINGERPRINT)
        if login.error:
            raise RuntimeError("login refused: %d %s" % (login.error, login.text))

        size = args.size_mb * 1024 * 1024
        print("upload of %d bytes of random data, %d runs" % (size, args.runs), flush=True)
        runs = []
        for index in range(args.runs):
            runs.append(one_run(central, agent.pid, key, size, work))
            report("run %d" % (index + 1), runs[-1])
        central.close()
        best = {name: min(run[name] for run in runs) for name in runs[0]}
        best["rss"] = max(run["rss"] for run in runs)
        print("best of %d (peak rss: the highest):" % len(runs))
        report("best", best)
        if best["client"] >= 0.9 * best["wall"]:
            print("note: the client was busy for most of the wall time; it may be what limits it")
        return 0
    finally:
        if agent is not None and agent.poll() is None:
            agent.terminate()
            agent.wait(60)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
