#!/usr/bin/env python3
"""What the product list costs vura-server when many tills ask right after a write.

Starts its own server (port 0, fresh SQLite database) with one user of N products, then
after a stock write: the reference, one till reading the list; and 32 tills reading it
at the same moment. Prints the server's CPU time and memory peak for each, the number of
list builds the server logged, and the ratio of the 32 tills' CPU to the reference's.

Usage: bench/list_after_write.py --server build/server/vura-server [--products 100000]"""
import argparse
import os
import secrets
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
from server_proc import Server  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def measure(srv, uid, token, pid, product, tills):
    """Server CPU seconds, RSS peak growth (MB) and list builds for `tills` reads after a write."""
    srv.get("/api/Urun/UrunAdetGuncelle", {"id": product, "miktar": str(secrets.randbelow(100))}, token=token)
    builds = srv.log_text().count("product list built")
    base, peak = rss_mb(pid), [0.0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_mb(pid))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    barrier = threading.Barrier(tills)
    cpu = cpu_seconds(pid)

    def read():
        barrier.wait()
        st, _, _ = srv.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token,
                           headers={"Accept-Encoding": "gzip"})
        assert st == 200, st

    threads = [threading.Thread(target=read) for _ in range(tills)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    cpu = cpu_seconds(pid) - cpu
    done.set()
    sampler.join()
    time.sleep(0.5)  # the log pump
    return cpu, peak[0] - base, srv.log_text().count("product list built") - builds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--products", type=int, default=100000)
    args = parser.parse_args()
    srv = Server(args.server, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""})
    srv.start()
    try:
        uid, token, _ = srv.register("bench", "Bench-" + secrets.token_hex(8))
        db = sqlite3.connect(os.path.join(srv.data_dir, "vura-duvud.sqlite"), timeout=30)
        db.executemany("INSERT INTO urunler (u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"
                       " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal)"
                       " VALUES (?, ?, ?, ?, ?, 'ADET', 10.5, 15.5, 14.0, 10, 'TRY', 0, 'Toplu', ?, 0)",
                       [("2024-03-05T14:07:09.123", f"Ürün {i:06d}", f"869{i:010d}", f"KOD-{i:06d}", float(i % 97), uid)
                        for i in range(args.products)])
        db.commit()
        product = db.execute("SELECT MIN(u_id) FROM urunler WHERE u_kullanici = ?", (uid,)).fetchone()[0]
        db.close()
        pid = srv.pid()
        ref = measure(srv, uid, token, pid, product, 1)
        many = measure(srv, uid, token, pid, product, 32)
        print(f"{args.products} products, after a write:")
        print(f"reference: 1 till    CPU {ref[0]:6.2f} s  memory peak +{ref[1]:6.1f} MB  builds {ref[2]}")
        print(f"32 tills at once     CPU {many[0]:6.2f} s  memory peak +{many[1]:6.1f} MB  builds {many[2]}")
        print(f"ratio CPU 32 tills / 1 till: {many[0] / max(ref[0], 0.01):.2f}")
    finally:
        srv.cleanup()


if __name__ == "__main__":
    main()
