"""Logins and sessions of vura-server: failures are counted per (name, address); a
refused pair answers 429 with Retry-After while the rightful user from another address
logs in; an address is only slowed down, never refused, and a success does not clear it; the
bounded counter table forgets no lock when it overflows; sessions last through a
weekend by default and end after --session-idle."""
import argparse
import hashlib
import os
import secrets
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_tests  # noqa: E402

# Longer than any run of this file, however loaded the machine: a refused pair stays
# refused for every check below. The window's end is tested on a server of its own.
WINDOW = 900
SHORT_WINDOW = 4
SERVER = None
PASSWORD = "Demo-" + secrets.token_hex(8)
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo", "VURA_DEMO_PASSWORD": PASSWORD}
# Loopback is a whole /8: each test client speaks from its own address.
SHOP, HOME, ROUTER = "127.0.0.1", "127.0.0.2", "127.0.0.3"


def age_session(srv, token, seconds):
    """Moves a session's last use `seconds` into the past, as if the till had idled."""
    key = hashlib.sha256(token.encode()).hexdigest()
    db = sqlite3.connect(os.path.join(srv.data_dir, "vura-duvud.sqlite"), timeout=30)
    try:
        # The last use is kept in milliseconds.
        n = db.execute("UPDATE oturumlar SET son_kullanim = son_kullanim - ? WHERE token_hash = ?",
                       (seconds * 1000, key)).rowcount
        db.commit()
    finally:
        db.close()
    assert n == 1, "session row not found"


class Throttle(unittest.TestCase):
    def test_pairs_addresses_and_window(self):
        srv = SERVER
        kasiyer_pw = "Pw-" + secrets.token_hex(6)
        srv.register("kasiyer", kasiyer_pw)
        for _ in range(5):
            st, j = srv.login("demo", "yanlis", source=SHOP)
            self.assertEqual((st, j["statusCode"]), (200, 100))
        # That pair is refused, even with the right password, and says for how long.
        st, j, r = srv.get("/api/Kullanici/GirisKontrol", {"kullanici": "demo", "sifre": PASSWORD}, source=SHOP)
        self.assertEqual(st, 429, j)
        self.assertIn("error", j)
        self.assertNotIn("token", j)
        self.assertTrue(1 <= int(r.getheader("Retry-After")) <= WINDOW, r.getheader("Retry-After"))
        # Case and blanks do not make a new pair.
        self.assertEqual(srv.login(" DEMO ", PASSWORD, source=SHOP)[0], 429)
        # The rightful user from another address, and other users from this one, log in.
        st, j = srv.login("demo", PASSWORD, source=HOME)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        st, j = srv.login("kasiyer", kasiyer_pw, source=SHOP)
        self.assertEqual((st, j["statusCode"]), (200, 200))

        # Failures from twenty other addresses overflow the 16 counters the server keeps
        # here: it forgets older counters one by one, never the refused pair.
        for i in range(10, 30):
            st, j = srv.login(f"yok_{i}", "yanlis", source=f"127.0.0.{i}")
            self.assertEqual((st, j["statusCode"]), (200, 100), i)
        self.assertEqual(srv.login("demo", PASSWORD, source=SHOP)[0], 429)
        # The counters live in the database (every server process counts the same
        # failures), bounded per kind there, and hold neither names nor addresses.
        db = sqlite3.connect(os.path.join(srv.data_dir, "vura-duvud.sqlite"), timeout=30)
        try:
            kinds = dict(db.execute("SELECT tur, COUNT(*) FROM giris_denemeleri GROUP BY tur").fetchall())
            stored = " ".join(k for (k,) in db.execute("SELECT anahtar FROM giris_denemeleri"))
        finally:
            db.close()
        self.assertEqual(kinds, {0: 16, 1: 16})
        for text in ("demo", "yok_", "127.0.0"):
            self.assertNotIn(text, stored)

        # A whole shop behind one router: many failures for many names only slow the
        # address down.
        for i in range(18):
            st, j = srv.login(f"yok_{i}", "yanlis", source=ROUTER)
            self.assertEqual((st, j["statusCode"]), (200, 100), i)
        held = f"GET /api/Kullanici/GirisKontrol held 3000 ms for {ROUTER}"
        before = srv.log_text().count(held)
        started = time.monotonic()
        st, j = srv.login("kasiyer", kasiyer_pw, source=ROUTER)
        slowed = time.monotonic() - started
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertGreaterEqual(slowed, 2.9)  # the capped wait, before the check
        self.assertEqual(srv.log_text().count(held), before + 1)
        # The success cleared only its own pair: a guesser who owns an account at the
        # address cannot wipe the slowdown of the guesses at other names.
        started = time.monotonic()
        self.assertEqual(srv.login("yok_x", "yanlis", source=ROUTER)[1]["statusCode"], 100)
        self.assertGreaterEqual(time.monotonic() - started, 2.9)
        self.assertEqual(srv.log_text().count(held), before + 2)
        self.assertNotIn(PASSWORD, srv.log_text())

    def test_the_window_ends(self):
        srv = Server(ARGS.server, extra_args=["--login-window", str(SHORT_WINDOW)], env=ENV)
        try:
            srv.start()
            # The window opens with the first failure.
            opened = time.monotonic()
            for _ in range(5):
                self.assertEqual(srv.login("demo", "yanlis", source=SHOP)[1]["statusCode"], 100)
            st, _ = srv.login("demo", PASSWORD, source=SHOP)
            # Refused, unless the machine was so slow that the window is already over.
            self.assertTrue(st == 429 or time.monotonic() - opened >= SHORT_WINDOW, st)
            time.sleep(SHORT_WINDOW + 1.5)
            st, j = srv.login("demo", PASSWORD, source=SHOP)
            self.assertEqual((st, j["statusCode"]), (200, 200))
        finally:
            srv.cleanup()


class Sessions(unittest.TestCase):
    def test_default_lasts_a_weekend(self):
        # Saturday 18:00 to Monday 09:00, and a bank holiday on top.
        for idle in (63 * 3600, 4 * 24 * 3600):
            with self.subTest(idle=idle):
                st, j = SERVER.login("demo", PASSWORD, source=HOME)
                self.assertEqual(j["statusCode"], 200)
                age_session(SERVER, j["token"], idle)
                st, _, _ = SERVER.get("/api/Kategori/KategoriListe", {"kullaniciId": j["girisKontrol"]},
                                      token=j["token"])
                self.assertEqual(st, 200)

    def test_option_ends_idle_sessions(self):
        srv = Server(ARGS.server, extra_args=["--session-idle", "3600"], env=ENV)
        try:
            srv.start()
            # The stored last use may be up to a tenth of the idle time behind the real
            # one, so a session ends only once even that much later is past the idle time.
            cases = [(3500, 200), (3900, 200), (3961, 401), (7200, 401)]
            tokens = []
            for _ in cases:
                st, j = srv.login("demo", PASSWORD)
                self.assertEqual(j["statusCode"], 200)
                tokens.append((j["girisKontrol"], j["token"]))
            for (uid, token), (age, _) in zip(tokens, cases):
                age_session(srv, token, age)
            for (uid, token), (age, expected) in zip(tokens, cases):
                st, _, _ = srv.get("/api/Kategori/KategoriListe", {"kullaniciId": uid}, token=token)
                self.assertEqual(st, expected, f"unused for {age} s")
        finally:
            srv.cleanup()

    def test_option_is_checked(self):
        for value in ("0", "abc", "-5"):
            srv = Server(ARGS.server, extra_args=["--session-idle", value], env=ENV)
            with self.assertRaises(RuntimeError):
                srv.start(timeout=30)
            srv.cleanup()


def main():
    global SERVER, ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    ARGS, rest = parser.parse_known_args()
    SERVER = Server(ARGS.server, extra_args=["--login-window", str(WINDOW), "--login-entries", "16"], env=ENV)
    return run_tests(SERVER, rest)


if __name__ == "__main__":
    sys.exit(main())
