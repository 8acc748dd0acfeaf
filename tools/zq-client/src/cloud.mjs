// Cloud mode: a computer paired with a one-time code from the app writes sealed notes into the
// account's inbox on the sync service, for the app to take in after its next sync. The client never
// holds a key that opens the account's notes: only the inbox's public key and its own credential.
import { createCipheriv, createHash, createPublicKey, diffieHellman, generateKeyPairSync, hkdfSync, randomBytes, randomUUID } from 'node:crypto';
import { chmod, mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { homedir, hostname } from 'node:os';
import { join } from 'node:path';

const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const SEAL_INFO = 'tessellarium-inbox-box-v1';
const ROW_AAD_PREFIX = 'tessellarium-inbox-v';
const X25519_SPKI = Buffer.from('302a300506032b656e032100', 'hex');
const PAD = 4096;

/* global __ZQ_SERVICE__ */
// The sync service this build talks to, set when the client is bundled.
const BUILT_SERVICE = typeof __ZQ_SERVICE__ === 'object' && __ZQ_SERVICE__ !== null ? __ZQ_SERVICE__ : null;

export class CloudError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

/** The secret and the inbox public key of a pasted code; null for a wrong prefix, character or checksum. */
export function readCode(text) {
  const match = /^zqx([12])-([\s\S]*)$/i.exec(String(text).trim());
  if (!match) return null;
  let bits = '';
  for (const char of match[2].replace(/\s+/g, '').toUpperCase()) {
    const value = ALPHABET.indexOf(char);
    if (value < 0) return null;
    bits += value.toString(2).padStart(5, '0');
  }
  const whole = bits.length - (bits.length % 8);
  if (/1/.test(bits.slice(whole))) return null;
  const bytes = Buffer.from((bits.slice(0, whole).match(/.{8}/g) ?? []).map((byte) => parseInt(byte, 2)));
  if (bytes.length < 5) return null;
  const body = bytes.subarray(0, bytes.length - 4);
  const sum = createHash('sha256').update(Buffer.from([0x70])).update(body).digest().subarray(0, 4);
  if (!sum.equals(bytes.subarray(bytes.length - 4)) || body[0] !== Number(match[1])) return null;
  // A signed code needs a signing client; this one sends version 1 rows only.
  if (body[0] !== 1 || (body.length !== 49 && body.length !== 81)) return null;
  return { secret: Buffer.from(body.subarray(1, 17)), inboxPublicKey: Buffer.from(body.subarray(17, 49)) };
}

const rotl = (value, shift) => ((value << shift) | (value >>> (32 - shift))) >>> 0;

/** HChaCha20: the subkey of XChaCha20 from the key and the first 16 bytes of the nonce. */
export function hchacha20(key, nonce16) {
  const s = new Uint32Array(16);
  s.set([0x61707865, 0x3320646e, 0x79622d32, 0x6b206574]);
  for (let i = 0; i < 8; i++) s[4 + i] = key.readUInt32LE(4 * i);
  for (let i = 0; i < 4; i++) s[12 + i] = nonce16.readUInt32LE(4 * i);
  const quarter = (a, b, c, d) => {
    s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 16);
    s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 12);
    s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 8);
    s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 7);
  };
  for (let round = 0; round < 10; round++) {
    quarter(0, 4, 8, 12); quarter(1, 5, 9, 13); quarter(2, 6, 10, 14); quarter(3, 7, 11, 15);
    quarter(0, 5, 10, 15); quarter(1, 6, 11, 12); quarter(2, 7, 8, 13); quarter(3, 4, 9, 14);
  }
  const out = Buffer.alloc(32);
  for (let i = 0; i < 4; i++) {
    out.writeUInt32LE(s[i], 4 * i);
    out.writeUInt32LE(s[12 + i], 16 + 4 * i);
  }
  return out;
}

/** XChaCha20-Poly1305 (as libsodium's IETF construction): ciphertext followed by the 16-byte tag. */
export function xchachaSeal(key, nonce24, plain, aad) {
  const subkey = hchacha20(key, nonce24.subarray(0, 16));
  const cipher = createCipheriv('chacha20-poly1305', subkey, Buffer.concat([Buffer.alloc(4), nonce24.subarray(16)]), { authTagLength: 16 });
  cipher.setAAD(aad, { plaintextLength: plain.length });
  const sealed = Buffer.concat([cipher.update(plain), cipher.final(), cipher.getAuthTag()]);
  subkey.fill(0);
  return sealed;
}

/** A version 1 inbox row: the item JSON, padded with spaces, sealed to the inbox key for this account, kind and row. */
export function sealRow(inboxPublicKey, account, kind, rowId, item) {
  const { publicKey, privateKey } = generateKeyPairSync('x25519');
  const ephemeral = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const peer = createPublicKey({ key: Buffer.concat([X25519_SPKI, Buffer.from(inboxPublicKey)]), format: 'der', type: 'spki' });
  const shared = diffieHellman({ privateKey, publicKey: peer });
  const key = Buffer.from(hkdfSync('sha256', shared, Buffer.concat([ephemeral, Buffer.from(inboxPublicKey)]), SEAL_INFO, 32));
  shared.fill(0);
  const json = Buffer.from(JSON.stringify(item), 'utf8');
  const plain = Buffer.concat([json, Buffer.alloc(PAD - (json.length % PAD), 0x20)]);
  const nonce = randomBytes(24);
  const aad = Buffer.concat([Buffer.from(`${ROW_AAD_PREFIX}1:${account}:${kind}:${rowId}:`), ephemeral]);
  const sealed = xchachaSeal(key, nonce, plain, aad);
  key.fill(0);
  return Buffer.concat([Buffer.from([1]), ephemeral, nonce, sealed]);
}

export function credentialPath(env = process.env) {
  const base = env.XDG_CONFIG_HOME && env.XDG_CONFIG_HOME.startsWith('/') ? env.XDG_CONFIG_HOME : join(homedir(), '.config');
  return join(base, 'tessellarium', 'cloud.json');
}

/** Written whole through a private sibling and a rename; only this user may read it. */
async function writePrivate(path, text) {
  await mkdir(join(path, '..'), { recursive: true, mode: 0o700 });
  const temporary = `${path}.${randomBytes(6).toString('hex')}.partial`;
  try {
    await writeFile(temporary, text, { mode: 0o600, flag: 'wx' });
    await chmod(temporary, 0o600);
    await rename(temporary, path);
  } catch (error) {
    await rm(temporary, { force: true });
    throw error;
  }
}

export async function readLogin(path = credentialPath()) {
  let text;
  try {
    text = await readFile(path, 'utf8');
  } catch {
    return null;
  }
  try {
    const login = JSON.parse(text);
    const valid =
      login?.v === 1 && typeof login.url === 'string' && typeof login.key === 'string' && typeof login.account === 'string' &&
      typeof login.credential === 'string' && typeof login.inboxPublicKey === 'string';
    return valid ? login : null;
  } catch {
    return null;
  }
}

async function callService(service, body) {
  let response;
  try {
    response = await fetch(`${service.url}/functions/v1/extension-client`, {
      method: 'POST',
      headers: { apikey: service.key, authorization: `Bearer ${service.key}`, 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  } catch {
    throw new CloudError('unreachable', 'Cannot reach the sync service. Check your connection and try again.');
  }
  const answer = await response.json().catch(() => null);
  if (!response.ok) throw new CloudError(answer?.code ?? 'unreachable', answer?.message ?? `The sync service answered ${response.status}.`);
  return answer;
}

/** Redeems a pasted code and keeps the credential; the code and the credential are never printed. */
export async function login(codeText, options = {}) {
  const service = options.service ?? BUILT_SERVICE;
  if (!service) throw new CloudError('no_service', 'This build of tessellarium has no sync service to log in to.');
  const code = readCode(codeText);
  if (!code) throw new CloudError('bad_code', 'That is not a code from Tessellarium. Make a new one under Command line and paste it whole.');
  const label = (options.label ?? hostname()).slice(0, 100);
  const answer = await callService(service, { action: 'redeem', secret: code.secret.toString('base64'), label });
  if (answer?.client !== 'cli' || typeof answer.credential !== 'string') {
    throw new CloudError('bad_code', 'That code was made for a browser. Make one under Command line, "Code for tessellarium".');
  }
  await writePrivate(
    options.path ?? credentialPath(),
    `${JSON.stringify({ v: 1, url: service.url, key: service.key, account: answer.account, credential: answer.credential, inboxPublicKey: code.inboxPublicKey.toString('base64') })}\n`,
  );
  return { label };
}

/** The first line with text, without its heading marks, at most 200 code points. */
export function titleOf(markdown) {
  const line = markdown.split('\n').map((text) => text.replace(/^\s*#{1,6}\s+/, '').trim()).find((text) => text !== '') ?? '';
  return [...line].slice(0, 200).join('');
}

/** Sends a note to the account's inbox; it lands in the Agent folder after the app's next sync. */
export async function saveToCloud(markdown, tags, options = {}) {
  const login = options.login ?? (await readLogin(options.path));
  if (!login) throw new CloudError('not_logged_in', 'Tessellarium is not running here and this computer is not logged in. Run tessellarium login first.');
  const id = randomUUID();
  const item = { v: 1, id, title: options.title ?? titleOf(markdown), markdown };
  if (tags.length > 0) item.tags = tags;
  const payload = sealRow(Buffer.from(login.inboxPublicKey, 'base64'), login.account, 'note', id, item);
  await callService({ url: login.url, key: login.key }, { action: 'inbox', credential: login.credential, id, kind: 'note', payload: payload.toString('base64') });
  return { id };
}
