#!/usr/bin/env python3
"""Runs the speed benchmarks and prints one table: each measure with kivo's figure, the
reference's, the ratio, the goal and whether it is met.

The scripts run one after the other, each with --json and a time limit: startup.py, whoami.py,
capture.py, kivod.py and mcp.mjs (kivo alone: its goal is a latency, not a ratio). The default
is a quick run of a few minutes; --full runs the scripts' own numbers of runs. A script that
fails or runs out of time shows as such in the table; the exit status is 1 when any goal is
missed or any script failed.

Usage: bench/all.py [BUILD_DIR] [--full] [--json]   (default build/release)
"""
import json
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
full = "--full" in sys.argv[1:]
as_json = "--json" in sys.argv[1:]
build = args[0] if args else "build/release"
for binary in ("src/kivo/kivo", "src/kivod/kivod"):
    if not os.path.exists(os.path.join(build, binary)):
        sys.exit(f"bench/all: {os.path.join(build, binary)} not found; build the release preset "
                 "first (cmake --build --preset release --target kivo kivod)")

# Script, its arguments in quick and in full mode, and its time limit in seconds (quick, full).
SCRIPTS = {
    "startup": (["python3", "startup.py"], [], [], (300, 300)),
    "whoami": (["python3", "whoami.py"], ["15"], ["50"], (300, 900)),
    "capture": (["python3", "capture.py"], ["15"], ["30"], (300, 900)),
    "kivod": (["python3", "kivod.py"], ["40"], ["200"], (600, 1800)),
    "mcp": (["node", "mcp.mjs"], ["0.5", "--no-reference"], ["2", "--no-reference"], (300, 900)),
}


def run(name):
    """The script's JSON result, or an error text."""
    argv, quick, long, limits = SCRIPTS[name]
    argv = [argv[0], os.path.join(here, argv[1]), build] + (long if full else quick) + ["--json"]
    print(f"bench/all: {name} ...", file=sys.stderr, flush=True)
    try:
        done = subprocess.run(argv, capture_output=True, text=True,
                              timeout=limits[1] if full else limits[0])
    except subprocess.TimeoutExpired:
        return f"timed out after {limits[1] if full else limits[0]} s"
    except OSError as e:
        return str(e)
    if done.returncode != 0:
        return f"failed: {(done.stderr or done.stdout).strip().splitlines()[-1:]}"
    try:
        return json.loads(done.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return f"no JSON result: {done.stdout[-200:]!r}"


def rows_of(name, r):
    """(measure, kivo, reference, ratio, goal as (kind, limit), unit) of one script's result."""
    if name == "startup":
        v = r["kivo"]["kivo --version"]
        yield ("kivo --version, instructions (bare C++)", v / 1e6, r["bare"] / 1e6,
               v / r["bare"], ("ratio", 1.20), "M")
        v = r["kivo"]["usage error"]
        yield ("usage error, instructions (bare C++)", v / 1e6, r["bare"] / 1e6,
               v / r["bare"], ("ratio", 1.30), "M")
    elif name == "whoami":
        k, c = r["kivo"], r["curl"]
        yield ("auth whoami, instructions (curl)", k["instructions"] / 1e6,
               c["instructions"] / 1e6, r["ratios"]["instructions"], ("ratio", 1.00), "M")
        yield ("auth whoami, wall median (curl)", k["median_ms"], c["median_ms"],
               r["ratios"]["wall"], ("ratio", 1.00), "ms")
        yield ("auth whoami, peak RSS (curl)", k["peak_rss_kib"] / 1024,
               c["peak_rss_kib"] / 1024, r["ratios"]["memory"], ("ratio", 1.10), "MiB")
    elif name == "capture":
        for case, what in (("warm", "warm tag cache (curl POST)"),
                           ("cold", "cold tag cache (curl GET+POST)")):
            x = r["capture"][case]
            yield (f"capture, {what}", x["kivo_ms"], x["curl_ms"], x["ratio"],
                   ("ratio", 1.05), "ms")
            yield (f"capture, {case}, instructions (curl)", x["kivo_instructions"] / 1e6,
                   x["curl_instructions"] / 1e6, x["instructions_ratio"], ("ratio", 1.05), "M")
    elif name == "kivod":
        ins = r["instructions"]
        ref = ins["unknown path (reference)"]
        for case, limit in (("GET /v1/auth/me", 1.2), ("POST /v1/entries", 6.0)):
            yield (f"kivod {case}, instructions (404)", ins[case] / 1e3, ref / 1e3,
                   ins[case] / ref, ("ratio", limit), "K")
        lat = r["latency_8_clients"]
        k, c = lat["GET /v1/auth/me"]["p50_ms"], lat["unknown path (reference)"]["p50_ms"]
        yield ("kivod /v1/auth/me p50, 8 clients (404)", k, c, k / c, ("ratio", 2.0), "ms")
    elif name == "mcp":
        x = r["cases"]["kivo tools/call one at a time"]
        yield (f"mcp search_entries p50, {r['entries']} notes", x["p50_ms"], None, None,
               ("below", 10.0), "ms")
        x = r["cases"]["kivo ping one at a time"]
        yield ("mcp ping p50", x["p50_ms"], None, None, ("below", 1.0), "ms")


table = []
failed = False
results = {}
for name in SCRIPTS:
    r = run(name)
    results[name] = r
    if isinstance(r, str):
        failed = True
        table.append((name, None, None, None, None, None, r))
        continue
    for measure, k, ref, ratio, (kind, limit), unit in rows_of(name, r):
        if kind == "ratio":
            met, goal = ratio <= limit, f"<= {limit:.2f}x"
        else:
            met, goal = k < limit, f"< {limit:g} {unit}"
        failed |= not met
        table.append((measure, k, ref, ratio, unit, goal, "yes" if met else "NO"))

if as_json:
    print(json.dumps({"results": results, "failed": failed}))
    sys.exit(1 if failed else 0)

mode = "full" if full else "quick"
print(f"kivo benchmarks ({build}, {mode} run; reference in brackets)")
print(f"{'measure':46} {'kivo':>10} {'reference':>10} {'ratio':>7}  {'goal':>10}  met")
for measure, k, ref, ratio, unit, goal, met in table:
    if k is None:
        print(f"{measure:46} {'-':>10} {'-':>10} {'-':>7}  {'-':>10}  {met}")
        continue
    num = (lambda v: "-" if v is None else (f"{v:.2f} {unit}" if v < 1000 else f"{v:.0f} {unit}"))
    ratio_text = "-" if ratio is None else f"{ratio:.3f}x"
    print(f"{measure:46} {num(k):>10} {num(ref):>10} {ratio_text:>7}  {goal:>10}  {met}")
sys.exit(1 if failed else 0)
