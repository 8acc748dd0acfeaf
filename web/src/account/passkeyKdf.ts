import { scryptAsync } from '@noble/hashes/scrypt.js';
import { utf8Bytes } from '../crypto/encoding';

export { PASSKEY_PW_HKDF_INFO } from '../crypto/keyLabels';

// The stretching of a sign-in passkey slot's password. The parameters are frozen: every slot
// already written opens only with exactly these.

export const PASSKEY_SCRYPT = { N: 65_536, r: 8, p: 2, dkLen: 32 } as const;
const MAX_PASSWORD_BYTES = 1024;
const SALT_BYTES = 32;

/** scrypt of the NFC form of the password; yields to the page every 10 ms while it works. */
export async function derivePasskeyScrypt(password: unknown, salt: Uint8Array): Promise<Uint8Array> {
  if (typeof password !== 'string' || password === '') throw new Error('empty password');
  if (!(salt instanceof Uint8Array) || salt.length !== SALT_BYTES) throw new Error('salt must be 32 bytes');
  const bytes = utf8Bytes(password.normalize('NFC'));
  try {
    if (bytes.length === 0 || bytes.length > MAX_PASSWORD_BYTES) throw new Error('password out of bounds');
    return await scryptAsync(bytes, salt, { ...PASSKEY_SCRYPT, asyncTick: 10 });
  } finally {
    bytes.fill(0);
  }
}
