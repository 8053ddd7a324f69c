#!/usr/bin/env python3
"""kivod's cost per request: instructions, latency under 8 clients, parallel searches.

Fills a fresh database with 10,000 entries of one user (directly through SQLite, before kivod
serves it) and measures, each beside a reference measured the same way:

- instructions per request (callgrind, kivod run under valgrind; the counters are zeroed after
  start-up and a warm-up, then dumped after RUNS requests over one kept-alive curl connection)
  for GET /v1/auth/me, POST /v1/entries and GET /v1/entries/search; the reference is a GET of
  an unknown path (404): the HTTP layer's own cost, with no sign-in and no database;
- p50 and p99 of GET /v1/auth/me with 8 curl clients at once, each over its own kept-alive
  connection, beside the unknown path under the same load;
- searches per second with 1 and with 4 curl clients searching at once, beside the unknown path
  the same way (what the HTTP layer alone gains from parallel clients).

Every request asks for what kivo's libcurl asks for ("Accept-Encoding: deflate, gzip, br,
zstd"). Usage: bench/kivod.py [BUILD_DIR] [RUNS] [--json]   (default build/release, 200 runs)
"""
import glob
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

args = [a for a in sys.argv[1:] if a != "--json"]
as_json = "--json" in sys.argv[1:]
build = args[0] if args else "build/release"
runs = int(args[1]) if len(args) > 1 else 200
report = {"runs": runs, "instructions": {}, "latency_8_clients": {}, "searches": {}}


def say(text=""):
    if not as_json:
        print(text)

ENTRIES = 10_000
WORDS = ["garden", "river", "paper", "music", "window", "travel", "coffee", "winter", "market",
         "engine", "letter", "forest", "silver", "bridge", "camera", "planet", "doctor", "butter"]
ACCEPT = "Accept-Encoding: deflate, gzip, br, zstd"


def fill(db_path, count):
    rng = random.Random(7)
    db = sqlite3.connect(db_path)
    user_id = db.execute("SELECT id FROM users WHERE username = 'bench'").fetchone()[0]
    now = int(time.time() * 1000)
    rows = []
    for i in range(count):
        text = " ".join(rng.choice(WORDS) for _ in range(40))
        rows.append((user_id, "note", f"note {i} " + text[:30],
                     json.dumps({"type": "doc", "content": []}), text, now - i * 1000,
                     now - i * 1000))
    with db:
        db.executemany(
            "INSERT INTO entries (user_id, folder_id, kind, title, payload, plain_text, "
            "is_favorite, is_done, created_at, updated_at) VALUES (?, NULL, ?, ?, ?, ?, 0, 0, ?, ?)",
            rows)
    db.close()


def curl_argv(cfg, case, n):
    """curl making n requests of case over one connection, printing status and time of each."""
    method, path, body = case
    one = ["-o", "/dev/null", "-X", method]
    if body is not None:
        one += ["-H", "Content-Type: application/json", "--data-binary", body]
    argv = ["curl", "-s", "-K", cfg, "-w", "%{http_code} %{time_total}\n"]
    for i in range(n):
        argv += (["--next", "-K", cfg, "-w", "%{http_code} %{time_total}\n"] if i else []) + one
        argv.append(path)
    return argv


def times_of(out, want):
    times = []
    for line in out.splitlines():
        code, total = line.split()
        if int(code) != want:
            sys.exit(f"status {code}, expected {want}")
        times.append(float(total) * 1000)
    return times


def run_clients(cfg, url, case, want, clients, n):
    """clients curls at once, n requests each: (wall seconds, every request's milliseconds)."""
    method, path, body = case
    case = (method, url + path, body)
    begin = time.perf_counter()
    procs = [subprocess.Popen(curl_argv(cfg, case, n), stdout=subprocess.PIPE, text=True)
             for _ in range(clients)]
    outs = [p.communicate()[0] for p in procs]
    wall = time.perf_counter() - begin
    return wall, [t for out in outs for t in times_of(out, want)]


def callgrind_total(pattern):
    newest = max(glob.glob(pattern), key=os.path.getmtime)
    for line in open(newest):
        if line.startswith("totals:") or line.startswith("summary:"):
            return int(line.split()[1])
    sys.exit(f"no totals in {newest}")


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


CASES = {
    "unknown path (reference)": (("GET", "/v1/nothing-here", None), 404),
    "GET /v1/auth/me": (("GET", "/v1/auth/me", None), 200),
    "POST /v1/entries": (("POST", "/v1/entries", json.dumps(
        {"kind": "note", "title": "a bench note", "plain_text": "garden river paper"})), 201),
    "GET /v1/entries/search": (("GET", "/v1/entries/search?q=garden+river&limit=8", None), 200),
}

with tempfile.TemporaryDirectory() as tmp:
    fill(Service(build, tmp).create(), ENTRIES)

    # Instructions per request, under callgrind.
    out = f"{tmp}/cg.out"
    instructions = {}
    with Service(build, tmp, wrap=["valgrind", "--tool=callgrind",
                                   f"--callgrind-out-file={out}"]) as svc:
        cfg = svc.curl_config(headers=[ACCEPT])
        n = max(runs // 4, 20)  # valgrind is slow; a quarter of the runs is plenty here
        for name, (case, want) in CASES.items():
            run_clients(cfg, svc.url, case, want, 1, 5)  # warm-up
            subprocess.run(["callgrind_control", "-z", str(svc.pid)], check=True,
                           capture_output=True)
            run_clients(cfg, svc.url, case, want, 1, n)
            subprocess.run(["callgrind_control", "-d", str(svc.pid)], check=True,
                           capture_output=True)
            instructions[name] = callgrind_total(f"{out}.*") / n
    ref = instructions["unknown path (reference)"]
    for name, ir in instructions.items():
        report["instructions"][name] = ir
        say(f"{name:26} {ir / 1000:9.1f} K instructions/request  {ir / ref:6.2f}x reference")

    # Latency and parallel searches, natively.
    with Service(build, tmp) as svc:
        url, cfg = svc.url, svc.curl_config(headers=[ACCEPT])
        say(f"\n8 kept-alive clients, {runs} requests each:")
        for name in ["unknown path (reference)", "GET /v1/auth/me"]:
            case, want = CASES[name]
            run_clients(cfg, url, case, want, 8, 10)
            _, times = run_clients(cfg, url, case, want, 8, runs)
            report["latency_8_clients"][name] = {"p50_ms": pct(times, 50),
                                                 "p99_ms": pct(times, 99)}
            say(f"{name:26} p50 {pct(times, 50):6.2f} ms  p99 {pct(times, 99):6.2f} ms")

        say(f"\nparallel clients over {ENTRIES} entries, {runs} requests each:")
        for name in ["unknown path (reference)", "GET /v1/entries/search"]:
            case, want = CASES[name]
            run_clients(cfg, url, case, want, 4, 10)
            rate = {}
            for clients in (1, 4):
                wall, times = run_clients(cfg, url, case, want, clients, runs)
                rate[clients] = clients * runs / wall
                say(f"{name:26} {clients} client(s): {rate[clients]:8.0f} requests/s  "
                    f"p50 {statistics.median(times):6.2f} ms")
            report["searches"][name] = {"1_client_rps": rate[1], "4_clients_rps": rate[4]}
            say(f"{name:26} 4 clients / 1 client: {rate[4] / rate[1]:.2f}x")
say(f"({os.cpu_count()} processors)")
if as_json:
    print(json.dumps(report))
