#!/usr/bin/env python3
"""Time from exec to the first frame of `kivo todos` on a warm cache, while the service holds
its answer back, against the time from exec to the output of `kivo version` (the least any run
of kivo costs) on the same pseudo-terminal.

The service is a small loopback fake: its first answer fills kivo's cache; after that it holds
every list request until the run has ended, so the rows on screen can only come from the cache.
The pseudo-terminal answers the background and cursor-position queries as a terminal emulator
does. Prints median and worst milliseconds and the ratio of the medians.
The time of /bin/echo on the same terminal shows what the harness itself costs.
Usage: bench/firstframe.py [BUILD_DIR] [RUNS]   (default build/release, 30 runs)
"""
import json
import os
import pty
import select
import statistics
import struct
import sys
import tempfile
import termios
import fcntl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
kivo = os.path.join(build, "src/kivo/kivo")

ROWS = json.dumps({"items": [{"id": i, "kind": "todo", "title": f"to-do number {i}",
                              "payload": None, "created_at": "2026-01-01T00:00:00Z"}
                             for i in range(1, 21)], "total": 20}).encode()
hold = threading.Event()      # set: list requests wait for release
release = threading.Event()
answered = [0]


class Service(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path.startswith("/v1/entries"):
            if hold.is_set():
                release.wait()
            answered[0] += 1
            self.reply(200, ROWS)
        else:
            self.reply(404, b'{"error":"not found"}')

    def reply(self, status, body):
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # kivo quit without waiting for the answer

    def log_message(self, *args):
        pass


def run_on_pty(argv, env, until):
    """Runs argv on a new 80x24 pseudo-terminal; returns seconds from exec until the output
    holds `until`, then types q and reaps the child."""
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    out = b""
    seen = None
    while seen is None:
        ready, _, _ = select.select([fd], [], [], 10)
        if not ready:
            sys.exit(f"no {until!r} within 10 s: {out[-400:]!r}")
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        # Answer as a terminal does: a dark background, the cursor at the top left.
        if b"\x1b]11;?" in chunk:
            os.write(fd, b"\x1b]11;rgb:0000/0000/0000\x1b\\")
        if b"\x1b[6n" in chunk:
            os.write(fd, b"\x1b[1;1R")
        if until in out:
            seen = time.perf_counter() - start
    if seen is None:
        sys.exit(f"{argv[1:]} ended before {until!r}: {out[-400:]!r}")
    try:
        os.write(fd, b"q")
        while True:
            if not select.select([fd], [], [], 5)[0] or not os.read(fd, 65536):
                break
    except OSError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    return seen


server = ThreadingHTTPServer(("127.0.0.1", 0), Service)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{server.server_address[1]}"

with tempfile.TemporaryDirectory() as tmp:
    with open(f"{tmp}/config.json", "w") as f:
        json.dump({"server": url, "access_token": "a", "refresh_token": "r",
                   "user": {"id": 1, "username": "bench", "created_at": "2026-01-01T00:00:00Z",
                            "updated_at": "2026-01-01T00:00:00Z"}}, f)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "TERM": "xterm-256color",
           "KIVO_CONFIG": f"{tmp}/config.json", "XDG_CACHE_HOME": f"{tmp}/cache",
           "KIVO_NO_PAGER": "1"}
    marker = b"to-do number 10"
    run_on_pty([kivo, "todos"], env, marker)  # fills the cache
    hold.set()
    before = answered[0]
    frames = [run_on_pty([kivo, "todos"], env, marker) for _ in range(runs)]
    if answered[0] != before:
        sys.exit("the service answered while held: the rows did not come from the cache")
    starts = [run_on_pty([kivo, "version"], env, b"kivo ") for _ in range(runs)]
    echoes = [run_on_pty(["/bin/echo", "kivo "], env, b"kivo ") for _ in range(runs)]
    release.set()
    server.shutdown()

ms = lambda xs: (statistics.median(xs) * 1000, max(xs) * 1000)
f_med, f_max = ms(frames)
s_med, s_max = ms(starts)
e_med, e_max = ms(echoes)
print(f"first frame of `kivo todos` from the cache, service silent ({runs} runs):")
print(f"  kivo todos, exec to rows drawn: median {f_med:6.1f} ms   worst {f_max:6.1f} ms")
print(f"  kivo version, exec to output:   median {s_med:6.1f} ms   worst {s_max:6.1f} ms")
print(f"  /bin/echo, exec to output:      median {e_med:6.1f} ms   worst {e_max:6.1f} ms")
print(f"  ratio of medians to kivo version: {f_med / s_med:.2f}x")
