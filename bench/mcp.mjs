#!/usr/bin/env node
// Requests per second through `kivo mcp` over a pipe, beside the same figure for the reference
// stdio server @modelcontextprotocol/server-everything, and kivo's ratio to it.
//
// For each server and each method (ping, tools/list) it writes N requests on the server's
// standard input and reads the N answers from its standard output (pipelined; each answer is
// decoded with JSON.parse on the reading side, the same cost for both servers). N is chosen from
// a short calibration run so that each case takes about SECONDS. kivo needs no sign-in for these
// methods: it runs with HOME and KIVO_CONFIG in an empty temporary directory.
//
// Usage: bench/mcp.mjs [BUILD_DIR] [SECONDS]   (default build/release, 2 seconds per case)
// The reference server is installed into bench/mcp/node_modules with `npm ci` on first run.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = process.argv[2] || 'build/release';
const seconds = Number(process.argv[3] || 2);
if (!(seconds > 0)) {
  console.error('usage: bench/mcp.mjs [BUILD_DIR] [SECONDS]');
  process.exit(2);
}
const kivo = path.resolve(build, 'src/kivo');
if (!existsSync(kivo)) {
  console.error(`bench/mcp: ${kivo} not found; build it first (cmake --build --preset release)`);
  process.exit(1);
}

// The reference server, pinned in bench/mcp/package-lock.json; installed when missing or stale.
const refDir = path.join(here, 'mcp');
const refModules = path.join(refDir, 'node_modules');
const refLock = path.join(refDir, 'package-lock.json');
if (!existsSync(refModules) || statSync(refModules).mtimeMs < statSync(refLock).mtimeMs) {
  console.error('bench/mcp: installing the reference server (npm ci in bench/mcp)');
  const r = spawnSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], {
    cwd: refDir,
    stdio: ['ignore', process.stderr, 'inherit'], // keeps standard output for the results
  });
  if (r.status !== 0) process.exit(1);
}
const refPkgDir = path.join(refModules, '@modelcontextprotocol/server-everything');
const refVersion = JSON.parse(readFileSync(path.join(refPkgDir, 'package.json'), 'utf8')).version;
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
    this.waiter = null; // { want, got, resolve, reject, last }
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
      if (++w.got === w.want) {
        this.waiter = null;
        w.resolve(w);
      }
    }
  }

  // Writes n requests for method at once and waits for the n answers; returns seconds and the
  // last answer.
  async batch(method, n, params) {
    const p = params === undefined ? '' : `,"params":${JSON.stringify(params)}`;
    const lines = new Array(n);
    for (let i = 0; i < n; i++) lines[i] = `{"jsonrpc":"2.0","id":${i + 1},"method":"${method}"${p}}\n`;
    const payload = lines.join('');
    const done = new Promise((resolve, reject) => {
      this.waiter = { want: n, got: 0, resolve, reject, last: null };
    });
    const start = process.hrtime.bigint();
    this.proc.stdin.write(payload);
    const w = await done;
    return { secs: Number(process.hrtime.bigint() - start) / 1e9, last: w.last };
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

// Requests per second of one method: warm up, calibrate (doubling a batch until it takes 0.2 s),
// then one timed run of about `seconds`.
async function measure(server, method) {
  await server.batch(method, 100);
  let cal = { n: 100, secs: 0 };
  while (cal.secs < 0.2) {
    cal = { n: cal.n * 2, secs: (await server.batch(method, cal.n * 2)).secs };
  }
  const n = Math.max(100, Math.min(1_000_000, Math.round((cal.n / cal.secs) * seconds)));
  const run = await server.batch(method, n);
  return { rps: n / run.secs, n, last: run.last };
}

const tmp = mkdtempSync(path.join(tmpdir(), 'kivo-bench-mcp-'));
const servers = [];
try {
  const kivoEnv = { ...process.env, HOME: tmp, KIVO_CONFIG: path.join(tmp, 'config.json') };
  servers.push(new Server('kivo', [kivo, 'mcp'], kivoEnv));
  servers.push(new Server('reference', [process.execPath, refMain, 'stdio'], { ...process.env }));
  const methods = ['ping', 'tools/list'];
  const results = {};
  for (const s of servers) {
    const init = {
      protocolVersion: '2025-06-18',
      capabilities: {},
      clientInfo: { name: 'kivo-bench', version: '1' },
    };
    await s.batch('initialize', 1, init);
    s.proc.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
    for (const m of methods) {
      const r = await measure(s, m);
      if (m === 'tools/list' && !(r.last.result?.tools?.length > 0)) {
        throw new Error(`${s.name}: tools/list answered no tools: ${JSON.stringify(r.last)}`);
      }
      results[`${s.name} ${m}`] = r;
    }
  }
  const fmt = (x) => Math.round(x).toLocaleString('en-US');
  console.log(`kivo mcp (${kivo}) vs @modelcontextprotocol/server-everything ${refVersion} ` +
    `(node ${process.version}); pipelined requests over a pipe, ~${seconds}s per case`);
  console.log(`${'method'.padEnd(12)}${'kivo req/s'.padStart(14)}${'reference req/s'.padStart(18)}` +
    `${'kivo/ref'.padStart(10)}`);
  for (const m of methods) {
    const k = results[`kivo ${m}`];
    const r = results[`reference ${m}`];
    console.log(`${m.padEnd(12)}${fmt(k.rps).padStart(14)}${fmt(r.rps).padStart(18)}` +
      `${(k.rps / r.rps).toFixed(2).padStart(9)}x`);
  }
} catch (e) {
  console.error(`bench/mcp: ${e.message}`);
  process.exitCode = 1;
} finally {
  await Promise.all(servers.map((s) => s.stop()));
  rmSync(tmp, { recursive: true, force: true });
}
