#!/usr/bin/env python3
"""Compares `kivo capture` with curl sending the same requests to the same kivod.

The capture is a to-do with one existing tag ("#todo water the plants #home"), so kivo needs
the tag list to turn the tag's name into its id and nothing else (no classification):
- warm: the tag list is in kivo's cache, so kivo sends one POST /v1/entries; the reference is
  curl sending the same POST;
- cold: the cache is emptied before each run, so kivo sends GET /v1/tags and then the POST;
  the reference is curl sending the same two requests over one connection.

Prints the median and the lowest wall time of each, with kivo's ratio to curl (on a busy machine
the lowest shows the cost with the least waiting for a processor), the median processor
time (user and system) of each, and the instructions of one run of each as valgrind's callgrind
counts them (loader and libraries included): the one figure a loaded machine does not move.
Usage: bench/capture.py [BUILD_DIR] [RUNS] [--json]   (default build/release, 30 runs)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service, instructions  # noqa: E402

args = [a for a in sys.argv[1:] if a != "--json"]
as_json = "--json" in sys.argv[1:]
build = args[0] if args else "build/release"
runs = int(args[1]) if len(args) > 1 else 30
kivo = os.path.join(build, "src/kivo/kivo")
TEXT = "#todo water the plants #home"


def wall(argv, env):
    """Wall and processor seconds of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    took = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed: {err.decode(errors='replace')}")
    return took, usage.ru_utime + usage.ru_stime


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


with tempfile.TemporaryDirectory() as tmp:
    cache = f"{tmp}/cache"
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", XDG_CACHE_HOME=cache,
               NO_COLOR="1", KIVO_NO_PAGER="1")
    with Service(build, tmp, sign_in=False) as svc:
        url = svc.url
        svc.sign_in_kivo(kivo, env)
        # curl asks for what kivo's libcurl asks for.
        cfg = svc.curl_config(headers=["Accept: application/json"], options=["compressed"])
        tag_id = svc.api("POST", "/v1/tags", {"name": "home"})["id"]
        entry = json.dumps({"kind": "todo", "title": "water the plants",
                            "payload": {"text": "water the plants"},
                            "plain_text": "water the plants", "tag_ids": [tag_id],
                            "tag_source": "manual"}, separators=(",", ":"))
        post = ["-o", "/dev/null", "-H", "Content-Type: application/json", "--data-binary", entry,
                f"{url}/v1/entries"]
        cases = {
            "warm": ([kivo, "capture", TEXT], ["curl", "-sf", "-K", cfg] + post),
            "cold": ([kivo, "capture", TEXT],
                     ["curl", "-sf", "-K", cfg, "-o", "/dev/null", f"{url}/v1/tags", "--next",
                      "-sf", "-K", cfg] + post),
        }
        times = {f"{case} {who}": [] for case in cases for who in ("kivo", "curl")}
        counted = {}
        for case, (kivo_argv, curl_argv) in cases.items():
            if case == "cold":
                shutil.rmtree(cache, ignore_errors=True)
            else:
                wall(kivo_argv, env)  # fills the cache
            counted[f"{case} kivo"] = instructions(kivo_argv, env)
            counted[f"{case} curl"] = instructions(curl_argv, env)
        for case, (kivo_argv, curl_argv) in cases.items():
            for i in range(runs + 2):  # interleaved, so drift hits both alike; two warm-ups
                if case == "cold":
                    shutil.rmtree(cache, ignore_errors=True)
                else:
                    wall(kivo_argv, env) if i == 0 else None  # fills the cache
                k = wall(kivo_argv, env)
                c = wall(curl_argv, env)
                if i >= 2:
                    times[f"{case} kivo"].append(k)
                    times[f"{case} curl"].append(c)
        # Every capture was saved, with its tag.
        listed = svc.api("GET", "/v1/entries?kind=todo&limit=500")
        items = listed["items"] if isinstance(listed, dict) else listed
        if len(items) < 2 * (runs + 2):
            sys.exit(f"expected at least {2 * (runs + 2)} to-dos, found {len(items)}")

results = {}
for case in cases:
    kt, ct = times[f"{case} kivo"], times[f"{case} curl"]
    k, c = median([w for w, _ in kt]), median([w for w, _ in ct])
    kmin, cmin = min(w for w, _ in kt), min(w for w, _ in ct)
    results[case] = {"kivo_ms": k * 1000, "curl_ms": c * 1000, "ratio": k / c,
                     "kivo_min_ms": kmin * 1000, "curl_min_ms": cmin * 1000,
                     "min_ratio": kmin / cmin,
                     "kivo_cpu_ms": median([p for _, p in kt]) * 1000,
                     "curl_cpu_ms": median([p for _, p in ct]) * 1000,
                     "kivo_instructions": counted[f"{case} kivo"],
                     "curl_instructions": counted[f"{case} curl"],
                     "instructions_ratio": counted[f"{case} kivo"] / counted[f"{case} curl"]}
if as_json:
    print(json.dumps({"runs": runs, "capture": results}))
else:
    for case, r in results.items():
        ref = "POST" if case == "warm" else "GET /v1/tags + POST, one connection"
        print(f"{case} tag cache, against curl ({ref}), {runs} runs:")
        print(f"  wall median: kivo {r['kivo_ms']:7.2f} ms  curl {r['curl_ms']:7.2f} ms  "
              f"{r['ratio']:.2f}x")
        print(f"  wall lowest: kivo {r['kivo_min_ms']:7.2f} ms  curl {r['curl_min_ms']:7.2f} ms  "
              f"{r['min_ratio']:.2f}x")
        print(f"  processor (median): kivo {r['kivo_cpu_ms']:6.2f} ms  curl "
              f"{r['curl_cpu_ms']:6.2f} ms")
        print(f"  instructions: kivo {r['kivo_instructions'] / 1e6:6.2f} M  curl "
              f"{r['curl_instructions'] / 1e6:6.2f} M  {r['instructions_ratio']:.2f}x")
