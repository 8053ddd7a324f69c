#!/usr/bin/env python3
"""Times kivod's feed refresh over 50 feeds of 100 articles served from a loopback server.

The feeds are subscribed while they are still empty, then filled, so that the first refresh
fetches and stores every article (5,000 in all); the second finds every feed unchanged and is
answered 304 throughout. Prints the wall time of each refresh (`kivo feeds refresh`, which
waits for kivod to finish), kivod's peak resident memory over the first one (VmHWM), the 304s
the feed server sent, and as the reference curl fetching the same 50 feeds one after the other
from the same server, in full and with If-None-Match; then the ratios.
Usage: bench/feeds.py [BUILD_DIR] [RUNS]   (default build/release, 5 runs of the second refresh
and of curl)
"""
import email.utils
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
kivo = os.path.join(build, "src/kivo/kivo")
FEEDS = 50
ARTICLES = 100


def feed_document(n, articles):
    items = []
    for i in range(articles):
        published = email.utils.formatdate(1772352000 - (n * ARTICLES + i) * 600, usegmt=True)
        items.append(
            f"<item><title>Feed {n} article {i}: a headline of a usual length</title>"
            f"<link>http://feed{n}.example/articles/{i}</link><guid>feed{n}-article{i}</guid>"
            f"<description>&lt;p&gt;The summary of article {i} of feed {n}, a paragraph of a few "
            f"sentences as news feeds carry them. It says what happened, where and to whom, "
            f"and why it matters to the reader of this feed.&lt;/p&gt;</description>"
            f"<pubDate>{published}</pubDate><author>desk@feed{n}.example (News Desk)</author>"
            f"</item>")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
            f"<title>Bench feed {n}</title><link>http://feed{n}.example/</link>"
            f"<description>Feed {n}</description>{''.join(items)}</channel></rss>\n").encode()


class Feeds:
    """The documents served: empty until filled, each with an ETag of its generation."""

    def __init__(self):
        self.lock = threading.Lock()
        self.docs = {}
        self.counts = {}
        for n in range(FEEDS):
            self.docs[f"/feed{n}.xml"] = (feed_document(n, 0), f'"feed{n}-empty"')

    def fill(self):
        with self.lock:
            for n in range(FEEDS):
                self.docs[f"/feed{n}.xml"] = (feed_document(n, ARTICLES), f'"feed{n}-full"')

    def count(self, status):
        with self.lock:
            self.counts[status] = self.counts.get(status, 0) + 1

    def take_counts(self):
        with self.lock:
            counts, self.counts = self.counts, {}
            return counts


feeds = Feeds()


class Handler(http.server.BaseHTTPRequestHandler):
    # Headers and body go out in separate writes: without this every answer would wait for
    # the client's delayed ACK.
    disable_nagle_algorithm = True

    def do_GET(self):
        with feeds.lock:
            doc = feeds.docs.get(self.path)
        if doc is None:
            self.send_error(404)
            feeds.count(404)
            return
        body, etag = doc
        if self.headers.get("If-None-Match") == etag:
            self.send_response(304)
            self.send_header("ETag", etag)
            self.end_headers()
            feeds.count(304)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", etag)
        self.end_headers()
        self.wfile.write(body)
        feeds.count(200)

    def log_message(self, *args):
        pass


def timed(argv, env=None):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr.decode()}")
    return wall


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


feed_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
feed_server.daemon_threads = True
threading.Thread(target=feed_server.serve_forever, daemon=True).start()
feed_base = f"http://127.0.0.1:{feed_server.server_address[1]}"

with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, HOME=tmp, KIVO_CONFIG=f"{tmp}/config.json", NO_COLOR="1",
               KIVO_NO_PAGER="1", XDG_CACHE_HOME=f"{tmp}/cache")
    with Service(build, tmp, ["--allow-private-feeds", "--feed-refresh", "0"],
                 sign_in=False) as svc:
        svc.sign_in_kivo(kivo, env)
        for n in range(FEEDS):
            svc.api("POST", "/v1/feeds",
                    {"url": f"{feed_base}/feed{n}.xml", "title": "", "tags": None})
        feeds.fill()
        feeds.take_counts()

        # Peak memory of the refresh alone: writing 5 to clear_refs resets VmHWM.
        rss_before = svc.memory()[1]
        svc.reset_peak()
        first = timed([kivo, "feeds", "refresh"], env)
        rss_first = svc.memory()[1]
        first_counts = feeds.take_counts()
        total = svc.api("GET", "/v1/feeds/items?limit=1")["total"]
        if total != FEEDS * ARTICLES:
            sys.exit(f"the stream holds {total} articles, not {FEEDS * ARTICLES}")

        second = []
        for _ in range(runs):
            second.append(timed([kivo, "feeds", "refresh"], env))
        second_counts = feeds.take_counts()

        urls = [f"{feed_base}/feed{n}.xml" for n in range(FEEDS)]
        full_argv = ["curl", "-sf"]
        for u in urls:
            full_argv += ["-o", "/dev/null", u]
        conditional_argv = ["curl", "-sf"]
        for n, u in enumerate(urls):
            if n:
                conditional_argv.append("--next")
            conditional_argv += ["-H", f'If-None-Match: "feed{n}-full"', "-o", "/dev/null", u]
        curl_full, curl_conditional = [], []
        for _ in range(runs):  # interleaved, so drift hits both alike
            curl_full.append(timed(full_argv))
            curl_conditional.append(timed(conditional_argv))
        curl_counts = feeds.take_counts()
feed_server.shutdown()

second_304 = second_counts.get(304, 0)
print(f"{FEEDS} feeds of {ARTICLES} articles, {len(feed_document(0, ARTICLES))} bytes each")
print(f"first refresh      {first * 1000:8.1f} ms  answers {first_counts}  "
      f"kivod peak RSS {rss_first:.1f} MiB (peak since start {rss_before:.1f} MiB)")
print(f"second refresh     {median(second) * 1000:8.1f} ms  median of {runs}; "
      f"{second_304} of {sum(second_counts.values())} answers were 304")
print(f"curl, full         {median(curl_full) * 1000:8.1f} ms  median of {runs}")
print(f"curl, conditional  {median(curl_conditional) * 1000:8.1f} ms  median of {runs}  "
      f"answers {curl_counts}")
print(f"first refresh / curl full: {first / median(curl_full):.2f}x; "
      f"second refresh / curl conditional: {median(second) / median(curl_conditional):.2f}x")
if second_304 != runs * FEEDS:
    sys.exit(f"expected {runs * FEEDS} answers 304 to the second refreshes, got {second_counts}")
