"""Request limits of vura-server: a gzip bomb, a chunked flood, a header flood and
bodies of many keys are each refused with 4xx while the server's memory and CPU stay
within bounds, authenticated or not; strangers sending half of large bodies hold no
memory; a 100,000-product list goes out gzip-compressed."""
import argparse
import gzip
import http.client
import json
import os
import select
import socket
import sqlite3
import ssl
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, half_sale, run_tests  # noqa: E402

ARGS = None
SRV = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
MB = 1024 * 1024
MEMORY_BOUND = 64 * MB
CPU_BOUND = 1.0


def proc_status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                out[line.split(":")[0]] = int(line.split()[1]) * 1024
    return out


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Meter:
    """Resident memory now and at its peak, and CPU time, of the server over a block."""

    def __init__(self, pid):
        self.pid = pid

    def __enter__(self):
        with open(f"/proc/{self.pid}/clear_refs", "w") as f:
            f.write("5")  # restart the peak from here
        self.rss0 = proc_status(self.pid)["VmRSS"]
        self.cpu0 = cpu_seconds(self.pid)
        return self

    def __exit__(self, *exc):
        time.sleep(0.3)  # let the connection's end be handled
        st = proc_status(self.pid)
        self.grown = st["VmRSS"] - self.rss0
        self.peak = st["VmHWM"] - self.rss0
        self.cpu = cpu_seconds(self.pid) - self.cpu0
        return False


def tls_socket():
    raw = socket.create_connection(("127.0.0.1", SRV.port), timeout=60)
    return SRV.ctx.wrap_socket(raw, server_hostname="127.0.0.1")


def read_status(sock, data=b""):
    """The status code of the reply on `sock`, or None when the connection just ended."""
    sock.settimeout(60)
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
    except (OSError, ssl.SSLError):
        return None
    return int(data.split(b" ", 2)[1])


def early_reply(sock):
    """Reply bytes that already arrived, without waiting (TLS session tickets make the
    socket readable with no reply yet)."""
    readable, _, _ = select.select([sock], [], [], 0)
    if not readable and not sock.pending():
        return b""
    sock.setblocking(False)
    try:
        return sock.recv(65536)
    except ssl.SSLWantReadError:
        return b""
    except OSError:
        return b""
    finally:
        sock.setblocking(True)


def send_until_answered(head, chunks):
    """Sends `head`, then chunks until the server answers; returns the status."""
    sock = tls_socket()
    try:
        sock.sendall(head)
        got = b""
        for chunk in chunks:
            got = early_reply(sock)
            if got:
                break
            try:
                sock.sendall(chunk)
            except OSError:
                break
        return read_status(sock, got)
    finally:
        sock.close()


def gzip_bomb(unpacked):
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = b"\0" * MB
    return b"".join(z.compress(zeros) for _ in range(unpacked // MB)) + z.flush()


def many_keys(n):
    return ("{" + ",".join(f'"k{i:06d}":{i}' for i in range(n)) + "}").encode()


class Limits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.uid, cls.token, _ = SRV.register("sinir", "Pw-sinir-12345")

    def check_bounded(self, name, attack):
        with self.subTest(attack=name):
            with Meter(SRV.pid()) as m:
                status = attack()
            print(f"{name}: HTTP {status}, memory +{m.grown / MB:.1f} MB (peak +{m.peak / MB:.1f} MB), "
                  f"CPU {m.cpu:.2f} s")
            self.assertIsNotNone(status, "the server did not answer")
            self.assertTrue(400 <= status < 500, status)
            self.assertLess(m.grown, MEMORY_BOUND)
            self.assertLess(m.peak, MEMORY_BOUND)
            self.assertLess(m.cpu, CPU_BOUND)
            # And it still serves.
            self.assertEqual(SRV.get("/api/Kullanici/MailKontrol", {"mail": "a@b.c"})[0], 200)

    def test_floods_are_refused_within_bounds(self):
        bomb = gzip_bomb(512 * MB)
        keys_1mb = many_keys(90000)
        keys_small = many_keys(4000)
        auth = f"Authorization: Bearer {self.token}\r\n"

        def post(path, body, extra="", with_token=False):
            head = (f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                    f"Content-Length: {len(body)}\r\n{extra}{auth if with_token else ''}\r\n").encode()
            return send_until_answered(head, [body[i:i + 65536] for i in range(0, len(body), 65536)])

        def chunked_flood(with_token):
            head = ("POST /api/Urun/UrunEkle HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                    f"Transfer-Encoding: chunked\r\n{auth if with_token else ''}\r\n").encode()
            piece = b" " * 65536
            chunk = b"10000\r\n" + piece + b"\r\n"
            return send_until_answered(head, (chunk for _ in range(200 * 16)))

        def header_flood(line_count, line):
            head = b"GET /api/Urun/UrunlerListe?kullaniciId=1 HTTP/1.1\r\nHost: x\r\n"
            block = line * 1000
            return send_until_answered(head, [block] * (line_count // 1000) + [b"\r\n"])

        cases = [
            ("gzip bomb, no token", lambda: post("/api/Dogrula/KodEkle", bomb, "Content-Encoding: gzip\r\n")),
            ("gzip bomb, with token",
             lambda: post("/api/Urun/UrunEkle", bomb, "Content-Encoding: gzip\r\n", with_token=True)),
            ("chunked flood, no token", lambda: chunked_flood(False)),
            ("chunked flood, with token", lambda: chunked_flood(True)),
            ("header flood 20 MB", lambda: header_flood(330000, b"X-Pad: " + b"a" * 56 + b"\r\n")),
            ("many small headers", lambda: header_flood(1000, b"A: b\r\n")),
            ("1 MB of 90,000 keys, no token", lambda: post("/api/Dogrula/KodEkle", keys_1mb)),
            ("1 MB of 90,000 keys, with token", lambda: post("/api/Urun/UrunEkle", keys_1mb, with_token=True)),
            ("4,000 keys under the size limit", lambda: post("/api/Kullanici/KullaniciEkle", keys_small)),
        ]
        for name, attack in cases:
            self.check_bounded(name, attack)

    def test_large_list_is_compressed(self):
        uid = self.uid
        db = sqlite3.connect(os.path.join(SRV.data_dir, "vura-duvud.sqlite"), timeout=30)
        units, vats, curr = ["ADET", "KG", "LT"], [1, 10, 20], ["TRY", "TRY", "TRY", "USD", "EUR", "GBP"]
        rows = [("2024-03-05T14:07:09.123", f"Ürün {i:06d} Çeşit", f"869{i:010d}", f"KOD-{i:06d}", float(i % 97),
                 units[i % 3], 10.25 + i % 50, 15.5 + i % 70, 14.0 + i % 60, vats[i % 3], curr[i % 6], 0,
                 "Toplu yükleme", uid, 0) for i in range(100000)]
        db.executemany("INSERT INTO urunler (u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"
                       " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
        db.commit()
        db.close()
        conn = http.client.HTTPSConnection("127.0.0.1", SRV.port, context=SRV.ctx, timeout=120)
        with Meter(SRV.pid()) as m:
            conn.request("GET", f"/api/Urun/UrunlerListe?kullaniciId={uid}",
                         headers={"Authorization": "Bearer " + self.token, "Accept-Encoding": "gzip"})
            r = conn.getresponse()
            wire = r.read()
        conn.close()
        print(f"100,000 products: {len(wire) / MB:.2f} MB on the wire, memory +{m.grown / MB:.1f} MB "
              f"(peak +{m.peak / MB:.1f} MB), CPU {m.cpu:.2f} s")
        self.assertEqual((r.status, r.getheader("Content-Encoding")), (200, "gzip"))
        self.assertLess(len(wire), 5 * MB)
        self.assertLess(m.peak, MEMORY_BOUND)
        products = json.loads(gzip.decompress(wire))["urunList"]
        self.assertEqual(len(products), 100000)
        self.assertEqual(products[-1]["u_kodu"], "KOD-099999")


class Strangers(unittest.TestCase):
    """Connections without a valid session that send the header of a large sale and half of
    its body: nothing of the body is held for them, and a till is answered meanwhile."""

    def test_bodies_read_at_once_are_bounded_per_address(self):
        # Even a confirmed session from an exempt address (loopback) has at most 16 MB of
        # bodies being read at once: the next large sale is told to come back, unread.
        uid, token, _ = SRV.register("govdeler", "Pw-govdeler-12345")
        socks = []
        try:
            with Meter(SRV.pid()) as m:
                for _ in range(16):
                    socks.append(half_sale(SRV, token))
                time.sleep(0.5)
                st, j, r = SRV.post("/api/Hareket/HareketlerKaydet", None, raw=b" " * MB, token=token,
                                    headers={"Idempotency-Key": "fazla"})
                self.assertEqual(st, 503, j)
                self.assertEqual(r.getheader("Retry-After"), "1")
            self.assertLess(m.peak, 48 * MB)
        finally:
            for sock in socks:
                sock.close()
        # Once they are gone, a sale is read again.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            st, j, _ = SRV.post("/api/Hareket/HareketlerKaydet", {"hareketler": []}, token=token)
            if st != 503:
                break
            time.sleep(0.1)
        self.assertEqual(st, 400, j)

    def test_strangers_hold_no_memory(self):
        uid, token, _ = SRV.register("yabanci", "Pw-yabanci-12345")
        count = 400  # the machine's share: the bound is per connection either way
        socks = []
        try:
            with Meter(SRV.pid()) as m:
                for i in range(count):
                    # No token, and a well-formed token that names no session.
                    socks.append(half_sale(SRV, None if i % 2 else "ab" * 32))
                st, j, _ = SRV.get("/api/Kullanici/KullaniciGetir", {"id": uid}, token=token)
                self.assertEqual(st, 200, j)
                time.sleep(1.5)  # the refused ones' short drain
            print(f"\n{count} strangers with half a 1 MB body: memory +{m.grown / MB:.1f} MB "
                  f"(peak +{m.peak / MB:.1f} MB)")
            statuses = []
            for sock in socks[:20]:
                sock.setblocking(True)
                statuses.append(read_status(sock))
            self.assertLessEqual(set(statuses), {401, None})
            self.assertIn(401, statuses)
            self.assertLess(m.peak, 48 * MB)
        finally:
            for sock in socks:
                sock.close()


def main():
    global ARGS, SRV
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    ARGS, rest = parser.parse_known_args()
    SRV = Server(ARGS.server, env=ENV)
    return run_tests(SRV, rest, log_tail=5000)


if __name__ == "__main__":
    sys.exit(main())
