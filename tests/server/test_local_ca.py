"""The local CA over the years: 180 days before it ends a new CA is made and added to
ca.crt beside it (the bundle the tills trust), said in the log and by the certificates
tool; the server keeps serving from the old CA until 30 days before it ends and then
changes to the new one, so a till that copied the bundle never loses the server. The
CAs that end soon are made here with openssl."""
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_with_server_binary  # noqa: E402
from test_certificates import days_left, der_of, make_cert, run, served_cert, sha, wait_for  # noqa: E402

BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo", "VURA_DEMO_PASSWORD": "Demo-ca-1"}
MADE = "vura-server: a new local CA ("  # the log line when it is made
WAITING = "a new local CA is published beside"  # the tool's line while the tills are to copy it
CHANGED = "the server now serves a certificate from the new local CA"


def make_ca(folder, days, key=None):
    """A self-signed CA valid `days` days, with a new key or `key` (the same CA issued
    again with another end). Returns (cert path, key path)."""
    crt = os.path.join(folder, "test-ca.crt")
    if key is None:
        key = os.path.join(folder, "test-ca.key")
        run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key])
    run(["openssl", "req", "-x509", "-new", "-key", key, "-subj", "/O=Test shop/CN=Test CA", "-days", str(days),
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
         "-out", crt])
    return crt, key


def tool(data):
    """The certificates tool on `data`: (the lines it prints, its log lines)."""
    r = subprocess.run([BINARY, "certificates", "--data-dir", data], capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"certificates failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    lines = (r.stdout + r.stderr).splitlines()
    logged = "\n".join(ln for ln in lines if ln.startswith("vura-server:"))
    return [ln for ln in lines if not ln.startswith("vura-server:")], logged


def pems(path):
    with open(path) as f:
        text = f.read()
    marker = "-----END CERTIFICATE-----"
    return [p.strip() + "\n" + marker + "\n" for p in text.split(marker) if "BEGIN CERTIFICATE" in p]


def write_one(folder, name, pem):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(pem)
    return path


def verifies(port, cafile):
    try:
        served_cert(port, cafile)
        return True
    except ssl.SSLError:
        return False


class LocalCaRenewal(unittest.TestCase):
    def data_dir_with_ca_ending_in(self, days):
        """A data folder whose CA (ca.crt, ca.key) ends in `days` days and whose server
        certificate, issued by it, still has long to go."""
        data = tempfile.mkdtemp(prefix="vura-ca-")
        self.addCleanup(shutil.rmtree, data, True)
        work = tempfile.mkdtemp(prefix="vura-ca-work-")
        self.addCleanup(shutil.rmtree, work, True)
        ca_crt, ca_key = make_ca(work, days)
        crt, key = make_cert(work, "server", 400, (ca_crt, ca_key))
        for src, name in ((ca_crt, "ca.crt"), (ca_key, "ca.key"), (crt, "server.crt"), (key, "server.key")):
            shutil.copy(src, os.path.join(data, name))
        os.chmod(os.path.join(data, "ca.key"), 0o600)
        os.chmod(os.path.join(data, "server.key"), 0o600)
        return data, work

    def test_new_ca_published_beside_the_old_one(self):
        cases = [
            # days left on the CA, whether a new one is made, whether the server changes to it
            (400, False, False),
            (100, True, False),
            (20, True, True),
        ]
        for days, made, changed in cases:
            with self.subTest(days=days):
                data, work = self.data_dir_with_ca_ending_in(days)
                old_ca = write_one(work, "old-ca.pem", pems(os.path.join(data, "ca.crt"))[0])
                before = {n: sha(os.path.join(data, n)) for n in ("ca.key", "server.crt", "server.key")}
                out, logged = tool(data)
                self.assertEqual(MADE in logged, made, logged)
                self.assertEqual(CHANGED in logged, changed, logged)
                bundle = pems(os.path.join(data, "ca.crt"))
                self.assertEqual(len(bundle), 2 if made else 1, out)
                self.assertEqual(out[0], os.path.join(data, "ca.crt"))
                after = {n: sha(os.path.join(data, n)) for n in before}
                self.assertEqual(after != before, changed)
                self.assertEqual(sorted(n for n in os.listdir(data) if n.endswith(".new")), [])
                if not made:
                    self.assertEqual(len(out), 1, out)
                    continue
                self.assertEqual(len(out), 1 if changed else 2, out)
                new_ca = write_one(work, "new-ca.pem", bundle[1] if not changed else bundle[0])
                self.assertGreater(days_left(new_ca), 3000)
                if not changed:
                    # Waiting for the tills: the old CA still signs, and the owner is told
                    # what to copy and by when, each time the tool runs.
                    self.assertEqual(bundle[0].strip(), open(old_ca).read().strip())
                    self.assertEqual(len(out), 2, out)
                    self.assertTrue(out[1].startswith(WAITING), out)
                    self.assertIn("copy " + os.path.join(data, "ca.crt"), out[1])
                    again, logged = tool(data)
                    self.assertNotIn(MADE, logged)
                    self.assertEqual(len(pems(os.path.join(data, "ca.crt"))), 2)
                    self.assertEqual(again[1:], out[1:])
                    srv = Server(BINARY, data_dir=data, env=ENV).start()
                    try:
                        self.assertTrue(verifies(srv.port, old_ca))  # a till that copied nothing yet
                        self.assertTrue(verifies(srv.port, os.path.join(data, "ca.crt")))
                        self.assertFalse(verifies(srv.port, new_ca))
                    finally:
                        srv.stop()
                    self.assertIn(WAITING, srv.log_text())
                else:
                    # Too close to the end: the new CA signs at once, the old stays trusted
                    # while it lasts, and nothing is announced as waiting any more.
                    self.assertEqual(bundle[1].strip(), open(old_ca).read().strip())
                    run(["openssl", "verify", "-CAfile", new_ca, os.path.join(data, "server.crt")])
                    self.assertEqual(os.stat(os.path.join(data, "ca.key")).st_mode & 0o777, 0o600)
                    self.assertFalse(os.path.exists(os.path.join(data, "ca-next.key")))
                    again, logged = tool(data)
                    self.assertEqual(len(again), 1, again)
                    self.assertNotIn(CHANGED, logged)

    def test_server_changes_to_the_published_ca_while_serving(self):
        data, work = self.data_dir_with_ca_ending_in(100)
        out, _ = tool(data)
        self.assertTrue(out[1].startswith(WAITING), out)
        old_pem, next_pem = pems(os.path.join(data, "ca.crt"))
        next_ca = write_one(work, "next-ca.pem", next_pem)
        # A till that copied the bundle when told to.
        till_bundle = write_one(work, "till.pem", old_pem + next_pem)
        srv = Server(BINARY, data_dir=data, env=ENV, extra_args=["--cert-check", "1"]).start()
        self.addCleanup(srv.cleanup)
        first = served_cert(srv.port, till_bundle)
        self.assertFalse(verifies(srv.port, next_ca))

        # Days pass: the old CA (same key and name) now ends in 20 days.
        short, _ = make_ca(work, 20, key=os.path.join(data, "ca.key"))
        write_one(data, "ca.crt.tmp", open(short).read() + next_pem)
        os.replace(os.path.join(data, "ca.crt.tmp"), os.path.join(data, "ca.crt"))

        wait_for(lambda: CHANGED in srv.log_text(), "the change to the new CA")
        wait_for(lambda: verifies(srv.port, next_ca), "a handshake from the new CA")
        self.assertNotEqual(served_cert(srv.port, till_bundle), first)
        self.assertEqual(served_cert(srv.port, next_ca), der_of(os.path.join(data, "server.crt")))
        # The CA made 180 days before is the one that signs now, not another one.
        self.assertEqual(pems(os.path.join(data, "ca.crt"))[0], next_pem)
        self.assertEqual(srv.login("demo", ENV["VURA_DEMO_PASSWORD"])[0], 200)


if __name__ == "__main__":
    sys.exit(run_with_server_binary(sys.modules[__name__]))
