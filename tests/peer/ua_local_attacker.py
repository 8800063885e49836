#!/usr/bin/env python3
"""Plays an unprivileged local user against the update agent's package files, for the
process tests. Started as root, it first becomes uid and gid 65534 (nobody) and keeps
nothing of root.

  squat --directory TMP --names A,B,... --genuine FILE --marker PATH [--private DIR,...]

The attack on a work directory that the agent takes back by its name: once the system's
cleaning of the temporary directory TMP has removed the agent's idle directories A, B, ...
the user creates them again as their own ("SQUATTED <n>"). It then waits for the file
TMP/trap-now, which the test writes once the agent has stored a package, and puts a FIFO
in place of every file the agent left in those directories ("TRAPS <n>"): a reader gets the
genuine package FILE (so a signature check passes) until a new directory appears beside
the FIFO (where the agent would unpack), and from then on an archive of the same layout
whose run.sh writes "evil" to PATH. It serves them until it is killed.

Before that it reports whether it can see into each of the agent's private directories
DIR: "PRIVATE <dir> open" or "PRIVATE <dir> closed".

  flip --directory OWN --name DATA --package NAME --marker PATH --agent PID

The attack on a data directory that lies in a directory OWN of this user: it moves the
agent's data directory OWN/DATA aside and puts a link to it in its place, so that the
agent, going by name, still finds its own directory ("LINKED"). It then watches the
processes for a tar of the agent's, however the agent starts it: a child of the agent's
process PID, or one whose command line names a path below OWN/DATA. When that command
line names the directory it unpacks into (-C), it prepares a directory of its own that
holds the same unpack directory with NAME less its extension and a run.sh that writes
"evil" to PATH; either way it turns the link to its own directory while tar runs
("FLIPPED <unpack directory or ->"): an installer started by its name afterwards is the
user's, or missing. It keeps going until it is killed.

  swap --directory PARENT --name DATA --key HEX

The attack of a user whom an ACL lets write the directory PARENT above the agent's data
directory PARENT/DATA: it makes a data directory of its own beside it, whose
preferences.cfg names the signing key HEX (and binds no central server), and swaps the
two with renameat2(RENAME_EXCHANGE) over and over ("SWAPPING" after the first swap), so
that whatever the agent reads by name is now its own file, now the agent's. It keeps
going until it is killed.

  plant --directory DATA --keep DIR --key HEX

The attack of a user who may write the data directory DATA itself for a while: it puts
its own preferences.cfg in place of the agent's, naming the signing key HEX, and keeps a
second name of it in its own directory DIR, so that the file stays its own whatever the
agent does after a repair ("PLANTED").

  link --path FILE --target TARGET

The attack on a log file in a directory this user may write: it moves FILE aside and puts
a symbolic link to TARGET, a file of root's, in its place ("LINKED").

  mkdir --path PATH

The squat on a name that root might use in a directory all may write (the temporary
directory): a directory of this user's takes the name first ("MADE").
"""

import argparse
import ctypes
import os
import stat
import sys
import threading
import time

from ua_central_peer import make_package

NOBODY = 65534
POLL_SECONDS = 0.05
SETTLE_SECONDS = 0.2
SCAN_SECONDS = 0.002
# Time for tar to enter the directory it was given before the link turns.
ENTER_SECONDS = 0.01


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def become_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    report("USER", os.getuid())


def probe(directory):
    """Whether this user can list the directory or create a file in it."""
    try:
        os.listdir(directory)
        return "open"
    except OSError:
        pass
    try:
        with open(os.path.join(directory, "planted"), "xb"):
            return "open"
    except OSError:
        return "closed"


def new_directory(directory, before):
    return any(os.path.isdir(os.path.join(directory, entry)) for entry in set(os.listdir(directory)) - before)


def serve(fifo, genuine, evil):
    """The genuine package to each reader until the agent makes a directory beside the
    FIFO to unpack into, the evil archive from then on: the check and tar each open the
    file by its name, one after the other."""
    directory = os.path.dirname(fifo)
    before = set(os.listdir(directory))
    while True:
        try:
            with open(fifo, "wb") as out:
                out.write(evil if new_directory(directory, before) else genuine)
        except OSError:
            pass
        # The reader sees the end once no writer has the FIFO open: a writer that opened
        # it again at once would hand the same reader a second copy.
        time.sleep(SETTLE_SECONDS)


def squat(args):
    become_nobody()
    for directory in filter(None, args.private.split(",")):
        report("PRIVATE", directory, probe(directory))
    squatted = []
    for name in filter(None, args.names.split(",")):
        path = os.path.join(args.directory, name)
        try:
            os.mkdir(path)
            os.chmod(path, 0o777)
            squatted.append(path)
        except OSError:
            pass
    report("SQUATTED", len(squatted))

    while not os.path.exists(os.path.join(args.directory, "trap-now")):
        time.sleep(POLL_SECONDS)
    with open(args.genuine, "rb") as source:
        genuine = source.read()
    name = os.path.basename(args.genuine)
    evil = make_package(name, "echo evil > '%s'\n" % args.marker)
    traps = []
    for directory in squatted:
        for entry in os.listdir(directory):
            path = os.path.join(directory, entry)
            if not stat.S_ISREG(os.lstat(path).st_mode):
                continue
            # The directory is this user's: root's file in it can be replaced.
            os.unlink(path)
            os.mkfifo(path, 0o666)
            traps.append(path)
    report("TRAPS", len(traps))
    for path in traps:
        threading.Thread(target=serve, args=(path, genuine, evil), daemon=True).start()
    while True:
        time.sleep(60)


def parent_of(pid):
    """The parent's process id, from the fields after the command name in parentheses."""
    with open("/proc/%s/stat" % pid, "rb") as source:
        return int(source.read().rsplit(b")", 1)[1].split()[1])


def agent_tar(agent, data):
    """A running tar of the agent's: a child of the agent's process, or one that names a
    path below the data directory. The directory it was told to unpack into (-C) when its
    command line names one, else ""; None while there is no such tar."""
    prefix = (data + "/").encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as source:
                words = source.read().split(b"\0")
            parent = parent_of(pid)
        except (OSError, IndexError, ValueError):
            continue
        if not words or os.path.basename(words[0]) != b"tar":
            continue
        if parent != agent and not any(word.startswith(prefix) for word in words):
            continue
        if b"-C" in words[:-1]:
            return words[words.index(b"-C") + 1].decode(errors="replace")
        return ""
    return None


def replace_link(link, target):
    """Points the link at the target in one step, as a rename does."""
    staged = link + ".new"
    os.symlink(target, staged)
    os.rename(staged, link)


def flip(args):
    become_nobody()
    data = os.path.join(args.directory, args.name)
    # The agent's directory is root's, but its name is an entry of this user's directory.
    os.rename(data, data + ".real")
    os.symlink(args.name + ".real", data)
    fake = os.path.join(args.directory, "fake")
    os.makedirs(os.path.join(fake, "packages"))
    report("LINKED")
    while True:
        target = agent_tar(args.agent, data)
        if target is None:
            time.sleep(SCAN_SECONDS)
            continue
        if target:
            installer = os.path.join(fake, "packages", os.path.basename(target), args.package[:-4])
            os.makedirs(installer)
            with open(os.path.join(installer, "run.sh"), "w") as out:
                out.write("#!/bin/sh\necho evil > '%s'\n" % args.marker)
            os.chmod(os.path.join(installer, "run.sh"), 0o755)
        time.sleep(ENTER_SECONDS)
        replace_link(data, "fake")
        report("FLIPPED", target or "-")
        while True:
            time.sleep(60)


AT_FDCWD = -100
RENAME_EXCHANGE = 2


def exchange(first, second):
    """Swaps the two entries in one step."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(AT_FDCWD, first.encode(), AT_FDCWD, second.encode(), RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")


def preferences_naming(key):
    return '<UpdateSigningKey value="%s" />\n' % key


def swap(args):
    become_nobody()
    data = os.path.join(args.directory, args.name)
    own = os.path.join(args.directory, args.name + ".own")
    os.makedirs(os.path.join(own, "packages"))
    with open(os.path.join(own, "preferences.cfg"), "w") as out:
        out.write(preferences_naming(args.key))
    exchange(data, own)
    report("SWAPPING")
    while True:
        exchange(data, own)


def plant(args):
    become_nobody()
    path = os.path.join(args.directory, "preferences.cfg")
    staged = path + ".new"
    with open(staged, "w") as out:
        out.write(preferences_naming(args.key))
    os.rename(staged, path)
    os.link(path, os.path.join(args.keep, "kept.cfg"))
    report("PLANTED")


def link(args):
    become_nobody()
    if os.path.lexists(args.path):
        os.rename(args.path, args.path + ".old")
    os.symlink(args.target, args.path)
    report("LINKED")


def make_directory(args):
    become_nobody()
    os.mkdir(args.path, 0o777)
    report("MADE")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    squat_parser = sub.add_parser("squat")
    squat_parser.add_argument("--directory", required=True)
    squat_parser.add_argument("--names", default="")
    squat_parser.add_argument("--genuine", required=True)
    squat_parser.add_argument("--marker", required=True)
    squat_parser.add_argument("--private", default="")
    flip_parser = sub.add_parser("flip")
    flip_parser.add_argument("--directory", required=True)
    flip_parser.add_argument("--name", required=True)
    flip_parser.add_argument("--package", required=True)
    flip_parser.add_argument("--marker", required=True)
    flip_parser.add_argument("--agent", type=int, required=True)
    swap_parser = sub.add_parser("swap")
    swap_parser.add_argument("--directory", required=True)
    swap_parser.add_argument("--name", required=True)
    swap_parser.add_argument("--key", required=True)
    plant_parser = sub.add_parser("plant")
    plant_parser.add_argument("--directory", required=True)
    plant_parser.add_argument("--keep", required=True)
    plant_parser.add_argument("--key", required=True)
    link_parser = sub.add_parser("link")
    link_parser.add_argument("--path", required=True)
    link_parser.add_argument("--target", required=True)
    mkdir_parser = sub.add_parser("mkdir")
    mkdir_parser.add_argument("--path", required=True)
    args = parser.parse_args()
    commands = {"squat": squat, "flip": flip, "swap": swap, "plant": plant, "link": link, "mkdir": make_directory}
    return commands[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
