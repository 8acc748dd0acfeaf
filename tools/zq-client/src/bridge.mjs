// Talks to the running app over its local bridge: one connection per request, a handshake that
// proves the app holds the key from the pointer file, and a MAC on the request line.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createConnection } from 'node:net';
import { homedir } from 'node:os';
import { isAbsolute, join } from 'node:path';

const SERVER_TAG = 'zqs';
const REQUEST_TAG = 'zqr';
const HELLO_LINE_LIMIT = 4096;
const MAX_JSON = 16 * 1024 * 1024;
// The app answers within 30 s of queuing or writes its own timeout line; this only guards
// against a peer that neither answers nor closes.
const REPLY_WAIT_MS = 45_000;

export class BridgeError extends Error {
  constructor(code, message, details = {}) {
    super(message);
    this.code = code;
    this.details = details;
  }
}

export function pointerPath(env = process.env) {
  const dataHome =
    env.XDG_DATA_HOME && isAbsolute(env.XDG_DATA_HOME)
      ? env.XDG_DATA_HOME
      : join(env.HOME || homedir(), '.local', 'share');
  return join(dataHome, 'app.tessellarium', 'cli', 'bridge.json');
}

export async function readPointer(path = pointerPath()) {
  let text;
  try {
    text = await readFile(path, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') {
      throw new BridgeError(
        'not_running',
        'Tessellarium is not running, or local access is switched off in its settings.',
      );
    }
    throw new BridgeError('not_running', `Cannot read ${path}: ${error.message}`);
  }
  let pointer;
  try {
    pointer = JSON.parse(text);
  } catch {
    throw new BridgeError('bad_pointer', `${path} is not valid JSON.`);
  }
  if (
    pointer === null ||
    typeof pointer !== 'object' ||
    pointer.v !== 1 ||
    typeof pointer.endpoint !== 'string' ||
    pointer.endpoint === '' ||
    typeof pointer.key !== 'string' ||
    !/^[0-9a-fA-F]{64}$/.test(pointer.key)
  ) {
    throw new BridgeError('bad_pointer', `${path} is not a bridge pointer file this client reads.`);
  }
  return { endpoint: pointer.endpoint, key: Buffer.from(pointer.key, 'hex') };
}

export function serverProof(key, clientNonce, serverNonce) {
  return createHmac('sha256', key).update(SERVER_TAG + clientNonce + serverNonce, 'utf8').digest();
}

export function requestMac(key, serverNonce, json) {
  return createHmac('sha256', key)
    .update(REQUEST_TAG + serverNonce, 'utf8')
    .update(json, 'utf8')
    .digest('hex');
}

// Yields lines from a socket; the last bytes before a close count as a line, as on the server.
class LineReader {
  constructor(socket) {
    this.socket = socket;
    this.chunks = [];
    this.size = 0;
    this.ended = false;
    this.failure = null;
    this.waiter = null;
    socket.on('data', (chunk) => {
      this.chunks.push(chunk);
      this.size += chunk.length;
      this.wake();
    });
    socket.on('end', () => {
      this.ended = true;
      this.wake();
    });
    socket.on('error', (error) => {
      this.failure = error;
      this.wake();
    });
    socket.on('close', () => {
      this.ended = true;
      this.wake();
    });
  }

  wake() {
    const waiter = this.waiter;
    this.waiter = null;
    if (waiter) waiter();
  }

  async next(limit, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const buffer = Buffer.concat(this.chunks, this.size);
      const feed = buffer.indexOf(0x0a);
      if (feed >= 0) {
        if (feed > limit) throw new BridgeError('too_large', 'The reply line is too long.');
        this.chunks = [buffer.subarray(feed + 1)];
        this.size = buffer.length - feed - 1;
        return stripCarriageReturn(buffer.subarray(0, feed)).toString('utf8');
      }
      this.chunks = [buffer];
      if (buffer.length > limit) throw new BridgeError('too_large', 'The reply line is too long.');
      if (this.failure) throw new BridgeError('io', `Bridge connection failed: ${this.failure.message}`);
      if (this.ended) {
        this.chunks = [];
        this.size = 0;
        return buffer.length > 0 ? stripCarriageReturn(buffer).toString('utf8') : null;
      }
      const left = deadline - Date.now();
      if (left <= 0) throw new BridgeError('timeout', 'The app did not answer in time.');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiter = () => {
          clearTimeout(timer);
          resolve();
        };
      });
    }
  }
}

function stripCarriageReturn(bytes) {
  return bytes.length > 0 && bytes[bytes.length - 1] === 0x0d ? bytes.subarray(0, -1) : bytes;
}

function connect(endpoint) {
  return new Promise((resolve, reject) => {
    const socket = createConnection(endpoint);
    socket.once('connect', () => {
      socket.removeListener('error', reject);
      resolve(socket);
    });
    socket.once('error', (error) => {
      reject(
        new BridgeError(
          'not_running',
          `Cannot reach Tessellarium at ${endpoint} (${error.code || error.message}). Is the app running with local access on?`,
        ),
      );
    });
  });
}

// Sends one request and resolves with the parsed reply object: {ok: true, result} or
// {ok: false, error: {code, ...}}.
export async function callBridge(method, params = {}, options = {}) {
  const pointer = options.pointer ?? (await readPointer(options.pointerPath));
  const json = JSON.stringify({ method, params, client: options.client ?? 'cli' });
  if (Buffer.byteLength(json, 'utf8') > MAX_JSON) {
    return { ok: false, error: { code: 'too_large' } };
  }
  const socket = await connect(pointer.endpoint);
  const reader = new LineReader(socket);
  try {
    const clientNonce = randomBytes(16).toString('hex');
    socket.write(`${JSON.stringify({ v: 1, cn: clientNonce })}\n`);
    const helloLine = await reader.next(HELLO_LINE_LIMIT, 5_000);
    if (helloLine === null) {
      throw new BridgeError('refused', 'The app closed the connection during the handshake.');
    }
    let hello;
    try {
      hello = JSON.parse(helloLine);
    } catch {
      throw new BridgeError('bad_hello', 'The app answered the handshake with something unreadable.');
    }
    if (hello && typeof hello === 'object' && 'error' in hello) {
      throw new BridgeError('unsupported', 'This client speaks a bridge version the app does not serve.');
    }
    const serverNonce = hello?.sn;
    const proof = hello?.proof;
    if (
      typeof serverNonce !== 'string' ||
      !/^[0-9a-f]{32}$/.test(serverNonce) ||
      typeof proof !== 'string' ||
      !/^[0-9a-fA-F]{64}$/.test(proof) ||
      !timingSafeEqual(Buffer.from(proof, 'hex'), serverProof(pointer.key, clientNonce, serverNonce))
    ) {
      // Whoever answered does not hold the key: the request is never sent.
      throw new BridgeError('bad_proof', 'The bridge endpoint did not prove it is the running app.');
    }
    socket.write(`${requestMac(pointer.key, serverNonce, json)} ${json}\n`);
    const replyLine = await reader.next(MAX_JSON, options.replyWaitMs ?? REPLY_WAIT_MS);
    if (replyLine === null) {
      throw new BridgeError(
        'closed',
        'The app closed the connection without a reply (the request was refused or the bridge stopped).',
      );
    }
    try {
      return JSON.parse(replyLine);
    } catch {
      throw new BridgeError('bad_reply', 'The app sent a reply that is not JSON.');
    }
  } finally {
    socket.destroy();
  }
}
