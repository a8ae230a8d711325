#!/usr/bin/env python3
"""Downloads with gedan-cli, curl and aria2c side by side against a private nginx on 127.0.0.1.

Run through bench/download_vs_curl, which installs the tools first. See bench/README.md for the
scenarios and their goals.
"""

import argparse
import hashlib
import json
import os
import pwd
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing of the benchmark's own is left in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_relay import Bottleneck, LinkRelay  # noqa: E402

MiB = 1 << 20
GiB = 1 << 30
TIME = "/usr/bin/time"
NGINX = "/usr/sbin/nginx"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
THROTTLE = "8m"  # nginx limit_rate per connection
WALL_STAT = "best"  # --stat
# --pin: the processors nginx runs on and those the measured commands run on; None lets the
# scheduler place both.
SERVER_CPUS = CLIENT_CPUS = None
# The relays of the link the scenarios run over now (none on plain loopback): each run reports
# the connections and requests they saw.
RELAYS = []


def pinned_to(cpus):
    """A preexec_fn that keeps the child (and what it starts) on `cpus`, or None."""
    if cpus is None:
        return None
    return lambda: os.sched_setaffinity(0, cpus)

# Options shared by every aria2c run: no user configuration, quiet, overwrite, and no
# pre-allocation (its default writes the whole file once before downloading, which curl and
# gedan do not do).
ARIA2_COMMON = [
    "--no-conf",
    "--console-log-level=warn",
    "--summary-interval=0",
    "--download-result=hide",
    "--allow-overwrite=true",
    "--auto-file-renaming=false",
    "--file-allocation=none",
    "--max-tries=1",
]


class Stop(Exception):
    """Raised from signal handlers so that the cleanup in main's finally runs."""


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------------------------
# Test data


def write_data_file(path, size, seed):
    """Writes `size` bytes whose every 4 KiB block starts with (seed, offset): a piece written at
    the wrong offset or taken from another file cannot compare equal. Returns its sha256."""
    base = bytearray(os.urandom(MiB))
    digest = hashlib.sha256()
    with open(path, "wb") as out:
        for start in range(0, size, MiB):
            block = bytearray(base)
            for i in range(0, MiB, 4096):
                struct.pack_into("<QQ", block, i, seed, start + i)
            block = block[: min(MiB, size - start)]
            out.write(block)
            digest.update(block)
    os.chmod(path, 0o644)
    return digest.hexdigest()


def write_silent_mpeg(path, size):
    """Writes silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz: header FF FB 90 64 and 413
    zero bytes, 417 in all), as many whole frames as fit in `size`. Returns the length written."""
    frame = b"\xff\xfb\x90\x64" + bytes(413)
    count = size // len(frame)
    with open(path, "wb") as out:
        out.write(frame * count)
    os.chmod(path, 0o644)
    return count * len(frame)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MiB):
            digest.update(chunk)
    return digest.hexdigest()


def verify_files(expected):
    """expected: list of (path, size, sha256). Returns None when all match, else a message. A
    sha256 of None stands for a file the tool changes on purpose (tags written into it): it must
    then be larger than `size` bytes."""
    for path, size, sha in expected:
        if not os.path.exists(path):
            return f"missing {os.path.basename(path)}"
        actual = os.path.getsize(path)
        if sha is None:
            if actual <= size:
                return f"{os.path.basename(path)}: {actual} bytes, expected more than {size}"
            continue
        if actual != size:
            return f"{os.path.basename(path)}: {actual} bytes, expected {size}"
        if sha256_of(path) != sha:
            return f"{os.path.basename(path)}: content differs"
    return None


class Song:
    def __init__(self, index):
        self.index = index
        self.hash = hashlib.md5(f"gedan bench song {index}".encode()).hexdigest().upper()
        self.album_id = str(30000000 + index)
        self.name = f"bench song {index:03d}"
        self.file = f"{self.hash}.mp3"
        self.sha = None


def share_page(songs):
    items = [
        {
            "hash": s.hash,
            "song_name": s.name,
            "album_id": s.album_id,
            "author_name": "bench",
            "timelen": 240000,
        }
        for s in songs
    ]
    data = json.dumps(items, ensure_ascii=False)
    return (
        '<html><head><meta charset="utf-8"><title>歌单</title></head><body><script>\n'
        f"var dataFromSmarty = {data},//当前页面歌曲信息\nvar other = 1;\n"
        "</script></body></html>\n"
    )


# ----------------------------------------------------------------------------------------------
# nginx


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nginx_temp_paths(work):
    """One *_temp_path per module compiled in: their built-in defaults are under /var/lib."""
    info = subprocess.run([NGINX, "-V"], capture_output=True, text=True).stderr
    lines = []
    for module in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
        if module != "client_body" and f"--without-http_{module}_module" in info:
            continue
        path = os.path.join(work, f"{module}_temp")
        os.makedirs(path, exist_ok=True)
        lines.append(f"    {module}_temp_path {path};")
    return "\n".join(lines)


PLAY_INFO = (
    '{"status":1,"err_code":0,"data":{"hash":"$arg_hash","album_id":"$arg_album_id",'
    '"play_url":"http://$http_host/audio/$arg_hash.mp3","img":"","lyrics":""}}'
)


class Nginx:
    """nginx as a child process (daemon off) with two servers over one document root: `fast`
    unthrottled, `slow` limited to THROTTLE per connection. Both answer the play-info address
    with a play URL on themselves."""

    def __init__(self, work, root):
        self.work = work
        self.root = root
        self.proc = None
        self.fast = self.slow = None
        # Where clients connect: nginx itself, or relays in front of it (see set_front).
        self.front = None

    def config(self):
        user = ""
        if os.geteuid() == 0:
            # Workers drop to this user; the document root must be reachable by it.
            for name, group in (("www-data", "www-data"), ("nobody", "nogroup")):
                try:
                    pwd.getpwnam(name)
                    user = f"user {name} {group};"
                    break
                except KeyError:
                    pass
        location = f"""
        location = /yy/index.php {{
            default_type application/json;
            return 200 '{PLAY_INFO}';
        }}"""
        return f"""
{user}
worker_processes 2;
daemon off;
master_process on;
pid {self.work}/nginx.pid;
error_log {self.work}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
{nginx_temp_paths(self.work)}
    types {{ text/html html; application/json json; audio/mpeg mp3; }}
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    keepalive_timeout 60s;
    server {{
        listen 127.0.0.1:{self.fast};
        root {self.root};
        {location}
    }}
    server {{
        listen 127.0.0.1:{self.slow};
        root {self.root};
        limit_rate {THROTTLE};
        # Without a cap per sendfile() call the first ~2 MiB of each answer leave unthrottled.
        sendfile_max_chunk 64k;
        {location}
    }}
}}
"""

    def start(self):
        for attempt in range(5):
            self.fast, self.slow = free_port(), free_port()
            if self.fast == self.slow:
                continue
            conf = os.path.join(self.work, "nginx.conf")
            with open(conf, "w") as f:
                f.write(self.config())
            errors = open(os.path.join(self.work, "nginx.stderr"), "w")
            self.proc = subprocess.Popen(
                [NGINX, "-p", self.work, "-c", conf, "-e", os.path.join(self.work, "error.log")],
                stdin=subprocess.DEVNULL, stdout=errors, stderr=errors, start_new_session=True,
                preexec_fn=pinned_to(SERVER_CPUS))
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.proc.poll() is None:
                if all(port_open(p) for p in (self.fast, self.slow)):
                    return
                time.sleep(0.05)
            self.stop()
            log(f"nginx did not start (attempt {attempt + 1}):")
            for name in ("nginx.stderr", "error.log"):
                path = os.path.join(self.work, name)
                if os.path.exists(path):
                    log(open(path).read()[-2000:])
        raise RuntimeError("cannot start nginx")

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()  # fast shutdown of master and workers
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None

    def set_front(self, fast, slow):
        self.front = (fast, slow) if fast is not None else None

    def port(self, throttled):
        fast, slow = self.front or (self.fast, self.slow)
        return slow if throttled else fast

    def url(self, throttled, path):
        return f"http://127.0.0.1:{self.port(throttled)}/{path}"

    def direct_url(self, path):
        """nginx itself, past any relay: for reading files into the page cache."""
        return f"http://127.0.0.1:{self.fast}/{path}"

    def origin(self, throttled):
        return f"http://127.0.0.1:{self.port(throttled)}"


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


# ----------------------------------------------------------------------------------------------
# Measuring


class Run:
    def __init__(self, wall, user, system, rss_kib, ok, note):
        self.wall, self.user, self.system, self.rss_kib, self.ok, self.note = (
            wall, user, system, rss_kib, ok, note)
        # What the server saw, when a relay stood in front of it.
        self.connections = self.requests = None

    @property
    def cpu(self):
        return self.user + self.system


def measure(argv, timeout, log_path, env=None):
    """Runs argv under GNU time; wall clock from here (finer than time's 10 ms)."""
    time_file = log_path + ".time"
    full = [TIME, "-f", "%e %U %S %M", "-o", time_file, "--"] + argv
    with open(log_path, "w") as out:
        out.write(" ".join(argv) + "\n")
        out.flush()
        start = time.monotonic()
        proc = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                env=env, start_new_session=True,
                                preexec_fn=pinned_to(CLIENT_CPUS))
        # wait(timeout) polls with sleeps of up to 50 ms, which would round every wall time up to
        # the next poll: wait in waitpid() and let a timer end a run that overstays.
        timed_out = threading.Event()

        def overstayed():
            timed_out.set()
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        watchdog = threading.Timer(timeout, overstayed)
        watchdog.start()
        try:
            proc.wait()
        except BaseException:
            os.killpg(proc.pid, signal.SIGKILL)  # interrupted: leave nothing running
            proc.wait()
            raise
        finally:
            watchdog.cancel()
        wall = time.monotonic() - start
        if timed_out.is_set():
            return Run(wall, 0, 0, 0, False, f"timed out after {timeout:.0f} s")
    try:
        last = open(time_file).read().strip().splitlines()[-1]
        _, user, system, rss = last.split()
        user, system, rss = float(user), float(system), int(rss)
    except (OSError, IndexError, ValueError):
        user = system = 0.0
        rss = 0
    if proc.returncode != 0:
        tail = open(log_path, errors="replace").read().strip().splitlines()[-3:]
        return Run(wall, user, system, rss, False,
                   f"exit {proc.returncode}: " + " | ".join(t[-160:] for t in tail))
    return Run(wall, user, system, rss, True, "")


class Case:
    """One command line of a scenario. `build(out_dir)` gives argv; `expected(out_dir)` the files
    it must leave, as (path, size, sha256)."""

    def __init__(self, key, label, build, expected, env=None, reference=False):
        self.key, self.label, self.build, self.expected = key, label, build, expected
        self.env = env
        self.reference = reference
        self.runs = []
        self.failure = None

    def ok_runs(self):
        return [r for r in self.runs if r.ok]

    def median(self, attr):
        values = [getattr(r, attr) for r in self.ok_runs()]
        return statistics.median(values) if values else None

    def wall(self):
        """The wall time the goals are judged on: see --stat."""
        return self.best_wall() if WALL_STAT == "best" else self.median("wall")

    def best_wall(self):
        values = [r.wall for r in self.ok_runs()]
        return min(values) if values else None

    def peak_rss_mib(self):
        values = [r.rss_kib for r in self.ok_runs()]
        return max(values) / 1024 if values else None


def run_cases(cases, runs, total_bytes, work, timeout):
    """Runs the cases round-robin, `runs` rounds, so that slow drifts of the machine hit all of
    them alike. A case that fails once is not run again."""
    for round_no in range(runs):
        for case in cases:
            if case.failure:
                continue
            out_dir = os.path.join(work, "out")
            shutil.rmtree(out_dir, ignore_errors=True)
            os.makedirs(out_dir)
            os.sync()  # earlier runs' write-back should not land in this run
            log_path = os.path.join(work, "logs", f"{case.key}.{round_no}.log")
            for relay in RELAYS:
                relay.reset_counts()
            run = measure(case.build(out_dir), timeout, log_path, case.env)
            if RELAYS:
                seen = [relay.counts() for relay in RELAYS]
                run.connections = sum(c["connections"] for c in seen)
                run.requests = sum(c["requests"] for c in seen)
            if run.ok:
                problem = verify_files(case.expected(out_dir))
                if problem:
                    run.ok, run.note = False, "wrong output: " + problem
            case.runs.append(run)
            if not run.ok:
                case.failure = run.note
                log(f"  {case.label}: FAILED ({run.note}); its output ends with:")
                for line in open(log_path, errors="replace").read().splitlines()[-10:]:
                    log("    " + line[:300])
            else:
                seen = ("" if run.connections is None else
                        f", {run.connections} connections, {run.requests} requests")
                log(f"  {case.label}: {run.wall:.2f} s, cpu {run.cpu:.2f} s, "
                    f"rss {run.rss_kib / 1024:.1f} MiB{seen}")
            shutil.rmtree(out_dir, ignore_errors=True)


def print_table(title, cases, total_bytes):
    print()
    print(title)
    head = (f"  {'command':<44} {'median s':>9} {'best s':>8} {'MiB/s':>8} {'cpu s':>7} "
            f"{'cpu s/GiB':>9} {'rss MiB':>8}  check")
    print(head)
    print("  " + "-" * (len(head) - 2))
    for c in cases:
        wall = c.median("wall")
        if wall is None:
            print(f"  {c.label:<44} {'-':>9} {'-':>8} {'-':>8} {'-':>7} {'-':>9} {'-':>8}  "
                  f"FAILED: {c.failure}")
            continue
        cpu = c.median("cpu")
        rate = total_bytes / MiB / wall
        note = "ok" if not c.failure else f"ok {len(c.ok_runs())}x, then FAILED: {c.failure}"
        if c.ok_runs() and c.ok_runs()[0].connections is not None:
            note += (f"; server saw {c.median('connections'):.0f} connections, "
                     f"{c.median('requests'):.0f} requests")
        print(f"  {c.label:<44} {wall:>9.2f} {c.best_wall():>8.2f} {rate:>8.0f} {cpu:>7.2f} "
              f"{cpu / (total_bytes / GiB):>9.2f} {c.peak_rss_mib():>8.1f}  {note}")


class Goals:
    def __init__(self):
        self.rows = []
        self.link = ""  # appended to each scenario's letter: the link it ran over

    def ratio(self, scenario, text, value, limit, kind):
        """kind '<=': value <= limit passes; '<': strictly below; '>=': at least."""
        scenario += self.link
        if value is None:
            self.rows.append((scenario, text, None, limit, kind, "n/a"))
            return
        passed = {"<=": value <= limit, "<": value < limit, ">=": value >= limit}[kind]
        self.rows.append((scenario, text, value, limit, kind, "PASS" if passed else "MISS"))

    def skip(self, scenario, text):
        scenario += self.link
        self.rows.append((scenario, text, None, None, "", "skipped"))

    def print(self):
        print()
        print("Goals")
        for scenario, text, value, limit, kind, verdict in self.rows:
            if verdict == "skipped":
                print(f"  {scenario:<9} {text:<62} skipped")
                continue
            shown = "-" if value is None else f"{value:.2f}"
            print(f"  {scenario:<9} {text:<62} {shown:>7}  (goal {kind} {limit:g})  {verdict}")


def div(a, b):
    return None if a is None or b is None or b == 0 else a / b


# ----------------------------------------------------------------------------------------------
# gedan-cli


def build_gedan():
    build = os.path.join(REPO, "build", "release")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        log("configuring build/release ...")
        if subprocess.run(["cmake", "--preset", "release"], cwd=REPO).returncode != 0:
            deps = os.path.join(REPO, "scripts", "install-deps")
            if not os.path.exists(deps) or subprocess.run([deps], cwd=REPO).returncode != 0:
                raise RuntimeError("cannot configure the release build")
            if subprocess.run(["cmake", "--preset", "release"], cwd=REPO).returncode != 0:
                raise RuntimeError("cannot configure the release build")
    log("building gedan-cli (Release) ...")
    jobs = str(min(2, os.cpu_count() or 1))
    if subprocess.run(["cmake", "--build", build, "--target", "gedan-cli", "-j", jobs],
                      cwd=REPO).returncode != 0:
        raise RuntimeError("cannot build gedan-cli")
    return os.path.join(build, "cli", "gedan-cli")


def build_window_bench(gedan):
    """The window benchmark of the build that made `gedan` (its build folder is two levels up):
    built there when missing or out of date. None when that build has no desktop program."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(gedan)))
    if not os.path.exists(os.path.join(build, "build.ninja")):
        return None
    log("building window_download_bench ...")
    jobs = str(min(2, os.cpu_count() or 1))
    if subprocess.run(["cmake", "--build", build, "--target", "window_download_bench", "-j", jobs],
                      cwd=REPO, stdout=subprocess.DEVNULL).returncode != 0:
        log("cannot build window_download_bench (a build without the desktop program?)")
        return None
    return os.path.join(build, "app", "window_download_bench")


def help_text(argv):
    try:
        p = subprocess.run(argv, capture_output=True, text=True, timeout=10,
                           stdin=subprocess.DEVNULL)
        return p.stdout + p.stderr
    except (OSError, subprocess.TimeoutExpired):
        return ""


def has_option(text, option):
    return re.search(r"(?<![\w-])" + re.escape(option) + r"\b", text) is not None


def has_command(text, command):
    return re.search(r"^\s+" + re.escape(command) + r"\b", text, re.M) is not None


def offers_command(top_help, command_help, command):
    """A command counts when the general help lists it, or when asking for its own help is not
    refused as an unknown command (a usage line from a command without --help will do)."""
    if has_command(top_help, command):
        return True
    return bool(command_help.strip()) and "unknown command" not in command_help.lower()


class Caps:
    def __init__(self, gedan):
        top = help_text([gedan, "--help"])
        # The general help's own lines for get count too: they list the forms of the command
        # (get URL, get -i LIST) even when get has no --help of its own.
        get = "\n".join([help_text([gedan, "get", "--help"])] +
                        re.findall(r"^\s+get\b.*$", top, re.M))
        self.get = offers_command(top, get, "get")
        self.get_x = self.get and has_option(get, "-x")
        self.get_i = self.get and has_option(get, "-i") and has_option(get, "-d")
        self.get_j = self.get_i and has_option(get, "-j")
        dl = help_text([gedan, "download", "--help"])
        self.download = offers_command(top, dl, "download")
        self.download_j = self.download and has_option(dl, "-j")
        self.download_x = self.download and has_option(dl, "-x")
        self.download_extras = self.download and all(
            has_option(dl, o) for o in ("--no-tags", "--no-archive", "--archive"))

    def __str__(self):
        return ", ".join(f"{k}={'yes' if v else 'no'}" for k, v in vars(self).items())


# ----------------------------------------------------------------------------------------------
# Scenarios


class Bench:
    def __init__(self, args, gedan, caps, work, nginx):
        self.args, self.gedan, self.caps, self.work, self.nginx = args, gedan, caps, work, nginx
        self.root = nginx.root
        self.goals = Goals()
        self.results = {}
        self.songs = []
        self.link = None  # the LinkRelay settings the scenarios run over now; None: loopback

    # -- data

    def big_file(self, name, size, seed):
        path = os.path.join(self.root, "big", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.chmod(os.path.dirname(path), 0o755)
        log(f"writing {name} ({size // MiB} MiB) ...")
        return path, write_data_file(path, size, seed)

    def ensure_songs(self, count, size):
        audio = os.path.join(self.root, "audio")
        os.makedirs(audio, exist_ok=True)
        os.chmod(audio, 0o755)
        if len(self.songs) < count:
            log(f"writing {count - len(self.songs)} songs of {size // MiB} MiB ...")
        while len(self.songs) < count:
            song = Song(len(self.songs) + 1)
            song.sha = write_data_file(os.path.join(audio, song.file), size, 1000 + song.index)
            self.songs.append(song)
        return self.songs[:count]

    def list_files(self, tag, songs, throttled):
        """The URL list (for gedan-cli get -i and aria2c -i), the curl -K configuration for a
        given output folder, and the share page, all for `songs`."""
        urls = [self.nginx.url(throttled, f"audio/{s.file}") for s in songs]
        list_path = os.path.join(self.work, f"{tag}.list")
        with open(list_path, "w") as f:
            f.write("".join(u + "\n" for u in urls))
        share_dir = os.path.join(self.root, "share")
        os.makedirs(share_dir, exist_ok=True)
        os.chmod(share_dir, 0o755)
        page = os.path.join(share_dir, f"{tag}.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(share_page(songs))
        os.chmod(page, 0o644)
        share_link = self.nginx.url(throttled, f"share/{tag}.html")

        def curl_config(out_dir):
            path = os.path.join(self.work, f"{tag}.curlrc")
            with open(path, "w") as f:
                for u, s in zip(urls, songs):
                    f.write(f'url = "{u}"\noutput = "{os.path.join(out_dir, s.file)}"\n')
            return path

        return list_path, curl_config, share_link

    def warm_up(self, urls):
        """Page cache cannot be dropped without root; read every served file once instead, so
        that each tool is served from memory alike."""
        config = os.path.join(self.work, "warmup.curlrc")
        with open(config, "w") as f:
            for u in urls:
                f.write(f'url = "{u}"\noutput = "/dev/null"\n')
        subprocess.run(["curl", "-sS", "--fail", "-K", config], check=True, timeout=600,
                       stdin=subprocess.DEVNULL)

    def timeout_for(self, total, throttled):
        # 4x slack over one throttled connection; 10 MiB/s floor when unthrottled; a quarter of
        # a connection's rate over a slow link.
        rate = (2 if throttled else 10) * MiB
        if self.link is not None and self.link.rate:
            rate = min(rate, self.link.rate / 4)
        return 60 + total / rate

    def record(self, scenario, cases, total):
        scenario += self.goals.link
        self.results[scenario] = {
            c.key: {
                "label": c.label,
                "runs": [vars(r) for r in c.runs],
                "median_wall": c.median("wall"),
                "median_cpu": c.median("cpu"),
                "peak_rss_mib": c.peak_rss_mib(),
                "failure": c.failure,
            }
            for c in cases
        }
        self.results[scenario]["bytes"] = total

    def run(self, scenario, title, cases, total, throttled):
        if self.link is not None:
            title += f"; over a link of {self.link.describe()}"
            if self.link.rate:
                title += (f" (one connection at that rate needs {total / self.link.rate:.2f} s "
                          "for these bytes)")
        log(f"== {title}")
        run_cases(cases, self.args.runs, total, self.work,
                  self.timeout_for(total, throttled))
        print_table(title, cases, total)
        self.record(scenario, cases, total)
        return {c.key: c for c in cases}

    # -- single file (A, B)

    def single(self, scenario, size, throttled, gedan_connections, aria2_connections):
        path, sha = self.big_file(f"{scenario.lower()}.bin", size, ord(scenario))
        url = self.nginx.url(throttled, f"big/{os.path.basename(path)}")
        self.warm_up([self.nginx.direct_url(f"big/{os.path.basename(path)}")])

        def one(out_dir):
            return [(os.path.join(out_dir, "file.bin"), size, sha)]

        cases = [Case("curl", "curl", lambda d: ["curl", "-sS", "--fail", "-o",
                                                 os.path.join(d, "file.bin"), url], one)]
        for n in aria2_connections:
            cases.append(Case(
                f"aria2c-x{n}", f"aria2c -x{n} -s{n}" + (" -k1M" if n > 1 else ""),
                lambda d, n=n: ["aria2c", *ARIA2_COMMON, f"-x{n}", f"-s{n}",
                                *(["-k1M"] if n > 1 else []), "-d", d, "-o", "file.bin", url],
                one, reference=True))
        for n in gedan_connections:
            cases.append(Case(
                f"gedan-x{n}", f"gedan-cli get -x {n}",
                lambda d, n=n: [self.gedan, "get", url, "-o", os.path.join(d, "file.bin"),
                                "-x", str(n)],
                one))
        return self.run(scenario, self.title(scenario, size, 1, throttled), cases, size,
                        throttled)

    def title(self, scenario, size, count, throttled):
        what = f"{count} files of {size // MiB} MiB" if count > 1 else f"{size // MiB} MiB"
        how = f"throttled to {THROTTLE}/s per connection" if throttled else "unthrottled"
        return f"{scenario}. {what}, {how}, {self.args.runs} run(s)"

    def scenario_a(self):
        size = 64 * MiB if self.args.quick else GiB
        if not self.caps.get or not self.caps.get_x:
            self.goals.skip("A", "gedan-cli has no get (with -x)")
            print("\nA. skipped: gedan-cli has no get -x")
            return
        c = self.single("A", size, False, [1, 3], [1])
        curl, x1, x3 = c["curl"], c["gedan-x1"], c["gedan-x3"]
        g = self.goals
        g.ratio("A", "get -x 1 wall / curl wall", div(x1.wall(), curl.wall()),
                1.1, "<=")
        g.ratio("A", "get -x 3 wall / curl wall", div(x3.wall(), curl.wall()),
                1.0, "<")
        rss = [v for v in (x1.peak_rss_mib(), x3.peak_rss_mib()) if v is not None]
        g.ratio("A", "gedan peak RSS, MiB (-x 1 and -x 3)", max(rss) if rss else None, 64, "<")
        g.ratio("A", "get -x 1 CPU per GiB / curl CPU per GiB",
                div(x1.median("cpu"), curl.median("cpu")), 1.2, "<=")
        g.ratio("A", "get -x 3 CPU per GiB / curl CPU per GiB (information)",
                div(x3.median("cpu"), curl.median("cpu")), 1.2, "<=")

    def scenario_b(self):
        size = 16 * MiB if self.args.quick else 64 * MiB
        if not self.caps.get or not self.caps.get_x:
            self.goals.skip("B", "gedan-cli has no get (with -x)")
            print("\nB. skipped: gedan-cli has no get -x")
            return
        c = self.single("B", size, True, [3], [3])
        curl, x3, aria = c["curl"], c["gedan-x3"], c["aria2c-x3"]
        self.goals.ratio("B", "curl wall / get -x 3 wall (speed-up)",
                         div(curl.wall(), x3.wall()), 2.7, ">=")
        self.goals.ratio("B", "get -x 3 wall / aria2c -x3 -s3 -k1M wall",
                         div(x3.wall(), aria.wall()), 1.0, "<=")

    # -- lists (C, D)

    def list_cases(self, tag, songs, size, throttled, variants, curl_reference):
        """variants: (jobs, connections or None) pairs for gedan and aria2c alike."""
        list_path, curl_config, share_link = self.list_files(tag, songs, throttled)
        self.warm_up([self.nginx.direct_url(f"audio/{s.file}") for s in songs])

        def by_hash(d):
            return [(os.path.join(d, s.file), size, s.sha) for s in songs]

        def by_name(d):
            return [(os.path.join(d, s.name + ".mp3"), size, s.sha) for s in songs]

        env = dict(os.environ, GEDAN_SERVICE_ORIGIN=self.nginx.origin(throttled))
        cases = []
        skipped = []
        if curl_reference:
            cases.append(Case("curl-K", "curl -K (one process, one by one)",
                              lambda d: ["curl", "-sS", "--fail", "-K", curl_config(d)], by_hash))
        for jobs, conns in variants:
            x = f" -x{conns} -s{conns} -k1M" if conns else ""
            cases.append(Case(
                f"aria2c-j{jobs}" + (f"-x{conns}" if conns else ""), f"aria2c -i -j{jobs}{x}",
                lambda d, jobs=jobs, conns=conns: [
                    "aria2c", *ARIA2_COMMON, "-i", list_path, "-d", d, f"-j{jobs}",
                    *([f"-x{conns}", f"-s{conns}", "-k1M"] if conns else [])],
                by_hash, reference=True))
        for jobs, conns in variants:
            x_args = ["-x", str(conns)] if conns else []
            suffix = f"j{jobs}" + (f"-x{conns}" if conns else "")
            label = f" -j {jobs}" + (f" -x {conns}" if conns else "")
            if self.caps.get_i and (self.caps.get_j or jobs == 1) and (
                    self.caps.get_x or not conns):
                cases.append(Case(
                    "get-" + suffix, "gedan-cli get -i" + label,
                    lambda d, jobs=jobs, x_args=x_args: [
                        self.gedan, "get", "-i", list_path, "-d", d, "-j", str(jobs), *x_args],
                    by_hash))
            else:
                skipped.append("get -i" + label)
            if self.caps.download and (self.caps.download_j or jobs == 1) and (
                    self.caps.download_x or not conns):
                cases.append(Case(
                    "download-" + suffix, "gedan-cli download" + label,
                    lambda d, jobs=jobs, x_args=x_args: [
                        self.gedan, "download", share_link, "-d", d, "-j", str(jobs), *x_args,
                        *self.fresh_archive()],
                    by_name, env=env))
            else:
                skipped.append("download" + label)
        return cases, skipped

    def fresh_archive(self):
        """download's archive options for one run: an empty archive of its own. The user's
        archive stays untouched, and no run finds the songs an earlier run recorded (their files
        are deleted between runs, and a new file may get a deleted one's inode and size)."""
        if not self.caps.download_extras:
            return []
        folder = os.path.join(self.work, "archive")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return ["--archive", os.path.join(folder, "archive.sqlite3")]

    def scenario_c(self):
        count = 20 if self.args.quick else 200
        size = 4 * MiB
        if not self.caps.get_i and not self.caps.download:
            self.goals.skip("C", "gedan-cli has no get -i and no download")
            print("\nC. skipped: gedan-cli has no get -i and no download")
            return
        songs = self.ensure_songs(count, size)
        cases, skipped = self.list_cases("c", songs, size, False, [(1, None)], True)
        c = self.run("C", self.title("C", size, count, False), cases, size * count, False)
        for s in skipped:
            print(f"  skipped: gedan-cli has no {s}")
        curl = c["curl-K"]
        # Over a link the page and the play-info requests must hide behind the transfers; on
        # loopback, where a request costs nothing, the play-info requests may cost a little.
        goals = ((("get-j1", "get -i -j 1", 1.0), ("download-j1", "download -j 1", 1.0))
                 if self.link is not None else
                 (("get-j1", "get -i -j 1", 1.0), ("download-j1", "download -j 1", 1.1)))
        for key, text, limit in goals:
            if key in c:
                self.goals.ratio("C", f"{text} wall / curl -K wall",
                                 div(c[key].wall(), curl.wall()), limit, "<=")
            else:
                self.goals.skip("C", f"gedan-cli has no {text}")
        if self.link is not None and "download-j1" in c and c["download-j1"].ok_runs():
            # One connection per server for the run, whatever the number of songs: j x x + 2.
            opened = max(r.connections for r in c["download-j1"].ok_runs())
            self.goals.ratio("C", "download -j 1 -x 3: connections opened (at most j*x+2)",
                             opened, 1 * 3 + 2, "<=")

    def scenario_d(self):
        count = 10 if self.args.quick else 20
        size = 4 * MiB
        if not self.caps.get_i and not self.caps.download:
            self.goals.skip("D", "gedan-cli has no get -i and no download")
            print("\nD. skipped: gedan-cli has no get -i and no download")
            return
        songs = self.ensure_songs(count, size)
        cases, skipped = self.list_cases("d", songs, size, True, [(1, 3), (5, None)],
                                         not self.args.quick)
        c = self.run("D", self.title("D", size, count, True), cases, size * count, True)
        for s in skipped:
            print(f"  skipped: gedan-cli has no {s}")
        for tool in ("get", "download"):
            for variant, aria, text in (("j1-x3", "aria2c-j1-x3", "-j 1 -x 3 / aria2c -j1 -x3"),
                                        ("j5", "aria2c-j5", "-j 5 / aria2c -j5")):
                key = f"{tool}-{variant}"
                name = f"{tool} -i" if tool == "get" else tool
                if key in c:
                    self.goals.ratio("D", f"{name} {text} wall",
                                     div(c[key].wall(), c[aria].wall()),
                                     1.0, "<=")
                else:
                    self.goals.skip("D", f"gedan-cli has no {name} {variant.replace('-', ' ')}")


    # -- the window (E)

    def window_env(self):
        runtime = os.path.join(self.work, "xdg-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        return dict(os.environ, GEDAN_SERVICE_ORIGIN=self.nginx.origin(False),
                    QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)

    def scenario_e(self):
        size = 64 * MiB if self.args.quick else 512 * MiB
        if not self.caps.get or not self.caps.get_x:
            self.goals.skip("E", "gedan-cli has no get -x")
            print("\nE. skipped: gedan-cli has no get -x")
            return
        window = self.args.window_bench or build_window_bench(self.gedan)
        if not window or not os.access(window, os.X_OK):
            self.goals.skip("E", "no window_download_bench (build with the desktop program)")
            print("\nE. skipped: no window_download_bench")
            return
        song = Song(5000)
        song.name = "window song"
        audio = os.path.join(self.root, "audio")
        os.makedirs(audio, exist_ok=True)
        os.chmod(audio, 0o755)
        log(f"writing {song.file} ({size // MiB} MiB) ...")
        song.sha = write_data_file(os.path.join(audio, song.file), size, 5000)
        _, _, share_link = self.list_files("e", [song], False)
        url = self.nginx.url(False, f"audio/{song.file}")
        self.warm_up([url])

        def by_hash(d):
            return [(os.path.join(d, song.file), size, song.sha)]

        def by_name(d):
            return [(os.path.join(d, song.name + ".mp3"), size, song.sha)]

        env = self.window_env()
        cases = []
        for n in (1, 3):
            cases.append(Case(f"e-get-x{n}", f"gedan-cli get -x {n}",
                              lambda d, n=n: [self.gedan, "get", url, "-o",
                                              os.path.join(d, song.file), "-x", str(n)],
                              by_hash))
            cases.append(Case(f"e-window-x{n}", f"window, {n} connection(s) (process)",
                              lambda d, n=n: [window, "--link", share_link, "--dir", d,
                                              "-x", str(n), "--every", "100"],
                              by_name, env=env))
        title = self.title("E", size, 1, False) + ": the window against gedan-cli get"
        c = self.run("E", title, cases, size, False)

        # The window's own figures, from the JSON line each run printed.
        print()
        print("  window, in process: button press to end of run (the process time above adds Qt's")
        print("  start, the window and the fetch); header clicks posted every 100 ms")
        print("  (before: press to the .part file, the play information and the 100 ms pause;")
        print("  after: saved song to the run's end; both medians)")
        head = (f"  {'connections':<12} {'best s':>8} {'median s':>9} {'engine s':>9} "
                f"{'before s':>9} {'after s':>8} "
                f"{'MiB/s':>7} {'clicks':>7} {'p99 ms':>7} {'max ms':>7}")
        print(head)
        print("  " + "-" * (len(head) - 2))
        figures = {}
        for n in (1, 3):
            case = c[f"e-window-x{n}"]
            runs = []
            for round_no, run in enumerate(case.runs):
                if not run.ok:
                    continue
                log_path = os.path.join(self.work, "logs", f"{case.key}.{round_no}.log")
                for line in reversed(open(log_path, errors="replace").read().splitlines()):
                    if line.startswith("{"):
                        runs.append(json.loads(line))
                        break
            if not runs:
                print(f"  {n:<12} -  (no run succeeded)")
                continue
            walls = [r["wall_s"] for r in runs]
            engines = [r["engine_s"] for r in runs]
            best = min(walls)
            # Judged on the same statistic as the get line it is compared with (--stat).
            by_best = WALL_STAT == "best"
            figures[n] = {
                "best": best,
                "median": statistics.median(walls),
                "judged": best if by_best else statistics.median(walls),
                "engine": min(engines) if by_best else statistics.median(engines),
                "before": statistics.median(r.get("before_s", 0) for r in runs),
                "after": statistics.median(r.get("after_s", 0) for r in runs),
                "clicks": sum(r["clicks"] for r in runs),
                "unanswered": sum(r["unanswered"] for r in runs),
                "p99": max(r["latency_p99_ms"] for r in runs),
                "max": max(r["latency_max_ms"] for r in runs),
            }
            f = figures[n]
            print(f"  {n:<12} {best:>8.3f} {f['median']:>9.3f} {f['engine']:>9.3f} "
                  f"{f['before']:>9.3f} {f['after']:>8.3f} "
                  f"{size / MiB / best:>7.0f} {f['clicks']:>7} {f['p99']:>7.1f} {f['max']:>7.1f}")
            self.results["E"][case.key]["window"] = runs
        for n in (1, 3):
            get = c[f"e-get-x{n}"]
            f = figures.get(n)
            # The window pauses 100 ms before each song so that it paints (DelayWithEvents): a
            # fixed cost that no receive speed can win back.
            self.goals.ratio("E", f"(window -x {n} wall - 100 ms pause) / get -x {n} wall",
                             div(f and f["judged"] - 0.1, get.wall()), 1.0, "<=")
            self.goals.ratio("E", f"window -x {n} wall / get -x {n} wall (information)",
                             div(f and f["judged"], get.wall()), 1.1, "<=")
            self.goals.ratio("E", f"window -x {n} engine time / get -x {n} wall (information)",
                             div(f and f["engine"], get.wall()), 1.1, "<=")
            self.goals.ratio("E", f"window -x {n} header click p99 latency, ms",
                             f and f["p99"], 100, "<=")
            self.goals.ratio("E", f"window -x {n} header click max latency, ms",
                             f and f["max"], 100, "<=")

    # -- a long playlist (G)

    def scenario_g(self):
        count = 200 if self.args.quick else 2000
        size = MiB
        jobs = 8
        if not self.caps.download or not self.caps.download_j:
            self.goals.skip("G", "gedan-cli has no download -j")
            print("\nG. skipped: gedan-cli has no download -j")
            return
        # Songs of their own (1 MiB: the run's cost per song weighs, and two thousand of them
        # still fit the page cache), numbered apart from every other scenario's.
        audio = os.path.join(self.root, "audio")
        os.makedirs(audio, exist_ok=True)
        os.chmod(audio, 0o755)
        log(f"writing {count} songs of {size // MiB} MiB ...")
        songs = []
        for i in range(count):
            song = Song(20001 + i)
            song.name = f"playlist song {i + 1:04d}"
            song.sha = write_data_file(os.path.join(audio, song.file), size, 20001 + i)
            songs.append(song)
        list_path, _, share_link = self.list_files("g", songs, False)
        self.warm_up([self.nginx.direct_url(f"audio/{s.file}") for s in songs])
        env = dict(os.environ, GEDAN_SERVICE_ORIGIN=self.nginx.origin(False))

        def by_hash(d):
            return [(os.path.join(d, s.file), size, s.sha) for s in songs]

        def by_name(d):
            return [(os.path.join(d, s.name + ".mp3"), size, s.sha) for s in songs]

        cases = [
            Case(f"aria2c-j{jobs}", f"aria2c -i -j{jobs}",
                 lambda d: ["aria2c", *ARIA2_COMMON, "-i", list_path, "-d", d, f"-j{jobs}"],
                 by_hash, reference=True),
            Case(f"download-j{jobs}", f"gedan-cli download -j {jobs}",
                 lambda d: [self.gedan, "download", share_link, "-d", d, "-j", str(jobs),
                            *self.fresh_archive()], by_name, env=env),
        ]
        if self.caps.get_i and self.caps.get_j:
            cases.append(Case(f"get-j{jobs}", f"gedan-cli get -i -j {jobs}",
                              lambda d: [self.gedan, "get", "-i", list_path, "-d", d, "-j",
                                         str(jobs)], by_hash))
        title = (f"G. a playlist of {count} songs of {size // MiB} MiB, unthrottled, -j {jobs}, "
                 f"{self.args.runs} run(s)")
        c = self.run("G", title, cases, size * count, False)
        download, aria = c[f"download-j{jobs}"], c[f"aria2c-j{jobs}"]
        self.goals.ratio("G", f"download -j {jobs} wall / aria2c -i -j{jobs} wall",
                         div(download.wall(), aria.wall()), 1.0, "<=")
        self.goals.ratio("G", f"download -j {jobs} peak RSS, MiB", download.peak_rss_mib(), 128,
                         "<")
        if f"get-j{jobs}" in c:
            get = c[f"get-j{jobs}"]
            self.goals.ratio("G", f"get -i -j {jobs} wall / aria2c -i -j{jobs} wall (information)",
                             div(get.wall(), aria.wall()), 1.0, "<=")
            self.goals.ratio("G", f"get -i -j {jobs} peak RSS, MiB (information)",
                             get.peak_rss_mib(), 128, "<")

    # -- tags and archive (F)

    def scenario_f(self):
        count = 20 if self.args.quick else 200
        if not self.caps.download_extras:
            self.goals.skip("F", "gedan-cli download has no --no-tags / --no-archive / --archive")
            print("\nF. skipped: gedan-cli download has no --no-tags, --no-archive or --archive")
            return
        # One file of silent MPEG frames behind every song (symbolic links: nginx follows them),
        # so that tags are written; songs of their own, so no other scenario's song is reused.
        audio = os.path.join(self.root, "audio")
        os.makedirs(audio, exist_ok=True)
        os.chmod(audio, 0o755)
        silence = os.path.join(audio, "silence.mp3")
        size = write_silent_mpeg(silence, 4 * MiB)
        silence_sha = sha256_of(silence)
        songs = []
        for i in range(count):
            song = Song(10001 + i)
            song.name = f"tagged song {i + 1:03d}"
            link = os.path.join(audio, song.file)
            if os.path.lexists(link):
                os.remove(link)
            os.symlink("silence.mp3", link)
            song.sha = silence_sha
            songs.append(song)
        _, _, share_link = self.list_files("f", songs, False)
        self.warm_up([self.nginx.direct_url("audio/silence.mp3")])
        env = dict(os.environ, GEDAN_SERVICE_ORIGIN=self.nginx.origin(False))

        def with_extras(d):
            return [self.gedan, "download", share_link, "-d", d, "-j", "1",
                    *self.fresh_archive()]

        def tagged(d):
            return [(os.path.join(d, s.name + ".mp3"), size, None) for s in songs]

        def plain(d):
            return [(os.path.join(d, s.name + ".mp3"), size, s.sha) for s in songs]

        cases = [
            Case("f-plain", "download -j 1 --no-tags --no-archive",
                 lambda d: [self.gedan, "download", share_link, "-d", d, "-j", "1", "--no-tags",
                            "--no-archive"], plain, env=env),
            Case("f-extras", "download -j 1 (tags, --archive)", with_extras, tagged, env=env),
        ]
        title = (f"F. {count} MPEG songs of {size / MiB:.1f} MiB, unthrottled, {self.args.runs} "
                 "run(s): tags and archive against none")
        c = self.run("F", title, cases, size * count, False)
        plain_case, extras_case = c["f-plain"], c["f-extras"]
        per_song = div(None if extras_case.wall() is None or plain_case.wall() is None
                       else (extras_case.wall() - plain_case.wall()) * 1000, count)
        median = div(None if extras_case.median("wall") is None
                     or plain_case.median("wall") is None
                     else (extras_case.median("wall") - plain_case.median("wall")) * 1000, count)
        cpu = div(None if extras_case.median("cpu") is None or plain_case.median("cpu") is None
                  else (extras_case.median("cpu") - plain_case.median("cpu")) * 1000, count)
        print()
        for text, value in (("best walls", per_song), ("median walls", median),
                            ("median CPU times", cpu)):
            shown = "-" if value is None else f"{value:.2f} ms"
            print(f"  (with - without) / {count}, {text}: {shown}")
        self.goals.ratio("F", f"tags + archive, ms per song ((with - without) / {count})",
                         per_song, 5, "<=")
        self.goals.ratio("F", "tags + archive, CPU ms per song (information)", cpu, 5, "<=")


# ----------------------------------------------------------------------------------------------


def versions(gedan):
    def first_line(argv):
        text = help_text(argv).strip()
        return text.splitlines()[0] if text else "?"

    where = os.path.dirname(os.path.abspath(gedan))
    commit = subprocess.run(["git", "-C", where, "log", "-1", "--format=%h %s"],
                            capture_output=True, text=True).stdout.strip()
    if subprocess.run(["git", "-C", where, "status", "--porcelain", "--untracked-files=no"],
                      capture_output=True, text=True).stdout.strip():
        commit += " (with uncommitted changes)"
    return [
        f"gedan-cli: {gedan} ({first_line([gedan, '--version'])})",
        f"checkout:  {commit or '?'}",
        f"curl:      {first_line(['curl', '--version'])}",
        f"aria2c:    {first_line(['aria2c', '--version'])}",
        f"nginx:     {first_line([NGINX, '-v'])}",
        f"machine:   {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}",
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="smoke run: A 64 MiB, B 16 MiB, C 20 files, D 10 files, E 64 MiB, "
                             "F 20 songs, G 200 songs, 1 run")
    parser.add_argument("--only", default="A,B,C,D,E,F,G", help="scenarios to run, e.g. A,B")
    parser.add_argument("--gedan", help="gedan-cli to measure (default: build build/release)")
    parser.add_argument("--window-bench",
                        help="window_download_bench for E (default: built beside gedan-cli)")
    parser.add_argument("--runs", type=int, help="runs per command (default 3, 1 with --quick)")
    parser.add_argument("--tmp", default=tempfile.gettempdir(),
                        help="where served and downloaded files go (default %(default)s; "
                             "/dev/shm takes the disk out of the measurement)")
    parser.add_argument("--stat", choices=("best", "median"), default="best",
                        help="wall time the goals are judged on (default best: other load on the "
                             "machine only ever adds time)")
    parser.add_argument("--pin", action="store_true",
                        help="nginx on the first processor, the measured commands on the others "
                             "(needs two or more), so that where the scheduler puts them does not "
                             "change the figures")
    parser.add_argument("--link", action="append",
                        help="a link to run the scenarios over, repeatable: 0 for plain loopback, "
                             "RTT_MS:MBIT[:LOSS_PERCENT] for a relay giving each connection that "
                             "round trip, rate, slow start and loss (default: 0 and 40:100)")
    parser.add_argument("--shared-rate", action="store_true",
                        help="a link's rate is shared by all connections (a user's line) instead "
                             "of each connection's own")
    parser.add_argument("--json", help="also write all runs to this file")
    parser.add_argument("--time-limit", type=float, default=10800,
                        help="stop the whole benchmark after this many seconds (default 10800)")
    args = parser.parse_args()
    global WALL_STAT, SERVER_CPUS, CLIENT_CPUS
    WALL_STAT = args.stat
    if args.pin:
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) < 2:
            parser.error("--pin needs two processors or more")
        SERVER_CPUS, CLIENT_CPUS = {cpus[0]}, set(cpus[1:])
    if args.runs is None:
        args.runs = 1 if args.quick else 3
    links = []
    for given in args.link or ["0", "40:100"]:
        fields = given.split(":")
        try:
            if fields == ["0"]:
                links.append(None)
            elif len(fields) in (2, 3):
                links.append((float(fields[0]), float(fields[1]),
                              float(fields[2]) if len(fields) == 3 else 0.0))
            else:
                raise ValueError
        except ValueError:
            parser.error(f"--link takes 0 or RTT_MS:MBIT[:LOSS_PERCENT], not {given}")
    only = {s.strip().upper() for s in args.only.split(",") if s.strip()}
    if not only <= set("ABCDEFG"):
        parser.error("--only takes letters among A, B, C, D, E, F, G")

    def on_signal(signum, frame):
        raise Stop(f"stopped by signal {signum}")

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGALRM):
        signal.signal(sig, on_signal)
    signal.alarm(int(args.time_limit))

    if os.geteuid() == 0:
        # nginx workers drop to another user, who must be able to enter every folder above the
        # document root.
        folder = os.path.abspath(args.tmp)
        while True:
            if not os.stat(folder).st_mode & 0o001:
                log(f"nginx workers cannot enter {folder} (mode without o+x); choose another --tmp")
                return 1
            if folder == "/":
                break
            folder = os.path.dirname(folder)
    gedan = os.path.abspath(args.gedan) if args.gedan else build_gedan()
    if not os.access(gedan, os.X_OK):
        log(f"not an executable: {gedan}")
        return 1
    caps = Caps(gedan)

    work = tempfile.mkdtemp(prefix="gedan-bench-", dir=args.tmp)
    nginx = None
    try:
        # nginx workers run as another user when we are root: every folder up to the document
        # root must be enterable by it.
        os.chmod(work, 0o755)
        root = os.path.join(work, "www")
        os.makedirs(root, mode=0o755)
        os.chmod(root, 0o755)
        os.makedirs(os.path.join(work, "logs"))
        nginx = Nginx(work, root)
        nginx.start()

        for line in versions(gedan):
            print(line)
        print(f"gedan-cli commands: {caps}")
        load = os.getloadavg()[0]
        if load > (os.cpu_count() or 1):
            print(f"warning: load {load:.1f} on {os.cpu_count()} cores: unthrottled wall times "
                  "will scatter; compare best times and rerun when the machine is quiet")
        print(f"goals judged on the {WALL_STAT} wall time of each command, CPU time on the median")
        print(f"files under {work}; page cache is not dropped (needs root): each file is read "
              "once before its scenario instead, so every tool is served from memory")
        print(f"nginx on 127.0.0.1:{nginx.fast} (unthrottled) and 127.0.0.1:{nginx.slow} "
              f"(limit_rate {THROTTLE}, sendfile_max_chunk 64k)")
        if SERVER_CPUS is not None:
            print(f"pinned: nginx on processor {min(SERVER_CPUS)}, measured commands on "
                  f"{','.join(str(c) for c in sorted(CLIENT_CPUS))}")
        sys.stdout.flush()

        bench = Bench(args, gedan, caps, work, nginx)
        for link in links:
            relays = []
            if link is not None:
                rtt_ms, mbit, loss = link
                line = Bottleneck() if args.shared_rate else None
                relays = [LinkRelay(port, rtt_ms / 1000, mbit * 1e6 / 8 if mbit else None,
                                    loss / 100, shared=line) for port in (nginx.fast, nginx.slow)]
                for relay in relays:
                    relay.start()
                nginx.set_front(relays[0].port, relays[1].port)
                bench.link = relays[0]
                bench.goals.link = f"@{rtt_ms:g}ms"
                print(f"\nOver a link: relays on 127.0.0.1:{relays[0].port} and "
                      f"127.0.0.1:{relays[1].port}, {relays[0].describe()}")
            RELAYS[:] = relays
            try:
                for letter in "ABCDEFG":
                    if letter in only:
                        getattr(bench, f"scenario_{letter.lower()}")()
                        sys.stdout.flush()
            finally:
                RELAYS.clear()
                for relay in relays:
                    relay.stop()
                nginx.set_front(None, None)
                bench.link = None
                bench.goals.link = ""
        bench.goals.print()
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"gedan": gedan, "versions": versions(gedan), "quick": args.quick,
                           "runs": args.runs, "pinned": args.pin, "results": bench.results,
                           "goals": bench.goals.rows}, f, indent=1)
        failed = any(c.get("failure") for s in bench.results.values() for c in s.values()
                     if isinstance(c, dict))
        return 1 if failed else 0
    except Stop as e:
        log(str(e))
        return 130
    finally:
        signal.alarm(0)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
