"""The two packages installed with apt into a fresh minimal Debian 12 root without
Recommends (debootstrap from the Debian archive), as on a bare till: the packaged server
starts there with what the packages generated, and the packaged till, on a private X
display, logs in with the keyboard, opens its outbox (the SQLite driver must have come
with the till's own Depends) and sells one product of the demo shelves as a cashier would,
keyboard only; the server's stock goes down by one and holds the "ÇIKIŞ" movement. The
interface's face is there, and the quick sale's currency chip draws "₺" as a glyph.

The base system and every package apt fetched are kept under the build folder, so only
the first run downloads. Skipped (exit 77) with the reason when it cannot run: not root,
no debootstrap, or the archive cannot be reached."""
import argparse
import glob
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import till_probe  # noqa: E402

SUITE = "bookworm"
READY = re.compile(r"listening on https://([^:\s]+):(\d+)")
# Ayran 250 ml of the demo shelves: sold in TRY, with stock to spare (no low-stock list).
BARCODE = "8690526000015"
# The chosen currency chip on the quick sale ("₺ TRY" until another is chosen); an open
# dialog dims it.
TRY_CHIP = (0xFF, 0xF5, 0x9D)
# The product cards' picture ground: the catalogue has arrived.
CARD = (0xEE, 0xEE, 0xEE)
# The title bar of every screen after the login (the login form has none).
TITLE_BAR = (0xDC, 0x01, 0x01)
# Keyboard focus order: from the home screen's start, the header's currency button, then
# the tiles row by row ("Hızlı Satış" is the sixth); from the quick sale's search: the four
# currency chips, the cart, NAKİT, KART, PDF, then "SATIŞ YAP".
TABS_TO_QUICK_SALE = 7
TABS_TO_SELL = 9


class Skip(Exception):
    pass


def run(cmd, timeout=600, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kw)
    if r.returncode != 0:
        raise AssertionError(f"{cmd} failed ({r.returncode}):\n{r.stdout[-4000:]}\n{r.stderr[-4000:]}")
    return r.stdout


def in_root(root, cmd, timeout=900, env=None):
    full = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
    full.update(env or {})
    return run(["chroot", root] + cmd, timeout=timeout, env=full)


def base_tarball(cache, mirror):
    tarball = os.path.join(cache, f"{SUITE}-minbase.tgz")
    if os.path.exists(tarball):
        return tarball
    work = tempfile.mkdtemp(prefix="vura-debootstrap-", dir=cache)
    try:
        r = subprocess.run(["debootstrap", "--variant=minbase", f"--make-tarball={tarball}.part", SUITE, work, mirror],
                           capture_output=True, text=True, timeout=900)
    except subprocess.TimeoutExpired:
        raise Skip(f"the Debian archive {mirror} did not deliver the base system within 15 minutes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if r.returncode != 0:
        raise Skip(f"the Debian archive {mirror} cannot be reached (debootstrap: {(r.stderr or r.stdout).strip()[-300:]})")
    os.replace(tarball + ".part", tarball)
    return tarball


def make_root(tarball, cache, mirror, debs):
    # A root an interrupted run left behind is of no use.
    for old in glob.glob(os.path.join(cache, "vura-fresh-root-*")):
        shutil.rmtree(old, ignore_errors=True)
    root = tempfile.mkdtemp(prefix="vura-fresh-root-", dir=cache)
    os.chmod(root, 0o755)  # it becomes "/": every user of the root walks through it
    try:
        fill_root(root, tarball, cache, mirror, debs)
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise
    return root


def fill_root(root, tarball, cache, mirror, debs):
    run(["debootstrap", "--variant=minbase", f"--unpack-tarball={tarball}", SUITE, root, mirror], timeout=900)
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
    # What the Debian installer writes on every machine (debootstrap leaves it out); the
    # packages' default server address is https://localhost:8443.
    with open(os.path.join(root, "etc/hosts"), "w") as f:
        f.write("127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n")
    with open(os.path.join(root, "etc/apt/apt.conf.d/99vura-test"), "w") as f:
        f.write('APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n')
    # Packages fetched by an earlier run; the archive is only asked for what changed.
    archives = os.path.join(cache, "archives")
    os.makedirs(archives, exist_ok=True)
    for deb in glob.glob(os.path.join(archives, "*.deb")):
        shutil.copy(deb, os.path.join(root, "var/cache/apt/archives"))
    for deb in debs:
        shutil.copy(deb, os.path.join(root, "tmp"))
    try:
        in_root(root, ["apt-get", "update", "-qq"], timeout=600)
    except AssertionError as e:
        raise Skip(f"the Debian archive cannot be reached from the root: {str(e)[-300:]}")
    in_root(root, ["apt-get", "install", "-y", "-qq"] + ["/tmp/" + os.path.basename(d) for d in debs], timeout=1200)
    for deb in glob.glob(os.path.join(root, "var/cache/apt/archives/*.deb")):
        shutil.copy(deb, archives)


def processes_in(root, name):
    """Pids of processes named `name` whose root folder is `root`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/root") == root and os.path.basename(os.readlink(f"/proc/{pid}/exe")) == name:
                found.append(int(pid))
        except OSError:
            continue
    return found


def read_ini(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("["):
                break
            if "=" in line:
                k, v = line.split("=", 1)
                values[k.strip()] = v.strip()
    return values


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(20)


def shop_state(root, barcode):
    """The server's stock of the product with `barcode`, its id, and the newest movement's
    id, read from the packaged server's own database (read only)."""
    path = os.path.join(root, "var/lib/vura-server/vura-duvud.sqlite")
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30)
    try:
        urun = db.execute("SELECT u_id, u_miktar FROM urunler WHERE u_barkod = ? AND u_iptal = 0",
                          (barcode,)).fetchone()
        son = db.execute("SELECT COALESCE(MAX(h_id), 0) FROM hareketler").fetchone()[0]
        return urun, son
    finally:
        db.close()


def movements_since(root, urun_id, after):
    """(type, quantity, cancelled) of the product's movements newer than `after`."""
    path = os.path.join(root, "var/lib/vura-server/vura-duvud.sqlite")
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30)
    try:
        return db.execute("SELECT h_tip, h_miktar, h_iptal FROM hareketler WHERE h_urun = ? AND h_id > ?"
                          " ORDER BY h_id", (urun_id, after)).fetchall()
    finally:
        db.close()


def lira_glyph(shot, font, work):
    """How the chip's first sign compares with "₺" drawn in `font` and with a missing-glyph
    box: (distance to "₺", distance to the box, the sign as text). Shapes are compared on a
    coarse grid, so another version of the font or the rasteriser still matches."""
    box = till_probe.colour_box(shot, TRY_CHIP)
    if box is None:
        return None
    mask = till_probe.ink(*till_probe.read_pixels(shot, box))
    runs = till_probe.ink_runs(mask)
    if not runs:
        return None
    sign = till_probe.trimmed(mask, *runs[0])
    lira = till_probe.rendered(font, "\u20ba", work, "lira-reference")
    shape = till_probe.shape(sign)
    picture = "\n".join("".join("#" if c else "." for c in row) for row in sign)
    return (till_probe.distance(shape, till_probe.shape(lira)),
            till_probe.distance(shape, till_probe.hollow_box()), picture)


def sell_once(root, display, till, font, work, expect):
    """As a cashier: Tab to "Hızlı Satış", Enter; scan; Tab to "SATIŞ YAP", Enter; the
    question opens on "HAYIR": Tab to "EVET", Enter; Enter on "TAMAM". Every step waits for
    what the screen or the server shows, within a bound."""
    shot = os.path.join(work, "poll.png")

    def seen(predicate):
        def look():
            display.screenshot(shot)
            return predicate(shot)
        return look

    width, height = (int(n) for n in display.xdotool("getdisplaygeometry").stdout.split()[:2])
    before, last = shop_state(root, BARCODE)
    expect(before is not None, f"the demo shelves hold the product {BARCODE}")
    if before is None:
        return
    urun_id, stock = before

    # The Tabs count the home screen's stops: sent before it shows, they walk the login form.
    try:
        till_probe.wait_until(seen(lambda p: till_probe.colour_box(p, TITLE_BAR, (width // 2 - 50, 0, 100, 40))),
                              "the home screen shows", proc=till)
    except AssertionError as e:
        expect(False, str(e))
        return
    display.xdotool("key", "--delay", "50", *(["Tab"] * TABS_TO_QUICK_SALE + ["Return"]))
    try:
        # The chip is drawn with the screen; the cards come with the catalogue, which a
        # scan is looked up in.
        till_probe.wait_until(seen(lambda p: till_probe.colour_box(p, TRY_CHIP)), "the quick sale opens", proc=till)
        till_probe.wait_until(seen(lambda p: till_probe.colour_box(p, CARD, (0, 0, width // 2, height))),
                              "the quick sale shows the catalogue", proc=till)
    except AssertionError as e:
        expect(False, str(e))
        return
    quick = os.path.join(work, "quick-sale.png")
    display.screenshot(quick)
    print("screenshot of the quick sale: " + quick)
    glyph = lira_glyph(quick, font, work)
    if glyph is None:
        expect(False, 'the "₺ TRY" chip shows on the quick sale')
        return
    else:
        to_lira, to_box, picture = glyph
        print(picture)
        expect(to_lira < 0.25 and to_lira < to_box,
               f'the chip\'s "₺" is drawn as its glyph (differs {to_lira:.2f} from "₺", {to_box:.2f} from a box)')

    chip = till_probe.colour_box(quick, TRY_CHIP)
    cart = (chip[0], chip[1] + chip[3], width - chip[0], height - chip[1] - chip[3])
    shelves = (0, cart[1], chip[0], cart[3])
    empty = till_probe.read_pixels(quick, cart)[2]
    catalogue = till_probe.read_pixels(quick, shelves)[2]
    display.xdotool("type", "--delay", "20", BARCODE)
    display.xdotool("key", "Return")
    try:
        # The scan fills the search and filters the cards as it is typed; its Enter puts
        # the product into the cart and clears the search, so the whole catalogue is back.
        till_probe.wait_until(seen(lambda p: till_probe.read_pixels(p, cart)[2] != empty
                                   and till_probe.read_pixels(p, shelves)[2] == catalogue),
                              "the scanned product comes into the cart", proc=till)
        display.xdotool("key", "--delay", "50", *(["Tab"] * TABS_TO_SELL + ["Return"]))
        till_probe.wait_until(seen(lambda p: not till_probe.colour_box(p, TRY_CHIP)),
                              "SATIŞ YAP asks for a confirmation", proc=till)
        display.xdotool("key", "--delay", "50", "Tab", "Return")
        # The sale is written to the outbox and "SATIŞ BAŞARILI!" opens before it is sent:
        # once the server has it, the Enter below meets TAMAM.
        till_probe.wait_until(lambda: movements_since(root, urun_id, last), "the server receives the sale",
                              limit=60, proc=till)
        display.xdotool("key", "Return")
        till_probe.wait_until(seen(lambda p: till_probe.colour_box(p, TRY_CHIP)),
                              "TAMAM closes the sale's message", proc=till)
    except AssertionError as e:
        expect(False, str(e))
        return
    after, _ = shop_state(root, BARCODE)
    moves = movements_since(root, urun_id, last)
    expect(after is not None and abs(after[1] - (stock - 1)) < 1e-9,
           f"the server's stock of {BARCODE} went from {stock} to {after and after[1]} (one sold)")
    expect(moves == [("ÇIKIŞ", 1.0, 0)], f"the server holds one ÇIKIŞ movement of one piece: {moves}")


def check(root, work):
    failures = []

    def expect(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    # Nothing came as a recommendation.
    status = in_root(root, ["dpkg-query", "-W", "-f", "${Package}\\n"]).split()
    for name in ("vura-duvud", "vura-server", "libqt6sql6-sqlite", "fonts-dejavu-core"):
        expect(name in status, f"{name} is installed")
    expect("gnome-keyring" not in status, "no Recommends were installed")

    # The face of the interface covers "₺": the font is there, and draws a glyph for it
    # that differs from the missing-glyph box.
    faces = in_root(root, ["fc-list", ":charset=20ba", "family"])
    expect("DejaVu Sans" in faces, "a font of the root covers U+20BA: " + faces.replace("\n", "; "))
    face = in_root(root, ["fc-match", "-f", "%{file}", "DejaVu Sans"]).strip()
    expect(face.endswith("DejaVuSans.ttf"), "DejaVu Sans resolves to " + face)
    shots = {}
    for name, text in (("lira", "\u20ba"), ("missing", "\u0378")):
        shots[name] = os.path.join(work, name + ".png")
        run(["convert", "-background", "white", "-fill", "black", "-font", root + face, "-pointsize", "64",
             "label:" + text, "-trim", "+repage", shots[name]])
    same = subprocess.run(["compare", "-metric", "AE", shots["lira"], shots["missing"], os.devnull],
                          capture_output=True, text=True)
    expect(same.returncode != 0, '"₺" is drawn with a glyph of its own, not the missing-glyph box')

    # The packaged server, prepared as the service's pre-start step does it.
    in_root(root, ["/usr/lib/vura-server/prepare"])
    settings = read_ini(os.path.join(root, "etc/xdg/veltra/vura-duvud.ini"))
    server = subprocess.Popen(["chroot", root, "runuser", "-u", "vura-server", "--", "/usr/bin/vura-server",
                               "--listen", "127.0.0.1:0", "--data-dir", "/var/lib/vura-server"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"})
    till = None
    display = None
    try:
        port = None
        for line in server.stdout:
            print("server: " + line.rstrip())
            m = READY.search(line)
            if m:
                port = int(m.group(2))
                break
        expect(port is not None, "the packaged server starts in the fresh root")
        if port is None:
            return failures
        in_root(root, ["useradd", "-m", "kasiyer"])
        display = till_probe.Display(tcp=True, size="1920x1080").__enter__()
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": "/home/kasiyer",
               "DISPLAY": f"127.0.0.1:{display.number}", "QT_QPA_PLATFORM": "xcb",
               "VURA_BASE_URL": f"https://localhost:{port}", "XDG_RUNTIME_DIR": "/home/kasiyer/run"}
        in_root(root, ["runuser", "-u", "kasiyer", "--", "mkdir", "-m", "0700", "/home/kasiyer/run"])
        # A file, not a pipe nobody reads while the till runs.
        till_log = open(os.path.join(work, "till.log"), "w+")
        till = subprocess.Popen(["chroot", root, "runuser", "-u", "kasiyer", "--", "env"]
                                + [f"{k}={v}" for k, v in env.items()] + ["/usr/bin/vura-duvud"],
                                stdout=till_log, stderr=subprocess.STDOUT, text=True)
        till_probe.log_in(display, settings.get("demo_user", "demo"), settings["demo_password"], till)
        pid = till_probe.wait_until(lambda: processes_in(root, "vura-duvud"), "the till runs", proc=till)[0]
        try:
            # The outbox opens as the home screen is built: the keys below reach it.
            till_probe.wait_until(lambda: any(p.endswith("/sqldrivers/libqsqlite.so")
                                              for p in till_probe.mapped_objects(pid)),
                                  "the till logs in and opens its outbox", proc=till)
            expect(True, "the till logs in and opens its outbox (SQLite driver loaded)")
        except AssertionError as e:
            expect(False, str(e))
            return failures
        # The chosen chip's text is bold.
        bold = in_root(root, ["fc-match", "-f", "%{file}", "DejaVu Sans:bold"]).strip()
        sell_once(root, display, till, root + bold, work, expect)
    finally:
        if display:
            display.screenshot(os.path.join(work, "till.png"))
            print("screenshot of the till at the end: " + os.path.join(work, "till.png"))
        if till:
            stop(till)
            till_log.seek(0)
            print(till_log.read()[-3000:])
            till_log.close()
        if display:
            display.__exit__(None, None, None)
        stop(server)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--debs", required=True, help="folder holding vura-duvud_*.deb and vura-server_*.deb")
    parser.add_argument("--cache", required=True, help="where the base system and fetched packages are kept")
    parser.add_argument("--mirror", default="http://deb.debian.org/debian")
    args = parser.parse_args()
    args.cache = os.path.abspath(args.cache)
    args.debs = os.path.abspath(args.debs)
    try:
        if os.geteuid() != 0:
            raise Skip("debootstrap and chroot need root")
        for tool in ("debootstrap", "chroot", "Xvfb", "xdotool", "convert"):
            if not shutil.which(tool):
                raise Skip(f"{tool} is missing: bash scripts/install-deps.sh installs it")
        debs = sorted(glob.glob(os.path.join(args.debs, "vura-server_*.deb")) +
                      glob.glob(os.path.join(args.debs, "vura-duvud_*.deb")))
        if len(debs) != 2:
            raise Skip(f"the packages are not in {args.debs}: packaging.debs makes them")
        os.makedirs(args.cache, exist_ok=True)
        started = time.monotonic()
        tarball = base_tarball(args.cache, args.mirror)
        root = make_root(tarball, args.cache, args.mirror, debs)
    except Skip as e:
        print("SKIP: " + str(e))
        return 77
    # The screenshots of the last run stay beside the cache, for a look by eye.
    work = os.path.join(args.cache, "last-run")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        print(f"fresh root ready in {time.monotonic() - started:.0f} s")
        failures = check(root, work)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
