"""Answer time of a fresh HTTPS client (new connection, full handshake) while N idle
connections are held open. Usage: fresh_client.py PORT PATH [AUTH_FILE] [IDLE]
(the certificate is not checked: both servers use throw-away ones)."""
import resource
import socket
import ssl
import statistics
import sys
import time


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    auth = open(sys.argv[3]).read().strip() if len(sys.argv) > 3 and sys.argv[3] != "-" else ""
    idle = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    held = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(idle)]
    time.sleep(0.5)
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    if auth:
        request += auth + "\r\n"
    request = (request + "\r\n").encode()
    times = []
    for _ in range(20):
        started = time.monotonic()
        s = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=60), server_hostname="localhost")
        s.sendall(request)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        times.append(time.monotonic() - started)
        assert data.startswith(b"HTTP/1.1 200"), data[:100]
    for s in held:
        s.close()
    print(f"{statistics.median(times) * 1000:.1f} {max(times) * 1000:.1f}")


if __name__ == "__main__":
    main()
