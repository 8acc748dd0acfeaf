// PINs and passcodes: a PIN is exactly four decimal digits, every other secret is a passcode.

export const LEGACY_PIN_ITERATIONS = 100_000;
export const PIN_ITERATIONS = 600_000;
export const PIN_SALT_LENGTH = 16;
export const PASSCODE_SALT_LENGTH = 24;
export const PASSCODE_MIN_LENGTH = 8;
export const PASSCODE_MAX_LENGTH = 256;

export type SecretKind = 'pin' | 'passcode';

export function normalizeSecret(secret: string): string {
  return secret.normalize('NFC');
}

export function isPasscode(secret: string): boolean {
  return !/^[0-9]{4}$/.test(secret);
}

export function saltLength(secret: string): number {
  return isPasscode(secret) ? PASSCODE_SALT_LENGTH : PIN_SALT_LENGTH;
}

/** A stored salt of 24 bytes marks a passcode record. */
export function isPasscodeSalt(base64Salt: string | null | undefined): boolean {
  if (typeof base64Salt !== 'string') return false;
  try {
    return atob(base64Salt).length === PASSCODE_SALT_LENGTH;
  } catch {
    return false;
  }
}

export function passcodeRules(secret: string): { longEnough: boolean; notOnlyDigits: boolean; notTooLong: boolean } {
  const normalized = normalizeSecret(secret);
  const codePoints = [...normalized].length;
  return {
    longEnough: codePoints >= PASSCODE_MIN_LENGTH,
    notOnlyDigits: !/^[0-9]*$/.test(normalized),
    notTooLong: codePoints <= PASSCODE_MAX_LENGTH,
  };
}

export function isValidPasscode(secret: string): boolean {
  const rules = passcodeRules(secret);
  return rules.longEnough && rules.notOnlyDigits && rules.notTooLong;
}

export function isSecretComplete(kind: SecretKind, text: string): boolean {
  return kind === 'pin' ? text.length >= 4 : text.length >= 1;
}

/** PBKDF2-HMAC-SHA256 over the UTF-8 of the NFC secret; the platform's crypto only. */
async function pbkdf2Material(secret: string): Promise<CryptoKey> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new Error('PIN requires a secure connection (HTTPS). Please access the app over HTTPS.');
  const bytes = new TextEncoder().encode(normalizeSecret(secret));
  try {
    // The platform copies the bytes into the key it makes; this copy of the PIN is wiped.
    return await subtle.importKey('raw', bytes, 'PBKDF2', false, ['deriveBits', 'deriveKey']);
  } finally {
    bytes.fill(0);
  }
}

export async function derivePinKey(secret: string, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const material = await pbkdf2Material(secret);
  return globalThis.crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: salt as Uint8Array<ArrayBuffer>, iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

export async function derivePinHash(secret: string, salt: Uint8Array, iterations: number): Promise<Uint8Array> {
  const material = await pbkdf2Material(secret);
  const bits = await globalThis.crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: salt as Uint8Array<ArrayBuffer>, iterations },
    material,
    256,
  );
  return new Uint8Array(bits);
}
