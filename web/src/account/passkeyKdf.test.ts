// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bytesToHex } from '../crypto/encoding';
import { derivePasskeyScrypt } from './passkeyKdf';

const SALT = new Uint8Array(32).fill(5);

describe('derivePasskeyScrypt', () => {
  it.each<[string, unknown, Uint8Array, string]>([
    ['an empty password', '', SALT, 'empty password'],
    ['a password that is not text', 1234, SALT, 'empty password'],
    ['a 16-byte salt', 'secret', new Uint8Array(16), 'salt must be 32 bytes'],
    ['a password of 1,025 bytes', 'a'.repeat(1025), SALT, 'password out of bounds'],
    ['a password of 513 two-byte characters', 'é'.repeat(513), SALT, 'password out of bounds'],
  ])('refuses %s', async (_, password, salt, message) => {
    await expect(derivePasskeyScrypt(password, salt)).rejects.toThrow(message);
  });

  it('gives the same 32 bytes for a password typed composed or decomposed, and others for another salt', async () => {
    const composed = await derivePasskeyScrypt('caf\u00e9 \u00c5ngstr\u00f6m', SALT);
    const decomposed = await derivePasskeyScrypt('cafe\u0301 A\u030angstro\u0308m', SALT);
    expect(composed).toHaveLength(32);
    expect(bytesToHex(decomposed)).toBe(bytesToHex(composed));
    expect(bytesToHex(await derivePasskeyScrypt('cafe\u0301 A\u030angstro\u0308m', new Uint8Array(32)))).not.toBe(bytesToHex(composed));
  });
});
