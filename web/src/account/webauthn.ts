import { utf8Bytes } from '../crypto/encoding';

// Small WebAuthn helpers shared by the unlock methods: byte views, the PRF output of a credential,
// and the one step that turns a device or biometric secret into an AES-GCM key.

/** The view's own ArrayBuffer when it covers all of it, else a copy of exactly the viewed bytes. */
export function toArrayBuffer(bytes: Uint8Array): ArrayBuffer {
  const { buffer, byteOffset, byteLength } = bytes;
  if (buffer instanceof ArrayBuffer && byteOffset === 0 && byteLength === buffer.byteLength) return buffer;
  return bytes.slice().buffer;
}

type PrfExtensionResults = { enabled?: boolean; results?: { first?: BufferSource; second?: BufferSource } };

/** The credential's PRF extension results, or nothing when the browser cannot give them. */
export function prfResults(credential: { getClientExtensionResults(): unknown } | null | undefined): PrfExtensionResults | undefined {
  try {
    const results = credential?.getClientExtensionResults() as { prf?: PrfExtensionResults } | undefined;
    return results?.prf;
  } catch {
    return undefined;
  }
}

/** A PRF output is usable only when it is exactly 32 bytes. */
export function prfOutput32(value: BufferSource | null | undefined): Uint8Array | undefined {
  if (value === null || value === undefined) return undefined;
  let bytes: Uint8Array;
  if (value instanceof ArrayBuffer) bytes = new Uint8Array(value);
  else if (ArrayBuffer.isView(value)) bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  else return undefined;
  return bytes.length === 32 ? bytes : undefined;
}

/** HKDF-SHA256 with an empty salt and an ASCII label, to a non-extractable AES-GCM-256 key. */
export async function hkdfAesKey(secret: Uint8Array, label: string): Promise<CryptoKey> {
  const copy = secret.slice();
  let material: CryptoKey;
  try {
    material = await crypto.subtle.importKey('raw', toArrayBuffer(copy), 'HKDF', false, ['deriveKey']);
  } finally {
    copy.fill(0);
  }
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(0), info: toArrayBuffer(utf8Bytes(label)) },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

type SignalingCredential = { signalUnknownCredential?: (options: { rpId: string; credentialId: string }) => unknown };

/** Lets the platform forget a credential this app no longer uses; every failure is ignored. */
export function signalUnknownCredential(rpId: string, credentialId: string): void {
  try {
    const signal = (globalThis as { PublicKeyCredential?: SignalingCredential }).PublicKeyCredential?.signalUnknownCredential;
    if (typeof signal !== 'function') return;
    const pending = signal.call((globalThis as { PublicKeyCredential?: unknown }).PublicKeyCredential, { rpId, credentialId });
    if (pending && typeof (pending as Promise<unknown>).catch === 'function') (pending as Promise<unknown>).catch(() => undefined);
  } catch {
    // the platform may keep the credential; nothing here depends on it
  }
}
