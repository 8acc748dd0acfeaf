// A loopback https server that plays the plugin host for the browser tests: the fixture files of
// tools/plugin-fixtures.mjs under their pinned paths, a certificate made for the run, and per path
// a misbehaviour to show (a false length, an endless body, a flipped bit, a status, a held body).
// Every request is recorded with the bytes it was sent and whether the client went away early.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { pinFolder } from '../../tools/plugin-pins.mjs';
import { writeFixtures } from '../../tools/plugin-fixtures.mjs';
import { servedTestBuild } from './testBuild.mjs';

const webDir = resolve(fileURLToPath(new URL('../..', import.meta.url)));
// The test build's plugin host (src/boot/config.ts).
export const PLUGIN_HOST_PORT = 47108;
const CHUNK = 16 * 1024;
export const ENDLESS = 64 * 1024 * 1024;

function certificate(folder) {
  const key = join(folder, 'host.key');
  const cert = join(folder, 'host.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const publicKey = execFileSync('openssl', ['x509', '-in', cert, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: publicKey });
  const spki = execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
  return { key: readFileSync(key), cert: readFileSync(cert), spki };
}

export async function startPluginHost() {
  const folder = mkdtempSync(join(tmpdir(), 'zq-plugin-host-'));
  writeFixtures(join(folder, 'files'));
  const table = pinFolder(join(folder, 'files'));
  const committed = JSON.parse(readFileSync(join(webDir, 'src/plugins/pins/test.json'), 'utf8'));
  const byPath = new Map(Object.entries(table).map(([logical, pin]) => [pin.path, readFileSync(join(folder, 'files', logical))]));
  const { key, cert, spki } = certificate(folder);
  const behaviours = new Map();
  const requests = [];
  const holds = new Map();
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

  const server = createServer({ key, cert }, async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'https://localhost').pathname.slice(1));
    const record = { path, at: Date.now(), written: 0, closedEarly: false, endedAt: null };
    requests.push(record);
    response.on('close', () => {
      record.closedEarly = !response.writableFinished;
      record.endedAt = Date.now();
    });
    response.setHeader('access-control-allow-origin', '*');
    response.setHeader('cache-control', 'no-store');
    const bytes = byPath.get(path);
    const behaviour = behaviours.get(path) ?? { kind: 'serve' };
    const write = (chunk) => {
      record.written += chunk.byteLength;
      return response.write(chunk);
    };
    const held = () => new Promise((done) => holds.set(path, done));
    if (behaviour.kind === 'holdThenStatus') await held();
    if (!bytes || behaviour.kind === 'status' || behaviour.kind === 'holdThenStatus') {
      response.writeHead(bytes ? behaviour.code : 404).end();
      return;
    }
    if (behaviour.kind === 'overLength') {
      // Headers only: the body is held back until the client has decided.
      response.writeHead(200, { 'content-length': String(bytes.byteLength + 1), 'content-type': 'application/octet-stream' });
      response.flushHeaders();
      return;
    }
    if (behaviour.kind === 'noLength') {
      response.writeHead(200, { 'content-type': 'application/octet-stream' });
      // Far more than any pin: only a client that stops reading ends it early.
      for (let sent = 0; sent < ENDLESS && !response.destroyed; sent += CHUNK) {
        write(Buffer.alloc(CHUNK, sent & 0xff));
        await sleep(5);
      }
      response.end();
      return;
    }
    const body = Buffer.from(bytes);
    if (behaviour.kind === 'flip') body[body.byteLength >> 1] ^= 1;
    response.writeHead(200, { 'content-length': String(body.byteLength), 'content-type': 'application/octet-stream' });
    for (let offset = 0; offset < body.byteLength && !response.destroyed; offset += CHUNK) {
      write(body.subarray(offset, offset + CHUNK));
      if (behaviour.kind === 'hold' && offset === 0) await held();
    }
    response.end();
  });
  // The test build names one port for its plugin host, so suites that play the host take turns:
  // one that finds the port taken waits for the suite holding it to finish.
  for (let waited = 0; ; waited += 1) {
    try {
      await new Promise((done, fail) => {
        server.once('error', fail);
        server.listen(PLUGIN_HOST_PORT, '127.0.0.1', () => {
          server.off('error', fail);
          done();
        });
      });
      break;
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || waited >= 900) throw error;
      await sleep(1000);
    }
  }
  return {
    table,
    /** True when the fixtures still give the pins the test build was made with. */
    matchesBuild: JSON.stringify(table) === JSON.stringify(committed),
    browserArgs: [`--ignore-certificate-errors-spki-list=${spki}`, '--host-resolver-rules=MAP localhost 127.0.0.1'],
    behave: (path, behaviour) => behaviours.set(path, behaviour),
    reset: () => {
      behaviours.clear();
      requests.length = 0;
    },
    release: (path) => {
      holds.get(path)?.();
      holds.delete(path);
    },
    requests,
    requestsFor: (path) => requests.filter((record) => record.path === path),
    close: async () => {
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/**
 * Registers the suite's set-up: the plugin host started before the test build's browser, which is
 * told to trust it, reset before each check and closed after the suite. Answers the served build
 * and a getter of the host.
 */
export function servedWithPluginHost() {
  let host;
  const served = servedTestBuild({
    browserArgs: async () => {
      host = await startPluginHost();
      return host.browserArgs;
    },
  });
  after(() => host?.close());
  beforeEach(() => host.reset());
  return { served, host: () => host };
}
