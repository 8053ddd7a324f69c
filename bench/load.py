#!/usr/bin/env python3
"""Load test of kivod: many clients at once against one client doing the same mix.

Starts kivod on loopback with a fresh database, adds USERS accounts, signs each in and seeds
its tags and entries, then runs the request mix below for SECONDS, first with one client (the
reference) and then with CLIENTS clients spread over the accounts. Each client is a separate
thread (or process, with --workers processes) holding one kept-alive HTTP/1.1 connection.

The mix: entry list pages with the parameters the commands ask for, single entries, new
entries, entry updates, the tag list, new tags, entry searches and GET /v1/auth/me. Printed per
operation and overall: requests per second, median and 99th percentile latency, and the
errors by status (any answer other than 2xx, or a failed connection); the processor time per
request of kivod and of the clients; kivod's peak resident memory during each run (VmHWM,
reset before it through /proc/<pid>/clear_refs) and its resident memory at the end; and the
throughput of the many clients against the one.

After each run every acknowledged write is read back: each client only updates entries it owns
(its share of its account's seeded entries, and those it created), one request at a time, so
every entry it wrote must hold the title and favourite mark of its last acknowledged write,
and every tag it created must be listed with its name. No error status is expected: the
script exits with status 1 when any request failed or any acknowledged write is missing.

Usage: bench/load.py [BUILD_DIR] [--seconds N] [--clients N] [--users N] [--entries N]
                     [--workers threads|processes]
       (default build/release, 20 s per run, 16 clients over 4 accounts, 60 entries each,
       threads)
"""
import argparse
import collections
import concurrent.futures
import http.client
import json
import multiprocessing
import os
import random
import signal
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build/release")
parser.add_argument("--seconds", type=float, default=20.0, help="length of each run")
parser.add_argument("--clients", type=int, default=16)
parser.add_argument("--users", type=int, default=4)
parser.add_argument("--entries", type=int, default=60, help="entries seeded per account")
# Threads by default: the clients need about a third of a processor, well within one
# interpreter lock, and cost less per request than processes (measured, README).
parser.add_argument("--workers", choices=["threads", "processes"], default="threads",
                    help="how the clients run")
args = parser.parse_args()

PASSWORD = "load-bench-password"
TIMEOUT = 10.0  # seconds, for every socket operation
WORDS = ["river", "garden", "window", "orange", "letter", "mountain", "silver", "pocket",
         "harbour", "ladder", "candle", "forest", "engine", "kettle", "meadow", "pepper"]
# Operation: weight in the mix (per cent).
MIX = {
    "list": 20,
    "get": 22,
    "create": 10,
    "update": 10,
    "tags": 8,
    "tag create": 2,
    "search": 10,
    "me": 18,
}


def rfc3339(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


class Conn:
    """One kept-alive connection with a bearer token; counts the connections it opened."""

    def __init__(self, port, token=None):
        self.port, self.token, self.opened = port, token, 0
        self.http = None

    def call(self, method, path, body=None):
        """(status, decoded JSON or None). Raises OSError or HTTPException when the connection
        fails; the next call opens a new one."""
        if self.http is None:
            self.http = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
            self.opened += 1
        headers = {"Accept": "application/json"}
        if self.token:
            headers["Authorization"] = f"Bearer {self.token}"
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        try:
            self.http.request(method, path, body=data, headers=headers)
            resp = self.http.getresponse()
            raw = resp.read()
        except (OSError, http.client.HTTPException):
            self.close()
            raise
        # http.client opens a new connection by itself after an answer that closed this one
        # (kivod closes a connection after 1000 requests).
        if resp.will_close:
            self.close()
        return resp.status, (json.loads(raw) if raw else None)

    def close(self):
        if self.http is not None:
            self.http.close()
            self.http = None


def check(status, want, what):
    if status != want:
        raise SystemExit(f"{what}: status {status}, want {want}")


def entry_body(rng, kind, title, tag_ids):
    text = " ".join(rng.choice(WORDS) for _ in range(12))
    if kind == "todo":
        payload = {"text": title}
    elif kind == "word":
        payload = {"pronunciation": "/x/", "meanings": [
            {"part_of_speech": "noun", "definition": text[:60]}], "example": text[:40]}
    else:
        payload = {"type": "doc", "content": []}
    chosen = rng.sample(tag_ids, min(len(tag_ids), rng.randrange(3)))
    return {"kind": kind, "title": title, "payload": payload, "plain_text": text,
            "tag_ids": chosen or None}


def list_path(rng, tag_ids):
    """One of the entry list pages the commands ask for."""
    queries = [
        {"limit": "50", "offset": "0"},
        {"brief": "1", "limit": "100", "offset": "0"},
        {"done": "0", "kind": "todo", "limit": "100", "offset": "0"},
        {"favorite": "1", "kind": "word", "limit": "50", "offset": "0"},
        {"kind": "note", "limit": "50", "offset": str(rng.choice([0, 50])),
         "tag_id": str(rng.choice(tag_ids))},
        {"created_after": rfc3339(time.time() - 86400), "created_before":
         rfc3339(time.time() + 86400), "limit": "100", "offset": "0", "order_by": "created_at"},
    ]
    q = rng.choice(queries)
    return "/v1/entries?" + urllib.parse.urlencode(sorted(q.items()))


def run_client(job):
    """Runs the mix on one connection from job["start"] to job["stop"] (monotonic seconds).

    Returns the samples (operation, status, seconds), what the client expects each entry it
    wrote to hold, the tags it created and the connections it opened."""
    rng = random.Random(job["seed"])
    conn = Conn(job["port"], job["token"])
    readable, tag_ids = job["readable"], list(job["tag_ids"])
    owned = list(job["owned"])
    # id -> (title, is_favorite) of the last acknowledged write; id -> values sent since then
    # whose answer never came (a failed connection), which the entry may hold instead.
    expected = dict(job["owned_state"])
    unsure = collections.defaultdict(list)
    tags_made = []
    samples = []
    ops, weights = list(MIX), list(MIX.values())
    n = 0
    while time.monotonic() < job["start"]:
        time.sleep(0.001)
    cpu = time.thread_time()
    while time.monotonic() < job["stop"]:
        op = rng.choices(ops, weights)[0]
        n += 1
        sent = None
        if op == "list":
            req = ("GET", list_path(rng, tag_ids), None)
        elif op == "get":
            req = ("GET", f"/v1/entries/{rng.choice(readable + owned)}", None)
        elif op == "create":
            title = f"{job['name']} n{n} {rng.choice(WORDS)}"
            req = ("POST", "/v1/entries",
                   entry_body(rng, rng.choice(["note", "todo", "word"]), title, tag_ids))
        elif op == "update":
            eid = rng.choice(owned)
            sent = (f"{job['name']} u{n} {rng.choice(WORDS)}", rng.random() < 0.5)
            req = ("PATCH", f"/v1/entries/{eid}", {"title": sent[0], "is_favorite": sent[1]})
        elif op == "tags":
            req = ("GET", "/v1/tags", None)
        elif op == "tag create":
            req = ("POST", "/v1/tags", {"name": f"{job['name']}-t{n}"})
        elif op == "search":
            req = ("GET", "/v1/entries/search?" + urllib.parse.urlencode(
                {"limit": "8", "q": rng.choice(WORDS)}), None)
        else:
            req = ("GET", "/v1/auth/me", None)
        t0 = time.perf_counter()
        try:
            status, body = conn.call(*req)
        except (OSError, http.client.HTTPException) as e:
            samples.append((op, f"connection: {type(e).__name__}", time.perf_counter() - t0))
            if op == "update":
                unsure[eid].append(sent)
            continue
        samples.append((op, status, time.perf_counter() - t0))
        if op == "create" and status == 201:
            owned.append(body["id"])
            expected[body["id"]] = (req[2]["title"], False)
        elif op == "update" and status == 200:
            expected[eid] = sent
            unsure.pop(eid, None)
        elif op == "tag create" and status == 201:
            tags_made.append((body["id"], req[2]["name"]))
    cpu = time.thread_time() - cpu
    conn.close()
    return {"cpu": cpu, "samples": samples, "expected": expected, "unsure": dict(unsure),
            "tags": tags_made, "user": job["user"], "opened": conn.opened}


def run_phase(name, clients, port, accounts, seconds):
    """Runs clients at once for seconds; returns their results."""
    jobs = []
    start = time.monotonic() + 1.0  # after every worker has its job
    for i in range(clients):
        user = i % len(accounts)
        acc = accounts[user]
        # The account's seeded entries are shared out among its clients to update.
        sharers = [j for j in range(clients) if j % len(accounts) == user]
        share = acc["entries"][sharers.index(i)::len(sharers)]
        jobs.append({"name": f"{name}-c{i}", "seed": 1000 * clients + i, "port": port,
                     "token": acc["token"], "user": user, "readable": acc["entries"],
                     "owned": share, "owned_state": {e: acc["state"][e] for e in share},
                     "tag_ids": acc["tags"], "start": start, "stop": start + seconds})
    if args.workers == "threads":
        with concurrent.futures.ThreadPoolExecutor(clients) as pool:
            return list(pool.map(run_client, jobs, timeout=seconds + 120))
    with multiprocessing.get_context("fork").Pool(clients) as pool:
        return pool.map_async(run_client, jobs, chunksize=1).get(timeout=seconds + 120)


def verify(port, accounts, results):
    """Reads every account's entries and tags back; returns (checked, problems), and stores
    each account's current entry state for the next run."""
    problems, checked = [], 0
    for user, acc in enumerate(accounts):
        conn = Conn(port, acc["token"])
        entries, offset, total = {}, 0, None
        while total is None or offset < total:
            status, page = conn.call("GET", f"/v1/entries?brief=1&limit=200&offset={offset}")
            check(status, 200, "entry list")
            total = page["total"]
            for e in page["items"]:
                entries[e["id"]] = (e["title"], bool(e.get("is_favorite", False)))
            offset += 200
            if not page["items"]:
                break
        if len(entries) != total:
            problems.append(f"user {user}: {len(entries)} distinct entries listed of {total}")
        status, tags = conn.call("GET", "/v1/tags")
        check(status, 200, "tag list")
        tag_names = {t["id"]: t["name"] for t in tags}
        conn.close()
        for r in (r for r in results if r["user"] == user):
            for eid, want in r["expected"].items():
                checked += 1
                got = entries.get(eid)
                if got is None:
                    problems.append(f"entry {eid} is missing")
                elif got != want and got not in r["unsure"].get(eid, []):
                    problems.append(f"entry {eid} holds {got}, want {want}")
            for tid, name in r["tags"]:
                checked += 1
                if tag_names.get(tid) != name:
                    problems.append(f"tag {tid} {name!r} is missing")
        acc["state"] = entries
    return checked, problems


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(p * len(sorted_values)))]


def table(title, results, seconds, kivod_cpu, memory):
    """Prints the per-operation table of one run; returns its overall requests per second."""
    by_op = collections.defaultdict(list)
    errors = collections.defaultdict(collections.Counter)
    for r in results:
        for op, status, took in r["samples"]:
            by_op[op].append(took)
            by_op["all"].append(took)
            if not (isinstance(status, int) and 200 <= status < 300):
                errors[op][status] += 1
                errors["all"][status] += 1
    print(f"\n{title}: {sum(r['opened'] for r in results)} connections opened")
    print(f"{'operation':12} {'requests':>9} {'req/s':>9} {'p50 ms':>8} {'p99 ms':>8}  errors")
    for op in list(MIX) + ["all"]:
        times = sorted(by_op.get(op, []))
        if not times:
            continue
        errs = ", ".join(f"{k}: {v}" for k, v in sorted(errors[op].items(), key=str)) or "0"
        print(f"{op:12} {len(times):9} {len(times) / seconds:9.1f} "
              f"{percentile(times, 0.5) * 1000:8.2f} {percentile(times, 0.99) * 1000:8.2f}  {errs}")
    count = max(len(by_op["all"]), 1)
    clients_cpu = sum(r["cpu"] for r in results)
    print(f"processor time per request: kivod {kivod_cpu / count * 1000:.3f} ms "
          f"({kivod_cpu / seconds:.2f} cores busy), "
          f"the clients {clients_cpu / count * 1000:.3f} ms ({clients_cpu / seconds:.2f} cores)")
    rss, peak = memory
    print(f"kivod: peak RSS {peak:.1f} MiB during the run, {rss:.1f} MiB at its end")
    return len(by_op["all"]) / seconds, sum(errors["all"].values())


def on_alarm(signum, frame):
    raise TimeoutError("load.py ran past its time limit")


def main():
    # Bounded whatever happens: each socket operation times out, and the whole run too.
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(int(2 * args.seconds) + 600)
    with tempfile.TemporaryDirectory() as tmp:
        names = [f"load{u}" for u in range(args.users)]
        with Service(args.build, tmp, ["--access-ttl", "2h"], users=names, password=PASSWORD,
                     sign_in=False) as svc:
            port = svc.port
            accounts = seed(port, names)
            memory_at_start = svc.memory()[1]
            print(f"{args.users} accounts with {args.entries} entries and 5 tags each; kivod's "
                  f"peak RSS after the sign-ins {memory_at_start:.1f} MiB "
                  f"(password hashing); clients run as {args.workers}")
            runs, failed = {}, False
            for title, clients in (("1 client (reference)", 1),
                                   (f"{args.clients} clients over {args.users} accounts",
                                    args.clients)):
                svc.reset_peak()
                cpu = svc.cpu_seconds()
                results = run_phase(f"r{clients}", clients, port, accounts, args.seconds)
                cpu = svc.cpu_seconds() - cpu
                memory = svc.memory()
                rate, errors = table(title, results, args.seconds, cpu, memory)
                checked, problems = verify(port, accounts, results)
                writes = sum(1 for r in results for op, s, _ in r["samples"]
                             if (op, s) in (("create", 201), ("update", 200), ("tag create", 201)))
                print(f"read back: {writes} acknowledged writes, final state of {checked} entries "
                      f"and tags checked, {len(problems)} missing or wrong")
                for p in problems[:20]:
                    print(f"  {p}")
                failed |= errors > 0 or bool(problems)
                runs[clients] = rate
    one, many = runs[1], runs[args.clients]
    print(f"\nthroughput {args.clients} clients / 1 client: {many / one:.2f}x "
          f"({many:.0f} against {one:.0f} requests/s, {args.seconds:g} s each, "
          f"{os.cpu_count()} processors)")
    if failed:
        sys.exit("FAILED: requests failed or acknowledged writes are missing")


def seed(port, names):
    """Signs each account in and gives it 5 tags and the seeded entries."""
    rng = random.Random(7)
    accounts = []
    for name in names:
        conn = Conn(port)
        status, session = conn.call("POST", "/v1/auth/login",
                                    {"username": name, "password": PASSWORD})
        check(status, 200, "sign-in")
        conn.token = session["access_token"]
        tags = []
        for t in WORDS[:5]:
            status, tag = conn.call("POST", "/v1/tags", {"name": f"{t} {name}"})
            check(status, 201, "seed tag")
            tags.append(tag["id"])
        entries, state = [], {}
        for i in range(args.entries):
            kind = ["note", "todo", "word", "grammar"][i % 4]
            body = entry_body(rng, kind, f"seed {name} {i} {rng.choice(WORDS)}", tags)
            if kind == "grammar":
                body["payload"] = {"sentence": body["title"], "structure_name": "s",
                                   "explanation": "e", "examples": None}
            status, entry = conn.call("POST", "/v1/entries", body)
            check(status, 201, "seed entry")
            entries.append(entry["id"])
            state[entry["id"]] = (body["title"], False)
        conn.close()
        accounts.append({"token": session["access_token"], "tags": tags, "entries": entries,
                         "state": state})
    return accounts


if __name__ == "__main__":
    main()
