"""Connections against vura-server: a thousand idle, slow-header or busy connections do
not keep a till from being answered, and a second server on a busy port fails to start
instead of sharing it."""
import argparse
import os
import resource
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_tests  # noqa: E402

ARGS = None
SRV = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
# Generous: a server that hands connections to a fixed set of threads answers only after
# the bad connections time out (tens of seconds or never); ours answers in milliseconds.
ANSWER_WITHIN = 10.0


class Flood:
    """Bad connections held open in the background until closed."""

    def __init__(self, port, ctx):
        self.port, self.ctx = port, ctx
        self.socks = []
        self.stop = threading.Event()
        self.threads = []
        self.busy_answers = 0

    def idle(self, n):
        for _ in range(n):
            self.socks.append(socket.create_connection(("127.0.0.1", self.port), timeout=30))

    def slow_header(self, n):
        """TLS done, then a request header that arrives one byte a second."""
        conns = []
        for _ in range(n):
            s = self.ctx.wrap_socket(socket.create_connection(("127.0.0.1", self.port), timeout=30),
                                     server_hostname="127.0.0.1")
            s.sendall(b"GET /api/Kategori/KategoriListe?kullaniciId=1 HTTP/1.1\r\nHost: x\r\n")
            conns.append(s)
        self.socks.extend(conns)

        def drip():
            while not self.stop.wait(1.0):
                for s in conns:
                    try:
                        s.sendall(b"X")
                    except OSError:
                        pass
        self._thread(drip)

    def busy(self, n, uid, token):
        """Keep-alive connections that ask again as soon as they are answered."""
        request = (f"GET /api/Kategori/KategoriListe?kullaniciId={uid} HTTP/1.1\r\nHost: x\r\n"
                   f"Authorization: Bearer {token}\r\n\r\n").encode()

        def loop():
            try:
                s = self.ctx.wrap_socket(socket.create_connection(("127.0.0.1", self.port), timeout=60),
                                         server_hostname="127.0.0.1")
                f = s.makefile("rb")
                while not self.stop.is_set():
                    s.sendall(request)
                    length = 0
                    while True:
                        line = f.readline()
                        if not line:
                            return
                        if line.lower().startswith(b"content-length:"):
                            length = int(line.split(b":")[1])
                        if line in (b"\r\n", b"\n"):
                            break
                    f.read(length)
                    self.busy_answers += 1
                s.close()
            except OSError:
                pass
        for _ in range(n):
            self._thread(loop)

    def _thread(self, fn):
        t = threading.Thread(target=fn, daemon=True)
        t.start()
        self.threads.append(t)

    def close(self):
        self.stop.set()
        for t in self.threads:
            t.join(10)
        for s in self.socks:
            try:
                s.close()
            except OSError:
                pass


class Connections(unittest.TestCase):
    def answered_in_time(self, uid, token):
        started = time.monotonic()
        st, j, _ = SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": uid}, token=token)
        took = time.monotonic() - started
        self.assertEqual(st, 200, j)
        self.assertLess(took, ANSWER_WITHIN)
        return took

    def test_till_answered_under_floods(self):
        uid, token, _ = SRV.register("kasa", "Pw-kasa-12345")
        cases = [("idle", 1000), ("slow header", 200), ("busy keep-alive", 128),
                 ("mixed", None)]
        for name, n in cases:
            with self.subTest(flood=name):
                flood = Flood(SRV.port, SRV.ctx)
                try:
                    if name == "idle":
                        flood.idle(n)
                    elif name == "slow header":
                        flood.slow_header(n)
                    elif name == "busy keep-alive":
                        flood.busy(n, uid, token)
                    else:
                        flood.idle(600)
                        flood.slow_header(100)
                        flood.busy(64, uid, token)
                    time.sleep(0.5)
                    times = [self.answered_in_time(uid, token) for _ in range(5)]
                    # A fresh login too: a till that restarts must get in.
                    st, j = SRV.login("kasa", "Pw-kasa-12345")
                    self.assertEqual((st, j["statusCode"]), (200, 200))
                    print(f"{name}: fresh client answered in {max(times) * 1000:.0f} ms at most")
                    if name == "busy keep-alive":
                        self.assertGreater(flood.busy_answers, 0)
                finally:
                    flood.close()

    def test_second_server_on_busy_port(self):
        second = Server(ARGS.server, env=ENV)
        cmd = [ARGS.server, "--listen", f"127.0.0.1:{SRV.port}", "--data-dir", second.data_dir]
        try:
            proc = subprocess.run(cmd, env=second.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=60)
            self.assertNotEqual(proc.returncode, 0, proc.stdout)
            self.assertIn(f"cannot listen on 127.0.0.1:{SRV.port}", proc.stdout)
            self.assertNotIn("listening on", proc.stdout)
        finally:
            second.cleanup()
        # The first one still serves every connection.
        for _ in range(20):
            self.assertEqual(SRV.get("/api/Kullanici/MailKontrol", {"mail": "a@b.c"})[0], 200)


def main():
    global ARGS, SRV
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    ARGS, rest = parser.parse_known_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4096 <= hard or soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    if resource.getrlimit(resource.RLIMIT_NOFILE)[0] < 2500:
        print("SKIP: this test needs about 2,500 file descriptors")
        return 77
    SRV = Server(ARGS.server, env=ENV)
    return run_tests(SRV, rest, log_tail=5000)


if __name__ == "__main__":
    sys.exit(main())
