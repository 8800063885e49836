#!/usr/bin/env python3
"""Runs a command (its arguments) in a network namespace of its own with its loopback up, as
the process tests of the link to the central server ask: nothing of another run on the
machine shares its ports, and nothing it does reaches another's. Where the machine does not
let this user make one (unshare -rn), the command runs in this namespace, and says so."""

import os
import shutil
import subprocess
import sys


def main():
    command = sys.argv[1:]
    if not command:
        sys.stderr.write("usage: in_network_namespace.py COMMAND [ARGUMENT ...]\n")
        return 2
    unshare = shutil.which("unshare")
    ip = shutil.which("ip") or next((path for path in ("/usr/sbin/ip", "/sbin/ip") if os.access(path, os.X_OK)), None)
    if unshare and ip:
        probe = subprocess.run([unshare, "-rn", ip, "link", "set", "lo", "up"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if probe.returncode == 0:
            os.execv(unshare, [unshare, "-rn", "sh", "-c", '"$0" link set lo up && exec "$@"', ip] + command)
    sys.stderr.write("in_network_namespace.py: no network namespace of its own here; the run shares this one\n")
    os.execvp(command[0], command)
    return 1


if __name__ == "__main__":
    sys.exit(main())
