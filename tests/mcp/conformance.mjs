#!/usr/bin/env node
// Conformance test of `kivo mcp` with the official MCP TypeScript SDK client.
//
// Starts a private kivod, signs kivo in, seeds a todo, a note and a knowledge page, then runs
// `kivo mcp` as the SDK's stdio subprocess: handshake, tools/list, every tool, ping, and a few
// error answers. Exits 0 with one summary line, or 1 with the failing check.
//
// Usage: node conformance.mjs [--kivo PATH] [--kivod PATH]
//   (defaults: $KIVO_BINARY and $KIVOD_BINARY, else build/debug/src/kivo/kivo and
//   build/debug/src/kivod/kivod)

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

let Client, StdioClientTransport, McpError;
try {
  ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
  ({ McpError } = await import('@modelcontextprotocol/sdk/types.js'));
} catch (e) {
  console.error(`McpConformance: cannot load @modelcontextprotocol/sdk (${e.message}); ` +
    'run scripts/setup, which installs tests/mcp/node_modules with npm ci');
  process.exit(1);
}

const REQUEST_TIMEOUT_MS = 20_000;
const EXPECTED_TOOLS = [
  'search_entries',
  'read_entry',
  'recent_entries',
  'list_tags',
  'search_knowledge',
  'read_knowledge',
  'capture',
];

class CheckFailed extends Error {}

function fail(message) {
  throw new CheckFailed(message);
}

function check(cond, message) {
  if (!cond) fail(message);
}

function show(value) {
  const s = JSON.stringify(value);
  return s.length > 600 ? `${s.slice(0, 600)}…` : s;
}

function parseArgs(argv) {
  const opts = {
    kivo: process.env.KIVO_BINARY || 'build/debug/src/kivo/kivo',
    kivod: process.env.KIVOD_BINARY || 'build/debug/src/kivod/kivod',
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if ((a === '--kivo' || a === '--kivod') && i + 1 < argv.length) {
      opts[a.slice(2)] = argv[++i];
    } else {
      console.error(`usage: conformance.mjs [--kivo PATH] [--kivod PATH] (unknown argument ${a})`);
      process.exit(2);
    }
  }
  for (const key of ['kivo', 'kivod']) {
    opts[key] = path.resolve(opts[key]);
    if (!existsSync(opts[key])) {
      console.error(`conformance: ${key} binary not found at ${opts[key]}`);
      process.exit(2);
    }
  }
  return opts;
}

// Runs a command to its end; fails the test on a non-zero exit.
function run(what, argv, { env, input } = {}) {
  const r = spawnSync(argv[0], argv.slice(1), { env, input, encoding: 'utf8', timeout: 30_000 });
  if (r.error) fail(`${what}: ${r.error.message}`);
  if (r.status !== 0) {
    fail(`${what}: exit status ${r.status ?? r.signal}\nstdout: ${r.stdout}\nstderr: ${r.stderr}`);
  }
  return r.stdout;
}

async function startKivod(kivod, db, portFile) {
  const proc = spawn(kivod, ['serve', '--addr', '127.0.0.1:0', '--db', db, '--port-file', portFile], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => {
    stderr += d;
  });
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (proc.exitCode !== null) break;
    if (existsSync(portFile)) {
      const port = readFileSync(portFile, 'utf8').trim();
      if (port) return { proc, url: `http://127.0.0.1:${port}`, stderr: () => stderr };
    }
    await sleep(20);
  }
  proc.kill('SIGKILL');
  fail(`kivod serve did not write its port file (exit ${proc.exitCode}); stderr: ${stderr}`);
}

// One tools/call; returns the decoded JSON of its text block after checking the result's shape.
async function callTool(client, name, args, { expectError = false } = {}) {
  const res = await client.callTool({ name, arguments: args }, undefined, {
    timeout: REQUEST_TIMEOUT_MS,
  });
  const what = `${name}(${JSON.stringify(args)})`;
  check(Array.isArray(res.content) && res.content.length === 1,
    `${what}: content is not a list of one block: ${show(res)}`);
  const block = res.content[0];
  check(block.type === 'text' && typeof block.text === 'string',
    `${what}: content block is not text: ${show(block)}`);
  check(typeof res.isError === 'boolean', `${what}: isError is not a boolean: ${show(res)}`);
  if (expectError) {
    check(res.isError === true, `${what}: expected a tool error, got ${show(res)}`);
    return block.text;
  }
  check(res.isError === false, `${what}: tool error: ${block.text}`);
  try {
    return JSON.parse(block.text);
  } catch (e) {
    fail(`${what}: text is not JSON (${e.message}): ${show(block.text)}`);
  }
}

// A tools/call that must be answered with a JSON-RPC error of the given code.
async function expectRpcError(client, name, args, code, messagePrefix) {
  const what = `tools/call ${name}(${JSON.stringify(args)})`;
  try {
    const res = await client.callTool({ name, arguments: args }, undefined, {
      timeout: REQUEST_TIMEOUT_MS,
    });
    fail(`${what}: expected JSON-RPC error ${code}, got result ${show(res)}`);
  } catch (e) {
    if (e instanceof CheckFailed) throw e;
    check(e instanceof McpError, `${what}: expected McpError, got ${e}`);
    check(e.code === code, `${what}: expected code ${code}, got ${e.code} (${e.message})`);
    check(e.message.includes(messagePrefix),
      `${what}: message ${JSON.stringify(e.message)} lacks ${JSON.stringify(messagePrefix)}`);
  }
}

function checkEntry(e, what) {
  check(e && typeof e === 'object' && !Array.isArray(e), `${what}: not an object: ${show(e)}`);
  check(Number.isInteger(e.id) && e.id > 0, `${what}: bad id: ${show(e)}`);
  check(['note', 'todo', 'word', 'grammar'].includes(e.kind), `${what}: bad kind: ${show(e)}`);
  check(typeof e.title === 'string', `${what}: title is not a string: ${show(e)}`);
  check(typeof e.created_at === 'string' && !Number.isNaN(Date.parse(e.created_at)),
    `${what}: bad created_at: ${show(e)}`);
}

function checkNewestFirst(items, what) {
  for (let i = 1; i < items.length; i++) {
    const a = items[i - 1];
    const b = items[i];
    const ta = Date.parse(a.created_at);
    const tb = Date.parse(b.created_at);
    check(ta > tb || (ta === tb && a.id > b.id),
      `${what}: not newest first at ${i}: #${a.id} ${a.created_at} before #${b.id} ${b.created_at}`);
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const tmp = mkdtempSync(path.join(tmpdir(), 'kivo-mcp-'));
  const env = {
    ...process.env,
    HOME: tmp,
    KIVO_CONFIG: path.join(tmp, 'config.json'),
    NO_COLOR: '1',
  };
  let server;
  let transport;
  let kivoStderr = '';
  let checks = 0;
  try {
    // A private service with one account, and kivo signed in to it.
    const db = path.join(tmp, 'kivod.db');
    const user = 'mcp';
    const password = 'mcp-conformance-password';
    run('kivod user add', [opts.kivod, 'user', 'add', user, '--db', db], { input: `${password}\n` });
    server = await startKivod(opts.kivod, db, path.join(tmp, 'port'));
    run('kivo auth login',
      [opts.kivo, 'auth', 'login', '--server', server.url, '-u', user, '-p', password], { env });
    const token = JSON.parse(readFileSync(env.KIVO_CONFIG, 'utf8')).access_token;
    check(typeof token === 'string' && token, 'config file holds no access_token after login');

    // Seed data through kivo itself, and a knowledge page through the HTTP API.
    run('kivo capture (todo)', [opts.kivo, 'capture', 'call Anna about the boiler #t #errands'], { env });
    run('kivo capture (note)',
      [opts.kivo, 'capture', 'Zephyrine migration plan: move the archive first #n'], { env });
    const kbRes = await fetch(`${server.url}/v1/knowledge`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        title: 'Quillfeather glossary',
        body: 'Quillfeather is the codename of the archive service.',
        tag_ids: [],
      }),
    });
    const kbText = await kbRes.text();
    check(kbRes.status === 201 || kbRes.status === 200,
      `POST /v1/knowledge: status ${kbRes.status}: ${kbText}`);
    const page = JSON.parse(kbText);
    check(Number.isInteger(page.id), `POST /v1/knowledge: no id in ${kbText}`);

    // The MCP server as the SDK starts it.
    transport = new StdioClientTransport({
      command: opts.kivo,
      args: ['mcp'],
      env,
      stderr: 'pipe',
    });
    transport.stderr?.on('data', (d) => {
      kivoStderr += d;
    });
    const client = new Client({ name: 'kivo-conformance', version: '1.0.0' });
    await client.connect(transport, { timeout: REQUEST_TIMEOUT_MS });
    let kivoExit = null;
    transport._process?.once('exit', (code, signal) => {
      kivoExit = { code, signal };
    });
    checks++;

    const info = client.getServerVersion();
    check(info?.name === 'kivocloud', `serverInfo: ${show(info)}`);
    check(client.getServerCapabilities()?.tools !== undefined,
      `capabilities lack tools: ${show(client.getServerCapabilities())}`);
    checks++;

    // ping
    const pong = await client.ping({ timeout: REQUEST_TIMEOUT_MS });
    check(pong && typeof pong === 'object' && Object.keys(pong).length === 0,
      `ping: expected an empty object, got ${show(pong)}`);
    checks++;

    // tools/list
    const { tools } = await client.listTools(undefined, { timeout: REQUEST_TIMEOUT_MS });
    check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify(EXPECTED_TOOLS),
      `tools/list names: ${show(tools.map((t) => t.name))}`);
    for (const t of tools) {
      check(typeof t.description === 'string' && t.description.length > 0,
        `tool ${t.name}: no description`);
      check(t.inputSchema?.type === 'object', `tool ${t.name}: inputSchema ${show(t.inputSchema)}`);
      check(typeof t.inputSchema.properties === 'object',
        `tool ${t.name}: inputSchema has no properties object`);
    }
    check(JSON.stringify(tools[0].inputSchema.required) === '["query"]',
      `search_entries: required ${show(tools[0].inputSchema.required)}`);
    check(tools[2].inputSchema.required === undefined && tools[3].inputSchema.required === undefined,
      'recent_entries and list_tags must not carry required');
    checks++;

    // search_entries finds the note, with an excerpt.
    const hits = await callTool(client, 'search_entries', { query: 'zephyrine' });
    check(Array.isArray(hits), `search_entries: not a list: ${show(hits)}`);
    const noteHit = hits.find((h) => h.kind === 'note');
    check(noteHit && Number.isInteger(noteHit.id) && typeof noteHit.title === 'string',
      `search_entries: note not found: ${show(hits)}`);
    check(typeof noteHit.excerpt === 'string' && /zephyrine/i.test(noteHit.excerpt),
      `search_entries: excerpt lacks the word: ${show(noteHit)}`);
    const onlyTodos = await callTool(client, 'search_entries', { query: 'zephyrine', kind: 'todo' });
    check(Array.isArray(onlyTodos) && onlyTodos.length === 0,
      `search_entries kind=todo: expected [], got ${show(onlyTodos)}`);
    checks++;

    // read_entry returns the note in full.
    const note = await callTool(client, 'read_entry', { id: noteHit.id });
    checkEntry(note, 'read_entry');
    check(note.id === noteHit.id && note.kind === 'note', `read_entry: ${show(note)}`);
    check(/archive first/.test(note.plain_text ?? '') || /archive first/.test(note.title),
      `read_entry: text missing: ${show(note)}`);
    const missing = await callTool(client, 'read_entry', { id: 987654321 }, { expectError: true });
    check(missing.length > 0, 'read_entry of a missing id: empty error text');
    checks++;

    // recent_entries lists both seeded entries, newest first.
    const recent = await callTool(client, 'recent_entries', {});
    check(Array.isArray(recent) && recent.length === 2, `recent_entries: ${show(recent)}`);
    recent.forEach((e, i) => checkEntry(e, `recent_entries[${i}]`));
    checkNewestFirst(recent, 'recent_entries');
    check(recent[0].id === noteHit.id && recent[1].kind === 'todo',
      `recent_entries: expected the note then the todo: ${show(recent)}`);
    const todos = await callTool(client, 'recent_entries', { kind: 'todo', limit: 5 });
    check(Array.isArray(todos) && todos.length === 1 && todos[0].kind === 'todo',
      `recent_entries kind=todo: ${show(todos)}`);
    const todo = todos[0];
    checks++;

    // list_tags includes the todo's tag.
    const tags = await callTool(client, 'list_tags', {});
    check(Array.isArray(tags), `list_tags: not a list: ${show(tags)}`);
    const errands = tags.find((t) => t.slug === 'errands');
    check(errands && Number.isInteger(errands.id) && errands.name === 'errands',
      `list_tags: no tag "errands": ${show(tags)}`);
    check((todo.tags ?? []).some((t) => t.id === errands.id),
      `the todo does not carry the tag errands: ${show(todo)}`);
    checks++;

    // search_knowledge finds the page; read_knowledge returns it.
    const kbHits = await callTool(client, 'search_knowledge', { query: 'quillfeather' });
    check(Array.isArray(kbHits) && kbHits.some((h) => h?.id === page.id),
      `search_knowledge: page #${page.id} not found: ${show(kbHits)}`);
    const doc = await callTool(client, 'read_knowledge', { id: page.id });
    check(doc.id === page.id && doc.title === 'Quillfeather glossary' && /codename/.test(doc.body),
      `read_knowledge: ${show(doc)}`);
    await callTool(client, 'read_knowledge', { id: 987654321 }, { expectError: true });
    checks++;

    // capture saves a todo; no behavior ran.
    const captured = await callTool(client, 'capture', { text: 'water the ferns #todo' });
    check(captured && 'Entry' in captured && 'Behavior' in captured,
      `capture: expected Entry and Behavior: ${show(captured)}`);
    checkEntry(captured.Entry, 'capture Entry');
    check(captured.Entry.kind === 'todo', `capture: kind ${show(captured.Entry.kind)}`);
    check(captured.Behavior === null, `capture: Behavior ${show(captured.Behavior)}`);
    const after = await callTool(client, 'recent_entries', { limit: 1 });
    check(after.length === 1 && after[0].id === captured.Entry.id,
      `recent_entries after capture: newest is not the capture: ${show(after)}`);
    checks++;

    // Errors: blank query is a tool error; bad arguments and unknown tools are JSON-RPC errors.
    const blank = await callTool(client, 'search_entries', { query: '   ' }, { expectError: true });
    check(blank === 'query is required', `blank query: ${JSON.stringify(blank)}`);
    await expectRpcError(client, 'no_such_tool', {}, -32602, 'unknown tool: no_such_tool');
    await expectRpcError(client, 'search_entries', { query: 'x', limit: 'five' }, -32602,
      'invalid params: ');
    checks++;

    await client.close();
    transport = undefined;
    // Closing standard input must end the server by itself, with status 0.
    for (let i = 0; i < 50 && kivoExit === null; i++) await sleep(20);
    if (kivoExit !== null) {
      check(kivoExit.code === 0 && kivoExit.signal === null,
        `kivo mcp did not exit 0 at end of input: ${show(kivoExit)}`);
    }
    checks++;

    console.log(`McpConformance: ok — ${checks} groups passed (handshake, ping, tools/list, ` +
      `7 tools, errors) with @modelcontextprotocol/sdk against ${server.url}`);
  } catch (e) {
    console.error(`McpConformance: FAILED after ${checks} groups: ${e instanceof CheckFailed ? e.message : e?.stack ?? e}`);
    if (kivoStderr) console.error(`kivo mcp stderr:\n${kivoStderr}`);
    if (server) console.error(`kivod stderr:\n${server.stderr()}`);
    process.exitCode = 1;
  } finally {
    if (transport) await transport.close().catch(() => {});
    if (server && server.proc.exitCode === null && server.proc.signalCode === null) {
      server.proc.kill('SIGTERM');
      await Promise.race([
        new Promise((r) => server.proc.once('exit', r)),
        sleep(3000).then(() => server.proc.kill('SIGKILL')),
      ]);
    }
    rmSync(tmp, { recursive: true, force: true });
  }
}

await main();
