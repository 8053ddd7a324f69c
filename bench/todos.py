#!/usr/bin/env python3
"""Compares `kivo todos --plain` over 100 to-dos with curl doing the same GET against one kivod.

Prints the mean and median wall time of each and kivo's ratio to curl asking, like kivo, for a
compressed answer, and to curl asking for an uncompressed one.
Usage: bench/todos.py [BUILD_DIR] [RUNS]   (default build/release, 30 runs)
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
kivo = os.path.join(build, "src/kivo")
kivod = os.path.join(build, "src/kivod/kivod")
TODOS = 100


def api(url, token, method, path, body=None):
    req = urllib.request.Request(url + path, method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Authorization": f"Bearer {token}",
                                          "Content-Type": "application/json"})
    with urllib.request.urlopen(req) as res:
        return json.loads(res.read() or b"null")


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
    db, port_file = f"{tmp}/kivod.db", f"{tmp}/port"
    subprocess.run([kivod, "user", "add", "bench", "--db", db], input=b"bench-password\n",
                   check=True, stdout=subprocess.DEVNULL)
    server = subprocess.Popen([kivod, "serve", "--addr", "127.0.0.1:0", "--db", db,
                               "--port-file", port_file], stderr=subprocess.DEVNULL)
    try:
        for _ in range(500):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.01)
        url = f"http://127.0.0.1:{open(port_file).read().strip()}"
        subprocess.run([kivo, "auth", "login", "--server", url, "-u", "bench", "-p",
                        "bench-password"], env=env, check=True, stdout=subprocess.DEVNULL)
        token = json.load(open(f"{tmp}/config.json"))["access_token"]
        tags = [api(url, token, "POST", "/v1/tags", {"name": n, "parent_tag_id": None})["id"]
                for n in ("home", "work", "errands", "health")]
        for i in range(TODOS):
            title = f"to-do number {i} with a few words"
            api(url, token, "POST", "/v1/entries",
                {"kind": "todo", "title": title, "payload": {"text": title}, "plain_text": title,
                 "tag_ids": [tags[i % len(tags)]] if i % 5 else []})
        with open(f"{tmp}/curl.cfg", "w") as f:
            f.write(f'header = "Authorization: Bearer {token}"\nheader = "Accept: application/json"\n')
        query = f"{url}/v1/entries?done=0&kind=todo&limit=100&offset=0"
        # kivo accepts a compressed answer, as curl does with --compressed; kivod then spends
        # most of the time compressing, so the uncompressed request is shown beside them.
        cases = {
            "kivo": [kivo, "todos", "--plain"],
            "curl": ["curl", "-sf", "--compressed", "-K", f"{tmp}/curl.cfg", query],
            "curl-identity": ["curl", "-sf", "-K", f"{tmp}/curl.cfg", query],
        }
        lines = measure(cases["kivo"], env)[1].decode().count("[ ]")
        if lines != TODOS:
            sys.exit(f"kivo listed {lines} to-dos, not {TODOS}")
        results = {name: [] for name in cases}
        for _ in range(runs):  # interleaved, so drift hits both alike
            for name, argv in cases.items():
                results[name].append(measure(argv, env)[0])
    finally:
        server.terminate()
        server.wait()

medians = {}
for name, walls in results.items():
    walls.sort()
    medians[name] = walls[len(walls) // 2]
    print(f"{name:13} mean {sum(walls) / len(walls) * 1000:7.2f} ms  "
          f"median {medians[name] * 1000:7.2f} ms")
print(f"kivo/curl: wall time (median) {medians['kivo'] / medians['curl']:.2f}x "
      f"({TODOS} to-dos, {runs} runs each); "
      f"against the uncompressed request {medians['kivo'] / medians['curl-identity']:.2f}x")
