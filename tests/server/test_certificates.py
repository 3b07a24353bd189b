"""The server's certificate over the years: its own certificate is issued again from its
local CA when fewer than 30 days are left (by the pre-start tool, at start, and while it
serves, without dropping open connections), the old pair stays until the new one is
written, and each renewal is logged; a certificate given with --cert/--key is never
changed, only warned about. The certificates that end soon are made here with openssl."""
import datetime
import hashlib
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_with_server_binary  # noqa: E402

BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo", "VURA_DEMO_PASSWORD": "Demo-cert-1"}
RENEWED = "server certificate renewed from the local CA"


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)
    if r.returncode != 0:
        raise AssertionError(f"{cmd} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    return r.stdout


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_cert(folder, name, days, ca=None):
    """A P-256 key and a certificate for 127.0.0.1/localhost valid `days` days, signed by
    `ca` (cert path, key path) or by itself. Returns (cert path, key path)."""
    key, csr, crt = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".crt"))
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key])
    run(["openssl", "req", "-new", "-key", key, "-subj", "/CN=localhost", "-out", csr])
    sign = ["-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial"] if ca else ["-signkey", key]
    run(["openssl", "x509", "-req", "-in", csr, "-days", str(days), "-extfile", ext, "-out", crt] + sign,
        cwd=folder)
    return crt, key


def days_left(pem_path):
    end = run(["openssl", "x509", "-noout", "-enddate", "-in", pem_path]).strip().split("=", 1)[1]
    ends = datetime.datetime.strptime(end, "%b %d %H:%M:%S %Y %Z").replace(tzinfo=datetime.timezone.utc)
    return (ends - datetime.datetime.now(datetime.timezone.utc)).days


def served_cert(port, cafile):
    """The DER certificate a fresh handshake gets, verified against `cafile`."""
    ctx = ssl.create_default_context(cafile=cafile)
    with socket.create_connection(("127.0.0.1", port), timeout=30) as raw:
        with ctx.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            return tls.getpeercert(binary_form=True)


def der_of(pem_path):
    with open(pem_path) as f:
        return ssl.PEM_cert_to_DER_cert(f.read())


def wait_for(predicate, what, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("never happened: " + what)


class OwnCertificate(unittest.TestCase):
    def data_dir_ending_in(self, days):
        """A data folder made by the pre-start tool whose server certificate (issued by
        that folder's CA) ends in `days` days."""
        data = tempfile.mkdtemp(prefix="vura-cert-")
        self.addCleanup(shutil.rmtree, data, True)
        run([BINARY, "certificates", "--data-dir", data])
        crt, key = make_cert(data, "soon", days, (os.path.join(data, "ca.crt"), os.path.join(data, "ca.key")))
        os.replace(crt, os.path.join(data, "server.crt"))
        os.replace(key, os.path.join(data, "server.key"))
        return data

    def test_renewed_before_serving(self):
        cases = [
            # days left on the server certificate, whether it is issued again
            (3, True),
            (29, True),
            (45, False),
        ]
        for days, renewed in cases:
            for how in ("certificates tool", "server start"):
                with self.subTest(days=days, how=how):
                    data = self.data_dir_ending_in(days)
                    before = {n: sha(os.path.join(data, n)) for n in ("server.crt", "server.key", "ca.crt", "ca.key")}
                    if how == "certificates tool":
                        log = run([BINARY, "certificates", "--data-dir", data])
                    else:
                        srv = Server(BINARY, data_dir=data, env=ENV).start()
                        try:
                            # The tills trust the same CA file as before.
                            self.assertEqual(served_cert(srv.port, os.path.join(data, "ca.crt")),
                                             der_of(os.path.join(data, "server.crt")))
                            self.assertEqual(srv.login("demo", ENV["VURA_DEMO_PASSWORD"])[0], 200)
                        finally:
                            srv.stop()
                        log = srv.log_text()
                    after = {n: sha(os.path.join(data, n)) for n in before}
                    self.assertEqual(after["ca.crt"], before["ca.crt"])
                    self.assertEqual(after["ca.key"], before["ca.key"])
                    self.assertEqual(after["server.crt"] != before["server.crt"], renewed)
                    self.assertEqual(after["server.key"] != before["server.key"], renewed)
                    self.assertEqual(RENEWED in log, renewed, log)
                    self.assertGreater(days_left(os.path.join(data, "server.crt")), 800 if renewed else days - 2)
                    self.assertEqual(sorted(n for n in os.listdir(data) if n.endswith(".new")), [])
                    if renewed:
                        # The new certificate says where it comes from; the key stays private.
                        run(["openssl", "verify", "-CAfile", os.path.join(data, "ca.crt"),
                             os.path.join(data, "server.crt")])
                        self.assertEqual(os.stat(os.path.join(data, "server.key")).st_mode & 0o777, 0o600)

    def test_renewed_while_serving_without_dropping_connections(self):
        data = tempfile.mkdtemp(prefix="vura-cert-")
        self.addCleanup(shutil.rmtree, data, True)
        srv = Server(BINARY, data_dir=data, env=ENV, extra_args=["--cert-check", "1"]).start()
        self.addCleanup(srv.cleanup)
        ca = os.path.join(data, "ca.crt")
        first = served_cert(srv.port, ca)
        # A till with its connection open from before the renewal.
        self.assertEqual(srv.login("demo", ENV["VURA_DEMO_PASSWORD"])[0], 200)
        ctx = ssl.create_default_context(cafile=ca)
        raw = socket.create_connection(("127.0.0.1", srv.port), timeout=30)
        held = ctx.wrap_socket(raw, server_hostname="127.0.0.1")
        self.addCleanup(held.close)
        self.assertEqual(held.getpeercert(binary_form=True), first)

        # Days pass: the certificate on disk now ends in 5 days.
        crt, key = make_cert(data, "soon", 5, (ca, os.path.join(data, "ca.key")))
        os.replace(key, os.path.join(data, "server.key"))
        os.replace(crt, os.path.join(data, "server.crt"))
        wait_for(lambda: RENEWED in srv.log_text(), "the running server renews its certificate")
        renewed = der_of(os.path.join(data, "server.crt"))
        wait_for(lambda: served_cert(srv.port, ca) == renewed, "new handshakes get the renewed certificate")
        self.assertNotEqual(renewed, first)
        self.assertGreater(days_left(os.path.join(data, "server.crt")), 800)

        # The connection from before still carries requests.
        held.sendall(b"GET /api/Kullanici/GirisKontrol HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        reply = held.recv(4096)
        self.assertTrue(reply.startswith(b"HTTP/1.1 "), reply)
        # The renewed certificate has years left: renewed once, not at every check.
        self.assertEqual(srv.log_text().count(RENEWED), 1, srv.log_text())


class GivenCertificate(unittest.TestCase):
    def test_never_touched_warned_30_days_before(self):
        cases = [
            # days left, warning expected
            (10, True),
            (90, False),
        ]
        for days, warned in cases:
            with self.subTest(days=days):
                folder = tempfile.mkdtemp(prefix="vura-cert-")
                self.addCleanup(shutil.rmtree, folder, True)
                crt, key = make_cert(folder, "shop", days)
                before = (sha(crt), sha(key))
                data = os.path.join(folder, "data")
                # The tills trust the given (self-signed) certificate itself.
                os.makedirs(data)
                shutil.copy(crt, os.path.join(data, "ca.crt"))
                srv = Server(BINARY, data_dir=data, env=ENV,
                             extra_args=["--cert", crt, "--key", key, "--cert-check", "1"]).start()
                try:
                    self.assertEqual(served_cert(srv.port, crt), der_of(crt))
                    if warned:
                        # At start, and again at the next check while serving.
                        wait_for(lambda: srv.log_text().count(f"warning: the certificate {crt}") >= 2,
                                 "the warning is repeated while serving")
                finally:
                    srv.stop()
                log = srv.log_text()
                self.assertEqual(f"warning: the certificate {crt}" in log, warned, log)
                self.assertNotIn(RENEWED, log)
                self.assertEqual((sha(crt), sha(key)), before)
                self.assertFalse(os.path.exists(os.path.join(data, "server.crt")))
                self.assertFalse(os.path.exists(crt + ".new"))


if __name__ == "__main__":
    sys.exit(run_with_server_binary(sys.modules[__name__]))
