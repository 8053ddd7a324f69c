#!/usr/bin/env python3
"""Runs `kivo words backfill` over 200 stale word entries and counts requests and connections.

kivo talks to kivod through a counting HTTP/1.1 relay that keeps every client connection open
for as long as the client wants it, whatever kivod does with its own side, so the number of
connections kivo opens shows whether it reuses them: one connection for the whole run means
every lookup and save went over the same one.
Usage: bench/backfill.py [BUILD_DIR] [WORDS]   (default build/release, 200 words)
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
kivo = os.path.join(build, "src/kivo/kivo")


class Relay:
    """Forwards HTTP/1.1 exchanges to upstream, one at a time per client connection."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.lock = threading.Lock()
        self.client_connections = 0
        self.upstream_connections = 0
        self.requests = Counter()
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def reset(self):
        with self.lock:
            self.client_connections = self.upstream_connections = 0
            self.requests.clear()

    def accept(self):
        while True:
            conn, _ = self.sock.accept()
            with self.lock:
                self.client_connections += 1
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def connect(self):
        with self.lock:
            self.upstream_connections += 1
        return socket.create_connection(("127.0.0.1", self.upstream_port)).makefile("rwb")

    @staticmethod
    def read_message(f):
        """One HTTP message (head and body) as bytes, or None at the end of the stream."""
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            line = f.readline()
            if not line:
                return None
            head += line
        fields = {k.strip().lower(): v.strip() for k, _, v in
                  (l.partition(b":") for l in head.split(b"\r\n")[1:] if l)}
        if fields.get(b"transfer-encoding", b"").lower() == b"chunked":
            body = b""
            while True:
                size_line = f.readline()
                body += size_line
                size = int(size_line.split(b";")[0], 16)
                body += f.read(size + 2)
                if size == 0:
                    return head + body
        return head + f.read(int(fields.get(b"content-length", b"0")))

    def serve(self, conn):
        client = conn.makefile("rwb")
        upstream = None
        try:
            while True:
                request = self.read_message(client)
                if request is None:
                    return
                method, path = request.split(b" ", 2)[:2]
                with self.lock:
                    self.requests[(method.decode(), re.sub(r"/\d+$", "/ID", path.decode()))] += 1
                answer = None
                for _ in range(2):  # kivod may have closed an idle upstream connection
                    if upstream is None:
                        upstream = self.connect()
                    upstream.write(request)
                    upstream.flush()
                    answer = self.read_message(upstream)
                    if answer is not None:
                        break
                    upstream = None
                if answer is None:
                    return
                head, _, body = answer.partition(b"\r\n\r\n")
                if re.search(rb"(?im)^connection:\s*close", head):
                    upstream = None  # kivod ends this one; the client's stays open
                    head = re.sub(rb"(?im)\r\nconnection:\s*close", b"", head)
                client.write(head + b"\r\n\r\n" + body)
                client.flush()
        except (OSError, ValueError):
            return
        finally:
            conn.close()


def headwords(n):
    """n distinct English words from WordNet's noun index, else made-up ones."""
    words = []
    try:
        with open("/usr/share/wordnet/index.noun") as f:
            for line in f:
                w = line.split(" ", 1)[0]
                if not line.startswith(" ") and w.isalpha() and len(w) > 3:
                    words.append(w)
                if len(words) == n:
                    break
    except OSError:
        pass
    return (words + [f"word{i}" for i in range(n)])[:n]


with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", NO_COLOR="1",
               KIVO_NO_PAGER="1", XDG_CACHE_HOME=f"{tmp}/cache")
    with Service(build, tmp, sign_in=False) as svc:
        relay = Relay(svc.port)
        svc.sign_in_kivo(kivo, env, url=f"http://127.0.0.1:{relay.port}")
        # Stale entries as an older client saved them: a definition and no meanings.
        for w in headwords(count):
            svc.api("POST", "/v1/entries",
                    {"kind": "word", "title": w, "payload": {"definition": "", "headword": w},
                     "plain_text": w})
        relay.reset()
        start = time.perf_counter()
        done = subprocess.run([kivo, "words", "backfill"], env=env, capture_output=True)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"kivo words backfill failed: {done.stderr.decode()}")
        tally = done.stdout.decode().strip().splitlines()[-1]

total = sum(relay.requests.values())
print(f"kivo words backfill over {count} stale words: {wall:.2f} s; {tally}")
for (method, path), n in sorted(relay.requests.items()):
    print(f"  {n:5}  {method} {path}")
print(f"requests {total}, connections opened by kivo {relay.client_connections} "
      f"({total / max(relay.client_connections, 1):.0f} requests per connection); "
      f"kivod accepted {relay.upstream_connections} from the relay")
