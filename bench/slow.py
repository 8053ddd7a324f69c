#!/usr/bin/env python3
"""kivod under slow clients: how long a normal client waits while others hold kivod up.

One kivod (started with --allow-private-feeds) and, in each phase, a normal client making
REQUESTS GET /v1/auth/me one after the other, each on a new connection; printed per phase: the
median and 99th percentile in milliseconds and how many requests got no answer within
--timeout seconds. A phase ends after its requests or after --budget seconds.

  reference     nothing else going on;
  slow heads    SOCKETS connections each sending one byte of a request head a second, each
                from a loopback address of its own (so that kivod's limit of connections
                per address does not turn them away);
  slow enrich   a second account's ENRICH GET /v1/feeds/enrich calls at once, all against a
                local site that sends its page one byte a second.

Goal: a p99 under 100 ms in every phase (exit status 1 when missed).

Usage: bench/slow.py [BUILD_DIR] [--sockets N] [--enrich N] [--requests N] [--timeout S]
                     [--budget S] [--json]
       (default build/release, 200 sockets, 40 enrich calls, 20 requests, 10 s, 60 s)
"""
import argparse
import http.client
import json
import socket
import statistics
import sys
import tempfile
import threading
import time

from service import Service

GOAL_P99_MS = 100


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def normal_client(svc, requests, timeout, budget):
    """Latencies in ms of the answered requests, and the count of unanswered ones."""
    took, missed = [], 0
    until = time.monotonic() + budget
    for _ in range(requests):
        if time.monotonic() >= until:
            missed += 1
            continue
        start = time.monotonic()
        conn = http.client.HTTPConnection("127.0.0.1", svc.port, timeout=timeout)
        try:
            conn.request("GET", "/v1/auth/me", headers={"Authorization": f"Bearer {svc.token}"})
            if conn.getresponse().status == 200:
                took.append((time.monotonic() - start) * 1000)
            else:
                missed += 1
        except OSError:
            missed += 1
        finally:
            conn.close()
    return took, missed


class SlowHeads:
    """count connections each sending one byte of a request head a second, until stopped."""

    def __init__(self, port, count):
        self.socks, self.stop = [], threading.Event()
        for i in range(count):
            source = (f"127.1.{i // 250}.{i % 250 + 1}", 0)
            s = socket.create_connection(("127.0.0.1", port), source_address=source)
            s.setblocking(False)
            self.socks.append(s)
        self.head = b"GET /v1/auth/me HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 4096
        self.thread = threading.Thread(target=self.trickle, daemon=True)
        self.thread.start()

    def trickle(self):
        sent = 0
        while not self.stop.wait(1.0) and sent < len(self.head):
            for s in self.socks:
                try:
                    s.send(self.head[sent:sent + 1])
                except OSError:
                    pass
            sent += 1

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.socks:
            s.close()


class SlowSite:
    """A local web site that answers every request with a page sent one byte a second."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.stop = threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        self.server.settimeout(0.2)
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            threading.Thread(target=self.trickle, args=(conn,), daemon=True).start()

    def trickle(self, conn):
        try:
            conn.recv(65536)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><p>")
            while not self.stop.wait(1.0):
                conn.sendall(b"x")
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.stop.set()
        self.server.close()


def slow_enrich(svc, site, count, other_token):
    """count enrich calls of another account against the slow site, each on its own thread."""
    def call():
        conn = http.client.HTTPConnection("127.0.0.1", svc.port, timeout=120)
        try:
            conn.request("GET", f"/v1/feeds/enrich?url=http://127.0.0.1:{site.port}/a",
                         headers={"Authorization": f"Bearer {other_token}"})
            conn.getresponse().read()
        except OSError:
            pass
        finally:
            conn.close()
    threads = [threading.Thread(target=call, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    return threads


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build/release")
    ap.add_argument("--sockets", type=int, default=200)
    ap.add_argument("--enrich", type=int, default=40)
    ap.add_argument("--requests", type=int, default=20)
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--budget", type=float, default=60)
    ap.add_argument("--json", action="store_true")
    args = ap.parse_args()

    phases = {}
    with tempfile.TemporaryDirectory() as tmp, \
            Service(args.build, tmp, extra_args=["--allow-private-feeds"],
                    users=("bench", "other")) as svc:
        _, other = svc.once("POST", "/v1/auth/login",
                            {"username": "other", "password": svc.password})
        run = lambda: normal_client(svc, args.requests, args.timeout, args.budget)  # noqa: E731
        phases["reference"] = run()

        heads = SlowHeads(svc.port, args.sockets)
        time.sleep(1)
        phases["slow heads"] = run()
        heads.close()
        time.sleep(1)

        site = SlowSite()
        threads = slow_enrich(svc, site, args.enrich, other["access_token"])
        time.sleep(1)
        phases["slow enrich"] = run()
        site.close()
        svc.proc.terminate()  # ends the enrich calls still waiting
        for t in threads:
            t.join(timeout=5)

    rows, met = [], True
    for name, (took, missed) in phases.items():
        p50 = statistics.median(took) if took else None
        p99 = percentile(took, 99) if took else None
        ok = missed == 0 and p99 is not None and (name == "reference" or p99 < GOAL_P99_MS)
        met = met and ok
        rows.append({"phase": name, "p50_ms": p50, "p99_ms": p99, "unanswered": missed,
                     "requests": args.requests, "goal_met": ok})
    if args.json:
        print(json.dumps({"sockets": args.sockets, "enrich": args.enrich, "phases": rows}))
    else:
        print(f"normal client, {args.requests} requests a phase; {args.sockets} slow heads, "
              f"{args.enrich} slow enrich calls; goal p99 < {GOAL_P99_MS} ms")
        fmt = lambda v: "-" if v is None else f"{v:.1f}"  # noqa: E731
        for r in rows:
            print(f"  {r['phase']:<12} p50 {fmt(r['p50_ms']):>8} ms  p99 {fmt(r['p99_ms']):>8} ms"
                  f"  unanswered {r['unanswered']:>3}  {'met' if r['goal_met'] else 'MISSED'}")
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
