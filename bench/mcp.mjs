#!/usr/bin/env node
// Requests per second through `kivo mcp` over a pipe, beside the same figure for the reference
// stdio server @modelcontextprotocol/server-everything, and kivo's ratio to it.
//
// For each server, each case and each mode it writes N requests on the server's standard input
// and reads the N answers from its standard output: "pipelined" writes all N at once, "one at a
// time" writes the next request only when the previous answer has arrived (as an agent does).
// Each answer is decoded with JSON.parse on the reading side, the same cost for both servers.
// N is chosen from a short calibration run so that each case takes about SECONDS. Answers differ
// in size between the servers, so the bytes of one answer and the bytes per second are printed
// beside the requests.
//
// Cases: ping, tools/list, and tools/call: kivo's search_entries against a kivod on loopback
// holding ENTRIES notes (default 10,000, two in five of them matching the query; written into
// the database through python3's sqlite3 before kivod starts; BUILD_DIR/src/kivod/kivod, the
// case is left out when it is not built), beside the reference's echo tool. kivo runs with HOME
// and KIVO_CONFIG in a temporary directory. One at a time, the median and 99th percentile of the
// time from writing a request to reading its answer are printed too.
//
// Usage: bench/mcp.mjs [BUILD_DIR] [SECONDS] [--entries N] [--no-reference] [--json]
//   (default build/release, 2 seconds per case). --no-reference measures kivo alone; --json
//   prints one JSON object instead of the table.
// The reference server is installed into bench/mcp/node_modules with `npm ci` on first run.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const positional = [];
let entries = 10_000;
let withReference = true;
let asJson = false;
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--entries') entries = Number(process.argv[++i]);
  else if (a === '--no-reference') withReference = false;
  else if (a === '--json') asJson = true;
  else positional.push(a);
}
const build = positional[0] || 'build/release';
const seconds = Number(positional[1] || 2);
if (!(seconds > 0) || !(entries >= 1)) {
  console.error('usage: bench/mcp.mjs [BUILD_DIR] [SECONDS] [--entries N] [--no-reference] [--json]');
  process.exit(2);
}
const kivo = path.resolve(build, 'src/kivo/kivo');
const kivod = path.resolve(build, 'src/kivod/kivod');
if (!existsSync(kivo)) {
  console.error(`bench/mcp: ${kivo} not found; build it first (cmake --build --preset release)`);
  process.exit(1);
}

// The reference server, pinned in bench/mcp/package-lock.json; installed when missing or stale.
const refDir = path.join(here, 'mcp');
const refModules = path.join(refDir, 'node_modules');
const refLock = path.join(refDir, 'package-lock.json');
if (withReference && (!existsSync(refModules) || statSync(refModules).mtimeMs < statSync(refLock).mtimeMs)) {
  console.error('bench/mcp: installing the reference server (npm ci in bench/mcp)');
  const r = spawnSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], {
    cwd: refDir,
    stdio: ['ignore', process.stderr, 'inherit'], // keeps standard output for the results
  });
  if (r.status !== 0) process.exit(1);
}
const refPkgDir = path.join(refModules, '@modelcontextprotocol/server-everything');
const refVersion = withReference
  ? JSON.parse(readFileSync(path.join(refPkgDir, 'package.json'), 'utf8')).version
  : null;
const refMain = path.join(refPkgDir, 'dist/index.js');

// One server process with a line reader on its standard output.
class Server {
  constructor(name, argv, env) {
    this.name = name;
    this.proc = spawn(argv[0], argv.slice(1), { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => {
      this.stderr += d;
    });
    this.pending = '';
    this.waiter = null; // { want, got, bytes, resolve, reject, last }
    this.proc.stdout.setEncoding('utf8');
    this.proc.stdout.on('data', (chunk) => this.onData(chunk));
    this.proc.on('exit', (code, signal) => {
      if (this.waiter) {
        this.waiter.reject(new Error(`${name} exited (${code ?? signal}): ${this.stderr}`));
      }
    });
    this.proc.stdin.on('error', () => {}); // reported through 'exit'
  }

  onData(chunk) {
    const lines = (this.pending + chunk).split('\n');
    this.pending = lines.pop();
    for (const line of lines) {
      if (!line) continue;
      const msg = JSON.parse(line);
      // Only answers count; notifications and requests from the server are passed over.
      if (msg.id === undefined || msg.method !== undefined || !this.waiter) continue;
      const w = this.waiter;
      if (msg.error) {
        w.reject(new Error(`${this.name}: error answer ${line}`));
        continue;
      }
      w.last = msg;
      w.bytes += Buffer.byteLength(line) + 1;
      if (++w.got === w.want) {
        this.waiter = null;
        w.resolve(w);
      }
    }
  }

  // Writes requests for method and waits for their answers, all n at once or one at a time;
  // returns seconds, the bytes of the answers and the last answer.
  async batch(method, n, params, oneAtATime = false) {
    const p = params === undefined ? '' : `,"params":${JSON.stringify(params)}`;
    const line = (i) => `{"jsonrpc":"2.0","id":${i + 1},"method":"${method}"${p}}\n`;
    const send = (lines) => {
      const done = new Promise((resolve, reject) => {
        this.waiter = { want: lines.length, got: 0, bytes: 0, resolve, reject, last: null };
      });
      this.proc.stdin.write(lines.join(''));
      return done;
    };
    const start = process.hrtime.bigint();
    let bytes = 0;
    let last = null;
    const latencies = [];
    if (oneAtATime) {
      for (let i = 0; i < n; i++) {
        const sent = process.hrtime.bigint();
        const w = await send([line(i)]);
        latencies.push(Number(process.hrtime.bigint() - sent) / 1e6);
        bytes += w.bytes;
        last = w.last;
      }
    } else {
      const w = await send(Array.from({ length: n }, (_, i) => line(i)));
      bytes = w.bytes;
      last = w.last;
    }
    return { secs: Number(process.hrtime.bigint() - start) / 1e9, bytes, last, latencies };
  }

  stop() {
    this.proc.stdin.end();
    const t = setTimeout(() => this.proc.kill('SIGKILL'), 2000);
    return new Promise((resolve) => {
      if (this.proc.exitCode !== null || this.proc.signalCode !== null) resolve();
      else this.proc.once('exit', resolve);
    }).finally(() => clearTimeout(t));
  }
}

// Requests and bytes per second of one case: warm up, calibrate (doubling a batch until it takes
// 0.2 s), then one timed run of about `seconds`.
async function measure(server, c, oneAtATime) {
  await server.batch(c.method, 20, c.params, oneAtATime);
  let cal = { n: 10, secs: 0 };
  while (cal.secs < 0.2) {
    cal = { n: cal.n * 2, secs: (await server.batch(c.method, cal.n * 2, c.params, oneAtATime)).secs };
  }
  const n = Math.max(20, Math.min(1_000_000, Math.round((cal.n / cal.secs) * seconds)));
  const run = await server.batch(c.method, n, c.params, oneAtATime);
  const ms = run.latencies.sort((a, b) => a - b);
  const pct = (p) => (ms.length ? ms[Math.min(ms.length - 1, Math.floor((ms.length * p) / 100))] : null);
  return {
    rps: n / run.secs, bps: run.bytes / run.secs, size: run.bytes / n, n, last: run.last,
    p50: pct(50), p99: pct(99),
  };
}

// Runs argv to its end with input on its standard input; throws when it fails.
function runOrThrow(argv, env, input) {
  const r = spawnSync(argv[0], argv.slice(1), { env, input, stdio: ['pipe', 'ignore', 'pipe'] });
  if (r.status !== 0) throw new Error(`${argv.join(' ')} failed: ${r.stderr}`);
}

// The notes' topics; search_entries looks for "tomatoes", in two of every five.
const topics = ['tomatoes in the garden', 'the release checklist', 'reading notes on Rust',
  'tomatoes and basil soup', 'trip to Lisbon'];

// Writes count notes of the account "bench" straight into kivod's database (its triggers keep
// the search index), far faster than as many requests.
function fillNotes(db, count) {
  const script = `
import json, sqlite3, sys, time
topics = json.loads(sys.argv[2])
db = sqlite3.connect(sys.argv[1])
user = db.execute("SELECT id FROM users WHERE username = 'bench'").fetchone()[0]
now = int(time.time() * 1000)
rows = []
for i in range(int(sys.argv[3])):
    title = f"Note {i} about {topics[i % len(topics)]}"
    rows.append((user, title, json.dumps({"type": "doc", "content": []}),
                 f"{title}: what we learnt, {i}.", now - i * 1000, now - i * 1000))
with db:
    db.executemany("INSERT INTO entries (user_id, folder_id, kind, title, payload, plain_text, "
                   "is_favorite, is_done, created_at, updated_at) "
                   "VALUES (?, NULL, 'note', ?, ?, ?, 0, 0, ?, ?)", rows)
`;
  runOrThrow(['python3', '-c', script, db, JSON.stringify(topics), String(count)], process.env);
}

// A kivod on loopback with the account "bench" holding ENTRIES notes, and kivo signed in to it.
async function startKivod(tmp, kivoEnv) {
  const db = path.join(tmp, 'kivod.db');
  const portFile = path.join(tmp, 'port');
  runOrThrow([kivod, 'user', 'add', 'bench', '--db', db], process.env, 'bench-password\n');
  fillNotes(db, entries);
  const proc = spawn(kivod, ['serve', '--addr', '127.0.0.1:0', '--db', db, '--port-file', portFile],
    { stdio: ['ignore', 'ignore', 'ignore'] });
  for (let i = 0; i < 500 && !(existsSync(portFile) && readFileSync(portFile, 'utf8').trim()); i++) {
    await new Promise((r) => setTimeout(r, 10));
  }
  const url = `http://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`;
  runOrThrow([kivo, 'auth', 'login', '--server', url, '-u', 'bench', '-p', 'bench-password'],
    kivoEnv);
  return proc;
}

const tmp = mkdtempSync(path.join(tmpdir(), 'kivo-bench-mcp-'));
const servers = [];
let kivodProc = null;
try {
  const kivoEnv = { ...process.env, HOME: tmp, KIVO_CONFIG: path.join(tmp, 'config.json') };
  const withService = existsSync(kivod);
  if (withService) {
    kivodProc = await startKivod(tmp, kivoEnv);
  } else {
    writeFileSync(kivoEnv.KIVO_CONFIG, '{}');
    console.error(`bench/mcp: ${kivod} not built; tools/call is left out`);
  }
  servers.push(new Server('kivo', [kivo, 'mcp'], kivoEnv));
  if (withReference) {
    servers.push(new Server('reference', [process.execPath, refMain, 'stdio'], { ...process.env }));
  }
  // Each case as kivo and the reference run it.
  const cases = [
    { name: 'ping', kivo: { method: 'ping' }, reference: { method: 'ping' } },
    { name: 'tools/list', kivo: { method: 'tools/list' }, reference: { method: 'tools/list' } },
  ];
  if (withService) {
    cases.push({
      name: 'tools/call',
      kivo: {
        method: 'tools/call',
        params: { name: 'search_entries', arguments: { query: 'tomatoes', limit: 8 } },
      },
      reference: {
        method: 'tools/call',
        params: { name: 'echo', arguments: { message: 'tomatoes in the garden' } },
      },
    });
  }
  const modes = [['pipelined', false], ['one at a time', true]];
  const results = {};
  for (const s of servers) {
    const init = {
      protocolVersion: '2025-06-18',
      capabilities: {},
      clientInfo: { name: 'kivo-bench', version: '1' },
    };
    await s.batch('initialize', 1, init);
    s.proc.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
    for (const c of cases) {
      for (const [mode, oneAtATime] of modes) {
        const r = await measure(s, c[s.name], oneAtATime);
        const res = r.last.result;
        if (c.name === 'tools/list' && !(res?.tools?.length > 0)) {
          throw new Error(`${s.name}: tools/list answered no tools: ${JSON.stringify(r.last)}`);
        }
        if (c.name === 'tools/call' && (res?.isError || !(res?.content?.[0]?.text?.length > 2))) {
          throw new Error(`${s.name}: tools/call answered nothing: ${JSON.stringify(r.last)}`);
        }
        results[`${s.name} ${c.name} ${mode}`] = r;
      }
    }
  }
  if (asJson) {
    const out = { seconds, entries: withService ? entries : 0, cases: {} };
    for (const [key, r] of Object.entries(results)) {
      out.cases[key] = { rps: r.rps, bytes_per_answer: r.size, p50_ms: r.p50, p99_ms: r.p99 };
    }
    console.log(JSON.stringify(out));
  } else {
    const fmt = (x) => (x == null ? '-' : Math.round(x).toLocaleString('en-US'));
    const ms = (x) => (x == null ? '-' : x.toFixed(2));
    const ratio = (x, y) => (x == null || y == null ? '-' : `${(x / y).toFixed(2)}x`);
    console.log(`kivo mcp (${kivo}) vs ` +
      (withReference ? `@modelcontextprotocol/server-everything ${refVersion}` : 'no reference') +
      ` (node ${process.version}); requests over a pipe, ~${seconds}s per case; tools/call is ` +
      `kivo's search_entries (through kivod, ${entries} notes) against the reference's echo`);
    console.log(`${'case'.padEnd(26)}${'kivo req/s'.padStart(12)}${'B/answer'.padStart(10)}` +
      `${'p50 ms'.padStart(8)}${'ref req/s'.padStart(12)}${'B/answer'.padStart(10)}` +
      `${'p50 ms'.padStart(8)}${'req/s'.padStart(9)}${'bytes/s'.padStart(9)}  (kivo/ref)`);
    for (const c of cases) {
      for (const [mode] of modes) {
        const k = results[`kivo ${c.name} ${mode}`];
        const r = results[`reference ${c.name} ${mode}`] ?? {};
        console.log(`${`${c.name}, ${mode}`.padEnd(26)}${fmt(k.rps).padStart(12)}` +
          `${fmt(k.size).padStart(10)}${ms(k.p50).padStart(8)}${fmt(r.rps).padStart(12)}` +
          `${fmt(r.size).padStart(10)}${ms(r.p50).padStart(8)}` +
          `${ratio(k.rps, r.rps).padStart(9)}${ratio(k.bps, r.bps).padStart(9)}`);
      }
    }
  }
} catch (e) {
  console.error(`bench/mcp: ${e.message}`);
  process.exitCode = 1;
} finally {
  await Promise.all(servers.map((s) => s.stop()));
  if (kivodProc) kivodProc.kill('SIGTERM');
  rmSync(tmp, { recursive: true, force: true });
}
