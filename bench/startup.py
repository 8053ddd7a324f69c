#!/usr/bin/env python3
"""Instructions kivo executes for commands that never reach the network, against a bare C++
program that prints one line through iostreams (compiled here with the system's c++ -O2).

Counts are valgrind's callgrind totals, loader and libraries included: start-up cost is mostly
the dynamic loader's. Usage: bench/startup.py [BUILD_DIR] [--json]   (default build/release)
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import instructions  # noqa: E402

args = [a for a in sys.argv[1:] if a != "--json"]
as_json = "--json" in sys.argv[1:]
build = args[0] if args else "build/release"
kivo = os.path.join(build, "src/kivo/kivo")


with tempfile.TemporaryDirectory() as tmp:
    with open(f"{tmp}/bare.cc", "w") as f:
        f.write('#include <iostream>\nint main() { std::cout << "kivo 0.4.1\\n"; }\n')
    subprocess.run(["c++", "-O2", "-o", f"{tmp}/bare", f"{tmp}/bare.cc"], check=True)
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", XDG_CACHE_HOME=f"{tmp}/c",
               KIVO_NO_PAGER="1", NO_COLOR="1")
    bare = instructions([f"{tmp}/bare"], env)
    counts = {}
    if not as_json:
        print(f"{'bare C++':18} {bare / 1e6:6.2f} M instructions")
    for name, words in [("kivo --version", ["--version"]), ("kivo help", ["help"]),
                        ("usage error", ["tags", "rm"]),
                        ("signed out todos", ["todos", "--plain"])]:
        # A usage error and a signed-out command end with a failure status.
        n = counts[name] = instructions([kivo] + words, env, check=False)
        if not as_json:
            print(f"{name:18} {n / 1e6:6.2f} M instructions  {n / bare:.2f}x")
if as_json:
    print(json.dumps({"bare": bare, "kivo": counts}))
