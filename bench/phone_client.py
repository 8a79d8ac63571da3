#!/usr/bin/python3
"""A phone of its own for trying Tavro by hand: pairs from the pairing URI of
the QR code, then uploads files the way the phone app does, one at a time,
waiting for each "done", and prints the rate.

Written from the wire protocol alone (frames, hello and key derivation,
AES-GCM sealed frames, check/begin/data/end); it shares no code with the
app or its tests. Needs Debian's python3-cryptography.

  phone_client.py pair URI [--host 127.0.0.1]
  phone_client.py send (--folder DIR | --random N [--size BYTES]) [--host 127.0.0.1] [--port P]

The phone's key and id are kept in ./phone-client.json (--state to move it).
Not run by CI: it is a tool for a person at a machine running Tavro.
"""

import argparse
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import time
import urllib.parse

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

PAIRING_SALT = b"quxel-bond-w9"
FRAME_MESSAGE, FRAME_DATA = 1, 2
MAX_PAYLOAD = 1024 * 1024  # bytes of a file per data frame


def b64(data):
    return base64.b64encode(data).decode()


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def hkdf(secret, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(secret)


def nonce(counter):
    return b"\0" * 4 + struct.pack(">Q", counter)


class Link:
    """Frames of a 4-byte big-endian length and a body over one TCP connection."""

    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.send_key = self.receive_key = None
        self.sent = self.received = 0

    def write_frame(self, body):
        self.sock.sendall(struct.pack(">I", len(body)) + body)

    def read_exactly(self, n):
        chunks = []
        while n:
            chunk = self.sock.recv(n)
            if not chunk:
                raise ConnectionError("the Mac closed the connection")
            chunks.append(chunk)
            n -= len(chunk)
        return b"".join(chunks)

    def read_frame(self):
        (n,) = struct.unpack(">I", self.read_exactly(4))
        return self.read_exactly(n)

    def plain(self, message):
        self.write_frame(json.dumps(message).encode())
        return json.loads(self.read_frame())

    def seal(self, kind, payload):
        body = self.send_key.encrypt(nonce(self.sent), bytes([kind]) + payload, None)
        self.sent += 1
        return body

    def send(self, message):
        self.write_frame(self.seal(FRAME_MESSAGE, json.dumps(message).encode()))

    def send_data(self, payload):
        self.write_frame(self.seal(FRAME_DATA, payload))

    def receive(self):
        plain = self.receive_key.decrypt(nonce(self.received), self.read_frame(), None)
        self.received += 1
        if plain[0] != FRAME_MESSAGE:
            raise ValueError("the Mac sent a frame that is not a message")
        return json.loads(plain[1:])

    def request(self, message):
        self.send(message)
        return self.receive()


def load_state(path):
    with open(path) as f:
        state = json.load(f)
    key = serialization.load_pem_private_key(state["key"].encode(), password=None)
    return state, key


def pair(args):
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(args.uri).query)
    item = {name: values[0] for name, values in query.items()}
    key = ec.generate_private_key(ec.SECP256R1())
    public = key.public_key().public_bytes(serialization.Encoding.X962,
                                           serialization.PublicFormat.UncompressedPoint)
    mac_key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), unb64url(item["pk"]))
    device = "phone-client-" + os.urandom(4).hex()
    box_nonce = os.urandom(12)
    box_key = hkdf(key.exchange(ec.ECDH(), mac_key), PAIRING_SALT, b"pair")
    payload = {"token": item["t"], "name": args.name, "model": "Script", "manufacturer": "Python"}
    box = AESGCM(box_key).encrypt(box_nonce, json.dumps(payload).encode(), None)
    link = Link(args.host, int(item["p"]))
    reply = link.plain({"t": "pair", "v": 1, "device": device, "pk": b64(public), "nonce": b64(box_nonce),
                        "box": b64(box)})
    if reply.get("t") != "pair_ok":
        sys.exit("pairing refused: %s" % reply)
    state = {"device": device, "mac": item["id"], "macKey": item["pk"], "port": int(item["p"]),
             "key": key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()).decode()}
    with open(args.state, "w") as f:
        json.dump(state, f)
    print("paired with %s as %s" % (reply.get("name"), device))


def connect(state, key, host, port):
    link = Link(host, port or state["port"])
    phone_nonce = os.urandom(32)
    reply = link.plain({"t": "hello", "v": 1, "device": state["device"], "nonce": b64(phone_nonce)})
    if reply.get("t") != "hello_ok":
        sys.exit("hello refused: %s" % reply)
    mac_key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), unb64url(state["macKey"]))
    secret = key.exchange(ec.ECDH(), mac_key)
    salt = phone_nonce + base64.b64decode(reply["nonce"])
    link.send_key = AESGCM(hkdf(secret, salt, b"tavro-c2s-v1"))
    link.receive_key = AESGCM(hkdf(secret, salt, b"tavro-s2c-v1"))
    return link


def files_to_send(args):
    if args.folder:
        for name in sorted(os.listdir(args.folder)):
            path = os.path.join(args.folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    yield name, f.read()
    else:
        tag = os.urandom(8).hex()
        for i in range(args.random):
            yield "IMG_%s_%05d.jpg" % (tag, i), os.urandom(args.size)


def send(args):
    state, key = load_state(args.state)
    files = [(name, data, hashlib.sha256(data).hexdigest()) for name, data in files_to_send(args)]
    link = connect(state, key, args.host, args.port)
    link.send({"t": "plan", "count": len(files), "bytes": sum(len(d) for _, d, _ in files)})
    have = set()
    for at in range(0, len(files), 500):
        have.update(link.request({"t": "check", "hashes": [h for _, _, h in files[at:at + 500]]})["hashes"])
    start = time.monotonic()
    sent = failed = 0
    for name, data, digest in files:
        if digest in have:
            continue
        reply = link.request({"t": "begin", "hash": digest, "size": len(data), "name": name,
                              "mime": "image/jpeg", "kind": "photo", "modified": int(time.time() * 1000)})
        if reply["t"] == "offset":
            for at in range(reply["offset"], len(data), MAX_PAYLOAD):
                link.send_data(data[at:at + MAX_PAYLOAD])
            reply = link.request({"t": "end", "hash": digest})
        if reply.get("ok"):
            sent += 1
        else:
            failed += 1
            print("%s: %s" % (name, reply), file=sys.stderr)
    seconds = time.monotonic() - start
    link.request({"t": "bye"})
    print("sent %d file(s) (%d failed, %d held already) in %.2f s: %.0f files/s"
          % (sent, failed, len(have), seconds, (sent + failed) / seconds if seconds else 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", default="phone-client.json")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, help="where the Mac listens now, when not where it did at pairing")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("pair")
    p.add_argument("uri")
    p.add_argument("--name", default="Script Phone")
    s = sub.add_parser("send")
    group = s.add_mutually_exclusive_group(required=True)
    group.add_argument("--folder")
    group.add_argument("--random", type=int)
    s.add_argument("--size", type=int, default=30000)
    args = parser.parse_args()
    pair(args) if args.command == "pair" else send(args)


if __name__ == "__main__":
    main()
