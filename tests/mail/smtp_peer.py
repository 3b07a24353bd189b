#!/usr/bin/python3
"""SMTP peer for the mailer tests: implicit TLS from the first byte, AUTH required.

Every accepted message is written to OUTDIR as msg-N.eml (raw) and msg-N.json (what
Python's own e-mail parser makes of it), so the C++ test checks the message through an
independent MIME reader. Prints "READY <port>" once it accepts connections.
"""
import argparse
import asyncio
import json
import os
import signal
import socket
import ssl
import sys
import threading
from email import policy
from email.parser import BytesParser
from email.utils import parseaddr

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class BoundController(Controller):
    """Serves on a socket bound here to port 0, so the port is the kernel's choice and
    no other process can take it between choosing and listening."""

    def __init__(self, handler, sock, **kwargs):
        self._sock = sock
        super().__init__(handler, hostname="127.0.0.1", port=sock.getsockname()[1], **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._sock, ssl=self.ssl_context)


def summary(raw, envelope):
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    name, addr = parseaddr(str(msg["From"]))
    out = {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "from_name": name,
        "from_addr": addr,
        "to": str(msg["To"]),
        "subject": str(msg["Subject"]),
        "ascii_headers": all(b < 128 for b in raw.split(b"\r\n\r\n", 1)[0]),
        "content_type": msg.get_content_type(),
        "text": None,
        "html": None,
        "images": [],
        "parts": [],
    }
    for part in msg.walk():
        ctype = part.get_content_type()
        out["parts"].append(ctype)
        if part.is_multipart():
            continue
        if ctype == "text/plain" and out["text"] is None:
            out["text"] = part.get_content()
        elif ctype == "text/html" and out["html"] is None:
            out["html"] = part.get_content()
        elif ctype.startswith("image/"):
            data = part.get_payload(decode=True) or b""
            out["images"].append({
                "cid": (part["Content-ID"] or "").strip("<>"),
                "type": ctype,
                "png": data.startswith(b"\x89PNG\r\n\x1a\n"),
                "size": len(data),
            })
    return out


class Saver:
    def __init__(self, outdir, refused_senders):
        self.outdir = outdir
        self.refused_senders = set(a.lower() for a in refused_senders)
        self.count = 0
        self.lock = threading.Lock()

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        # A sender the server will not relay for, as a real one answers it.
        if address.lower() in self.refused_senders:
            return "553 5.7.1 Sender address rejected: not owned by user"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.outdir, "msg-%d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        tmp = base + ".json.tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(summary(raw, envelope), f, ensure_ascii=False)
        os.replace(tmp, base + ".json")
        return "250 Message accepted for delivery"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--refuse-sender", action="append", default=[],
                    help="answer MAIL FROM with this address with 553 (repeatable)")
    args = ap.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)

    import warnings
    warnings.simplefilter("ignore")
    # A generic TLS context: the controller's own readiness probe connects through it
    # as a client, so a server-only context would fail that probe.
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.load_cert_chain(args.cert, args.key)

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    port = sock.getsockname()[1]
    controller = BoundController(
        Saver(args.outdir, args.refuse_sender),
        sock,
        ssl_context=ctx,
        authenticator=authenticator,
        auth_required=True,
        # The whole connection is TLS already; aiosmtpd 1.4 only counts STARTTLS here
        # and would otherwise hide AUTH on an implicit-TLS port.
        auth_require_tls=False,
    )
    controller.start()
    print("READY %d" % port, flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    signal.signal(signal.SIGINT, lambda *a: stop.set())
    # Also stop when the test that started us goes away (stdin closes).
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
