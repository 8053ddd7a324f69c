#!/usr/bin/env python3
"""Compares `kivo todos --plain` over 100 to-dos with curl doing the same GET against one kivod.

Prints the mean and median wall time of each and kivo's ratio to curl asking, like kivo, for a
compressed answer, and to curl asking for an uncompressed one.
Usage: bench/todos.py [BUILD_DIR] [RUNS]   (default build/release, 30 runs)
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
kivo = os.path.join(build, "src/kivo/kivo")
TODOS = 100


def measure(argv, env):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed")
    return wall, done.stdout


with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", NO_COLOR="1",
               KIVO_NO_PAGER="1", XDG_CACHE_HOME=f"{tmp}/cache")
    with Service(build, tmp, sign_in=False) as svc:
        svc.sign_in_kivo(kivo, env)
        tags = [svc.api("POST", "/v1/tags", {"name": n, "parent_tag_id": None})["id"]
                for n in ("home", "work", "errands", "health")]
        for i in range(TODOS):
            title = f"to-do number {i} with a few words"
            svc.api("POST", "/v1/entries",
                    {"kind": "todo", "title": title, "payload": {"text": title},
                     "plain_text": title, "tag_ids": [tags[i % len(tags)]] if i % 5 else []})
        cfg = svc.curl_config(headers=["Accept: application/json"])
        query = f"{svc.url}/v1/entries?done=0&kind=todo&limit=100&offset=0"
        # kivo accepts a compressed answer, as curl does with --compressed; kivod then spends
        # most of the time compressing, so the uncompressed request is shown beside them.
        cases = {
            "kivo": [kivo, "todos", "--plain"],
            "curl": ["curl", "-sf", "--compressed", "-K", cfg, query],
            "curl-identity": ["curl", "-sf", "-K", cfg, query],
        }
        lines = measure(cases["kivo"], env)[1].decode().count("[ ]")
        if lines != TODOS:
            sys.exit(f"kivo listed {lines} to-dos, not {TODOS}")
        results = {name: [] for name in cases}
        for _ in range(runs):  # interleaved, so drift hits both alike
            for name, argv in cases.items():
                results[name].append(measure(argv, env)[0])

medians = {}
for name, walls in results.items():
    walls.sort()
    medians[name] = walls[len(walls) // 2]
    print(f"{name:13} mean {sum(walls) / len(walls) * 1000:7.2f} ms  "
          f"median {medians[name] * 1000:7.2f} ms")
print(f"kivo/curl: wall time (median) {medians['kivo'] / medians['curl']:.2f}x "
      f"({TODOS} to-dos, {runs} runs each); "
      f"against the uncompressed request {medians['kivo'] / medians['curl-identity']:.2f}x")
