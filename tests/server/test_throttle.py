"""Login throttling of vura-server: repeated failures for one user name are refused for
the window, other users still log in, and the name recovers after the window."""
import argparse
import os
import secrets
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server  # noqa: E402

WINDOW = 12


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    password = "Demo-" + secrets.token_hex(8)
    srv = Server(args.server, extra_args=["--login-window", str(WINDOW)],
                 env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
                      "VURA_DEMO_PASSWORD": password})
    try:
        srv.start()
        other_pw = "Pw-" + secrets.token_hex(6)
        srv.register("kasiyer", other_pw)
        for _ in range(5):
            st, j = srv.login("demo", "yanlis")
            assert (st, j["statusCode"]) == (200, 100), (st, j)
        # Now even the right password is refused without being checked.
        st, j = srv.login("demo", password)
        assert st == 429 and "error" in j and "token" not in j, (st, j)
        st, j = srv.login("kasiyer", other_pw)
        assert (st, j["statusCode"]) == (200, 200), (st, j)
        time.sleep(WINDOW + 1.5)
        st, j = srv.login("demo", password)
        assert (st, j["statusCode"]) == (200, 200), (st, j)
        assert password not in srv.log_text()
        print("throttle test passed")
        return 0
    except AssertionError as e:
        print("FAILED:", e, "\n---- server log ----\n" + srv.log_text())
        return 1
    finally:
        srv.cleanup()


if __name__ == "__main__":
    sys.exit(main())
