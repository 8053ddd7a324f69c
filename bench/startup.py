#!/usr/bin/env python3
"""Instructions kivo executes for commands that never reach the network, against a bare C++
program that prints one line through iostreams (compiled here with the system's c++ -O2).

Counts are valgrind's callgrind totals, loader and libraries included: start-up cost is mostly
the dynamic loader's. Usage: bench/startup.py [BUILD_DIR]   (default build/release)
"""
import os
import re
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
kivo = os.path.join(build, "src/kivo")


def instructions(argv, env, tmp):
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={tmp}/cg.out"]
                          + argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if not found:
        sys.exit(f"callgrind of {argv} failed:\n{done.stderr}")
    return int(found.group(1))


with tempfile.TemporaryDirectory() as tmp:
    with open(f"{tmp}/bare.cc", "w") as f:
        f.write('#include <iostream>\nint main() { std::cout << "kivo 0.4.1\\n"; }\n')
    subprocess.run(["c++", "-O2", "-o", f"{tmp}/bare", f"{tmp}/bare.cc"], check=True)
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", XDG_CACHE_HOME=f"{tmp}/c",
               KIVO_NO_PAGER="1", NO_COLOR="1")
    bare = instructions([f"{tmp}/bare"], env, tmp)
    print(f"{'bare C++':18} {bare / 1e6:6.2f} M instructions")
    for name, args in [("kivo --version", ["--version"]), ("kivo help", ["help"]),
                       ("usage error", ["tags", "rm"]), ("signed out todos", ["todos", "--plain"])]:
        n = instructions([kivo] + args, env, tmp)
        print(f"{name:18} {n / 1e6:6.2f} M instructions  {n / bare:.2f}x")
