"""The two packages installed with apt into a fresh minimal Debian 12 root without
Recommends (debootstrap from the Debian archive), as on a bare till: the packaged server
starts there with what the packages generated, and the packaged till, on a private X
display, logs in with the keyboard and opens its outbox (the SQLite driver must have come
with the till's own Depends). The interface's face is there and has a glyph for "₺".

The base system and every package apt fetched are kept under the build folder, so only
the first run downloads. Skipped (exit 77) with the reason when it cannot run: not root,
no debootstrap, or the archive cannot be reached."""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import till_probe  # noqa: E402

SUITE = "bookworm"
READY = re.compile(r"listening on https://([^:\s]+):(\d+)")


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
        display = till_probe.Display(tcp=True).__enter__()
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": "/home/kasiyer",
               "DISPLAY": f"127.0.0.1:{display.number}", "QT_QPA_PLATFORM": "xcb",
               "VURA_BASE_URL": f"https://localhost:{port}", "XDG_RUNTIME_DIR": "/home/kasiyer/run"}
        in_root(root, ["runuser", "-u", "kasiyer", "--", "mkdir", "-m", "0700", "/home/kasiyer/run"])
        till = subprocess.Popen(["chroot", root, "runuser", "-u", "kasiyer", "--", "env"]
                                + [f"{k}={v}" for k, v in env.items()] + ["/usr/bin/vura-duvud"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        till_probe.log_in(display, settings.get("demo_user", "demo"), settings["demo_password"], till)
        pid = till_probe.wait_until(lambda: processes_in(root, "vura-duvud"), "the till runs", proc=till)[0]
        try:
            till_probe.wait_until(lambda: any(p.endswith("/sqldrivers/libqsqlite.so")
                                              for p in till_probe.mapped_objects(pid)),
                                  "the till logs in and opens its outbox", proc=till)
            expect(True, "the till logs in and opens its outbox (SQLite driver loaded)")
        except AssertionError as e:
            expect(False, str(e))
        display.screenshot(os.path.join(work, "till.png"))
        print("screenshot of the logged-in till: " + os.path.join(work, "till.png"))
    finally:
        if till:
            stop(till)
            print(till.stdout.read()[-3000:])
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
