"""Runs the till program on a private X display, logs in with the keyboard as a cashier
would, and reads which shared objects (Qt plugins included) the process has loaded."""
import os
import subprocess
import time


class Display:
    """A private Xvfb; the server picks a free display number itself (-displayfd)."""

    def __init__(self, tcp=False):
        self.tcp = tcp
        self.proc = None
        self.number = None

    def __enter__(self):
        # Xvfb has named its display once it listens, but with several starting at once a
        # client was still refused there now and then: take a display only when a client
        # gets in, and start another one otherwise.
        for _ in range(3):
            if self._start() and self._answers():
                return self
            self._stop()
        raise RuntimeError("Xvfb did not start a display that clients can reach")

    def _start(self):
        r, w = os.pipe()
        # A till in another root reaches this display over loopback TCP.
        access = ["-listen", "tcp", "-ac"] if self.tcp else ["-nolisten", "tcp"]
        args = ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24"] + access
        self.proc = subprocess.Popen(args, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            text = f.readline().strip()
        if not text:
            return False
        self.number = int(text)
        return True

    def _answers(self, limit=20):
        end = time.monotonic() + limit
        while time.monotonic() < end and self.proc.poll() is None:
            if subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0:
                return True
            time.sleep(0.2)
        return False

    def _stop(self):
        if self.proc is None:
            return
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)

    @property
    def name(self):
        return f":{self.number}"

    def __exit__(self, *exc):
        self._stop()

    def xdotool(self, *args, timeout=60):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True, timeout=timeout)

    def screenshot(self, path):
        env = dict(os.environ, DISPLAY=self.name)
        subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=60)


def mapped_objects(pid):
    """Paths of the shared objects mapped into process `pid`."""
    found = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6:
                path = parts[5].strip()
                if path.startswith("/") and (path.endswith(".so") or ".so." in path) and "(deleted)" not in path:
                    found.add(path)
    return found


def wait_until(predicate, what, limit=120, proc=None):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if proc is not None and proc.poll() is not None:
            raise AssertionError(f"the till ended ({proc.returncode}) before: {what}")
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("never happened: " + what)


def log_in(display, user, password, proc):
    """The login form has the focus on the user name: name, Tab, password, Tab to the
    green check button, space."""
    wait_until(lambda: display.xdotool("search", "--name", "Veltra Vura Duvud").stdout.strip(),
               "the window shows", proc=proc)
    for args in (("type", "--delay", "20", user), ("key", "Tab"), ("type", "--delay", "20", password),
                 ("key", "Tab"), ("key", "space")):
        display.xdotool(*args)


def installed_relations(run):
    """Installed packages: {name: names its Depends and Pre-Depends hold}, and
    {virtual name: packages providing it}."""
    out = run(["dpkg-query", "-W", "-f", "${Package}\t${db:Status-Status}\t${Depends}\t${Pre-Depends}\t${Provides}\n"])
    deps, provides = {}, {}
    for line in out.splitlines():
        name, status, d, pd, prov = (line.split("\t") + [""] * 5)[:5]
        if status != "installed":
            continue
        deps[name] = relation_names(d + "," + pd)
        for p in relation_names(prov):
            provides.setdefault(p, set()).add(name)
    return deps, provides


def relation_names(text):
    names = set()
    for part in text.split(","):
        for alt in part.split("|"):
            alt = alt.strip()
            if alt:
                names.add(alt.replace("(", " ").replace(":", " ").split()[0])
    return names


def depends_closure(field, run):
    """Every installed package reached from a Depends field through Depends and
    Pre-Depends only (Recommends are not installed on every machine)."""
    deps, provides = installed_relations(run)
    todo, seen = list(relation_names(field)), set()
    while todo:
        name = todo.pop()
        for real in ({name} if name in deps else set()) | provides.get(name, set()):
            if real not in seen:
                seen.add(real)
                todo.extend(deps[real])
    return seen


def owners(paths):
    """{path: package} by dpkg -S, trying the path as mapped and as dpkg knows it on a
    merged /usr (/lib and /usr/lib are one folder)."""
    found = {}
    for path in paths:
        candidates = [path, os.path.realpath(path)]
        for c in list(candidates):
            if c.startswith("/usr/lib/"):
                candidates.append(c[4:])
            elif c.startswith("/lib/"):
                candidates.append("/usr" + c)
        for c in candidates:
            r = subprocess.run(["dpkg-query", "-S", c], capture_output=True, text=True, timeout=60)
            if r.returncode == 0 and r.stdout.strip():
                found[path] = r.stdout.split(":", 1)[0].split(",")[0].strip()
                break
    return found
