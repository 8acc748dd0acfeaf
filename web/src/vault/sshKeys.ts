// SSH keys of the vault: new Ed25519 pairs in OpenSSH's own file format, fingerprints of public
// lines, and the files an SSH client accepts (the private half written so others cannot read it).
import { ed25519 } from '@noble/curves/ed25519.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { fillRandom } from '../crypto/random';
import { concatBytes } from '../crypto/encoding';

const encoder = new TextEncoder();

function wireString(bytes: Uint8Array | string): Uint8Array {
  const body = typeof bytes === 'string' ? encoder.encode(bytes) : bytes;
  const out = new Uint8Array(4 + body.length);
  new DataView(out.buffer).setUint32(0, body.length);
  out.set(body, 4);
  return out;
}


const toBase64 = (bytes: Uint8Array): string => btoa(String.fromCharCode(...bytes));
function fromBase64(text: string): Uint8Array | null {
  try {
    return Uint8Array.from(atob(text), (char) => char.charCodeAt(0));
  } catch {
    return null;
  }
}

const cleanComment = (comment: string): string => comment.replace(/\s+/g, ' ').trim();

const ED25519 = 'ssh-ed25519';
const publicBlob = (publicKey: Uint8Array): Uint8Array => concatBytes(wireString(ED25519), wireString(publicKey));

/** "ssh-ed25519 <base64> <comment>", the comment left out when empty. */
export function ed25519PublicLine(publicKey: Uint8Array, comment: string): string {
  const note = cleanComment(comment);
  return `${ED25519} ${toBase64(publicBlob(publicKey))}${note ? ` ${note}` : ''}`;
}

/** An unencrypted "openssh-key-v1" private key file holding one Ed25519 key. */
export function openSshEd25519PrivateKey(seed: Uint8Array, publicKey: Uint8Array, comment: string, check: Uint8Array = fillRandom(new Uint8Array(4))): string {
  const section = concatBytes(check, check, wireString(ED25519), wireString(publicKey), wireString(concatBytes(seed, publicKey)), wireString(cleanComment(comment)));
  const padding = Uint8Array.from({ length: (8 - (section.length % 8)) % 8 }, (_, index) => index + 1);
  const file = concatBytes(
    encoder.encode('openssh-key-v1\0'),
    wireString('none'),
    wireString('none'),
    wireString(new Uint8Array()),
    Uint8Array.of(0, 0, 0, 1),
    wireString(publicBlob(publicKey)),
    wireString(concatBytes(section, padding)),
  );
  const lines = toBase64(file).match(/.{1,70}/g) ?? [];
  return `-----BEGIN OPENSSH PRIVATE KEY-----\n${lines.join('\n')}\n-----END OPENSSH PRIVATE KEY-----\n`;
}

const PKCS8_PREFIX = Uint8Array.of(0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20);

/** The 32-byte seed of an Ed25519 PKCS#8 key in its one plain form; null for anything else. */
export function ed25519SeedFromPkcs8(bytes: Uint8Array): Uint8Array | null {
  if (bytes.length !== PKCS8_PREFIX.length + 32 || !PKCS8_PREFIX.every((byte, index) => bytes[index] === byte)) return null;
  return bytes.slice(PKCS8_PREFIX.length);
}

export interface SshKeyPair {
  privateKey: string;
  publicKey: string;
}

/** A new pair from the platform's Ed25519; null where the web view cannot make one. */
export async function generateEd25519Pair(comment: string): Promise<SshKeyPair | null> {
  try {
    const pair = (await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify'])) as CryptoKeyPair;
    const pkcs8 = new Uint8Array(await crypto.subtle.exportKey('pkcs8', pair.privateKey));
    const publicKey = new Uint8Array(await crypto.subtle.exportKey('raw', pair.publicKey));
    const seed = ed25519SeedFromPkcs8(pkcs8);
    pkcs8.fill(0);
    if (!seed || publicKey.length !== 32) return null;
    const privateKey = openSshEd25519PrivateKey(seed, publicKey, comment).trimEnd();
    seed.fill(0);
    return { privateKey, publicKey: ed25519PublicLine(publicKey, comment) };
  } catch {
    return null;
  }
}

// Public lines.

export type SshKeyType = 'ED25519' | 'RSA' | 'ECDSA';

export function sshKeyType(line: string): SshKeyType | null {
  const type = line.trim().split(/\s+/)[0] ?? '';
  if (type === ED25519) return 'ED25519';
  if (type === 'ssh-rsa') return 'RSA';
  return type.startsWith('ecdsa-sha2-') ? 'ECDSA' : null;
}

/** The comment of a public line: its third token onward. */
export const sshKeyComment = (line: string): string => line.trim().split(/\s+/).slice(2).join(' ');

/** "SHA256:<base64 without padding>" of the line's blob; null when the blob does not match its type. */
export function sshFingerprint(line: string): string | null {
  const [type, encoded] = line.trim().split(/\s+/);
  if (!type || !encoded) return null;
  const blob = fromBase64(encoded);
  const prefix = wireString(type);
  if (!blob || blob.length <= prefix.length || !prefix.every((byte, index) => blob[index] === byte)) return null;
  return `SHA256:${toBase64(sha256(blob)).replace(/=+$/, '')}`;
}

export function sshKeyFileName(publicLine: string, kind: 'private' | 'public'): string {
  const type = publicLine.trim().split(/\s+/)[0] ?? '';
  const base =
    type === ED25519 ? 'id_ed25519'
    : type === 'ssh-rsa' ? 'id_rsa'
    : type === 'sk-ssh-ed25519@openssh.com' ? 'id_ed25519_sk'
    : type === 'sk-ecdsa-sha2-nistp256@openssh.com' ? 'id_ecdsa_sk'
    : type.startsWith('ecdsa-sha2-') ? 'id_ecdsa'
    : 'ssh_key';
  return kind === 'public' ? `${base}.pub` : base;
}

const PEM = /^-----BEGIN PRIVATE KEY-----\n([A-Za-z0-9+/=\n]+)\n-----END PRIVATE KEY-----$/;

/**
 * The private half as a file: a PEM PKCS#8 Ed25519 key is rewritten in OpenSSH's format (its
 * public half computed from the seed, the comment taken from the item's public line); anything
 * else is kept as it is, with a final newline.
 */
export function privateKeyFileText(privateKey: string, publicLine: string): string {
  const text = privateKey.replace(/\r\n?/g, '\n').trim();
  const pem = PEM.exec(text);
  const der = pem ? fromBase64(pem[1]!.replace(/\n/g, '')) : null;
  const seed = der ? ed25519SeedFromPkcs8(der) : null;
  if (!seed) return `${text}\n`;
  let publicKey: Uint8Array;
  try {
    publicKey = ed25519.getPublicKey(seed);
  } catch {
    const blob = fromBase64(publicLine.trim().split(/\s+/)[1] ?? '');
    if (!blob || sshKeyType(publicLine) !== 'ED25519') return `${text}\n`;
    publicKey = blob.slice(-32);
  }
  return openSshEd25519PrivateKey(seed, publicKey, sshKeyComment(publicLine));
}

export type SaveBlob = (blob: Blob, name: string, options: { mime: string; mode?: number }) => Promise<{ ok: boolean }>;

/** Saves one half through the save dialog: the private half readable by its owner only. */
export async function downloadSshKey(kind: 'private' | 'public', key: SshKeyPair, save: SaveBlob): Promise<{ ok: boolean }> {
  const text = kind === 'private' ? privateKeyFileText(key.privateKey, key.publicKey) : `${key.publicKey.replace(/\s+/g, ' ').trim()}\n`;
  const blob = new Blob([text], { type: 'application/octet-stream' });
  return save(blob, sshKeyFileName(key.publicKey, kind), { mime: 'application/octet-stream', mode: kind === 'private' ? 0o600 : undefined });
}
