#!/usr/bin/env python3
"""Memory of vura-server under a connection flood from one address, and after it.

Starts its own server (port 0, fresh database), then: N silent TCP connections (no TLS
hello), N connections that finish the TLS handshake and idle, all closed; prints the
server's RSS before, during and up to a minute after, and the ratio of the RSS after the
flood to the reference: the same server's RSS before it (goal: within 100 MB).

Usage: bench/connection_flood.py --server build/server/vura-server [--connections 4000]"""
import argparse
import os
import resource
import socket
import ssl
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
from server_proc import Server  # noqa: E402


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--connections", type=int, default=4000)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    n = min(args.connections, hard - 100)
    srv = Server(args.server, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""})
    srv.start()
    try:
        pid = srv.pid()
        before = rss_mb(pid)
        print(f"reference: RSS before the flood          {before:8.1f} MB")
        silent = [socket.create_connection(("127.0.0.1", srv.port), timeout=30) for _ in range(n)]
        time.sleep(1)
        print(f"{n} silent connections (no TLS hello)  {rss_mb(pid):8.1f} MB")
        for s in silent:
            s.close()
        done = []
        for _ in range(n):
            s = srv.ctx.wrap_socket(socket.create_connection(("127.0.0.1", srv.port), timeout=30),
                                    server_hostname="127.0.0.1")
            done.append(s)
        peak = rss_mb(pid)
        print(f"{n} connections after the handshake    {peak:8.1f} MB")
        for s in done:
            s.close()
        started = time.monotonic()
        after = rss_mb(pid)
        while time.monotonic() - started < 60:
            time.sleep(5)
            after = rss_mb(pid)
            if after - before < 100:
                break
        print(f"RSS {time.monotonic() - started:4.0f} s after the flood ended     {after:8.1f} MB")
        print(f"ratio after/before: {after / before:.2f} (within 100 MB: {'yes' if after - before < 100 else 'no'})")
    finally:
        srv.cleanup()


if __name__ == "__main__":
    main()
