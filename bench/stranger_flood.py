#!/usr/bin/env python3
"""Memory of vura-server while connections without a session send the header of a large
sale (1 MB stated) and half of its body, and whether a till is answered meanwhile.

Starts each server given (port 0, fresh database) in turn, in the same run: the one under
test and a reference (an earlier build, which read such bodies before checking the
token). Prints each one's peak RSS growth over the flood, the till's answer time, and the
ratio of the peaks (goal: under 100 MB for 1,500 strangers).

Usage: bench/stranger_flood.py --server build/server/vura-server [--reference OLD]
       [--connections 1500]"""
import argparse
import os
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
from server_proc import Server, half_sale  # noqa: E402


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def run(binary, connections):
    srv = Server(binary, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""},
                 extra_args=["--code-exempt", "127.0.0.0/8"])
    srv.start()
    socks = []
    try:
        uid, token, _ = srv.register("kasa_sel", "Pw-kasa-sel-123")
        pid = srv.pid()
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        before = status_kb(pid, "VmRSS")
        started = time.monotonic()
        for i in range(connections):
            try:
                socks.append(half_sale(srv, None if i % 2 else "ab" * 32))
            except OSError:
                pass  # refused by the server: holds nothing either
        flood_s = time.monotonic() - started
        t = time.monotonic()
        st, _, _ = srv.get("/api/Kullanici/KullaniciGetir", {"id": uid}, token=token)
        till_ms = (time.monotonic() - t) * 1000
        time.sleep(2)
        peak = (status_kb(pid, "VmHWM") - before) / 1024
        return {"peak": peak, "till": st, "till_ms": till_ms, "opened": len(socks), "flood_s": flood_s}
    finally:
        for s in socks:
            s.close()
        srv.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--reference")
    parser.add_argument("--connections", type=int, default=1500)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    results = {}
    for name, binary in (("server", args.server), ("reference", args.reference)):
        if not binary:
            continue
        r = run(binary, args.connections)
        results[name] = r
        print(f"{name}: {r['opened']} strangers in {r['flood_s']:.1f} s, peak memory +{r['peak']:.1f} MB, "
              f"till answered HTTP {r['till']} in {r['till_ms']:.0f} ms")
    if "reference" in results:
        ratio = results["server"]["peak"] / max(results["reference"]["peak"], 0.1)
        print(f"peak memory ratio server/reference: {ratio:.3f}")
    return 0 if results["server"]["peak"] < 100 and results["server"]["till"] == 200 else 1


if __name__ == "__main__":
    sys.exit(main())
