#!/usr/bin/env python3
"""Plays the central server against a running update agent, for the end-to-end tests.

  keygen DIR     makes the signing key DIR/signing.pem and prints "KEY <hex DER public key>"
  run ...        runs the whole conversation and prints one line per step:
                 "<STEP> <error code> [details]", then "DONE" (or "ERROR <reason>")
  resume ...     after a restart of the agent: installs a package that "run" uploaded
  foreign ...    a Connect, then a login with a fingerprint the agent was never bound to:
                 "LOGIN <error code>", then "DONE"
  upload ...     logs in and uploads one package (--kind update also installs it) whose
                 run.sh runs --script with the installer arguments --args: "UPLOAD <error
                 code> <signature>"; --save FILE keeps a copy of the package; --files N
                 adds N empty files beside run.sh
  partial ...    logs in and sends only the first part of an upload of a package (--name)
                 holding --size bytes of script: "PARTIAL <signature>"; then waits until
                 the agent closes the connection: "CLOSED"
  install ...    logs in and installs the package of --signature: "INSTALL <error code>"
                 (with --show-text, upload and install print an error's text on a line
                 "TEXT <text>" after it)

A login that upload, install, names or dumps makes is refused: "LOGIN <error code>" (or
"LOGIN closed" for a connection closed before it) and nothing more. upload and install log in with --fingerprint (the central server's own by
default).
  names ...      logs in and uploads a signed package under each --name (hex of its bytes):
                 "NAME <hex> <error code>"; asks the version of each --service (hex):
                 "SERVICE <hex> [<version>]"
  dumps ...      logs in and asks for --count crash dumps: "DUMP <error code> <path>" each
  exchanges ...  from --source, --rounds times each of the protocol's exchanges before a
                 login, each on a connection of its own that it closes in order once the
                 Connect is answered: a Connect without compression ("plain") and with it
                 asked for ("compressed"), a Connect in two packets written a byte at a time
                 ("fragmented"), keep-alives answered before the Connect ("keepalives"), a
                 request cancelled before its Connect ("cancel"): "EXCHANGE <name> ok" or
                 "EXCHANGE <name> failed <reason>" each; then a Connect and a login on a
                 new connection: "LOGIN <error code>" (or "LOGIN closed")

Packages are tar archives made here (tarfile) holding "<name>/run.sh", signed with
RSASSA-PKCS1-v1_5 and SHA-256 over the whole file.
"""

import argparse
import hashlib
import io
import os
import socket
import sys
import tarfile
import threading
import traceback

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

import oxnetobjects as net
import oxsecure
import ua_central
from ua_central import Central

FINGERPRINT = "3F:2A:central-one"
OTHER_FINGERPRINT = "77:01:central-two"


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def keygen(directory):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    with open(os.path.join(directory, "signing.pem"), "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    der = key.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo)
    report("KEY", der.hex())


def load_key(path):
    with open(path, "rb") as source:
        return serialization.load_pem_private_key(source.read(), password=None)


def sign(key, data):
    return key.sign(data, padding.PKCS1v15(), hashes.SHA256()).hex()


def make_package(name, script, files=0, prefix=""):
    """A tar archive of "<name less extension>/run.sh" (and that many empty files after
    it), each member's name after the prefix ("./", say); gzip-compressed for ".tgz"."""
    buffer = io.BytesIO()
    mode = "w:gz" if name.lower().endswith(".tgz") else "w"
    with tarfile.open(fileobj=buffer, mode=mode) as archive:
        directory = tarfile.TarInfo(prefix + name[:-4])
        directory.type = tarfile.DIRTYPE
        directory.mode = 0o755
        archive.addfile(directory)
        content = ("#!/bin/sh\n" + script).encode()
        info = tarfile.TarInfo(prefix + name[:-4] + "/run.sh")
        info.size = len(content)
        info.mode = 0o755
        archive.addfile(info, io.BytesIO(content))
        for number in range(files):
            archive.addfile(tarfile.TarInfo("%s%s/empty%d" % (prefix, name[:-4], number)))
    return buffer.getvalue()


def recording_script(output):
    return "for a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s'; done\n" % output


def logged_in(port, fingerprint=FINGERPRINT):
    """A logged-in central server; None, after "LOGIN <code>", when the login is refused,
    or after "LOGIN closed" when the agent closes the connection before it."""
    try:
        central = Central(port)
        central.connect_exchange()
    except ConnectionError:
        report("LOGIN", "closed")
        return None
    answer = central.login(fingerprint)
    if answer.error:
        report("LOGIN", answer.error)
        central.close()
        return None
    return central


def run(args):
    key = load_key(args.key)
    central = Central(args.port)

    info = central.connect_exchange()
    report("CONNECT", info["version"], info["fingerprint"], info["guid"])

    package = make_package("pkg.tar", recording_script(args.output))
    signature = sign(key, package)
    answer = central.upload(ua_central.UPDATE, "pkg.tar", "one 'two words' $HOME", signature, len(package), package)
    report("UPDATE-BEFORE-LOGIN", answer.error)

    report("LOGIN", central.login(FINGERPRINT).error)
    report("LOGIN-AGAIN", central.login(FINGERPRINT, name="someone else").error)

    other = Central(args.port)
    other.connect_exchange()
    refused = other.login(OTHER_FINGERPRINT)
    report("LOGIN-SECOND-CENTRAL", refused.error, refused.text)
    report("UPDATE-AFTER-REFUSED-LOGIN", other.install("00").error)
    other.close()

    third = Central(args.port)
    third.connect_exchange()
    cut = third.request(ua_central.LOGIN, b"central\0\0" + FINGERPRINT.encode())
    report("LOGIN-INCOMPLETE", cut.error)
    report("LOGIN-EMPTY-FINGERPRINT", third.login("").error)
    third.close()

    answer = central.upload(ua_central.UPDATE, "pkg.tar", "one 'two words' $HOME", signature, len(package), package)
    report("UPDATE", answer.error, *([answer.text] if answer.error else []))
    report("PACKAGE-STATUS", central.package_status(signature).data.hex())
    report("PACKAGE-STATUS-OTHER-CASE", central.package_status(signature.upper()).data.hex())
    report("PACKAGE-STATUS-UNKNOWN", central.package_status("abcd").data.hex())

    bad = make_package("bad.tar", "exit 0\n")
    answer = central.upload(ua_central.UPLOAD_TO_SERVER, "bad.tar", "", sign(key, bad + b"x"), len(bad), bad)
    report("BAD-SIGNATURE", answer.error)
    report("TOO-LARGE", central.upload(ua_central.UPLOAD_TO_SERVER, "big.tar", "", signature, 78643201, b"").error)
    answer = central.upload(ua_central.UPLOAD_TO_SERVER, "../evil.tar", "", sign(key, bad), len(bad), bad)
    report("PATH-IN-NAME", answer.error)

    later = make_package("Later.TGZ", recording_script(args.output))
    later_signature = sign(key, later)
    report("UPLOAD", central.upload(ua_central.UPLOAD_TO_SERVER, "Later.TGZ", "later", later_signature,
                                    len(later), later).error)
    report("DUPLICATE", central.upload(ua_central.UPLOAD_TO_SERVER, "Later.TGZ", "later", later_signature,
                                       len(later), later).error)
    report("PACKAGE-STATUS-UPLOADED", central.package_status(later_signature).data.hex())
    report("UPDATE-SERVER", central.install(later_signature).error)
    report("UPDATE-SERVER-AGAIN", central.install(later_signature).error)

    # Many packets of data that no compression would shrink; the test compares the stored
    # file with this digest.
    multi = os.urandom(5 * ua_central.MAX_PART + 123)
    answer = central.upload(ua_central.UPLOAD_TO_SERVER, "multi.tar", "", sign(key, multi), len(multi), multi)
    report("MULTI-PACKET", answer.error, hashlib.sha256(multi).hexdigest())
    # An upload whose connection ends after two of its five packets.
    cut_data = os.urandom(4 * ua_central.MAX_PART)
    cut_signature = sign(key, cut_data)
    cut = logged_in(args.port)
    cut.start_request(ua_central.UPLOAD_TO_SERVER, Central.upload_fields("cut.tar", "", cut_signature, len(cut_data)),
                      cut_data, parts=2)
    cut.close()
    report("CUT-OFF-STATUS", central.package_status(cut_signature).data.hex())

    report("SERVICE-VERSION", *central.service_version("fakesvc"))
    report("SERVICE-VERSION-BAD-NAME", "[%s]" % central.service_version("../fakesvc")[0])
    report("SERVICE-VERSION-MISSING", "[%s]" % central.service_version("missing")[0])

    report("APPLIANCE-TYPE", central.request(0x8000, b"").error)
    report("INCOMPLETE-BODY", central.request(ua_central.UPDATE_SERVER, b"00").error)

    dump = central.request(ua_central.CRASH_DUMP)
    report("CRASH-DUMP", dump.error, dump.text)

    results = {}

    def parallel_upload(name):
        connection = logged_in(args.port)
        data = make_package(name, "exit 0\n")
        results[name] = connection.upload(ua_central.UPLOAD_TO_SERVER, name, "", sign(key, data), len(data),
                                          data).error
        connection.close()

    threads = [threading.Thread(target=parallel_upload, args=(name,)) for name in ("par1.tar", "par2.tar")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    report("PARALLEL", results.get("par1.tar"), results.get("par2.tar"))

    central.close()
    report("DONE")
    return 0


def resume(args):
    """After a restart: a package uploaded before is still ready and installs."""
    key = load_key(args.key)
    central = logged_in(args.port)
    if central is None:
        return 1
    data = make_package("par1.tar", "exit 0\n")
    signature = sign(key, data)
    report("RESUMED-STATUS", central.package_status(signature).data.hex())
    report("RESUMED-INSTALL", central.install(signature).error)
    report("RESUMED-STATUS", central.package_status(signature).data.hex())
    central.close()
    report("DONE")
    return 0


def foreign(args):
    """A Connect (the agent stores its GUID) and a login by another central server."""
    central = Central(args.port)
    central.connect_exchange()
    report("LOGIN", central.login(OTHER_FINGERPRINT).error)
    central.close()
    report("DONE")
    return 0


def upload(args):
    key = load_key(args.key)
    central = logged_in(args.port, args.fingerprint)
    if central is None:
        return 0
    package = make_package(args.name, args.script + "\n", args.files, args.prefix)
    if args.save:
        with open(args.save, "wb") as out:
            out.write(package)
    signature = sign(key, package)
    kind = ua_central.UPDATE if args.kind == "update" else ua_central.UPLOAD_TO_SERVER
    answer = central.upload(kind, args.name, args.args, signature, len(package), package)
    report("UPLOAD", answer.error, signature)
    if args.show_text and answer.error:
        report("TEXT", answer.text)
    central.close()
    return 0


def partial(args):
    """Sends the first part of an upload of a package of --size bytes and holds the rest
    back until the agent ends the connection."""
    key = load_key(args.key)
    central = logged_in(args.port)
    if central is None:
        return 0
    package = make_package(args.name, "exit 0\n# " + "x" * args.size + "\n")
    signature = sign(key, package)
    central.start_request(ua_central.UPLOAD_TO_SERVER,
                          central.upload_fields(args.name, "", signature, len(package)), package, parts=1)
    report("PARTIAL", signature)
    try:
        while central.channel.recv_some():
            pass
    except OSError:
        pass
    report("CLOSED")
    return 0


def install(args):
    central = logged_in(args.port, args.fingerprint)
    if central is None:
        return 0
    answer = central.install(args.signature)
    report("INSTALL", answer.error)
    if args.show_text and answer.error:
        report("TEXT", answer.text)
    central.close()
    return 0


def status(args):
    central = logged_in(args.port)
    if central is None:
        return 0
    report("STATUS", central.package_status(args.signature).data.hex())
    central.close()
    return 0


def names(args):
    key = load_key(args.key)
    central = logged_in(args.port)
    if central is None:
        return 0
    for name in args.name:
        text = bytes.fromhex(name).decode("utf-8")
        # A package of its own for each name: a second upload of one would be a duplicate.
        package = make_package("named.tar", "exit 0\n# %s\n" % name)
        signature = sign(key, package)
        answer = central.upload(ua_central.UPLOAD_TO_SERVER, text, "", signature, len(package), package)
        report("NAME", name, answer.error)
    for name in args.service:
        report("SERVICE", name, "[%s]" % central.service_version(bytes.fromhex(name).decode("utf-8"))[0])
    central.close()
    return 0


def dumps(args):
    central = logged_in(args.port)
    if central is None:
        return 0
    for _ in range(args.count):
        answer = central.request(ua_central.CRASH_DUMP)
        path = net.Reader(answer.data).cstring() if answer.error == 0 else answer.text
        report("DUMP", answer.error, path)
    central.close()
    return 0


EXCHANGES = ["plain", "compressed", "fragmented", "keepalives", "cancel"]


def expect(condition, what):
    if not condition:
        raise net.ProtocolError(what)


def exchange(port, source, name):
    """One exchange of EXCHANGES on a connection of its own, closed in order once its
    Connect is answered; raises what failed."""
    central = Central(port, source=source, compress=name == "compressed")
    try:
        if name == "fragmented":
            central.channel.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            ident = central.next_id
            central.next_id += 1
            parts = (net.Header(ident, net.CONNECT, net.REQUESTER | net.NEW).pack(),
                     net.Header(ident, net.CONNECT, net.REQUESTER | net.LAST).pack() + b"\0")
            for part in parts:
                for byte in net.pack_packet(part):
                    central.channel.send(bytes([byte]))
            answer = central.answer(ident)
            expect(answer.error == 0, "Connect answered with %d" % answer.error)
        elif name == "keepalives":
            for _ in range(3):
                central.send(net.keep_alive(ask_answer=True))
                header, _rest = net.unpack_header(net.read_packet(central.channel))
                expect(header.type == net.KEEPALIVE and not header.status & net.REQUESTER,
                       "no keep-alive answered: %r" % header)
        elif name == "cancel":
            ident = central.next_id
            central.next_id += 1
            central.send(net.Header(ident, net.CONNECT, net.REQUESTER | net.NEW).pack())
            central.send(net.Header(ident, net.CONNECT, net.REQUESTER | net.CANCEL | net.LAST).pack())
            while True:
                header, _rest = net.unpack_header(net.read_packet(central.channel))
                if header.id == ident:
                    break
            expect(header.status & net.CANCEL, "the cancel answered with %r" % header)
        if name != "fragmented":
            net.read_server_info(net.Reader(central.request(net.CONNECT, b"\0").data))
    finally:
        central.close()


def exchanges(args):
    for _ in range(args.rounds):
        for name in EXCHANGES:
            try:
                exchange(args.port, args.source, name)
                report("EXCHANGE", name, "ok")
            except (OSError, oxsecure.ProtocolError, net.ProtocolError) as error:
                report("EXCHANGE", name, "failed", repr(error))
    report("LOGIN", ua_central.connect_and_login(args.port, FINGERPRINT, args.source))
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    keygen_parser = sub.add_parser("keygen")
    keygen_parser.add_argument("directory")
    run_parser = sub.add_parser("run")
    run_parser.add_argument("--port", type=int, required=True)
    run_parser.add_argument("--key", required=True)
    run_parser.add_argument("--output", required=True)
    resume_parser = sub.add_parser("resume")
    resume_parser.add_argument("--port", type=int, required=True)
    resume_parser.add_argument("--key", required=True)
    foreign_parser = sub.add_parser("foreign")
    foreign_parser.add_argument("--port", type=int, required=True)
    upload_parser = sub.add_parser("upload")
    upload_parser.add_argument("--port", type=int, required=True)
    upload_parser.add_argument("--key", required=True)
    upload_parser.add_argument("--name", required=True)
    upload_parser.add_argument("--script", required=True)
    upload_parser.add_argument("--kind", choices=["update", "upload"], default="upload")
    upload_parser.add_argument("--save", default="")
    upload_parser.add_argument("--files", type=int, default=0)
    # Before each member's name in the archive ("./", as tar -C dir . writes them).
    upload_parser.add_argument("--prefix", default="")
    upload_parser.add_argument("--args", default="")
    upload_parser.add_argument("--fingerprint", default=FINGERPRINT)
    # An error's text follows its code on a line of its own ("TEXT ...").
    upload_parser.add_argument("--show-text", action="store_true")
    partial_parser = sub.add_parser("partial")
    partial_parser.add_argument("--port", type=int, required=True)
    partial_parser.add_argument("--key", required=True)
    partial_parser.add_argument("--name", required=True)
    partial_parser.add_argument("--size", type=int, required=True)
    install_parser = sub.add_parser("install")
    install_parser.add_argument("--port", type=int, required=True)
    install_parser.add_argument("--signature", required=True)
    install_parser.add_argument("--fingerprint", default=FINGERPRINT)
    install_parser.add_argument("--show-text", action="store_true")
    status_parser = sub.add_parser("status")
    status_parser.add_argument("--port", type=int, required=True)
    status_parser.add_argument("--signature", required=True)
    names_parser = sub.add_parser("names")
    names_parser.add_argument("--port", type=int, required=True)
    names_parser.add_argument("--key", required=True)
    names_parser.add_argument("--name", action="append", default=[])
    names_parser.add_argument("--service", action="append", default=[])
    dumps_parser = sub.add_parser("dumps")
    dumps_parser.add_argument("--port", type=int, required=True)
    dumps_parser.add_argument("--count", type=int, required=True)
    exchanges_parser = sub.add_parser("exchanges")
    exchanges_parser.add_argument("--port", type=int, required=True)
    exchanges_parser.add_argument("--source", required=True)
    exchanges_parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    try:
        if args.command == "keygen":
            keygen(args.directory)
            return 0
        commands = {"run": run, "resume": resume, "foreign": foreign, "upload": upload, "partial": partial,
                    "install": install, "status": status, "names": names, "dumps": dumps, "exchanges": exchanges}
        return commands[args.command](args)
    except Exception as error:  # reported for the test to show
        traceback.print_exc()
        report("ERROR", repr(error))
        return 1


if __name__ == "__main__":
    sys.exit(main())
