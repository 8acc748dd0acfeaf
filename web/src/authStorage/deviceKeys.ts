// Keys from the native key store: a fresh 32-byte device secret with its handle, or the secret of
// an existing handle, each turned at once into a non-extractable AES-GCM key under a label.

import { hkdfAesKey } from '../account/webauthn';
import { hexToBytes, zeroBytes } from '../crypto/encoding';
import { DEVICE_WRAP_LABEL } from '../crypto/keyLabels';
import { authEnvironment } from './environment';

export const DEVICE_KEY_TIMEOUT_MS = 15_000;
export const INTERACTIVE_TIMEOUT_MS = 75_000;
export const DEVICE_SECRET_LENGTH = 32;
/** Two lowercase letters, a digit, ".", then hex digits and dots: a key-store handle never holds ":". */
export const DEVICE_HANDLE_SHAPE = /^[a-z]{2}[0-9]\.[0-9a-f.]+$/;

/** The call's promise against a timer that rejects with "timeout"; the timer ends with the call. */
export function withTimeout<T>(call: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('timeout')), ms);
  });
  return Promise.race([call, timeout]).finally(() => clearTimeout(timer));
}

function secretBytes(value: unknown): Uint8Array | null {
  if (typeof value !== 'string') return null;
  try {
    const bytes = hexToBytes(value);
    if (bytes.length === DEVICE_SECRET_LENGTH) return bytes;
    zeroBytes(bytes);
  } catch {
    // not hexadecimal
  }
  return null;
}

async function keyFromSecret(secret: Uint8Array, label: string): Promise<CryptoKey> {
  try {
    return await hkdfAesKey(secret, label);
  } finally {
    zeroBytes(secret);
  }
}

export type DeviceKey = { handle: string; key: CryptoKey };

export async function createDeviceKey(label: string = DEVICE_WRAP_LABEL): Promise<DeviceKey | 'unsupported' | 'failed'> {
  const environment = authEnvironment();
  if (!environment.nativeShell()) return 'unsupported';
  let reply: unknown;
  try {
    reply = await withTimeout(environment.invoke('device_key_create'), DEVICE_KEY_TIMEOUT_MS);
  } catch (error) {
    return error === 'unsupported' ? 'unsupported' : 'failed';
  }
  const fields = (reply ?? {}) as { handle?: unknown; secret?: unknown };
  const handle = fields.handle;
  const secret = secretBytes(fields.secret);
  if (!secret) return 'failed';
  if (typeof handle !== 'string' || !DEVICE_HANDLE_SHAPE.test(handle)) {
    zeroBytes(secret);
    return 'failed';
  }
  try {
    return { handle, key: await keyFromSecret(secret, label) };
  } catch {
    return 'failed';
  }
}

export async function openDeviceKey(
  handle: string,
  interactive = false,
  label: string = DEVICE_WRAP_LABEL,
): Promise<CryptoKey | 'cancelled' | null> {
  if (typeof handle !== 'string' || !DEVICE_HANDLE_SHAPE.test(handle)) return null;
  let reply: unknown;
  try {
    reply = await withTimeout(
      authEnvironment().invoke('device_key_open', { handle, interactive }),
      interactive ? INTERACTIVE_TIMEOUT_MS : DEVICE_KEY_TIMEOUT_MS,
    );
  } catch (error) {
    return error === 'cancelled' ? 'cancelled' : null;
  }
  const secret = secretBytes(reply);
  if (!secret) return null;
  try {
    return await keyFromSecret(secret, label);
  } catch {
    return null;
  }
}

export async function aesGcmEncrypt(key: CryptoKey, iv: Uint8Array, plain: Uint8Array): Promise<Uint8Array> {
  const sealed = await globalThis.crypto.subtle.encrypt(
    { name: 'AES-GCM', iv: iv as Uint8Array<ArrayBuffer> },
    key,
    plain as Uint8Array<ArrayBuffer>,
  );
  return new Uint8Array(sealed);
}

export async function aesGcmDecrypt(key: CryptoKey, iv: Uint8Array, sealed: Uint8Array): Promise<Uint8Array> {
  const plain = await globalThis.crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: iv as Uint8Array<ArrayBuffer> },
    key,
    sealed as Uint8Array<ArrayBuffer>,
  );
  return new Uint8Array(plain);
}
