#!/usr/bin/env python3
"""Load on a running sandbox from a client that shares no code with it (standard library only).

Holds CONNECTIONS keep-alive HTTPS connections over the sandbox's endpoints, each sending signed
requests one after another for SECONDS: version checks, balance enquiries and orders (card
payments need the readers' key derivation, which the C++ bench does). Logs in once first. Prints
requests per second, latency percentiles and every request not answered with 0000.

  build/release/bin/lumo-sandbox --data-dir DIR --demo-password Load#2026 --password-iterations 1000 &
  python3 bench/sandbox_load.py DIR/deployment.json [SECONDS] [CONNECTIONS]
"""
import asyncio
import base64
import hashlib
import json
import os
import socket
import ssl
import sys
import time
import urllib.parse
from collections import Counter

DEMO = "13800138000"
PASSWORD = os.environ.get("LUMO_LOAD_PASSWORD", "Load#2026")


# ---- RSA public-key encryption (PKCS#1 v1.5), enough for the password block ----

def _der(data, at):
    tag = data[at]
    length = data[at + 1]
    at += 2
    if length & 0x80:
        n = length & 0x7F
        length = int.from_bytes(data[at:at + n], "big")
        at += n
    return tag, data[at:at + length], at + length


def rsa_public_key(pem):
    body = "".join(line for line in pem.strip().splitlines() if not line.startswith("-----"))
    der = base64.b64decode(body)
    _, spki, _ = _der(der, 0)            # SubjectPublicKeyInfo
    _, _, at = _der(spki, 0)             # algorithm
    _, bits, _ = _der(spki, at)          # BIT STRING: unused-bits byte, RSAPublicKey
    _, seq, _ = _der(bits[1:], 0)
    _, n, at = _der(seq, 0)
    _, e, _ = _der(seq, at)
    return int.from_bytes(n, "big"), int.from_bytes(e, "big")


def rsa_encrypt(key, message):
    n, e = key
    k = (n.bit_length() + 7) // 8
    pad = bytearray()
    while len(pad) < k - 3 - len(message):
        pad += bytes(b for b in os.urandom(k) if b)
    block = b"\x00\x02" + bytes(pad[:k - 3 - len(message)]) + b"\x00" + message
    return pow(int.from_bytes(block, "big"), e, n).to_bytes(k, "big")


# ---- requests ----

def sign_encode(text):
    return urllib.parse.quote(text, safe="-._~")


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


class Sandbox:
    def __init__(self, deployment):
        with open(deployment) as f:
            d = json.load(f)
        self.sign_key = d["signKey"]
        self.password_key = rsa_public_key(d["userPasswordKey"])
        self.endpoints = [urllib.parse.urlsplit(u) for u in d["endpoints"]]
        self.tls = ssl.create_default_context(cafile=d["caFile"])
        self.serial = 0
        self.token = "0000"

    def next_serial(self):
        self.serial += 1
        return "%06d" % (self.serial % 1000000)

    def body(self, op, fields):
        now = time.localtime()
        date, clock = time.strftime("%Y%m%d", now), time.strftime("%H%M%S", now)
        fields = list(fields)
        for i, (k, v) in enumerate(fields):
            if k == "password":
                clear = "00000000%02d%s%s%s%s" % (len(v), v, date, clock, DEMO)
                fields[i] = (k, rsa_encrypt(self.password_key, clear.encode()).hex())
        fields += [("transDate", date), ("transTime", clock), ("transLogNo", self.next_serial())]
        xml = ('<Zoral application="%s.Req" version="1.0.0" clientType="01" appUser="lumo" '
               'mobileSerialNum="pyload" phone="%s" token="%s">' % (op, DEMO, self.token))
        xml += "".join("<%s>%s</%s>" % (k, xml_escape(v), k) for k, v in fields)
        xml += "<sign>%s</sign></Zoral>" % self.sign_key
        digest = hashlib.md5(sign_encode(xml).replace("%20", "+").encode()).hexdigest().upper()
        xml = xml.replace("<sign>%s</sign>" % self.sign_key, "<sign>%s</sign>" % digest)
        return ("requestXml=" + sign_encode(xml)).encode()


def field(body, name):
    a = body.find("<%s>" % name)
    if a < 0:
        return ""
    a += len(name) + 2
    b = body.find("</%s>" % name, a)
    return body[a:b] if b >= 0 else ""


class Connection:
    def __init__(self, sandbox, endpoint, index=0):
        self.sandbox, self.endpoint, self.index = sandbox, endpoint, index
        self.reader = self.writer = None

    async def open(self):
        host, port = self.endpoint.hostname, self.endpoint.port
        # The sandbox holds at most 64 connections of one client address: the connections come
        # from 32 loopback addresses.
        source = ("127.0.0.%d" % (2 + self.index % 32), 0)
        self.reader, self.writer = await asyncio.open_connection(host, port, ssl=self.sandbox.tls,
                                                                 local_addr=source)
        self.writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    async def post(self, body):
        if self.writer is None:
            await self.open()
        path = self.endpoint.path or "/"
        head = ("POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: %d\r\nConnection: keep-alive\r\n\r\n" % (path, self.endpoint.netloc, len(body)))
        self.writer.write(head.encode() + body)
        status = await self.reader.readline()
        length, close = 0, False
        while True:
            line = await self.reader.readline()
            if line in (b"\r\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
            elif name.strip().lower() == "connection" and value.strip().lower() == "close":
                close = True
        data = await self.reader.readexactly(length)
        if close:
            self.writer.close()
            self.writer = None
        return int(status.split()[1]), data.decode("utf-8", "replace")


async def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    connections = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    sandbox = Sandbox(sys.argv[1])
    login = Connection(sandbox, sandbox.endpoints[0])
    status, reply = await login.post(sandbox.body("UserLogin", [("mobileNo", DEMO), ("password", PASSWORD)]))
    if status != 200 or field(reply, "respCode") != "0000":
        print("login failed: HTTP %d %s %s" % (status, field(reply, "respCode"), field(reply, "respDesc")))
        return 1
    sandbox.token = field(reply, "token")

    latencies, misses = [], Counter()
    stop = time.monotonic() + seconds
    mix = [("ClientUpdate2", []), ("TorvaAcctEnquiry", [("mobileNo", DEMO)]),
           ("RequestOrder", [("merchantId", "0003000001"), ("mobileNo", DEMO), ("orderAmt", "100")])]

    async def worker(i):
        c = Connection(sandbox, sandbox.endpoints[i % len(sandbox.endpoints)], i)
        n = i
        while time.monotonic() < stop:
            op, fields = mix[n % len(mix)]
            n += 1
            body = sandbox.body(op, fields)
            start = time.monotonic()
            try:
                status, reply = await c.post(body)
            except (OSError, asyncio.IncompleteReadError, ValueError) as e:
                misses["%s %s" % (op, type(e).__name__)] += 1
                c.writer = None
                continue
            latencies.append((time.monotonic() - start) * 1000)
            code = field(reply, "respCode")
            if status != 200 or code != "0000":
                misses["%s %s" % (op, code if status == 200 else "HTTP %d" % status)] += 1

    began = time.monotonic()
    await asyncio.gather(*(worker(i) for i in range(connections)))
    elapsed = time.monotonic() - began
    latencies.sort()

    def pct(p):
        return latencies[min(len(latencies) - 1, int(p / 100 * (len(latencies) - 1) + 0.5))] if latencies else 0

    print("sandbox load (asyncio client): %d connections for %.1f s" % (connections, elapsed))
    print("  requests        %d" % len(latencies))
    print("  requests/s      %.0f" % (len(latencies) / elapsed))
    print("  latency ms      p50 %.1f  p90 %.1f  p99 %.1f  max %.1f" % (pct(50), pct(90), pct(99),
                                                                         latencies[-1] if latencies else 0))
    print("  not answered    %d" % sum(misses.values()))
    for what, count in sorted(misses.items()):
        print("    %-24s %d" % (what, count))
    return 0 if not misses else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
