// The local bridge end to end: the real test build under Xvfb, a scripted front end in the page
// that starts the bridge and answers `bridge_take` through `bridge_reply`, and the shipped
// client zq.mjs (or raw sockets) as the other side.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, repositoryRoot, runClient, startDisplay } from './harness.mjs';
import { callBridge, readPointer } from '../../tools/zq-client/src/bridge.mjs';

const client = path.join(repositoryRoot, 'build/test/zq.mjs');

const echoHost = path.join(repositoryRoot, 'build/test/src/bridge/bridge_echo_host');

// Installs the scripted front end once per page: every "zq-bridge-pending" drains the queue;
// `mode` says whether requests are answered, held for later, or left unanswered.
const frontEnd = `
  const ipc = window.__TESSELLARIUM_INTERNALS__;
  if (!window.scripted) {
    const state = (window.scripted = { taken: [], held: [], stopped: 0, mode: 'answer', notes: 0 });
    state.replyFor = (request) => {
      if (request.method === 'notes.create') {
        const markdown = request.params.markdown || '';
        const title = markdown.split('\\n')[0].replace(/^#+\\s*/, '');
        return { ok: true, result: { noteId: 'note-' + ++state.notes, title, tags: request.params.tags || [],
          folder: { id: 'f-agent', path: 'Agent' }, rev: '0123456789abcdef', bytes: markdown.length, via: 'app' } };
      }
      return { ok: true, result: { method: request.method, params: request.params, client: request.client } };
    };
    state.answer = (request) =>
      ipc.invoke('bridge_reply', { id: request.id, json: JSON.stringify(state.replyFor(request)) });
    state.drain = async () => {
      const requests = await ipc.invoke('bridge_take');
      for (const request of requests) {
        state.taken.push(request);
        if (state.mode === 'answer') await state.answer(request);
        else if (state.mode === 'hold') state.held.push(request);
      }
    };
    state.chain = Promise.resolve();
    await ipc.listen('zq-bridge-pending', () => { state.chain = state.chain.then(state.drain, state.drain); });
    await ipc.listen('zq-bridge-stopped', () => { state.stopped += 1; });
  }
  const state = window.scripted;`;

// Connects, sends a hello and resolves with everything the server sent before it closed.
function helloAndListen(endpoint) {
  return new Promise((resolve, reject) => {
    let received = '';
    const socket = createConnection(endpoint);
    socket.on('connect', () => socket.write(`{"v":1,"cn":"${'0123456789abcdef'.repeat(2)}"}\n`));
    socket.on('data', (chunk) => (received += chunk));
    socket.on('error', (error) => (['EPIPE', 'ECONNRESET'].includes(error.code) ? null : reject(error)));
    socket.on('close', () => resolve(received));
  });
}

describe('local bridge', { timeout: 240000 }, () => {
  let display;
  let run;
  let driver;
  let env;
  let pointerFile;
  let dataHome;

  before(async () => {
    display = await startDisplay();
    // A pointer file left by a crashed run, there before the program starts.
    dataHome = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-data-'));
    pointerFile = path.join(dataHome, 'app.tessellarium', 'cli', 'bridge.json');
    mkdirSync(path.dirname(pointerFile), { recursive: true, mode: 0o700 });
    writeFileSync(pointerFile, JSON.stringify({ v: 1, endpoint: path.join(dataHome, 'gone.sock'), key: 'ab'.repeat(32) }));
    run = await launchApp({ display: display.display, env: { XDG_DATA_HOME: dataHome } });
    driver = run.webdriver;
    env = { XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: run.home };
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
    await driver.evaluate(frontEnd);
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
    if (dataHome) rmSync(dataHome, { recursive: true, force: true });
  });

  test('the start-up probe removed the stale pointer file', async () => {
    await driver.waitFor(() => !existsSync(pointerFile), { message: 'the stale pointer file to go' });
  });

  test('save round-trips from the client through the host to the front end and back', async () => {
    await driver.evaluate(`${frontEnd} await ipc.invoke('bridge_start'); state.mode = 'answer';`);
    assert.ok(existsSync(pointerFile));
    assert.equal(readFileSync(pointerFile, 'utf8').includes('\n'), false);
    const pointer = await readPointer(pointerFile);
    assert.equal(path.dirname(pointer.endpoint), path.join(run.home, 'app.tessellarium'));

    const markdown = '# Plan for Friday\n\nShip the “bridge”.\n';
    const saved = await runClient(['save', '--tag', 'plan'], env, markdown);
    assert.equal(saved.code, 0, saved.stderr);
    assert.equal(saved.stdout, 'Saved "Plan for Friday" in Agent (note-1).\n');
    const taken = await driver.evaluate(`${frontEnd} return state.taken;`);
    assert.equal(taken.length, 1);
    assert.equal(taken[0].method, 'notes.create');
    assert.equal(taken[0].client, 'cli');
    assert.deepEqual(taken[0].params, { markdown, tags: ['plan'] });
    assert.match(taken[0].id, /^req-\d+$/);
    assert.ok(taken[0].deadlineMs > Date.now() + 20000);
  });

  test('a ninth concurrent client is dropped while eight are served', async () => {
    await driver.evaluate(`${frontEnd} state.mode = 'hold'; state.held = []; state.taken = [];`);
    const pointer = await readPointer(pointerFile);
    const eight = Array.from({ length: 8 }, (_, index) =>
      callBridge('notes.read', { id: `n${index}` }, { pointer }));
    await driver.waitFor(() => driver.evaluate(`${frontEnd} return state.held.length === 8;`), {
      message: 'eight requests held by the front end',
    });
    assert.equal(await helloAndListen(pointer.endpoint), '');
    await driver.evaluate(`${frontEnd} state.mode = 'answer'; for (const r of state.held) await state.answer(r);`);
    const replies = await Promise.all(eight);
    assert.deepEqual(replies.map((reply) => reply.result.params.id), ['n0', 'n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7']);
  });

  test('another user is closed without a line', { skip: process.getuid() !== 0 && 'needs root' }, async () => {
    const pointer = await readPointer(pointerFile);
    // Open the way to the socket, so that the peer check itself is what refuses.
    for (const folder of [run.home, path.dirname(pointer.endpoint)]) chmodSync(folder, 0o711);
    chmodSync(pointer.endpoint, 0o666);
    const script = `const s=require('net').createConnection(process.argv[1]);let got='';
      s.on('connect',()=>s.write('{"v":1,"cn":"0123456789abcdef0123456789abcdef"}\\n'));
      s.on('data',d=>got+=d);s.on('error',()=>{});
      s.on('close',()=>{process.stdout.write(got===''?'closed without a line':'got '+got)});`;
    const result = spawnSync('runuser', ['-u', 'nobody', '--', process.execPath, '-e', script, pointer.endpoint], {
      encoding: 'utf8',
    });
    assert.equal(result.stdout, 'closed without a line', result.stderr);
    chmodSync(run.home, 0o700);
    chmodSync(path.dirname(pointer.endpoint), 0o700);
  });

  test('a live bridge elsewhere answers "already_running" and keeps its pointer file', async () => {
    await driver.evaluate(`${frontEnd} await ipc.invoke('bridge_stop');`);
    assert.equal(existsSync(pointerFile), false);
    const other = spawn(echoHost, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
    try {
      const [line] = await new Promise((resolve) => other.stdout.once('data', (chunk) => resolve([String(chunk)])));
      assert.match(line, /^ready /);
      const before = readFileSync(pointerFile, 'utf8');
      const refused = await driver.evaluate(`${frontEnd}
        try { await ipc.invoke('bridge_start'); return 'started'; } catch (error) { return error; }`);
      assert.equal(refused, 'already_running');
      assert.equal(readFileSync(pointerFile, 'utf8'), before);
    } finally {
      other.stdin.end();
      await new Promise((resolve) => other.once('close', resolve));
    }
    // That bridge is gone now and its pointer file with it; a stale one is replaced on start.
    writeFileSync(pointerFile, JSON.stringify({ v: 1, endpoint: '/nowhere.sock', key: 'cd'.repeat(32) }));
    await driver.evaluate(`${frontEnd} await ipc.invoke('bridge_start'); state.mode = 'answer';`);
    const pointer = await readPointer(pointerFile);
    assert.notEqual(pointer.endpoint, '/nowhere.sock');
    const status = await runClient(['call', 'status'], env);
    assert.equal(status.code, 0, status.stderr);
  });

  test('install_cli puts a launcher in ~/.local/bin that runs the shipped client', async () => {
    const statuses = await driver.evaluate(`${frontEnd}
      const before = await ipc.invoke('cli_status');
      const installed = await ipc.invoke('install_cli');
      return { before, installed };`);
    const launcher = path.join(run.home, '.local', 'bin', 'tessellarium');
    assert.deepEqual(statuses.before, {
      installed: false,
      command: launcher,
      onPath: false,
      pathLine: 'export PATH="$HOME/.local/bin:$PATH"',
    });
    assert.equal(statuses.installed.installed, true);
    assert.equal(
      readFileSync(path.join(dataHome, 'app.tessellarium', 'cli', 'zq.mjs'), 'utf8'),
      readFileSync(client, 'utf8'),
    );
    const help = spawnSync(launcher, ['help'], {
      encoding: 'utf8',
      env: { ...process.env, PATH: `${path.dirname(process.execPath)}:/usr/bin:/bin` },
    });
    assert.equal(help.status, 0, help.stderr);
    assert.match(help.stdout, /^Usage: tessellarium/);
  });

  test('three unanswered requests stop the bridge and remove the pointer file', async () => {
    await driver.evaluate(`${frontEnd} state.mode = 'ignore'; state.stopped = 0;`);
    const pointer = await readPointer(pointerFile);
    const replies = await Promise.all(
      [1, 2, 3].map((n) => callBridge('notes.read', { id: `late-${n}` }, { pointer, client: 'mcp' })),
    );
    for (const reply of replies) assert.deepEqual(reply, { ok: false, error: { code: 'timeout' } });
    await driver.waitFor(() => driver.evaluate(`${frontEnd} return state.stopped === 1;`), {
      message: '"zq-bridge-stopped" in the page',
    });
    assert.equal(existsSync(pointerFile), false);
    assert.equal(existsSync(pointer.endpoint), false);
    const after = await runClient(['call', 'status'], env);
    assert.equal(after.code, 3);
    assert.match(after.stderr, /not running/);
  });
});
