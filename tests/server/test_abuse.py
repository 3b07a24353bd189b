"""One address against vura-server: a login flood from one address does not hold back
another shop's login; one address cannot take every connection slot; verification codes
are checked, limited per mail and per client address, and swept when expired.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import argparse
import multiprocessing
import os
import secrets
import select
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database, run_tests  # noqa: E402

SRV = None
ARGS = None
DB_URL = None  # PostgreSQL database of SRV, when the run is on PostgreSQL
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
       "VURA_DEMO_PASSWORD": "Demo-" + secrets.token_hex(8)}
PER_ADDRESS = 40
# The flood and the shops speak from their own loopback addresses; the exempt list is
# cleared so that the per-address limits apply to them.
FLOOD, SHOP, OTHER = "127.0.0.2", "127.0.0.3", "127.0.0.4"
PROXY = "127.0.0.5"  # the one exempt address
CODE_EXEMPT = "127.0.0.6"  # the one address whose code requests are not limited


def sql(statement):
    """Runs one statement on the server's database; returns the rows as tuples of text."""
    if DB_URL:
        out = subprocess.run(["psql", DB_URL, "-v", "ON_ERROR_STOP=1", "-tAF", "\t", "-c", statement],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        return [tuple(line.split("\t")) for line in out.splitlines() if line]
    db = sqlite3.connect(os.path.join(SRV.data_dir, "vura-duvud.sqlite"), timeout=30)
    try:
        rows = [tuple(str(v) for v in r) for r in db.execute(statement).fetchall()]
        db.commit()
        return rows
    finally:
        db.close()


def code_body(mail, code="123456"):
    return {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": code}


def guess_forever(refused, errors, stop, connections):
    """The flood: `connections` threads sending wrong passwords from FLOOD until `stop`.
    Runs in a process of its own, so that its threads do not slow the measuring client.
    Connections beyond the address's cap are closed by the server (`errors`)."""
    def guess():
        while not stop.is_set():
            try:
                st, _, r = SRV.get("/api/Kullanici/GirisKontrol", {"kullanici": "demo", "sifre": "yanlis"},
                                   source=FLOOD)
            except OSError:
                with errors.get_lock():
                    errors.value += 1
                continue
            if st == 429:
                assert int(r.getheader("Retry-After")) >= 1
                with refused.get_lock():
                    refused.value += 1
                stop.wait(0.2)

    threads = [threading.Thread(target=guess, daemon=True) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


class LoginFlood(unittest.TestCase):
    def test_flood_from_one_address_leaves_others_logging_in(self):
        name, password = f"kasa_{secrets.token_hex(3)}", "Pw-" + secrets.token_hex(6)
        SRV.register(name, password)
        ctx = multiprocessing.get_context("fork")
        refused, errors, stop = ctx.Value("i", 0), ctx.Value("i", 0), ctx.Event()
        flood = ctx.Process(target=guess_forever, args=(refused, errors, stop, 128), daemon=True)
        flood.start()
        try:
            # The flood is under way: its address is slowed down and its queue is full.
            deadline = time.monotonic() + 60
            while refused.value < 20 and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertGreaterEqual(refused.value, 20)
            for _ in range(3):
                started = time.monotonic()
                st, j = SRV.login(name, password, source=SHOP)
                took = time.monotonic() - started
                self.assertEqual((st, j["statusCode"]), (200, 200))
                self.assertLess(took, 2.0)
        finally:
            stop.set()
            flood.join(90)


class ConnectionCap(unittest.TestCase):
    def test_one_address_cannot_take_every_slot(self):
        socks = [socket.create_connection(("127.0.0.1", SRV.port), timeout=30, source_address=(FLOOD, 0))
                 for _ in range(PER_ADDRESS + 60)]
        try:
            # Those beyond the address's share are closed at once, long before the
            # handshake deadline would end them.
            started = time.monotonic()
            closed = set()
            while len(closed) < 60 and time.monotonic() - started < 8:
                ready, _, _ = select.select([s for s in socks if s not in closed], [], [], 0.5)
                for s in ready:
                    try:
                        if s.recv(1) == b"":
                            closed.add(s)
                    except OSError:
                        closed.add(s)
            self.assertEqual(len(closed), 60)
            self.assertLess(time.monotonic() - started, 8)
            # The address is at its cap; another client is served all the same.
            st, j = SRV.login("yok", "yanlis", source=SHOP)
            self.assertEqual((st, j["statusCode"]), (200, 100))
            extra = socket.create_connection(("127.0.0.1", SRV.port), timeout=30, source_address=(FLOOD, 0))
            ready, _, _ = select.select([extra], [], [], 5)
            self.assertEqual(ready, [extra])
            self.assertEqual(extra.recv(1), b"")
            extra.close()
            # An exempt address (a proxy in front of the server) is not held to the share.
            proxied = [socket.create_connection(("127.0.0.1", SRV.port), timeout=30, source_address=(PROXY, 0))
                       for _ in range(PER_ADDRESS + 10)]
            socks.extend(proxied)
            st, j = SRV.login("yok", "yanlis", source=PROXY)
            self.assertEqual((st, j["statusCode"]), (200, 100))
            ready, _, _ = select.select(proxied, [], [], 1)
            self.assertEqual(ready, [])
        finally:
            for s in socks:
                s.close()

    def test_options_are_checked(self):
        for args in (["--connection-exempt", "10.0.0.0/33"], ["--connection-exempt", "yerel"],
                     ["--connections-per-address", "0"]):
            srv = Server(ARGS.server, extra_args=args, env=ENV)
            with self.subTest(args=args), self.assertRaises(RuntimeError):
                srv.start(timeout=30)
            srv.cleanup()


class VerificationCodes(unittest.TestCase):
    def codes(self, mail):
        return sql(f"SELECT COUNT(*) FROM dogrulama_kodlari WHERE mail = '{mail}'")[0][0]

    def test_addresses_are_checked_before_storing(self):
        long_ok = "a" * 64 + "@" + "b" * 185 + ".com"  # 254 characters
        self.assertEqual(len(long_ok), 254)
        cases = [
            ("x" * 60000 + "@example.com", 400), ("a" * 65 + "@example.com", 400), ("b" * 250 + "@ex.com", 400),
            ("ayse", 400), ("@example.com", 400), ("ayse@", 400), ("a@b@example.com", 400),
            ("ayse @example.com", 400), ("ayse@example", 400), ("ayse@example..com", 400),
            ("ayse<x>@example.com", 400), (long_ok, 200), ("Ayse.Yilmaz@Example.com", 200),
        ]
        for mail, expected in cases:
            with self.subTest(mail=mail[:20]):
                st, j, _ = SRV.post("/api/Dogrula/KodEkle", code_body(mail), source=OTHER)
                self.assertEqual(st, expected, j)
        stored = sorted(r[0] for r in sql("SELECT mail FROM dogrulama_kodlari"))
        for mail, expected in cases:
            self.assertEqual(mail.strip().lower() in stored, expected == 200, mail[:20])

    def test_floods_are_refused(self):
        mail = f"sel_{secrets.token_hex(3)}@example.com"
        # A few codes an hour per mail address, from anywhere.
        for i in range(5):
            st, j, _ = SRV.post("/api/Dogrula/KodEkle", code_body(mail, f"10000{i}"), source=FLOOD)
            self.assertEqual(st, 200, j)
        st, j, r = SRV.post("/api/Dogrula/KodEkle", code_body(mail, "999999"), source=SHOP)
        self.assertEqual(st, 429, j)
        self.assertTrue(1 <= int(r.getheader("Retry-After")) <= 3600)
        # The refused code was not stored: the fifth one still verifies.
        self.assertEqual(SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": "100004"})[1]["statusCode"], 200)
        # And per client address: other mails from the flooding address are refused too,
        # while another address goes on.
        refused = 0
        for i in range(12):
            st, _, _ = SRV.post("/api/Dogrula/KodEkle", code_body(f"sel{i}_{secrets.token_hex(3)}@example.com"),
                                source=FLOOD)
            self.assertIn(st, (200, 429))
            refused += st == 429
        self.assertGreaterEqual(refused, 7)  # 10 per hour in all, 5 used above
        st, j, _ = SRV.post("/api/Dogrula/KodEkle", code_body(f"yeni_{secrets.token_hex(3)}@example.com"),
                            source=SHOP)
        self.assertEqual(st, 200, j)

    def test_code_exemption_is_its_own_list(self):
        # A proxy left out of the connection limit still has its code requests counted (a
        # proxy without PROXY headers stands for every till behind it); only an address on
        # the code-exempt list is left out of the per-address code limit.
        for source, limited in ((PROXY, True), (CODE_EXEMPT, False)):
            with self.subTest(source=source):
                statuses = [SRV.post("/api/Dogrula/KodEkle", code_body(f"ayri{i}_{secrets.token_hex(3)}@example.com"),
                                     source=source)[0] for i in range(12)]
                self.assertEqual(set(statuses), {200, 429} if limited else {200}, statuses)
                if limited:
                    self.assertEqual(statuses.count(200), 10)

    def test_the_table_is_bounded(self):
        srv = Server(ARGS.server, extra_args=["--max-codes", "3", "--connection-exempt", "", "--code-exempt", ""],
                     env=ENV)
        try:
            srv.start()
            mails = [f"dolu{i}_{secrets.token_hex(3)}@example.com" for i in range(4)]
            for mail, expected in zip(mails, (200, 200, 200, 429)):
                st, j, r = srv.post("/api/Dogrula/KodEkle", code_body(mail), source=OTHER)
                self.assertEqual(st, expected, j)
            self.assertTrue(int(r.getheader("Retry-After")) >= 1)
            # A waiting address may still get a new code in place of its old one.
            st, j, _ = srv.post("/api/Dogrula/KodEkle", code_body(mails[0], "654321"), source=OTHER)
            self.assertEqual(st, 200, j)
            self.assertEqual(srv.get("/api/Dogrula/MailDogrula", {"mail": mails[0], "kod": "654321"})[1]["statusCode"],
                             200)
        finally:
            srv.cleanup()

    def test_expired_codes_are_swept(self):
        old, verified = (f"{p}_{secrets.token_hex(3)}@example.com" for p in ("eski", "onayli"))
        for mail in (old, verified):
            self.assertEqual(SRV.post("/api/Dogrula/KodEkle", code_body(mail, "424242"))[0], 200)
        self.assertEqual(SRV.get("/api/Dogrula/MailDogrula", {"mail": verified, "kod": "424242"})[1]["statusCode"],
                         200)
        # Both codes expired an hour ago; one address was verified a minute ago and may
        # still register.
        sql(f"UPDATE dogrulama_kodlari SET bitis = bitis - 4000 WHERE mail IN ('{old}', '{verified}')")
        deadline = time.monotonic() + 60
        while self.codes(old) != "0" and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(self.codes(old), "0")
        self.assertEqual(self.codes(verified), "1")
        st, j, _ = SRV.post("/api/Kullanici/KullaniciEkle", {
            "id": 0, "tarih": "2024-03-05T14:07:09.123", "adSoyad": "Ayşe", "kullaniciAdi": verified.split("@")[0],
            "sifre": "Pw-" + secrets.token_hex(6), "tel": "05321234567", "mail": verified})
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertIn("expired verification codes deleted", SRV.log_text())


def main():
    global SRV, ARGS, DB_URL
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--postgres", action="store_true")
    ARGS, rest = parser.parse_known_args()
    extra, drop = [], None
    if ARGS.postgres:
        db = postgres_database()
        if db is None:
            return 77
        extra, drop = db
        DB_URL = extra[1]
    SRV = Server(ARGS.server, extra_args=extra + ["--connection-exempt", PROXY, "--code-exempt", CODE_EXEMPT,
                                                  "--connections-per-address",
                                                  str(PER_ADDRESS), "--code-sweep", "1"], env=ENV)
    return run_tests(SRV, rest, after=drop)


if __name__ == "__main__":
    sys.exit(main())
