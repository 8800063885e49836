#!/usr/bin/env python3
"""Command-line peer for the secure channel: one handshake in either role, then one line
each way. It prints what it saw, one fact per line, for the test to read:

  PORT <n>                         (server role, once listening)
  HANDSHAKE <b0> <b1> <b2> <b3>    (the agreed feature bytes)
  KEY <length> <exponent> <sha256> (client role: the server's key text)
  RECEIVED <text>                  (the line the other side sent)
  DONE / ERROR <reason>

Server role: waits for one connection, reads a line and answers "echo:" + line.
Client role: sends "hello from python" and reads the answer line.
"""

import argparse
import sys

import oxsecure


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def run_server(args):
    key, conn = oxsecure.accept_one(report, 20.0)
    channel = oxsecure.server_handshake(conn, key, encrypt=not args.no_encrypt, compress=not args.no_compress,
                                       key_length=args.key_length, encryption_byte=args.encryption_byte)
    if channel is None:
        # The deviating header went out: wait for the other side to hang up.
        report("SENT-BAD-HEADER")
        report("CLOSED" if not conn.recv(1) else "DATA")
        return 0
    report("HANDSHAKE", *channel.features)
    line = channel.recv_line()
    report("RECEIVED", line.decode())
    channel.send(b"echo:" + line + b"\n")
    report("DONE")
    channel.close()
    return 0


def run_client(args):
    sock = oxsecure.connect(args.port)
    ciphertext = bytes(range(256)) * 8 if args.garbage_ciphertext else None
    key_material = bytes.fromhex(args.key_material) if args.key_material else None
    channel = oxsecure.client_handshake(sock, encrypt=not args.no_encrypt, compress=not args.no_compress,
                                        ciphertext=ciphertext, answer_length=args.answer_length,
                                        key_material=key_material)
    report("HANDSHAKE", *channel.features)
    if channel.server_key_text:
        exponent = oxsecure.load_public_key_text(channel.server_key_text).public_numbers().e
        report("KEY", len(channel.server_key_text), exponent, oxsecure.key_text_digest(channel.server_key_text))
    channel.send(b"hello from python\n")
    report("RECEIVED", channel.recv_line().decode())
    report("DONE")
    channel.close()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("role", choices=["server", "client"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-encrypt", action="store_true")
    parser.add_argument("--no-compress", action="store_true")
    parser.add_argument("--key-length", type=int, default=None, help="server: announce this key length, send no key")
    parser.add_argument("--encryption-byte", type=int, default=None,
                        help="server: this encryption byte in the answer, key still offered")
    parser.add_argument("--garbage-ciphertext", action="store_true", help="client: send 2048 bytes of garbage")
    parser.add_argument("--answer-length", type=int, default=None, help="client: length field of the second header")
    parser.add_argument("--key-material", default="", help="client: these 64 bytes (hex) in place of random ones")
    args = parser.parse_args()
    try:
        return run_server(args) if args.role == "server" else run_client(args)
    except (ConnectionError, oxsecure.ProtocolError, OSError) as error:
        report("ERROR", type(error).__name__, error)
        return 1


if __name__ == "__main__":
    sys.exit(main())
