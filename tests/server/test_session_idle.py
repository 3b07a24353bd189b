"""Sessions end when unused for the idle time, and never while they are used: answers
from the session cache count as use and reach the session table (which a restarted or a
second process reads) within a tenth of the idle time. Runs with the smallest idle time
the server accepts, so that the test takes seconds."""
import os
import secrets
import subprocess
import sys
import tempfile
import shutil
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_with_server_binary  # noqa: E402

BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
IDLE = 10  # the smallest --session-idle; a session ends at most a tenth later


def use(srv, uid, token):
    return srv.get("/api/Kullanici/KullaniciGetir", {"id": uid}, token=token)[0]


class SessionIdle(unittest.TestCase):
    def test_used_sessions_live_unused_ones_end(self):
        data_dir = tempfile.mkdtemp(prefix="vura-session-")
        srv = Server(BINARY, data_dir=data_dir, env=ENV, extra_args=["--session-idle", str(IDLE)])
        try:
            srv.start()
            name, password = f"kasa_{secrets.token_hex(3)}", "Pw-" + secrets.token_hex(6)
            uid, steady, _ = srv.register(name, password)
            _, j = srv.login(name, password)
            pausing = j["token"]
            results = {"steady": [], "pausing": []}

            def steady_till():
                # Used every second for two and a half idle times.
                end = time.monotonic() + 2.5 * IDLE
                while time.monotonic() < end:
                    results["steady"].append(use(srv, uid, steady))
                    time.sleep(1)

            def pausing_till():
                # A few uses, then a pause well past a tenth of the idle time but within
                # it (with room for a slow answer): still alive.
                for i in range(5):
                    results["pausing"].append(use(srv, uid, pausing))
                    if i < 4:
                        time.sleep(1)
                time.sleep(IDLE - 4)
                results["pausing"].append(use(srv, uid, pausing))
                # Then unused for longer than the idle time and its tenth: ended.
                time.sleep(IDLE + IDLE / 10 + 1.5)
                results["pausing"].append(use(srv, uid, pausing))

            tills = [threading.Thread(target=steady_till), threading.Thread(target=pausing_till)]
            for t in tills:
                t.start()
            for t in tills:
                t.join()
            self.assertEqual(set(results["steady"]), {200}, results["steady"])
            self.assertEqual(results["pausing"], [200] * 6 + [401])

            # A restarted process (or a second one) reads the table: the steady till's
            # uses, answered from the cache, were written there.
            srv.stop()
            srv.start()
            self.assertEqual(use(srv, uid, steady), 200)
            self.assertEqual(use(srv, uid, pausing), 401)
        finally:
            srv.cleanup()
            shutil.rmtree(data_dir, ignore_errors=True)

    def test_a_session_ends_within_its_tenth(self):
        srv = Server(BINARY, env=ENV, extra_args=["--session-idle", str(IDLE)])
        try:
            srv.start()
            name, password = f"kasa_{secrets.token_hex(3)}", "Pw-" + secrets.token_hex(6)
            uid, _, _ = srv.register(name, password)
            # Logged in just after a whole second, where whole-second times hid most of a
            # second past the tenth.
            time.sleep(1.05 - time.time() % 1)
            started = time.monotonic()
            tokens = [srv.login(name, password)[1]["token"] for _ in range(2)]
            logged_in = time.monotonic()
            # Unused since the login: well within the idle time, alive; a third of a second
            # past the idle time and its tenth, ended.
            cases = [(started + IDLE - 0.3, tokens[0], 200), (logged_in + IDLE * 1.1 + 0.3, tokens[1], 401)]
            for at, token, expected in cases:
                time.sleep(max(0.0, at - time.monotonic()))
                self.assertEqual(use(srv, uid, token), expected)
        finally:
            srv.cleanup()

    def test_minimum_is_stated(self):
        out = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=30).stdout
        self.assertRegex(out, r"--session-idle SECONDS[^-]*at least 10")
        r = subprocess.run([BINARY, "--session-idle", "9"], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--session-idle needs a number from 10 to", r.stderr)


if __name__ == "__main__":
    sys.exit(run_with_server_binary(sys.modules[__name__]))
