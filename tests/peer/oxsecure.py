"""The secure channel under the net object protocol, written on its own for tests.

Handshake: every header is 10 bytes, b"OXSL", four feature bytes (b0, b1, b2 = encryption,
b3 = compression) and a big-endian 16-bit length of the data that follows.

  client -> server  header(own features, 0)
  server -> client  header(answer features, key length) + public key text (hex of the
                    SubjectPublicKeyInfo DER) when encryption stays on
  client -> server  header(server's features, ciphertext length) + RSA-OAEP(SHA-1) of 64
                    random bytes

Afterwards both directions run AES-128 in CFB mode with full-block feedback, keyed with
bytes 32..47 of the 64 bytes and started from bytes 0..15 as IV (the same key and IV both
ways, each direction with its own cipher state).

The module is meant to be imported by further peers (packet framing, object headers) and
driven by secure_peer.py from the command line.
"""

import hashlib
import os
import socket
import struct

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

try:
    # Newer releases keep CFB among the old modes and warn when it is taken from modes.
    from cryptography.hazmat.decrepit.ciphers.modes import CFB
except ImportError:
    from cryptography.hazmat.primitives.ciphers.modes import CFB

from oxtimescale import scaled

MAGIC = b"OXSL"
HEADER = struct.Struct(">4s4BH")
MAX_DATA = 2048
KEY_MATERIAL_SIZE = 64
ENCRYPTION = 2
COMPRESSION = 3

OAEP_SHA1 = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None)


class ProtocolError(Exception):
    """The other side broke the handshake format."""


def pack_header(features, length):
    return HEADER.pack(MAGIC, *features, length)


def recv_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("connection closed after %d of %d bytes" % (len(data), count))
        data += chunk
    return bytes(data)


def read_header(sock):
    magic, b0, b1, b2, b3, length = HEADER.unpack(recv_exact(sock, HEADER.size))
    if magic != MAGIC:
        raise ProtocolError("wrong magic %r" % magic)
    return (b0, b1, b2, b3), length


def public_key_text(private_key):
    der = private_key.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    return der.hex().upper()


def load_public_key_text(text):
    return serialization.load_der_public_key(bytes.fromhex(text))


def generate_key():
    # The library makes its keys with exponent 17; this library only offers 65537, which
    # the other side accepts just the same (it only encrypts with the key).
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


class Channel:
    """A connected socket after the handshake; encrypts and decrypts when agreed."""

    def __init__(self, sock, features, key_material=None, server_key_text=None):
        self.sock = sock
        self.features = tuple(features)
        self.server_key_text = server_key_text
        # Bytes of the handshake that go out with the first send (client_handshake's hold_last).
        self.held = b""
        self._encryptor = None
        self._decryptor = None
        if self.encrypting:
            key = key_material[32:48]
            iv = key_material[0:16]
            self._encryptor = Cipher(algorithms.AES(key), CFB(iv)).encryptor()
            self._decryptor = Cipher(algorithms.AES(key), CFB(iv)).decryptor()

    @property
    def encrypting(self):
        return self.features[ENCRYPTION] == 1

    @property
    def compressing(self):
        return self.features[COMPRESSION] == 1

    def send(self, data):
        if self._encryptor:
            data = self._encryptor.update(data)
        data, self.held = self.held + data, b""
        self.sock.sendall(data)

    def recv_exact(self, count):
        data = recv_exact(self.sock, count)
        return self._decryptor.update(data) if self._decryptor else data

    def recv_some(self, limit=65536):
        data = self.sock.recv(limit)
        if self._decryptor and data:
            data = self._decryptor.update(data)
        return data

    def recv_line(self):
        """One line ended by LF; a CR before it is dropped."""
        line = bytearray()
        while not line.endswith(b"\n"):
            line += self.recv_exact(1)
        return bytes(line[:-1]).rstrip(b"\r")

    def close(self):
        self.sock.close()


def client_handshake(sock, encrypt=True, compress=True, ciphertext=None, answer_length=None, key_material=None,
                     hold_last=False):
    """Runs the client side. ciphertext replaces the RSA block (to send garbage);
    answer_length replaces the length field of the second header; key_material replaces
    the 64 random bytes. With hold_last the last message (header and RSA block) is not sent
    yet: the channel sends it in one write with its first data, which so reaches the server
    together with the end of the handshake."""
    own = (1, 0, 1 if encrypt else 0, 1 if compress else 0)
    sock.sendall(pack_header(own, 0))
    features, length = read_header(sock)
    if features[ENCRYPTION] == 0:
        return Channel(sock, features)
    if length == 0 or length > MAX_DATA:
        raise ProtocolError("server key length %d" % length)
    key_text = recv_exact(sock, length).decode("ascii")
    if key_material is None:
        key_material = os.urandom(KEY_MATERIAL_SIZE)
    if ciphertext is None:
        ciphertext = load_public_key_text(key_text).encrypt(key_material, OAEP_SHA1)
    last = pack_header(features, len(ciphertext) if answer_length is None else answer_length) + ciphertext
    channel = Channel(sock, features, key_material, key_text)
    if hold_last:
        channel.held = last
    else:
        sock.sendall(last)
    return channel


def server_handshake(sock, private_key, encrypt=True, compress=True, key_length=None, key_text=None,
                     encryption_byte=None):
    """Runs the server side. key_length replaces the announced length (and the key text is
    then not sent); key_text replaces the key sent; encryption_byte replaces the answer's
    encryption byte (the key is still offered)."""
    client, _ = read_header(sock)
    answer = [1, 0, 1 if encrypt else 0, 1 if compress else 0]
    if client[ENCRYPTION] != 1:
        answer[ENCRYPTION] = 0
    if encryption_byte is not None:
        answer[ENCRYPTION] = encryption_byte
    if client[COMPRESSION] != 1:
        answer[COMPRESSION] = 0
    if answer[ENCRYPTION] == 0:
        sock.sendall(pack_header(answer, 0))
        return Channel(sock, answer)
    text = (key_text if key_text is not None else public_key_text(private_key)).encode("ascii")
    if key_length is not None:
        sock.sendall(pack_header(answer, key_length))
        return None
    sock.sendall(pack_header(answer, len(text)) + text)
    _, length = read_header(sock)
    if length == 0 or length > MAX_DATA:
        raise ProtocolError("ciphertext length %d" % length)
    key_material = private_key.decrypt(recv_exact(sock, length), OAEP_SHA1)
    if len(key_material) != KEY_MATERIAL_SIZE:
        raise ProtocolError("key material of %d bytes" % len(key_material))
    return Channel(sock, answer, key_material)


def key_text_digest(text):
    return hashlib.sha256(text.encode("ascii")).hexdigest()


def connect(port, host=None, timeout=20.0, source=None):
    """source: a local address to connect from (another loopback address, say). Without a
    host: the loopback address of the source's family (127.0.0.1 without a source).
    timeout: the seconds each exchange may take on a quiet machine, grown by the machine's
    factor."""
    if host is None:
        host = "::1" if source and ":" in source else "127.0.0.1"
    return socket.create_connection((host, port), timeout=scaled(timeout),
                                    source_address=(source, 0) if source else None)


def ended(sock):
    """Reads and drops what waits on a non-blocking socket; True when the other side has
    closed it (or it broke)."""
    try:
        return not sock.recv(65536)
    except BlockingIOError:
        return False
    except OSError:
        return True


def listen(host="127.0.0.1", port=0):
    """A listening socket on the address: IPv4, or IPv6 ("::" takes both families, as the
    system has it; a link-local address names its link, "fe80::1%lo")."""
    family, _, _, _, address = socket.getaddrinfo(host, port, 0, socket.SOCK_STREAM, 0,
                                                  socket.AI_NUMERICHOST | socket.AI_PASSIVE)[0]
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(address)
    server.listen(4)
    return server


def accept_one(report, timeout):
    """Server role set-up: a fresh key, a loopback listener whose port goes to report as
    "PORT <n>", and its first connection (with the time-out). Returns (key, socket)."""
    key = generate_key()
    server = listen()
    report("PORT", server.getsockname()[1])
    conn, _ = server.accept()
    conn.settimeout(timeout)
    return key, conn
