#!/usr/bin/env bash
# Local bridge through the real front end: requests per second and median latency, end to end,
# for notes.read of a 2 KB and a 700 KB note and notes.list of 50, and the latency of
# notes.create; beside the same requests answered by the scripted front end (bridge_echo_host,
# the native ceiling). The program is the test build under Xvfb with a new local vault and local
# access switched on in its pane. Rounds alternate between the two, five each.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/test/tessellarium ] || { echo "no test build; run scripts/build-native test" >&2; exit 1; }
exec node --input-type=module - <<'EOF'
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const root = process.cwd();
const load = (file) => import(pathToFileURL(path.join(root, file)));
const { appWindow, createLocalVault } = await load('tests/e2e/app-window.mjs');
const { startDisplay } = await load('tests/e2e/harness.mjs');
const { callBridge, readPointer } = await load('tools/zq-client/src/bridge.mjs');

const ROUNDS = 5;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const round2 = (value) => Math.round(value * 100) / 100;
function figure(name, unit, ours, peer, ratio, goal) {
  console.log(`BENCH-FIGURE ${JSON.stringify({ figure: name, unit, ours: round2(ours), peer: round2(peer), ratio: round2(ratio), goal })}`);
}

const display = await startDisplay();
const home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-bench-bridge-'));
const peerRoot = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-bench-peer-'));
const win = appWindow(() => ({ display: display.display, home }));
let peer = null;
try {
  await win.start();
  await createLocalVault(win);
  await win.click('[data-open-command-line]');
  await win.click('[data-local-access-switch]');
  await win.waitFor('[data-bridge-status="on"]');
  // Agents work while the user is elsewhere; the pane's activity list is not kept open.
  await win.click('[role="dialog"] .zq-icon-button');
  const ours = { pointer: await readPointer(path.join(home, 'data', 'app.tessellarium', 'cli', 'bridge.json')) };

  mkdirSync(path.join(peerRoot, 'run'), { mode: 0o700 });
  const peerEnv = { ...process.env, XDG_DATA_HOME: path.join(peerRoot, 'data'), XDG_RUNTIME_DIR: path.join(peerRoot, 'run') };
  peer = spawn(path.join(root, 'build/test/src/bridge/bridge_echo_host'), [], { env: peerEnv, stdio: ['pipe', 'pipe', 'inherit'] });
  const ready = await new Promise((resolve) => peer.stdout.once('data', (chunk) => resolve(String(chunk))));
  const theirs = { pointer: await readPointer(ready.trim().replace(/^ready /, '')) };

  const create = async (target, markdown) => {
    const reply = await callBridge('notes.create', { markdown }, target);
    if (!reply.ok) throw new Error(`notes.create: ${JSON.stringify(reply.error)}`);
    return reply.result.noteId;
  };
  const small = await create(ours, `# Small\n\n${'word '.repeat(400)}`);
  const large = await create(ours, `# Large\n\n${'word '.repeat(140_000)}`);
  for (let index = 0; index < 48; index += 1) await create(ours, `# Note ${index}\n\nSome text.`);
  const seeded = Date.now();

  // One round: `count` requests one after another; each latency and the round's rate.
  async function round(target, method, params, count) {
    const latencies = [];
    const start = performance.now();
    for (let index = 0; index < count; index += 1) {
      const before = performance.now();
      const reply = await callBridge(method, params, target);
      if (!reply.ok) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
      latencies.push(performance.now() - before);
    }
    return { latencies, rate: count / ((performance.now() - start) / 1000) };
  }
  async function compare(label, method, paramsOf, count, goals) {
    const sides = { ours: { latencies: [], rates: [] }, peer: { latencies: [], rates: [] } };
    for (let index = 0; index < ROUNDS; index += 1) {
      for (const [side, target] of [['ours', ours], ['peer', theirs]]) {
        const result = await round(target, method, paramsOf(side), count);
        sides[side].latencies.push(...result.latencies);
        sides[side].rates.push(result.rate);
      }
    }
    const rate = { ours: median(sides.ours.rates), peer: median(sides.peer.rates) };
    const latency = { ours: median(sides.ours.latencies), peer: median(sides.peer.latencies) };
    if (goals.rate !== undefined) figure(`${label} rate`, 'req/s', rate.ours, rate.peer, rate.ours / rate.peer, goals.rate);
    figure(`${label} latency`, 'ms', latency.ours, latency.peer, latency.peer / latency.ours, goals.latency);
  }

  await compare('notes.read 2 KB', 'notes.read', () => ({ id: small }), 40, { rate: 0.2, latency: 0.2 });
  await compare('notes.read 700 KB', 'notes.read', () => ({ id: large }), 8, { rate: null, latency: null });
  await compare('notes.list 50', 'notes.list', () => ({ limit: 50 }), 20, { rate: null, latency: null });
  // The write window holds 120 writes a minute: the seeding's writes leave it first.
  const wait = 61_000 - (Date.now() - seeded);
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  await compare('notes.create', 'notes.create', () => ({ markdown: '# Bench\n\nA written note.' }), 20, { latency: null });
} finally {
  if (peer) peer.stdin.end();
  await win.close();
  await display.stop();
  rmSync(home, { recursive: true, force: true });
  rmSync(peerRoot, { recursive: true, force: true });
}
EOF
