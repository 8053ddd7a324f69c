#!/usr/bin/env python3
"""Times entry list requests against a kivod holding 100,000 entries of one user.

Fills a fresh kivod database directly through SQLite (kivod creates the file and the account
first, and is not running while it is filled), starts kivod on loopback and times, with curl,
the list pages the entry commands ask for: open to-dos, favourite words, words under one tag,
one week ordered by creation time, and the newest entries of all kinds. Each case is one curl
run fetching the same URL RUNS times over one kept-alive connection; curl's own per-request
time is taken, and the median is compared with GET /v1/auth/me measured the same way. The
processor time kivod spent per request (from /proc) is printed beside it, since wall times
on a busy machine also count the time spent waiting for a processor.

Usage: bench/entries.py [BUILD_DIR] [RUNS] [--entries N] [--keep-db PATH]
       (default build/release, 30 runs, 100000 entries)
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build/release")
parser.add_argument("runs", nargs="?", type=int, default=30)
parser.add_argument("--entries", type=int, default=100_000)
parser.add_argument("--keep-db", help="copy the filled database there before serving")
args = parser.parse_args()

NOW_MS = int(time.time() * 1000)
DAY_MS = 86_400_000
TAGS = ["work", "home", "travel", "reading", "english", "german", "health", "money", "garden",
        "music", "cooking", "sport", "family", "ideas", "books", "films", "code", "admin",
        "shopping", "misc"]


def fill(db_path, user_id, count):
    """Adds the tags and count entries of one user, spread over the last 365 days.

    Kinds: 30% to-dos (70% of them done), 30% words, 30% notes, 10% grammar; 5% favourites;
    every entry carries up to two of 20 tags. Seeded, so every run holds the same data.
    """
    rng = random.Random(9)
    db = sqlite3.connect(db_path)
    db.execute("PRAGMA foreign_keys = ON")
    with db:
        tag_ids = []
        for name in TAGS:
            cur = db.execute(
                "INSERT INTO tags (user_id, parent_id, name, slug, color, instructions, "
                "created_at) VALUES (?, NULL, ?, ?, NULL, '', ?)",
                (user_id, name.title(), name, NOW_MS - 400 * DAY_MS))
            tag_ids.append(cur.lastrowid)
        entries, links = [], []
        first_id = (db.execute("SELECT coalesce(max(id), 0) FROM entries").fetchone()[0]) + 1
        for i in range(count):
            r = rng.random()
            kind = "todo" if r < 0.3 else "word" if r < 0.6 else "note" if r < 0.9 else "grammar"
            created = NOW_MS - rng.randrange(365 * DAY_MS)
            text = " ".join(rng.choice(TAGS) for _ in range(30))
            title = f"{kind} {i} " + text[:40]
            if kind == "todo":
                payload = json.dumps({"text": title})
            elif kind == "word":
                payload = json.dumps({"pronunciation": "/x/", "meanings": [
                    {"part_of_speech": "noun", "definition": text[:80]}], "example": text[:60],
                    "collocations": None, "synonyms": None, "antonyms": None})
            elif kind == "grammar":
                payload = json.dumps({"sentence": title, "structure_name": "s",
                                      "explanation": text[:80], "examples": None})
            else:
                payload = json.dumps({"type": "doc", "content": []})
            entries.append((first_id + i, user_id, kind, title, payload, text,
                            int(rng.random() < 0.05),
                            int(kind == "todo" and rng.random() < 0.7), created, created))
            for pos, tag in enumerate(rng.sample(tag_ids, rng.randrange(3))):
                links.append((first_id + i, tag, user_id, pos, "manual"))
        db.executemany(
            "INSERT INTO entries (id, user_id, folder_id, kind, title, payload, plain_text, "
            "is_favorite, is_done, created_at, updated_at) "
            "VALUES (?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?)", entries)
        db.executemany("INSERT INTO entry_tags (entry_id, tag_id, user_id, position, source) "
                       "VALUES (?, ?, ?, ?, ?)", links)
    db.close()
    return tag_ids


def rfc3339(ms):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(ms / 1000))


def curl_times(cfg, url, runs):
    """curl's total time in milliseconds of each of runs GETs of url on one connection."""
    out = subprocess.run(["curl", "-sf", "-K", cfg, "-w", "%{http_code} %{time_total}\n"]
                         + ["-o", "/dev/null", url] * runs,
                         check=True, capture_output=True, text=True).stdout
    times = []
    for line in out.splitlines():
        code, total = line.split()
        if code != "200":
            sys.exit(f"{url}: status {code}")
        times.append(float(total) * 1000)
    return times


with tempfile.TemporaryDirectory() as tmp:
    svc = Service(args.build, tmp)
    db = svc.create()
    user_id = sqlite3.connect(db).execute(
        "SELECT id FROM users WHERE username = 'bench'").fetchone()[0]
    start = time.perf_counter()
    tag_ids = fill(db, user_id, args.entries)
    print(f"filled {args.entries} entries in {time.perf_counter() - start:.1f} s")
    if args.keep_db:
        shutil.copy(db, args.keep_db)
    with svc:
        url = svc.url
        cfg = svc.curl_config()
        # The week before last, as kivo review --offset -1 asks for it.
        week_end = NOW_MS - 7 * DAY_MS
        cases = {
            "me (reference)": "/v1/auth/me",
            "todos open page": "/v1/entries?" + urllib.parse.urlencode(
                {"done": "0", "kind": "todo", "limit": "100", "offset": "0"}),
            "words favourite page": "/v1/entries?" + urllib.parse.urlencode(
                {"favorite": "1", "kind": "word", "limit": "50", "offset": "0"}),
            "words of one tag": "/v1/entries?" + urllib.parse.urlencode(
                {"kind": "word", "limit": "50", "offset": "0", "tag_id": str(tag_ids[3])}),
            "week by created_at": "/v1/entries?" + urllib.parse.urlencode(
                {"created_after": rfc3339(week_end - 7 * DAY_MS),
                 "created_before": rfc3339(week_end), "limit": "100", "offset": "0",
                 "order_by": "created_at"}),
            "newest, all kinds, brief": "/v1/entries?" + urllib.parse.urlencode(
                {"brief": "1", "limit": "100", "offset": "0"}),
        }
        medians = {}
        for name, path in cases.items():
            curl_times(cfg, url + path, 3)  # warm the page cache and the connection
            cpu_before = svc.cpu_seconds()
            times = curl_times(cfg, url + path, args.runs)
            cpu = (svc.cpu_seconds() - cpu_before) * 1000 / args.runs
            medians[name] = statistics.median(times)
            total = svc.api("GET", path).get("total", "")
            print(f"{name:26} median {medians[name]:7.2f} ms  max {max(times):7.2f} ms  "
                  f"kivod CPU {cpu:6.2f} ms"
                  + (f"  (total {total})" if total != "" else ""))

ref = medians["me (reference)"]
for name, median in medians.items():
    if name != "me (reference)":
        print(f"{name:26} {median / ref:6.2f}x GET /v1/auth/me")
print(f"({args.runs} requests per case over one connection, {args.entries} entries)")
