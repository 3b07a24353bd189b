"""Storage faults under a running vura-server: with the disk full no write is
acknowledged that is not stored, reads go on and writes come back by themselves once
there is space; a PostgreSQL restart costs no request that only reads."""
import argparse
import os
import resource
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server  # noqa: E402

ARGS = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}


def product(owner, i):
    return {"u_id": 0, "u_tarih": "2024-03-05T14:07:09.123", "u_adi": f"Ürün {i}", "u_barkod": f"869{i:010d}",
            "u_kodu": f"K-{i}", "u_miktar": 10.0, "u_birim": "ADET", "u_maliyet": 5.0, "u_kdv": 10, "u_doviz": "TRY",
            "u_satis": 8.0, "u_normal_fiyat": 8.0, "u_kampanyali_fiyat": 0.0, "u_kategori": 0,
            "u_aciklama": "x" * 200, "u_kullanici": owner, "u_iptal": 0}


def movement(owner, urun, i):
    return {"h_id": 0, "h_tarih": "2024-04-01 10:00:00", "h_urun": urun, "urun_adi": "Ürün", "h_miktar": 1.0,
            "h_kdv": 10, "h_kdv_tutar": 0.73, "h_satis": 8.0, "h_tutar": 8.0, "h_tip": "ÇIKIŞ", "h_doviz": "TRY",
            "h_iptal": 0, "h_kullanici": owner, "h_aciklama": f"Hızlı satış {i} " + "y" * 200}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class SmallDisk:
    """A 3 MB tmpfs as the data folder (needs root and mount). Where mounting is not
    allowed, the server's file size limit (RLIMIT_FSIZE, set from outside on the running
    process) stands in for the full disk."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="vura-full-")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", self.path],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.mounted = r.returncode == 0
        self.reason = r.stdout.decode(errors="replace").strip()
        self.pid = None

    def fill(self, pid):
        """Makes the disk refuse further writes; returns how to give the space back."""
        if not self.mounted:
            largest = max(os.path.getsize(os.path.join(self.path, f)) for f in os.listdir(self.path))
            # Only the soft limit: raising it back needs no privilege.
            soft, hard = resource.prlimit(pid, resource.RLIMIT_FSIZE)
            resource.prlimit(pid, resource.RLIMIT_FSIZE, (largest, hard))
            return lambda: resource.prlimit(pid, resource.RLIMIT_FSIZE, (soft, hard))
        filler = self._fill()
        return lambda: os.remove(filler)

    def _fill(self):
        """Writes a filler file until the disk refuses; returns its path."""
        filler = os.path.join(self.path, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)
        return filler

    def close(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.path])
        shutil.rmtree(self.path, ignore_errors=True)


class DiskFull(unittest.TestCase):
    def test_no_false_acknowledgement(self):
        disk = SmallDisk()
        if not disk.mounted and not hasattr(resource, "prlimit"):
            disk.close()
            self.skipTest("cannot mount a small tmpfs here (" + disk.reason + ") and no prlimit")
        srv = Server(ARGS.server, data_dir=disk.path, env=ENV)
        try:
            srv.start()
            uid, token, _ = srv.register("dolu", "Pw-dolu-12345")
            st, j, _ = srv.post("/api/Urun/UrunEkle", product(uid, 0), token=token)
            self.assertEqual(st, 200, j)
            pid = j["sonUrunId"]
            give_back = disk.fill(srv.pid())

            acknowledged = {"h_id": [], "sonUrunId": []}
            refused = 0
            for i in range(400):
                path, body, key = (("/api/Hareket/HareketEkle", movement(uid, pid, i), "h_id") if i % 4
                                   else ("/api/Urun/UrunEkle", product(uid, i + 1), "sonUrunId"))
                st, j, _ = srv.post(path, body, token=token)
                if st == 200:
                    acknowledged[key].append(j[key])
                else:
                    self.assertGreaterEqual(st, 500, j)
                    self.assertIn("error", j)
                    refused += 1
            print(f"disk full: {refused} writes refused, "
                  f"{sum(len(v) for v in acknowledged.values())} acknowledged")
            # Reads go on meanwhile.
            st, j, _ = srv.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
            self.assertEqual(st, 200)
            st, j, _ = srv.get("/api/Hareket/IkiTarihArasiHareketlerList",
                               {"kullaniciId": uid, "ilktarih": "2024-04-01", "sontarih": "2024-04-01"}, token=token)
            self.assertEqual(st, 200)

            # Space comes back: writes work again without a restart.
            give_back()
            st, j, _ = srv.post("/api/Hareket/HareketEkle", movement(uid, pid, 9999), token=token)
            self.assertEqual(st, 200, j)
            acknowledged["h_id"].append(j["h_id"])

            srv.stop()
            srv.start()
            products = {p["u_id"] for p in srv.get("/api/Urun/UrunlerListe", {"kullaniciId": uid},
                                                   token=token)[1]["urunList"]}
            moves = [h["h_id"] for h in srv.get("/api/Hareket/IkiTarihArasiHareketlerList",
                                                {"kullaniciId": uid, "ilktarih": "2024-04-01",
                                                 "sontarih": "2024-04-01"}, token=token)[1]["hareketList"]]
            for key, stored in (("sonUrunId", products), ("h_id", set(moves))):
                ids = acknowledged[key]
                self.assertEqual(len(ids), len(set(ids)), f"{key} handed out twice")
                self.assertEqual(set(ids) - stored, set(), f"acknowledged {key} lost")
            self.assertEqual(len(moves), len(set(moves)))
            self.assertGreater(refused, 0, "the disk never filled up")
        finally:
            srv.cleanup()
            disk.close()


class PrivatePostgres:
    """A throw-away cluster this test may restart (the shared one is not ours to stop)."""

    def __init__(self):
        bins = sorted(d for d in (os.path.join("/usr/lib/postgresql", v, "bin")
                                  for v in (os.listdir("/usr/lib/postgresql") if os.path.isdir("/usr/lib/postgresql")
                                            else [])) if os.path.exists(os.path.join(d, "initdb")))
        self.bin = bins[-1] if bins else None
        self.dir = None

    def available(self):
        if not self.bin or os.geteuid() != 0:
            return False
        return subprocess.run(["id", "postgres"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def as_postgres(self, *cmd, check=True):
        return subprocess.run(["runuser", "-u", "postgres", "--"] + list(cmd), check=check, timeout=120,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="vura-pg-")
        shutil.chown(self.dir, "postgres")
        self.port = free_port()
        self.password = secrets.token_hex(12)
        pw = os.path.join(self.dir, "pw")
        with open(pw, "w") as f:
            f.write(self.password)
        shutil.chown(pw, "postgres")
        self.as_postgres(os.path.join(self.bin, "initdb"), "-D", self.dir + "/data", "-U", "postgres",
                         "--pwfile=" + pw, "-A", "scram-sha-256")
        self.ctl("start")
        return f"postgresql://postgres@127.0.0.1:{self.port}/postgres"

    def ctl(self, action):
        self.as_postgres(os.path.join(self.bin, "pg_ctl"), "-D", self.dir + "/data", "-l", self.dir + "/log", "-w",
                         "-m", "fast", "-o", f"-p {self.port} -k {self.dir} -c listen_addresses=127.0.0.1", action)

    def stop(self):
        if self.dir:
            self.as_postgres(os.path.join(self.bin, "pg_ctl"), "-D", self.dir + "/data", "-m", "immediate", "stop",
                             check=False)
            shutil.rmtree(self.dir, ignore_errors=True)


class PostgresRestart(unittest.TestCase):
    def test_restart_under_a_running_server(self):
        pg = PrivatePostgres()
        if not pg.available():
            self.skipTest("no PostgreSQL binaries or postgres user here")
        url = pg.start()
        srv = Server(ARGS.server, extra_args=["--database", url, "--threads", "8"],
                     env=dict(ENV, PGPASSWORD=pg.password))
        try:
            srv.start()
            uid, token, _ = srv.register("pg_kasa", "Pw-pg-12345")
            st, j, _ = srv.post("/api/Urun/UrunEkle", product(uid, 1), token=token)
            pid = j["sonUrunId"]

            def reads(n, out):
                for _ in range(n):
                    out.append(srv.get("/api/Urun/UrunGetirBarkodaGore",
                                       {"kullaniciId": uid, "barkod": product(uid, 1)["u_barkod"]}, token=token)[0])
            # Every worker holds a connection before the restart.
            warm = []
            threads = [threading.Thread(target=reads, args=(10, warm)) for _ in range(12)]
            [t.start() for t in threads]
            [t.join() for t in threads]
            self.assertEqual(set(warm), {200})

            pg.ctl("restart")
            after = []
            threads = [threading.Thread(target=reads, args=(10, after)) for _ in range(12)]
            [t.start() for t in threads]
            [t.join() for t in threads]
            self.assertEqual(after.count(200), len(after), f"{len(after) - after.count(200)} reads failed")
            st, j, _ = srv.post("/api/Hareket/HareketEkle", movement(uid, pid, 1), token=token)
            self.assertEqual((st, j["statusCode"]), (200, 200))
        finally:
            srv.cleanup()
            pg.stop()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    ARGS, rest = parser.parse_known_args()
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = prog.result
    if not result.wasSuccessful():
        return 1
    if result.skipped and len(result.skipped) == result.testsRun:
        print("SKIP: " + "; ".join(reason for _, reason in result.skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
