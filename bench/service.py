"""A kivod for a benchmark: a fresh database with its accounts, served on a free loopback port.

    with Service(build, tmp) as svc:
        svc.url, svc.port, svc.token, svc.pid
        svc.request("POST", "/v1/entries", {...})   # over one kept-alive connection
        svc.api("GET", "/v1/tags")                  # on a connection of its own: the answer,
                                                    # or exit on a failed status

The accounts are users (by default "bench"), all with one password (by default
"bench-password"); the first is signed in on entry unless sign_in is false, as when kivo signs
in instead (sign_in_kivo). A script that fills the database before kivod serves it calls
create() first. extra_args go to `kivod serve`, wrap before it (valgrind); kivod's log goes to
/dev/null unless log is given. instructions() counts what one run of a command executes.
"""
import http.client
import json
import os
import re
import subprocess
import sys
import time

USER, PASSWORD = "bench", "bench-password"
TIMEOUT = 300  # seconds for one request: a sign-in under valgrind hashes slowly


class Service:
    def __init__(self, build, tmp, extra_args=(), env=None, log=subprocess.DEVNULL,
                 users=(USER,), password=PASSWORD, sign_in=True, wrap=()):
        # build is a build directory or a kivod binary itself.
        self.kivod = os.path.abspath(build if os.path.isfile(build)
                                     else os.path.join(build, "src/kivod/kivod"))
        self.db, self.port_file = f"{tmp}/kivod.db", f"{tmp}/port"
        self.tmp, self.users, self.password, self.sign_in = tmp, list(users), password, sign_in
        self.extra_args, self.env, self.log, self.wrap = list(extra_args), env, log, list(wrap)
        self.proc = self.port = self.url = self.token = self.conn = None

    def create(self):
        """Creates the database with the accounts unless it exists; returns its path."""
        if not os.path.exists(self.db):
            for user in self.users:
                subprocess.run([self.kivod, "user", "add", user, "--db", self.db],
                               input=f"{self.password}\n".encode(), check=True,
                               stdout=subprocess.DEVNULL)
        return self.db

    def __enter__(self):
        self.create()
        if os.path.exists(self.port_file):
            os.remove(self.port_file)
        self.proc = subprocess.Popen(
            self.wrap + [self.kivod, "serve", "--addr", "127.0.0.1:0", "--db", self.db,
                         "--port-file", self.port_file] + self.extra_args,
            stderr=self.log, env=self.env)
        for _ in range(6000):
            if os.path.exists(self.port_file) and open(self.port_file).read().strip():
                self.port = int(open(self.port_file).read().strip())
                self.url = f"http://127.0.0.1:{self.port}"
                break
            if self.proc.poll() is not None:
                sys.exit("kivod did not start")
            time.sleep(0.01)
        else:
            self.__exit__()
            sys.exit("kivod did not start")
        if self.sign_in:
            status, answer = self.once("POST", "/v1/auth/login", {
                "username": self.users[0], "password": self.password})
            if status != 200:
                self.__exit__()
                sys.exit(f"sign-in failed: {status}")
            self.token = answer["access_token"]
        return self

    def __exit__(self, *exc):
        if self.conn:
            self.conn.close()
        self.proc.terminate()
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    @property
    def pid(self):
        return self.proc.pid

    def request(self, method, path, body=None, auth=True):
        """(status, decoded JSON answer or None) over the kept-alive connection."""
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        return exchange(self.conn, method, path, body, self.token if auth else None)

    def once(self, method, path, body=None):
        """request() on a connection of its own, closed after the answer: unlike the kept-alive
        one, it leaves no idle connection behind for kivod to wait on."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        try:
            return exchange(conn, method, path, body, self.token)
        finally:
            conn.close()

    def api(self, method, path, body=None):
        """The decoded answer of once(), which must succeed; exits on any other status."""
        status, answer = self.once(method, path, body)
        if not 200 <= status < 300:
            sys.exit(f"{method} {path}: status {status}")
        return answer

    def sign_in_kivo(self, kivo, env, url=None):
        """Signs kivo in (`kivo auth login` to url, by default kivod's own) with the config
        that env names, and takes its token as svc.token. The password goes through standard
        input, so that it does not show in the process list."""
        done = subprocess.run([kivo, "auth", "login", "--server", url or self.url, "-u",
                               self.users[0]], input=f"{self.password}\n", text=True, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit(f"kivo auth login failed: {done.stderr}")
        self.token = json.load(open(env["KIVO_CONFIG"]))["access_token"]
        return self.token

    def curl_config(self, headers=(), options=()):
        """A curl config file sending the token and headers, with options (one a line): curl
        reads the token from it, so that it does not show in the process list."""
        path = f"{self.tmp}/curl.cfg"
        with open(path, "w") as f:
            f.write("".join(f'header = "{h}"\n'
                            for h in [f"Authorization: Bearer {self.token}", *headers]))
            f.write("".join(f"{o}\n" for o in options))
        return path

    def memory(self):
        """kivod's resident memory now and at its peak, in MiB, from /proc."""
        fields = {}
        for line in open(f"/proc/{self.proc.pid}/status"):
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024
        return fields["VmRSS"], fields["VmHWM"]

    def reset_peak(self):
        """Starts kivod's peak resident memory (VmHWM) again from its present size."""
        with open(f"/proc/{self.proc.pid}/clear_refs", "w") as f:
            f.write("5")

    def cpu_seconds(self):
        """Processor time (user and system) kivod has used so far."""
        fields = open(f"/proc/{self.proc.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def exchange(conn, method, path, body, token):
    """(status, decoded JSON answer or None) of one request on conn, with token if any."""
    headers = {"Content-Type": "application/json"} if body is not None else {}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    conn.request(method, path, body=json.dumps(body).encode() if body is not None else None,
                 headers=headers)
    answer = conn.getresponse()
    raw = answer.read()
    try:
        return answer.status, json.loads(raw) if raw else None
    except ValueError:
        return answer.status, None


def instructions(argv, env, check=True):
    """Instructions one run of argv executes, loader and libraries included, as valgrind's
    callgrind counts them; exits when the run fails, unless check is false."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                          + argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if (check and done.returncode != 0) or not found:
        sys.exit(f"callgrind of {argv} failed:\n{done.stderr}")
    return int(found.group(1))
