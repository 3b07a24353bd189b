"""The two Debian packages, made by CPack from this build tree, as a shop installs them.

Checks what dpkg-deb shows (file lists, control fields, conffiles, maintainer scripts),
validates the desktop entry and the AppStream metainfo, reads the service unit, and runs
the settings part of the maintainer scripts in a throw-away root. The packaged server
then starts on those generated settings and its demo login works. Nothing is installed
on this machine."""
import argparse
import glob
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import secrets
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
from server_proc import Server  # noqa: E402
import till_probe  # noqa: E402

ARGS = None
PKG = {}       # name -> {"deb", "root", "control", "files": {path: mode}, "fields": {...}}
APP_ID = "tr.com.veltrasoft.VuraDuvud"
SETTINGS = "etc/xdg/veltra/vura-duvud.ini"


def run(cmd, **kw):
    kw.setdefault("timeout", 300)
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise AssertionError(f"{cmd} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    return r.stdout


def fields_of(deb):
    out, key = {}, None
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        if line.startswith(" ") and key:
            out[key] += "\n" + line[1:]
        elif ":" in line:
            key, value = line.split(":", 1)
            out[key] = value.strip()
    return out


def relation_names(text):
    """Package names of a Depends-style field, alternatives included."""
    names = set()
    for part in text.split(","):
        for alt in part.split("|"):
            alt = alt.strip()
            if alt:
                names.add(re.split(r"[\s(:]", alt, 1)[0])
    return names


def files_of(deb):
    files = {}
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        perms, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.split(" -> ")[0]
        files[path[2:].rstrip("/")] = (perms, owner)
    return files


def setUpModule():
    work = ARGS.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # The packages come from the binaries this build made; CPack only installs and packs.
    run([ARGS.cpack, "-G", "DEB", "--config", ARGS.config, "-B", work], timeout=1200)
    for name in ("vura-duvud", "vura-server"):
        found = glob.glob(os.path.join(work, f"{name}_*.deb"))
        if len(found) != 1:
            raise AssertionError(f"expected one {name} package in {work}, found {found}")
        deb = found[0]
        root = os.path.join(work, "root-" + name)
        control = os.path.join(work, "control-" + name)
        run(["dpkg-deb", "-x", deb, root])
        run(["dpkg-deb", "-e", deb, control])
        PKG[name] = {"deb": deb, "root": root, "control": control, "files": files_of(deb), "fields": fields_of(deb)}


def unit_entries(path):
    """systemd unit as {section: {key: [values]}} (keys may repeat)."""
    sections, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                current = sections.setdefault(line.strip("[]"), {})
                continue
            key, value = line.split("=", 1)
            current.setdefault(key.strip(), []).append(value.strip())
    return sections


def read_ini(path):
    """The general keys (no section or [General]), as the programs read them."""
    values, general = {}, True
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                general = line == "[General]"
                continue
            if general and line and line[0] not in ";#" and "=" in line:
                k, v = line.split("=", 1)
                values[k.strip()] = v.strip()
    return values


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class PackageBasics(unittest.TestCase):
    def test_control_fields_and_dependencies(self):
        arch = run(["dpkg", "--print-architecture"]).strip()
        cases = [
            # package, names its Depends must hold (from the linker and beyond it)
            ("vura-duvud", {"libc6", "libqt6core6", "libqt6widgets6", "libqt6network6", "libqt6keychain1",
                            "qt6-translations-l10n", "fonts-liberation", "libxlsxwriter4", "libxcursor1",
                            # opened by name at run time: the outbox's driver, SVG, OpenSSL, the face
                            "libqt6sql6-sqlite", "libqt6svg6", "libssl3", "fonts-dejavu-core"}),
            ("vura-server", {"libc6", "libqt6core6", "libqt6sql6", "libsodium23", "libssl3",
                             "libqt6sql6-sqlite", "libqt6sql6-psql", "adduser"}),
        ]
        for name, needed in cases:
            with self.subTest(package=name):
                f = PKG[name]["fields"]
                self.assertEqual(f["Package"], name)
                self.assertEqual(f["Architecture"], arch)
                self.assertTrue(f["Description"].split("\n")[0].strip())
                depends = relation_names(f["Depends"])
                self.assertLessEqual(needed, depends, f["Depends"])
                # Versions only come from dpkg-shlibdeps reading the linked libraries.
                self.assertRegex(f["Depends"], r"libc6 \(>= [0-9.]+\)")

    def test_file_lists(self):
        cases = {
            "vura-duvud": {
                "usr/bin/vura-duvud": "x",
                f"usr/share/applications/{APP_ID}.desktop": "r",
                f"usr/share/metainfo/{APP_ID}.metainfo.xml": "r",
                f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": "r",
                f"usr/share/icons/hicolor/48x48/apps/{APP_ID}.png": "r",
                f"usr/share/icons/hicolor/256x256/apps/{APP_ID}.png": "r",
                "usr/share/doc/vura-duvud/README.md": "r",
                "usr/share/doc/vura-duvud/copyright": "r",
                "usr/share/doc/vura-duvud/changelog.gz": "r",
                "usr/share/man/man1/vura-duvud.1.gz": "r",
            },
            "vura-server": {
                "usr/bin/vura-server": "x",
                "usr/lib/systemd/system/vura-server.service": "r",
                "usr/lib/vura-server/start": "x",
                "usr/lib/vura-server/prepare": "x",
                "etc/default/vura-server": "r",
                "usr/share/doc/vura-server/README.md": "r",
                "usr/share/doc/vura-server/copyright": "r",
                "usr/share/doc/vura-server/changelog.gz": "r",
                "usr/share/man/man1/vura-server.1.gz": "r",
            },
        }
        for name, expected in cases.items():
            files = PKG[name]["files"]
            for path, kind in expected.items():
                with self.subTest(package=name, path=path):
                    self.assertIn(path, files)
                    perms, owner = files[path]
                    self.assertEqual(owner, "root/root")
                    self.assertEqual(perms, "-rwxr-xr-x" if kind == "x" else "-rw-r--r--")
            for path, (perms, owner) in files.items():
                with self.subTest(package=name, path=path):
                    self.assertEqual(owner, "root/root")
                    self.assertNotIn("w", perms[5] + perms[8], "group or world writable")
                    self.assertFalse(path.startswith(("home", "tmp", "usr/local", "var/lib")), path)
        # The two packages never ship the same file, and no secret is ever shipped.
        self.assertFalse(set(cases["vura-duvud"]) & set(PKG["vura-server"]["files"]))
        for name in PKG:
            self.assertNotIn(SETTINGS, PKG[name]["files"])
            self.assertFalse([p for p in PKG[name]["files"] if p.endswith((".key", ".sqlite"))])

    def test_binaries_are_stripped_and_start(self):
        for name, binary in (("vura-duvud", "usr/bin/vura-duvud"), ("vura-server", "usr/bin/vura-server")):
            path = os.path.join(PKG[name]["root"], binary)
            self.assertNotIn(".debug_info", run(["readelf", "-S", "-W", path]), name)
        out = run([os.path.join(PKG["vura-server"]["root"], "usr/bin/vura-server"), "--help"])
        self.assertIn("vura-server migrate --help", out)

    def test_maintainer_scripts(self):
        cases = [("vura-duvud", ["postinst", "postrm"]), ("vura-server", ["postinst", "prerm", "postrm"])]
        with open(os.path.join(HERE, "..", "..", "packaging", "debian", "settings.sh"), encoding="utf-8") as f:
            shared = f.read()
        for name, scripts in cases:
            info = run(["dpkg-deb", "-I", PKG[name]["deb"]])
            for script in scripts:
                with self.subTest(package=name, script=script):
                    path = os.path.join(PKG[name]["control"], script)
                    self.assertIn(f" {script}", info)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755)
                    run(["sh", "-n", path])
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                    self.assertTrue(text.startswith("#!/bin/sh\n"))
                    self.assertIn("set -e", text)
                    self.assertNotIn("@", text.replace("${db:Status-Status}", ""))  # nothing left unconfigured
                    if script != "prerm":
                        self.assertIn(shared.strip(), text)
        with open(os.path.join(PKG["vura-server"]["control"], "postinst"), encoding="utf-8") as f:
            post = f.read()
        self.assertRegex(post, r"adduser [^\n]*--system")
        self.assertIn("install -d -o vura-server -g vura-server -m 0700", post)
        self.assertIn("vura_settings_ensure server", post)
        self.assertIn("/usr/lib/vura-server/prepare", post)
        self.assertIn("deb-systemd-invoke", post)
        with open(os.path.join(PKG["vura-server"]["control"], "postrm"), encoding="utf-8") as f:
            purge = f.read()
        # A package tool never deletes a shop's data or its service user.
        self.assertNotRegex(purge, r"rm -[a-z]*r[a-z]* [^\n]*/var/lib")
        self.assertNotIn("deluser", purge)
        with open(os.path.join(PKG["vura-server"]["control"], "conffiles"), encoding="utf-8") as f:
            self.assertEqual(f.read().split(), ["/etc/default/vura-server"])


class DebianRules(unittest.TestCase):
    def test_programs_are_hardened(self):
        if ARGS.hardening != "on":
            self.skipTest("this build tree was configured with VURA_HARDENING=OFF")
        for name, binary in (("vura-duvud", "usr/bin/vura-duvud"), ("vura-server", "usr/bin/vura-server")):
            with self.subTest(program=name):
                path = os.path.join(PKG[name]["root"], binary)
                header = run(["readelf", "-h", "-W", path])
                dynamic = run(["readelf", "-d", "-W", path])
                segments = run(["readelf", "-l", "-W", path])
                symbols = run(["readelf", "--dyn-syms", "-W", path])
                self.assertIn("DYN (Position-Independent Executable file)", header)  # PIE
                self.assertIn("GNU_RELRO", segments)
                self.assertRegex(dynamic, r"\(BIND_NOW\)|\(FLAGS_1\)\s+Flags:.*\bNOW\b")  # full RELRO
                self.assertIn("__stack_chk_fail", symbols)  # stack protector
                self.assertRegex(symbols, r"__\w+_chk@")  # _FORTIFY_SOURCE

    def test_lintian_finds_no_error_and_no_hardening_warning(self):
        for name in ("vura-duvud", "vura-server"):
            with self.subTest(package=name):
                r = subprocess.run(["lintian", "--no-tag-display-limit", PKG[name]["deb"]], capture_output=True,
                                   text=True, timeout=600)
                lines = (r.stdout + r.stderr).splitlines()
                bad = [line for line in lines if line.startswith("E:")
                       or ("hardening-" in line and ARGS.hardening == "on")]
                self.assertEqual(bad, [], "\n".join(lines))

    def test_changelog_and_manual_pages_read(self):
        for name in ("vura-duvud", "vura-server"):
            with self.subTest(package=name):
                root = PKG[name]["root"]
                changelog = run(["gzip", "-dc", os.path.join(root, f"usr/share/doc/{name}/changelog.gz")])
                self.assertTrue(changelog.startswith(f"{name} ({PKG[name]['fields']['Version']}) "), changelog)
                page = os.path.join(root, f"usr/share/man/man1/{name}.1.gz")
                r = subprocess.run(["sh", "-c", f"gzip -dc '{page}' | groff -man -Tutf8 -ww -z"],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                text = run(["sh", "-c", f"gzip -dc '{page}' | groff -man -Tutf8 -P-cbou"])
                self.assertIn(name, text)
                self.assertNotRegex(text, r"@[A-Z_]+@")  # nothing left unconfigured
        # The server's page names every option its --help names.
        help_text = run([os.path.join(PKG["vura-server"]["root"], "usr/bin/vura-server"), "--help"])
        page = run(["sh", "-c", "gzip -dc '%s' | groff -man -Tutf8 -P-cbou" %
                    os.path.join(PKG["vura-server"]["root"], "usr/share/man/man1/vura-server.1.gz")])
        page = re.sub(r"\s+", " ", page.replace("\u2010", "-").replace("\u2212", "-"))
        for option in sorted(set(re.findall(r"(--[a-z-]+)", help_text)) - {"--help"}):
            with self.subTest(option=option):
                self.assertIn(option, page)


class DesktopIntegration(unittest.TestCase):
    def test_desktop_entry_validates_and_points_at_the_package(self):
        root = PKG["vura-duvud"]["root"]
        desktop = os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")
        r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        entry = unit_entries(desktop)["Desktop Entry"]
        self.assertEqual(entry["Type"], ["Application"])
        exe = entry["Exec"][0].split()[0]
        self.assertTrue(os.access(os.path.join(root, "usr/bin", exe), os.X_OK), exe)
        self.assertEqual(entry["Icon"], [APP_ID])
        for size in (48, 64, 128, 256):
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")),
                                 (size, size))

    def test_metainfo_validates(self):
        root = PKG["vura-duvud"]["root"]
        metainfo = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        r = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain", metainfo], capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The installed tree as a whole: metainfo, desktop entry and icon found together.
        r = subprocess.run(["appstreamcli", "validate-tree", "--no-net", root], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertNotIn("@", text.replace("xml:lang", ""))


class Service(unittest.TestCase):
    def test_unit_runs_hardened_as_its_own_user(self):
        root = PKG["vura-server"]["root"]
        unit = unit_entries(os.path.join(root, "usr/lib/systemd/system/vura-server.service"))
        svc = unit["Service"]
        expected = {
            "User": "vura-server", "Group": "vura-server", "ProtectSystem": "strict", "NoNewPrivileges": "yes",
            "PrivateTmp": "yes", "ReadWritePaths": "/var/lib/vura-server", "StateDirectory": "vura-server",
            "Restart": "on-failure", "EnvironmentFile": "-/etc/default/vura-server", "ProtectHome": "yes",
            "CapabilityBoundingSet": "",
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(svc.get(key), [value])
        self.assertEqual(unit["Install"]["WantedBy"], ["multi-user.target"])
        for key in ("ExecStart", "ExecStartPre"):
            with self.subTest(key=key):
                program = svc[key][0].lstrip("+-@!:").split()[0]
                self.assertIn(program.lstrip("/"), PKG["vura-server"]["files"])
        # The published CA copy and the settings are the only things written outside the
        # data folder, and only by the privileged pre-start step.
        self.assertTrue(svc["ExecStartPre"][0].startswith("+"))

    def test_systemd_reads_the_unit_without_complaint(self):
        # A root holding the package's files and the host's targets and slices, so that
        # systemd checks our unit and our programs rather than this machine's.
        root = tempfile.mkdtemp(prefix="vura-unit-")
        self.addCleanup(shutil.rmtree, root, True)
        shutil.copytree(PKG["vura-server"]["root"], root, dirs_exist_ok=True, symlinks=True)
        units = os.path.join(root, "usr/lib/systemd/system")
        for pattern in ("*.target", "*.slice"):
            for path in glob.glob(os.path.join("/lib/systemd/system", pattern)):
                if os.path.isfile(path):
                    shutil.copy(path, units)
        r = subprocess.run(["systemd-analyze", "verify", f"--root={root}",
                            os.path.join(units, "vura-server.service")], capture_output=True, text=True, timeout=120)
        complaints = [line for line in (r.stdout + r.stderr).splitlines() if "vura-server" in line]
        self.assertEqual((r.returncode, complaints), (0, []), r.stdout + r.stderr)

    def test_options_file_reaches_the_command_line(self):
        # The packaged start script, with the server replaced by a program that prints its arguments.
        tmp = tempfile.mkdtemp(prefix="vura-start-")
        self.addCleanup(shutil.rmtree, tmp, True)
        fake = os.path.join(tmp, "fake-server")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done\n')
        os.chmod(fake, 0o755)
        with open(os.path.join(PKG["vura-server"]["root"], "usr/lib/vura-server/start")) as f:
            script = f.read()
        self.assertIn("exec /usr/bin/vura-server ", script)
        start = os.path.join(tmp, "start")
        with open(start, "w") as f:
            f.write(script.replace("exec /usr/bin/vura-server ", f"exec {fake} "))
        base = ["--data-dir", "/var/lib/vura-server", "--listen"]
        cases = [
            ({}, base + ["127.0.0.1:8443"]),
            ({"LISTEN": "0.0.0.0:9443", "CERT": "", "KEY": "", "DATABASE": "", "OPTIONS": ""}, base + ["0.0.0.0:9443"]),
            ({"CERT": "/etc/ssl/a b.crt", "KEY": "/etc/ssl/private/a.key"},
             base + ["127.0.0.1:8443", "--cert", "/etc/ssl/a b.crt", "--key", "/etc/ssl/private/a.key"]),
            ({"DATABASE": "postgresql://vura@localhost/vura", "OPTIONS": "--verbose  --threads 8"},
             base + ["127.0.0.1:8443", "--database", "postgresql://vura@localhost/vura", "--verbose", "--threads",
                     "8"]),
            # Half a certificate pair still reaches the server, which refuses it by name.
            ({"CERT": "/etc/ssl/a.crt"}, base + ["127.0.0.1:8443", "--cert", "/etc/ssl/a.crt", "--key", ""]),
        ]
        for env, argv in cases:
            with self.subTest(env=env):
                full = {"PATH": "/usr/bin:/bin"}
                full.update(env)
                self.assertEqual(run(["sh", start], env=full).splitlines(), argv)

    def test_options_file_is_plain_assignments(self):
        path = os.path.join(PKG["vura-server"]["root"], "etc/default/vura-server")
        keys = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    self.assertRegex(line, r"^[A-Z_]+=[^\s'\"$`]*$")
                    keys.append(line.split("=")[0])
        self.assertEqual(keys, ["LISTEN", "CERT", "KEY", "DATABASE", "OPTIONS"])
        run(["sh", "-n", path])


class Settings(unittest.TestCase):
    """The settings the maintainer scripts write, in a throw-away root (DPKG_ROOT)."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vura-root-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.ini = os.path.join(self.root, SETTINGS)
        self.shared = os.path.join(HERE, "..", "..", "packaging", "debian", "settings.sh")

    def client_postinst(self):
        run(["sh", os.path.join(PKG["vura-duvud"]["control"], "postinst"), "configure", ""],
            env={"PATH": "/usr/bin:/bin", "DPKG_ROOT": self.root})

    def server_settings(self):
        # The server postinst also makes a user and starts a service; its settings step
        # is these shared functions (test_maintainer_scripts checks it embeds them).
        run(["sh", "-c", f'set -e; . "{self.shared}"; vura_settings_ensure server'],
            env={"PATH": "/usr/bin:/bin", "DPKG_ROOT": self.root})

    def write(self, text, mode=0o644):
        os.makedirs(os.path.dirname(self.ini), exist_ok=True)
        with open(self.ini, "w") as f:
            f.write(text)
        os.chmod(self.ini, mode)

    def test_fresh_machine(self):
        self.client_postinst()
        v = read_ini(self.ini)
        self.assertEqual(v["base_url"], "https://localhost:8443")
        self.assertEqual(v["extra_ca_file"], "/etc/vura-server/ca.crt")
        self.assertNotIn("demo_password", v)  # only the server package makes secrets
        self.assertEqual(stat.S_IMODE(os.stat(self.ini).st_mode), 0o644)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.ini)).st_mode), 0o755)

        self.server_settings()
        v = read_ini(self.ini)
        self.assertRegex(v["demo_password"], r"^[A-Za-z]{24}$")
        self.assertRegex(v["deletion_code"], r"^[A-Za-z]{30}$")
        self.assertEqual(v["demo_user"], "demo")
        self.assertEqual(stat.S_IMODE(os.stat(self.ini).st_mode), 0o644)

        # Generated once: upgrades and the other package keep them.
        self.server_settings()
        self.client_postinst()
        self.assertEqual(read_ini(self.ini), v)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.ini))), ["vura-duvud.ini"])

        # Another machine's secrets are not these.
        other = tempfile.mkdtemp(prefix="vura-root-")
        self.addCleanup(shutil.rmtree, other, True)
        run(["sh", "-c", f'set -e; . "{self.shared}"; vura_settings_ensure server'],
            env={"PATH": "/usr/bin:/bin", "DPKG_ROOT": other})
        w = read_ini(os.path.join(other, SETTINGS))
        self.assertNotEqual(w["demo_password"], v["demo_password"])
        self.assertNotEqual(w["deletion_code"], v["deletion_code"])

    def test_the_shops_own_settings_are_kept(self):
        cases = [
            # (file before, mode before, keys after that must hold, keys that must be generated)
            ("base_url=https://dukkan:9443\ndemo_password=\n[Yazici]\nmodel=x\n", 0o644,
             {"base_url": "https://dukkan:9443", "demo_password": ""}, ["deletion_code"]),
            ("; yorum\n  deletion_code = ElleKonmus\nsmtp_host=mail.dukkan\n", 0o666,
             {"deletion_code": "ElleKonmus", "smtp_host": "mail.dukkan"}, ["demo_password"]),
            ("[General]\nbase_url=https://x:1\n[Other]\ndemo_password=in-another-section\n", 0o600,
             {"base_url": "https://x:1"}, ["demo_password", "deletion_code"]),
        ]
        for before, mode, kept, generated in cases:
            with self.subTest(before=before):
                self.write(before, mode)
                self.client_postinst()
                self.server_settings()
                with open(self.ini) as f:
                    text = f.read()
                v = read_ini(self.ini)
                for key, value in kept.items():
                    self.assertEqual(v.get(key), value)
                for key in generated:
                    self.assertRegex(v.get(key, ""), r"^[A-Za-z]{24,30}$")
                # Sections the shop added are still there, after the general keys.
                for line in before.splitlines():
                    self.assertIn(line, text)
                mode_after = stat.S_IMODE(os.stat(self.ini).st_mode)
                self.assertEqual(mode_after & 0o022, 0, "writable by others")
                self.assertEqual(mode_after & 0o044, 0o044, "tills cannot read it")

    def test_purge_leaves_the_file_to_the_remaining_package(self):
        # dpkg-query reads the package database of the throw-away root (DPKG_ROOT).
        cases = [
            # state of vura-server in the root's dpkg database, file kept on purge of vura-duvud
            ("install ok installed", True),
            ("deinstall ok config-files", True),
            (None, False),
        ]
        for state, kept in cases:
            with self.subTest(state=state):
                os.makedirs(os.path.join(self.root, "var/lib/dpkg"), exist_ok=True)
                with open(os.path.join(self.root, "var/lib/dpkg/status"), "w") as f:
                    if state:
                        f.write(f"Package: vura-server\nStatus: {state}\nMaintainer: x <x@example.com>\n"
                                "Architecture: all\nVersion: 0.1\nDescription: x\n\n")
                self.client_postinst()
                run(["sh", os.path.join(PKG["vura-duvud"]["control"], "postrm"), "purge"],
                    env={"PATH": "/usr/bin:/bin", "DPKG_ROOT": self.root})
                self.assertEqual(os.path.exists(self.ini), kept)
                self.assertEqual(os.path.isdir(os.path.dirname(self.ini)), kept)

    def test_packaged_server_logs_the_demo_in_with_the_generated_settings(self):
        self.client_postinst()
        self.server_settings()
        v = read_ini(self.ini)
        binary = os.path.join(PKG["vura-server"]["root"], "usr/bin/vura-server")
        data = os.path.join(self.root, "var/lib/vura-server")
        # What the pre-start step does before the service starts.
        ca = run([binary, "certificates", "--data-dir", data]).strip()
        self.assertEqual(ca, os.path.join(data, "ca.crt"))
        self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(data, "ca.key")).st_mode), 0o600)
        with open(ca) as f:
            before = f.read()
        self.assertEqual(run([binary, "certificates", "--data-dir", data]).strip(), ca)
        with open(ca) as f:
            self.assertEqual(f.read(), before)  # made once, then kept

        env = {k: v2 for k, v2 in os.environ.items() if not k.startswith("VURA_")}
        env["VURA_SETTINGS"] = self.ini
        srv = Server(binary, data_dir=data)
        srv.env = env
        srv.start()
        try:
            st, j = srv.login("demo", v["demo_password"])
            self.assertEqual((st, j["statusCode"]), (200, 200))
            self.assertEqual(srv.login("demo", v["demo_password"] + "x")[1]["statusCode"], 100)
            self.assertNotIn(v["demo_password"], srv.log_text())
        finally:
            srv.stop()


class RunTime(unittest.TestCase):
    """The packaged till on a private X display, logged in against the packaged server:
    every shared object it has loaded by then (the Qt plugins for the window, the outbox's
    SQL driver, the TLS backend, the SVG pictures included) belongs to a package that its
    Depends reach without Recommends."""

    def test_what_the_till_loads_comes_from_its_dependencies(self):
        tmp = tempfile.mkdtemp(prefix="vura-run-")
        self.addCleanup(shutil.rmtree, tmp, True)
        password = "Kasa-" + secrets.token_hex(6)
        common = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
                  "VURA_DEMO_PASSWORD": password}
        data = os.path.join(tmp, "data")
        srv = Server(os.path.join(PKG["vura-server"]["root"], "usr/bin/vura-server"), data_dir=data, env=common)
        srv.start()
        self.addCleanup(srv.stop)

        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": os.path.join(tmp, "home"),
               "QT_QPA_PLATFORM": "xcb", "VURA_BASE_URL": f"https://localhost:{srv.port}",
               "VURA_EXTRA_CA_FILE": os.path.join(data, "ca.crt")}
        env.update(common)
        for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_RUNTIME_DIR", "run")):
            env[key] = os.path.join(tmp, "home", sub)
            os.makedirs(env[key], mode=0o700)
        def run_till(display):
            till = subprocess.Popen([os.path.join(PKG["vura-duvud"]["root"], "usr/bin/vura-duvud")], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            failure, loaded = None, set()
            try:
                till_probe.log_in(display, "demo", password, till)
                # The home screen opens the outbox: the SQLite driver is the last to come.
                till_probe.wait_until(lambda: any(p.endswith("/sqldrivers/libqsqlite.so")
                                                  for p in till_probe.mapped_objects(till.pid)),
                                      "the outbox's SQLite driver is loaded", proc=till)
                loaded = till_probe.mapped_objects(till.pid)
            except AssertionError as e:
                failure = e
            finally:
                till.terminate()
                try:
                    out, _ = till.communicate(timeout=20)
                except subprocess.TimeoutExpired:
                    till.kill()
                    out, _ = till.communicate(timeout=20)
            return failure, out, loaded

        for _ in range(3):
            with till_probe.Display() as display:
                env["DISPLAY"] = display.name
                failure, out, loaded = run_till(display)
            # Under load a fresh Xvfb now and then refused the till's first connection although
            # it had answered a probe: that is the machine's hiccup, so try a new display.
            if failure is None or "could not connect to display" not in out:
                break
        # What the till said is the only clue when it ends early.
        if failure is not None:
            raise AssertionError(f"{failure}\n---- till output ----\n{out[-4000:]}")
        names = {os.path.basename(p) for p in loaded}
        for needed in ("libqsqlite.so", "libqopensslbackend.so", "libqxcb.so", "libssl.so.3", "libqsvg.so"):
            with self.subTest(loaded=needed):
                self.assertIn(needed, names, out)
        closure = till_probe.depends_closure(PKG["vura-duvud"]["fields"]["Depends"], run)
        owner = till_probe.owners(sorted(loaded))
        self.assertEqual([p for p in loaded if p not in owner], [], "shared objects of no package")
        outside = sorted(f"{p} ({owner[p]})" for p in loaded if p in owner and owner[p] not in closure)
        self.assertEqual(outside, [], "loaded from packages the till's Depends do not reach")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--hardening", choices=("on", "off"), default="on")
    ARGS, rest = parser.parse_known_args()
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli", "readelf", "systemd-analyze",
                 "lintian", "groff", "Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"{tool} is missing: bash scripts/install-deps.sh installs it")
            return 1
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
