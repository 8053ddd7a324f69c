#!/usr/bin/env python3
"""Compares `kivo auth whoami` with curl doing the same GET against the same kivod.

Prints the mean wall time, the peak resident memory and the instructions (counted by valgrind's
callgrind, one run each) of each, and kivo's ratios to curl.
Usage: bench/whoami.py [BUILD_DIR] [RUNS] [--json]   (default build/release, 50 runs)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service, instructions  # noqa: E402

args = [a for a in sys.argv[1:] if a != "--json"]
as_json = "--json" in sys.argv[1:]
build = args[0] if args else "build/release"
runs = int(args[1]) if len(args) > 1 else 50
kivo = os.path.join(build, "src/kivo/kivo")


def measure(argv, env, tmp):
    """Wall seconds and peak RSS (KiB) of one run.

    The peak is taken by GNU time: a child forked from this (large) Python process would
    inherit its high-water mark across exec, while time's own is tiny.
    """
    report = f"{tmp}/time.out"
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed")
    return wall, int(open(report).read().split()[-1])


with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", NO_COLOR="1")
    with Service(build, tmp, sign_in=False) as svc:
        svc.sign_in_kivo(kivo, env)
        cfg = svc.curl_config(headers=["Accept: application/json"])
        cases = {
            "kivo": [kivo, "auth", "whoami"],
            "curl": ["curl", "-sf", "-K", cfg, f"{svc.url}/v1/auth/me"],
        }
        counts = {name: instructions(argv, env) for name, argv in cases.items()}
        results = {name: [] for name in cases}
        for _ in range(runs):  # interleaved, so drift hits both alike
            for name, argv in cases.items():
                results[name].append(measure(argv, env, tmp))

summary = {}
for name, samples in results.items():
    walls = sorted(w for w, _ in samples)
    summary[name] = {"mean_ms": sum(walls) / len(walls) * 1000,
                     "median_ms": walls[len(walls) // 2] * 1000,
                     "peak_rss_kib": max(m for _, m in samples), "instructions": counts[name]}
k, c = summary["kivo"], summary["curl"]
ratios = {"wall": k["median_ms"] / c["median_ms"], "memory": k["peak_rss_kib"] / c["peak_rss_kib"],
          "instructions": k["instructions"] / c["instructions"]}
if as_json:
    print(json.dumps({"runs": runs, "kivo": k, "curl": c, "ratios": ratios}))
    sys.exit(0)
for name, r in summary.items():
    print(f"{name:5} mean {r['mean_ms']:7.2f} ms  median {r['median_ms']:7.2f} ms  peak RSS "
          f"{r['peak_rss_kib']} KiB  instructions {r['instructions'] / 1e6:.2f} M")
print(f"kivo/curl: wall time (median) {ratios['wall']:.2f}x, peak memory {ratios['memory']:.2f}x, "
      f"instructions {ratios['instructions']:.2f}x ({runs} runs each)")
