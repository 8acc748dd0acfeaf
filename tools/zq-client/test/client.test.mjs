// The bundled client against a bridge answered by a scripted front end (bridge_echo_host), and
// against impostor endpoints.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile, chmod } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { once } from 'node:events';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { parseSaveArguments } from '../src/cli.mjs';
import { callBridge, pointerPath } from '../src/bridge.mjs';
import { METHODS, toolName } from '../src/methods.mjs';

const client = resolve(process.env.ZQ_CLIENT ?? 'dist/zq.mjs');
const hostBinary = process.env.ZQ_TEST_HOST;

function run(args, { env, input } = {}) {
  return new Promise((resolveRun) => {
    const child = spawn(process.execPath, [client, ...args], { env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('close', (code) => resolveRun({ code, stdout, stderr }));
    child.stdin.end(input ?? '');
  });
}

describe('save arguments', () => {
  const cases = [
    [[], { tags: [], file: null }],
    [['plan.md'], { tags: [], file: 'plan.md' }],
    [['--tag', 'plan', 'plan.md'], { tags: ['plan'], file: 'plan.md' }],
    [['-t', 'a', '--tag=b c', '-'], { tags: ['a', 'b c'], file: null }],
    [['--', '--odd name.md'], { tags: [], file: '--odd name.md' }],
  ];
  for (const [args, expected] of cases) {
    test(JSON.stringify(args), () => assert.deepEqual(parseSaveArguments(args), expected));
  }
  for (const args of [['--tag'], ['a.md', 'b.md'], ['--title', 'x']]) {
    test(`refuses ${JSON.stringify(args)}`, () => assert.throws(() => parseSaveArguments(args)));
  }
});

describe('against a running bridge', { skip: !hostBinary && 'ZQ_TEST_HOST is not set' }, () => {
  let root;
  let host;
  let env;

  before(async () => {
    root = await mkdtemp(join(tmpdir(), 'zq-client-'));
    const runtime = join(root, 'run');
    await mkdir(runtime, { mode: 0o700 });
    env = { ...process.env, XDG_DATA_HOME: join(root, 'data'), XDG_RUNTIME_DIR: runtime };
    host = spawn(hostBinary, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    const [line] = await once(host.stdout, 'data');
    assert.match(String(line), /^ready /);
    assert.equal(String(line).trim().slice('ready '.length), pointerPath(env));
  });

  after(async () => {
    host?.stdin.end();
    if (host) await once(host, 'close');
    await rm(root, { recursive: true, force: true });
  });

  test('save from standard input and from a file', async () => {
    const fromStdin = await run(['save', '--tag', 'inbox'], { env, input: '# Hello\n\nFrom a pipe.\n' });
    assert.equal(fromStdin.code, 0, fromStdin.stderr);
    assert.match(fromStdin.stdout, /^Saved "Hello" \(note-\d+\)\.\n$/);

    const file = join(root, 'my plan.md');
    await writeFile(file, 'Plan for today\nsecond line\n');
    const fromFile = await run(['save', file], { env });
    assert.equal(fromFile.code, 0, fromFile.stderr);
    assert.match(fromFile.stdout, /^Saved "Plan for today"/);

    const empty = await run(['save'], { env, input: '  \n' });
    assert.equal(empty.code, 1);
    assert.match(empty.stderr, /nothing to save/);
  });

  test('call reaches a method with its params, from the command line or standard input', async () => {
    const inline = await run(['call', 'notes.search', '{"query":"plan","limit":5}'], { env });
    assert.equal(inline.code, 0, inline.stderr);
    assert.deepEqual(JSON.parse(inline.stdout), {
      method: 'notes.search',
      params: { query: 'plan', limit: 5 },
      client: 'cli',
    });
    const piped = await run(['call', 'notes.attachImage', '-'], {
      env,
      input: JSON.stringify({ noteId: 'n1', data: 'A'.repeat(300_000) }),
    });
    assert.equal(piped.code, 0, piped.stderr);
    assert.equal(JSON.parse(piped.stdout).params.data.length, 300_000);

    const unknown = await run(['call', 'notes.nuke'], { env });
    assert.equal(unknown.code, 2);
    const notAnObject = await run(['call', 'status', '[1]'], { env });
    assert.equal(notAnObject.code, 2);
  });

  test('every method of the table is reachable', async () => {
    for (const method of Object.keys(METHODS)) {
      const reply = await callBridge(method, {}, { pointerPath: pointerPath(env), client: 'mcp' });
      assert.equal(reply.ok, true, method);
      if (method === 'notes.create') {
        // The scripted front end answers this one as the app does.
        assert.match(reply.result.noteId, /^note-\d+$/);
      } else {
        assert.equal(reply.result.method, method);
        assert.equal(reply.result.client, 'mcp');
      }
    }
  });

  test('mcp serves one tool per method over stdio', async () => {
    const transport = new StdioClientTransport({ command: process.execPath, args: [client, 'mcp'], env });
    const mcp = new Client({ name: 'test', version: '1.0.0' });
    await mcp.connect(transport);
    try {
      const { tools } = await mcp.listTools();
      assert.deepEqual(
        tools.map((tool) => tool.name).sort(),
        Object.keys(METHODS).map(toolName).sort(),
      );
      const create = tools.find((tool) => tool.name === 'notes_create');
      assert.deepEqual(create.inputSchema.required, ['markdown']);

      const result = await mcp.callTool({ name: 'notes_search', arguments: { query: 'plan' } });
      assert.notEqual(result.isError, true);
      assert.deepEqual(JSON.parse(result.content[0].text), {
        method: 'notes.search',
        params: { query: 'plan' },
        client: 'mcp',
      });
    } finally {
      await mcp.close();
    }
  });
});

describe('impostors and missing apps', () => {
  let root;
  before(async () => {
    root = await mkdtemp(join(tmpdir(), 'zq-impostor-'));
  });
  after(async () => rm(root, { recursive: true, force: true }));

  async function pointTo(endpoint, key = 'ab'.repeat(32)) {
    const env = { ...process.env, XDG_DATA_HOME: join(root, 'data') };
    await mkdir(join(root, 'data', 'app.tessellarium', 'cli'), { recursive: true });
    await writeFile(pointerPath(env), JSON.stringify({ v: 1, endpoint, key }));
    await chmod(pointerPath(env), 0o600);
    return env;
  }

  test('a server without the key never receives the request', async () => {
    const socketPath = join(root, 'impostor.sock');
    const received = [];
    const server = createServer((socket) => {
      socket.on('data', (chunk) => {
        received.push(String(chunk));
        socket.write(`{"sn":"${'0'.repeat(32)}","proof":"${'1'.repeat(64)}"}\n`);
      });
    });
    server.listen(socketPath);
    await once(server, 'listening');
    try {
      const env = await pointTo(socketPath);
      const result = await run(['save'], { env, input: 'secret note' });
      assert.equal(result.code, 3);
      assert.match(result.stderr, /did not prove/);
      assert.equal(received.join('').split('\n').filter(Boolean).length, 1);
      assert.doesNotMatch(received.join(''), /secret/);
    } finally {
      server.close();
    }
  });

  test('no app running', async () => {
    const env = { ...process.env, XDG_DATA_HOME: join(root, 'nothing') };
    const result = await run(['call', 'status'], { env });
    assert.equal(result.code, 3);
    assert.match(result.stderr, /not running/);
    const gone = await run(['call', 'status'], { env: await pointTo(join(root, 'gone.sock')) });
    assert.equal(gone.code, 3);
    assert.match(gone.stderr, /Cannot reach Tessellarium/);
  });
});
