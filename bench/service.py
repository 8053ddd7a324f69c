"""A kivod for a benchmark: a fresh database with one account, served on a free loopback port.

    with Service(build, tmp) as svc:
        svc.url, svc.token, svc.pid
        svc.request("POST", "/v1/entries", {...})   # over one kept-alive connection

The account is "bench" with the password "bench-password"; kivod's log goes to /dev/null
unless log is given.
"""
import http.client
import json
import os
import subprocess
import sys
import time

USER, PASSWORD = "bench", "bench-password"


class Service:
    def __init__(self, build, tmp, extra_args=(), env=None, log=subprocess.DEVNULL):
        self.kivod = os.path.join(build, "src/kivod/kivod")
        self.db, self.port_file = f"{tmp}/kivod.db", f"{tmp}/port"
        self.extra_args, self.env, self.log = list(extra_args), env, log
        self.proc = self.url = self.token = self.conn = None

    def __enter__(self):
        if not os.path.exists(self.db):
            subprocess.run([self.kivod, "user", "add", USER, "--db", self.db],
                           input=f"{PASSWORD}\n".encode(), check=True,
                           stdout=subprocess.DEVNULL)
        if os.path.exists(self.port_file):
            os.remove(self.port_file)
        self.proc = subprocess.Popen(
            [self.kivod, "serve", "--addr", "127.0.0.1:0", "--db", self.db, "--port-file",
             self.port_file] + self.extra_args, stderr=self.log, env=self.env)
        for _ in range(6000):
            if os.path.exists(self.port_file) and open(self.port_file).read().strip():
                self.port = int(open(self.port_file).read().strip())
                self.url = f"http://127.0.0.1:{self.port}"
                break
            if self.proc.poll() is not None:
                sys.exit("kivod did not start")
            time.sleep(0.01)
        else:
            sys.exit("kivod did not start")
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        status, answer = self.request("POST", "/v1/auth/login",
                                      {"username": USER, "password": PASSWORD}, auth=False)
        if status != 200:
            sys.exit(f"sign-in failed: {status}")
        self.token = answer["access_token"]
        return self

    def __exit__(self, *exc):
        if self.conn:
            self.conn.close()
        self.proc.terminate()
        self.proc.wait()

    @property
    def pid(self):
        return self.proc.pid

    def request(self, method, path, body=None, auth=True):
        """(status, decoded JSON answer or None) over the kept-alive connection."""
        headers = {"Content-Type": "application/json"} if body is not None else {}
        if auth:
            headers["Authorization"] = f"Bearer {self.token}"
        data = json.dumps(body).encode() if body is not None else None
        self.conn.request(method, path, body=data, headers=headers)
        answer = self.conn.getresponse()
        raw = answer.read()
        try:
            return answer.status, json.loads(raw) if raw else None
        except ValueError:
            return answer.status, None

    def memory(self):
        """kivod's resident memory now and at its peak, in MiB, from /proc."""
        fields = {}
        for line in open(f"/proc/{self.proc.pid}/status"):
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024
        return fields["VmRSS"], fields["VmHWM"]
