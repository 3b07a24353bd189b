"""Runs the till program on a private X display, logs in with the keyboard as a cashier
would, and reads which shared objects (Qt plugins included) the process has loaded."""
import os
import re
import subprocess
import time


class Display:
    """A private Xvfb; the server picks a free display number itself (-displayfd)."""

    def __init__(self, tcp=False, size="1280x1024"):
        self.tcp = tcp
        self.size = size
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
        args = ["Xvfb", "-displayfd", str(w), "-screen", "0", self.size + "x24"] + access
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


SHARED_OBJECT = re.compile(r"\.so(\.[0-9]+)*$")


def mapped_objects(pid):
    """Paths of the shared objects mapped into process `pid`."""
    found = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6:
                path = parts[5].strip()
                # Shared objects only: ld.so maps /etc/ld.so.cache for a moment while a
                # plugin is being loaded, and a look at that moment saw it too.
                if path.startswith("/") and SHARED_OBJECT.search(path) and "(deleted)" not in path:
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
    """The login form has the focus on the user name: name, Tab, password, Enter. Typed as a
    person types (keys 100 ms apart): keys 60 ms apart ended by Enter are a scanner's, which
    the till never takes as a password."""
    wait_until(lambda: display.xdotool("search", "--name", "Veltra Vura Duvud").stdout.strip(),
               "the window shows", proc=proc)
    for args in (("type", "--delay", "100", user), ("key", "Tab"), ("type", "--delay", "100", password),
                 ("key", "Return")):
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


def read_pixels(path, crop=None):
    """(width, height, RGB bytes) of a picture, or of the part `crop` = (x, y, w, h)."""
    args = ["convert", path, "-alpha", "off"]
    if crop:
        x, y, w, h = crop
        args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    data = subprocess.run(args + ["-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=60).stdout
    # P6 header: magic, width, height, maximum, each followed by one whitespace byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def colour_box(path, rgb, within=None):
    """(x, y, w, h) around every pixel of exactly the colour `rgb` (in the part `within`
    of the picture), or None."""
    w, h, px = read_pixels(path, within)
    needle = bytes(rgb)
    xs, ys = [], []
    at = px.find(needle)
    while at >= 0:
        if at % 3 == 0:
            xs.append(at // 3 % w)
            ys.append(at // 3 // w)
            at = px.find(needle, at + 3)
        else:
            at = px.find(needle, at + 1)
    if not xs:
        return None
    ox, oy = within[:2] if within else (0, 0)
    return ox + min(xs), oy + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def ink(w, h, px, threshold=110):
    """Rows of booleans: where a pixel is dark (text on a light ground)."""
    return [[sum(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) < threshold * 3 for x in range(w)] for y in range(h)]


def ink_runs(mask):
    """(first, last) columns of each run of columns holding ink, left to right."""
    cols = [any(row[x] for row in mask) for x in range(len(mask[0]))] if mask else []
    runs, start = [], None
    for x, c in enumerate(cols + [False]):
        if c and start is None:
            start = x
        elif not c and start is not None:
            runs.append((start, x - 1))
            start = None
    return runs


def trimmed(mask, first=0, last=None):
    """The ink of columns first..last, cut to its own bounding box."""
    last = len(mask[0]) - 1 if last is None else last
    part = [row[first:last + 1] for row in mask]
    rows = [y for y, row in enumerate(part) if any(row)]
    if not rows:
        return []
    part = part[rows[0]:rows[-1] + 1]
    cols = [x for x in range(len(part[0])) if any(row[x] for row in part)]
    return [row[cols[0]:cols[-1] + 1] for row in part]


def shape(mask, gw=8, gh=10):
    """The ink scaled onto a gw x gh grid (a cell is ink when a third of it is), so glyphs
    drawn at different sizes and by different rasterisers can be compared."""
    h, w = len(mask), len(mask[0])
    grid = []
    for gy in range(gh):
        y0, y1 = gy * h / gh, (gy + 1) * h / gh
        row = []
        for gx in range(gw):
            x0, x1 = gx * w / gw, (gx + 1) * w / gw
            total = covered = 0.0
            for y in range(int(y0), min(h, int(y1) + 1)):
                fy = min(y + 1, y1) - max(y, y0)
                if fy <= 0:
                    continue
                for x in range(int(x0), min(w, int(x1) + 1)):
                    fx = min(x + 1, x1) - max(x, x0)
                    if fx <= 0:
                        continue
                    total += fx * fy
                    covered += fx * fy if mask[y][x] else 0.0
            row.append(total > 0 and covered / total >= 1 / 3)
        grid.append(row)
    return grid


def distance(a, b):
    """The share of grid cells where two shapes differ."""
    cells = [(p, q) for ra, rb in zip(a, b) for p, q in zip(ra, rb)]
    return sum(p != q for p, q in cells) / len(cells)


def hollow_box(gw=8, gh=10):
    """A missing-glyph box: a rectangle's outline."""
    return [[y in (0, gh - 1) or x in (0, gw - 1) for x in range(gw)] for y in range(gh)]


def rendered(font, text, work, name):
    """The ink of `text` drawn large in the font file `font`."""
    path = os.path.join(work, name + ".png")
    subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", font, "-pointsize", "64",
                    "label:" + text, "-trim", "+repage", path], check=True, capture_output=True, timeout=60)
    return trimmed(ink(*read_pixels(path)))
