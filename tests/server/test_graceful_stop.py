"""SIGTERM stops vura-server gracefully: it accepts nothing new, every request it has
received gets its whole answer (each the last of its connection), kept-alive
connections between requests stay open for the stop grace (a till's next request on one
is answered, as its last), and the process exits 0 well before the deadline. A
request is either answered in full or its connection fails before it could be sent,
never cut in the middle of a reply."""
import http.client
import json
import os
import secrets
import signal
import socket
import ssl
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_with_server_binary  # noqa: E402
from test_storage_faults import movement, product  # noqa: E402

BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
DEADLINE = 20


class Outcome:
    def __init__(self):
        self.lock = threading.Lock()
        self.answered = 0
        self.refused = 0
        self.cut = []

    def add(self, kind, detail=None):
        with self.lock:
            if kind == "answered":
                self.answered += 1
            elif kind == "refused":
                self.refused += 1
            else:
                self.cut.append(detail)


def one_request(srv, method, url, body, headers, source, outcome, expect_length=None):
    """One request on a fresh connection. A failure before the request could be sent
    (connect, TLS handshake) is a refusal; after it, anything short of a whole answer
    is a cut request."""
    conn = http.client.HTTPSConnection("127.0.0.1", srv.port, context=srv.ctx, timeout=60,
                                       source_address=(source, 0))
    try:
        try:
            conn.connect()
        except (OSError, ssl.SSLError):
            outcome.add("refused")
            time.sleep(0.01)
            return
        try:
            conn.request(method, url, body=body, headers=headers)
            resp = conn.getresponse()
            data = resp.read()
            length = resp.getheader("Content-Length")
            if resp.status != 200 or length is None or int(length) != len(data):
                outcome.add("cut", f"{method} {url}: {resp.status} {len(data)}/{length}")
                return
            decoded = json.loads(data)
            if expect_length is not None and len(decoded["urunList"]) != expect_length:
                outcome.add("cut", f"{method} {url}: {len(decoded)} products")
                return
            outcome.add("answered")
        except (OSError, http.client.HTTPException, ValueError) as e:
            outcome.add("cut", f"{method} {url}: {type(e).__name__} {e}")
    finally:
        conn.close()


class GracefulStop(unittest.TestCase):
    def test_sigterm_during_a_stream_of_requests(self):
        srv = Server(BINARY, env=ENV, extra_args=["--stop-deadline", str(DEADLINE), "--threads", "4"])
        try:
            srv.start()
            name, password = f"kasa_{secrets.token_hex(3)}", "Pw-" + secrets.token_hex(6)
            uid, token, _ = srv.register(name, password)
            count = 150

            def add(i):
                p = product(uid, i)
                p["u_aciklama"] = "x" * 2000
                st, j, _ = srv.post("/api/Urun/UrunEkle", p, token=token)
                assert st == 200, (st, j)
                return j["sonUrunId"]

            with ThreadPoolExecutor(6) as pool:
                ids = list(pool.map(add, range(count)))

            auth = {"Authorization": "Bearer " + token, "Content-Type": "application/json; charset=UTF-8"}
            list_url = f"/api/Urun/UrunlerListe?kullaniciId={uid}"
            login_url = f"/api/Kullanici/GirisKontrol?kullanici={name}&sifre={password}"
            outcome = Outcome()
            stop = threading.Event()

            def till(n):
                source = f"127.0.0.{50 + n}"
                i = 0
                while not stop.is_set():
                    i += 1
                    kind = (n + i) % 3
                    if kind == 0:
                        one_request(srv, "GET", list_url, None, auth, source, outcome, expect_length=count)
                    elif kind == 1:
                        # A password check: a request that is in flight for a while.
                        one_request(srv, "GET", login_url, None, {}, source, outcome)
                    else:
                        body = json.dumps(movement(uid, ids[i % count], i)).encode()
                        one_request(srv, "POST", "/api/Hareket/HareketEkle", body,
                                    dict(auth, **{"Idempotency-Key": secrets.token_hex(16)}), source, outcome)

            # An idle kept-alive connection (it has had its answer) is closed after the grace.
            idle = http.client.HTTPSConnection("127.0.0.1", srv.port, context=srv.ctx, timeout=60)
            idle.request("GET", "/health")
            self.assertEqual(idle.getresponse().read(), b'{"statusCode":200}')

            # A request whose body is still arriving when the stop begins is answered.
            slow = http.client.HTTPSConnection("127.0.0.1", srv.port, context=srv.ctx, timeout=60)
            slow.connect()
            body = json.dumps(movement(uid, ids[0], 0)).encode()
            slow.putrequest("POST", "/api/Hareket/HareketEkle")
            for k, v in dict(auth, **{"Idempotency-Key": secrets.token_hex(16),
                                      "Content-Length": str(len(body))}).items():
                slow.putheader(k, v)
            slow.endheaders()
            slow.send(body[:10])

            tills = [threading.Thread(target=till, args=(n,)) for n in range(8)]
            for t in tills:
                t.start()
            # Under way: the tills have had answers, and have more requests in flight.
            end = time.monotonic() + 120
            while outcome.answered < 10 and time.monotonic() < end:
                time.sleep(0.05)
            answered_before = outcome.answered
            stopped_at = time.monotonic()
            srv.proc.send_signal(signal.SIGTERM)

            # The idle connection ends after the grace (2 s), without waiting for anything else.
            idle.sock.settimeout(10)
            try:
                self.assertEqual(idle.sock.recv(1), b"")
            except (ConnectionResetError, ssl.SSLError):
                pass
            time.sleep(1.0)
            slow.send(body[10:])
            resp = slow.getresponse()
            self.assertEqual(resp.status, 200)
            self.assertEqual(json.loads(resp.read())["statusCode"], 200)
            self.assertEqual(resp.getheader("Connection"), "close")

            code = srv.proc.wait(DEADLINE + 10)
            took = time.monotonic() - stopped_at
            time.sleep(0.5)
            stop.set()
            for t in tills:
                t.join(60)
            print(f"\nstopped in {took:.2f} s; answered {outcome.answered} ({answered_before} before the signal), "
                  f"refused {outcome.refused}, cut {len(outcome.cut)}")
            idle.close()
            slow.close()
            self.assertEqual(code, 0)
            self.assertLess(took, DEADLINE - 5, "the server waited for nothing that was still running")
            self.assertEqual(outcome.cut, [], "requests cut")
            self.assertGreaterEqual(answered_before, 10)
            self.assertGreater(outcome.refused, 0, "tills went on after the stop")
            log = srv.log_text()
            self.assertIn("vura-server: stopping: no new connections", log)
            self.assertIn("vura-server: stopped", log)
            self.assertNotIn("stop deadline reached", log)
        finally:
            srv.cleanup()

    def test_kept_alive_tills_are_answered_through_the_stop(self):
        srv = Server(BINARY, env=ENV, extra_args=["--stop-deadline", str(DEADLINE), "--stop-grace", "3"])
        try:
            srv.start()
            uid, token, _ = srv.register(f"kasa_{secrets.token_hex(3)}", "Pw-" + secrets.token_hex(6))
            st, j, _ = srv.post("/api/Urun/UrunEkle", product(uid, 0), token=token)
            pid = j["sonUrunId"]
            auth = {"Authorization": "Bearer " + token, "Content-Type": "application/json; charset=UTF-8"}
            lock = threading.Lock()
            sent = []     # (key, body) of every write sent
            cut = []      # requests sent on a kept-alive connection that got no answer
            closing = []  # tills whose last answer said Connection: close
            answered = [0]

            def till(n):
                conn = http.client.HTTPSConnection("127.0.0.1", srv.port, context=srv.ctx, timeout=30)
                i = 0
                while True:
                    i += 1
                    if i % 2:
                        method, url, body, headers = "GET", f"/api/Urun/UrunGetir?urunId={pid}", None, auth
                    else:
                        k = secrets.token_hex(16)
                        body = json.dumps(movement(uid, pid, n * 1000 + i)).encode()
                        method, url, headers = "POST", "/api/Hareket/HareketEkle", dict(auth, **{"Idempotency-Key": k})
                        with lock:
                            sent.append((k, body))
                    try:
                        conn.request(method, url, body=body, headers=headers)
                        resp = conn.getresponse()
                        resp.read()
                    except (OSError, http.client.HTTPException) as e:
                        with lock:
                            cut.append(f"till {n}: {method} {url}: {type(e).__name__} {e}")
                        break
                    with lock:
                        answered[0] += 1
                    if resp.status != 200:
                        with lock:
                            cut.append(f"till {n}: {method} {url}: {resp.status}")
                        break
                    if (resp.getheader("Connection") or "").lower() == "close":
                        with lock:
                            closing.append(n)
                        break
                    time.sleep(0.02)
                conn.close()

            tills = [threading.Thread(target=till, args=(n,)) for n in range(8)]
            for t in tills:
                t.start()
            end = time.monotonic() + 60
            while answered[0] < 40 and time.monotonic() < end:
                time.sleep(0.02)
            srv.proc.send_signal(signal.SIGTERM)
            for t in tills:
                t.join(60)
            self.assertEqual(srv.proc.wait(DEADLINE + 10), 0)
            self.assertEqual(cut, [])
            self.assertEqual(sorted(closing), list(range(8)))
            # Sent again with their keys (as the outbox does after a cut), every write is
            # stored once.
            srv.start()
            for k, body in sent:
                st, _, _ = srv.request("POST", "/api/Hareket/HareketEkle", raw=body, token=token,
                                       headers={"Idempotency-Key": k})
                self.assertEqual(st, 200)
            st, j, _ = srv.get("/api/Hareket/IkiTarihArasiHareketlerList",
                               {"kullaniciId": uid, "ilktarih": "2024-04-01", "sontarih": "2024-04-01"}, token=token)
            self.assertEqual(len(j["hareketList"]), len(sent))
        finally:
            srv.cleanup()

    def test_silent_connections_do_not_hold_the_stop(self):
        srv = Server(BINARY, env=ENV, extra_args=["--stop-deadline", str(DEADLINE)])
        try:
            srv.start()
            # Connected, but nothing sent: no request to wait for. They get a short grace
            # (their first bytes may be on the way), not the handshake deadline.
            silent = [socket.create_connection(("127.0.0.1", srv.port), timeout=30) for _ in range(3)]
            time.sleep(0.3)
            started = time.monotonic()
            srv.proc.send_signal(signal.SIGTERM)
            self.assertEqual(srv.proc.wait(30), 0)
            self.assertLess(time.monotonic() - started, 8)
            self.assertNotIn("stop deadline reached", srv.log_text())
            for s in silent:
                s.close()
        finally:
            srv.cleanup()

    def test_deadline_ends_a_request_that_never_completes(self):
        srv = Server(BINARY, env=ENV, extra_args=["--stop-deadline", "2"])
        try:
            srv.start()
            # A client that sends half a header and then nothing: it may not hold the
            # stop longer than the deadline (its own header deadline is longer still).
            sock = socket.create_connection(("127.0.0.1", srv.port), timeout=30)
            tls = srv.ctx.wrap_socket(sock, server_hostname="127.0.0.1")
            tls.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n")
            time.sleep(0.3)
            started = time.monotonic()
            srv.proc.send_signal(signal.SIGTERM)
            self.assertEqual(srv.proc.wait(30), 0)
            self.assertLess(time.monotonic() - started, 8)
            self.assertIn("stop deadline reached with 1 connections open", srv.log_text())
            tls.close()
        finally:
            srv.cleanup()


if __name__ == "__main__":
    sys.exit(run_with_server_binary(sys.modules[__name__]))
