import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToBase64, bytesToHex, utf8Bytes, zeroBytes } from './encoding';
import {
  AUTH_PASSWORD_INFO,
  DEVICE_ID_INFO_PREFIX,
  FINGERPRINT_PEPPER_INFO,
  INBOX_KEY_INFO,
  LOCAL_DATA_KEY_INFO,
  SESSION_SEAL_KEY_INFO,
  SIGNING_KEY_INFO,
  SYNC_KEY_INFO,
} from './keyLabels';
import { phraseToEntropy } from './phrase';
import { randomBytes } from './random';

/**
 * The synthetic mail domain of sync-service logins. It names no mailbox: the login name only has to
 * be a unique address per account, so the reserved ".invalid" top-level domain keeps it from ever
 * reaching anyone.
 */
export const AUTH_EMAIL_DOMAIN = 'accounts.tessellarium.invalid';

/** HKDF-SHA256; without a salt it uses the all-zero salt of 32 bytes. */
export function hkdfSha256(inputKey: Uint8Array, info: Uint8Array, length: number, salt?: Uint8Array): Uint8Array {
  return hkdf(sha256, inputKey, salt, info, length);
}

function subKey(inputKey: Uint8Array, label: string, length = 32): Uint8Array {
  return hkdfSha256(inputKey, utf8Bytes(label), length);
}

function requireSeed(seed: Uint8Array): void {
  if (!(seed instanceof Uint8Array) || seed.length !== 64) throw new Error('a seed is 64 bytes');
}

export type SigningKeyPair = { privateKey: Uint8Array; publicKey: Uint8Array };

/** Ed25519 key pair of the phrase; the public key in hex names the phrase at the sync service. */
export async function deriveSigningKey(seed: Uint8Array): Promise<SigningKeyPair> {
  requireSeed(seed);
  const privateKey = subKey(seed, SIGNING_KEY_INFO);
  return { privateKey, publicKey: signingPublicKey(privateKey) };
}

export function signingPublicKey(privateKey: Uint8Array): Uint8Array {
  return ed25519.getPublicKey(privateKey);
}

/** Ed25519 signature (64 bytes) of the UTF-8 of a text. */
export function signText(privateKey: Uint8Array, text: string): Uint8Array {
  return ed25519.sign(utf8Bytes(text), privateKey);
}

export function verifyTextSignature(signature: Uint8Array, text: string, publicKey: Uint8Array): boolean {
  try {
    return ed25519.verify(signature, utf8Bytes(text), publicKey);
  } catch {
    return false;
  }
}

/** The sync key: seals everything that leaves the device. */
export function deriveEncryptionKey(seed: Uint8Array): Uint8Array {
  requireSeed(seed);
  return subKey(seed, SYNC_KEY_INFO);
}

/** Seals rows at rest and local records. */
export function deriveLocalDataKey(seed: Uint8Array): Uint8Array {
  requireSeed(seed);
  return subKey(seed, LOCAL_DATA_KEY_INFO);
}

/** The X25519 secret key of the account's inbox. */
export function deriveInboxKey(seed: Uint8Array): Uint8Array {
  requireSeed(seed);
  return subKey(seed, INBOX_KEY_INFO);
}

export function inboxPublicKey(inboxKey: Uint8Array): Uint8Array {
  return x25519.getPublicKey(inboxKey);
}

export function deriveFpPepper(seed: Uint8Array): Uint8Array {
  requireSeed(seed);
  return subKey(seed, FINGERPRINT_PEPPER_INFO);
}

/**
 * From the phrase's entropy, not its seed: other devices derive it the same way to open the session
 * copies they wrote.
 */
export function deriveSessionSealKey(phrase: string): Uint8Array {
  const entropy = phraseToEntropy(phrase);
  try {
    return subKey(entropy, SESSION_SEAL_KEY_INFO);
  } finally {
    zeroBytes(entropy);
  }
}

/** The sync-service login password: 64 lowercase hex characters. */
export function deriveAuthPassword(seed: Uint8Array): string {
  requireSeed(seed);
  const key = subKey(seed, AUTH_PASSWORD_INFO);
  try {
    return bytesToHex(key);
  } finally {
    zeroBytes(key);
  }
}

export function authEmailForPubkey(accountId: string): string {
  return `${accountId.toLowerCase()}@${AUTH_EMAIL_DOMAIN}`;
}

export function generateDeviceSecret(): Uint8Array {
  return randomBytes(32);
}

/** Names this device in the account's device list: 32 lowercase hex characters. */
export function deriveDeviceId(accountId: string, deviceSecret: Uint8Array): string {
  if (!(deviceSecret instanceof Uint8Array) || deviceSecret.length !== 32) {
    throw new Error('a device secret is 32 bytes');
  }
  return bytesToHex(subKey(deviceSecret, DEVICE_ID_INFO_PREFIX + accountId, 16));
}

export type DeviceDescription = { platform: string; gpu?: string | null; cores: number; language: string };
export type FingerprintHashes = {
  platform_hash: string;
  gpu_hash: string | null;
  cores_hash: string;
  language_hash: string;
};

/** Stable per-account hashes, so the sync service never sees this device's own words. */
export function computeFpHashes(device: DeviceDescription, pepper: Uint8Array): FingerprintHashes {
  const hash = (field: string, value: string) => bytesToBase64(hmac(sha256, pepper, utf8Bytes(`${field}:${value}`)));
  const gpu = device.gpu ?? '';
  return {
    platform_hash: hash('platform', device.platform),
    gpu_hash: gpu === '' || gpu === 'unknown' ? null : hash('gpu', gpu),
    cores_hash: hash('cores', String(device.cores)),
    language_hash: hash('language', device.language),
  };
}
