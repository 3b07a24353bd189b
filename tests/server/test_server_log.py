"""What vura-server writes to its log: no user's full name, telephone or e-mail address,
whatever the requests (registration, login, the user's record, refused and duplicate
registrations, a verbose log), and a quiet start on an existing database: no PostgreSQL
NOTICE for tables that are already there. Runs on SQLite and, when a cluster is given
(VURA_TEST_PG_URL), on PostgreSQL."""
import os
import secrets
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database, run_with_server_binary  # noqa: E402

BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo", "VURA_DEMO_PASSWORD": "Demo-log-1"}
PERSONAL = ["Ayşe", "Yılmaz", "05321234567", "ayse.", "@dukkan.example"]


class ServerLog(unittest.TestCase):
    def databases(self):
        cases = [("sqlite", [], None)]
        pg = postgres_database()
        if pg:
            cases.append(("postgres", pg[0], pg[1]))
        return cases

    def test_no_personal_data_and_a_quiet_restart(self):
        for name, extra, drop in self.databases():
            with self.subTest(database=name):
                if drop:
                    self.addCleanup(drop)
                data = tempfile.mkdtemp(prefix="vura-log-")
                self.addCleanup(shutil.rmtree, data, True)
                mail = f"ayse.{secrets.token_hex(4)}@dukkan.example"
                srv = Server(BINARY, data_dir=data, env=ENV, extra_args=extra + ["--verbose"]).start()
                try:
                    uid, token, _ = srv.register("kasa1", "Parola-1", mail=mail)
                    st, j, _ = srv.get("/api/Kullanici/KullaniciGetir", {"id": uid}, token=token)
                    self.assertEqual(j["kullaniciList"][0]["mail"], mail)
                    # The same address again, a refused login, an address check.
                    st, _, _ = srv.post("/api/Kullanici/KullaniciEkle", {
                        "id": 0, "tarih": "2024-03-05T14:07:09.123", "adSoyad": "Ayşe Yılmaz",
                        "kullaniciAdi": "kasa2", "sifre": "Parola-2", "tel": "05321234567", "mail": mail})
                    self.assertGreaterEqual(st, 400)
                    self.assertEqual(srv.login("kasa1", "yanlis")[1]["statusCode"], 100)
                    srv.get("/api/Kullanici/MailKontrol", {"mail": mail})
                finally:
                    srv.stop()
                # A second start on the same database finds everything in place.
                again = Server(BINARY, data_dir=data, env=ENV, extra_args=extra).start()
                again.stop()
                log = srv.log_text() + "\n" + again.log_text()
                for value in PERSONAL + [mail]:
                    self.assertNotIn(value, log)
                self.assertIn("/api/Kullanici/KullaniciGetir", log)  # the verbose log was written
                second = again.log_text()
                self.assertNotIn("NOTICE", second)
                self.assertNotIn("schema version", second)
                self.assertEqual([line for line in second.splitlines() if "WARNING" in line or "ERROR" in line], [])


if __name__ == "__main__":
    sys.exit(run_with_server_binary(sys.modules[__name__]))
