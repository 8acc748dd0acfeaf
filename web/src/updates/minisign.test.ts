import { describe, expect, it } from 'vitest';
import { verifyMinisign } from './minisign';
import { FLOOR_7, FLOOR_7_LEGACY, FLOOR_7_OTHER_KEY, TEST_POLICY_KEY } from './testFixtures';

const bytes = (text: string) => new TextEncoder().encode(text);
const ORDER = 2n ** 252n + 27742317777372353535851937790883648493n;

/** The signature line's base64 with its 74 bytes passed through `edit`. */
function editSignature(signature: string, edit: (raw: Uint8Array) => void): string {
  const lines = signature.split('\n');
  const raw = Uint8Array.from(atob(lines[1]!), (char) => char.charCodeAt(0));
  edit(raw);
  lines[1] = btoa(String.fromCharCode(...raw));
  return lines.join('\n');
}

// S + L encodes the same scalar; only a lenient verifier accepts it.
function nonCanonicalS(raw: Uint8Array): void {
  const s = raw.subarray(42, 74);
  let value = 0n;
  for (let index = 31; index >= 0; index -= 1) value = (value << 8n) | BigInt(s[index]!);
  value += ORDER;
  for (let index = 0; index < 32; index += 1) {
    s[index] = Number(value & 0xffn);
    value >>= 8n;
  }
}

// The other key's signature under our key id: only the curve check can refuse it.
const otherKeyWithOurId = editSignature(FLOOR_7_OTHER_KEY.signature, (raw) => raw.set(atob(TEST_POLICY_KEY).slice(2, 10).split('').map((char) => char.charCodeAt(0)), 2));

describe('verifyMinisign', () => {
  it('accepts the prehashed signature minisign made, also with Windows line ends', () => {
    expect(verifyMinisign(bytes(FLOOR_7.body), FLOOR_7.signature, TEST_POLICY_KEY)).toBe(true);
    expect(verifyMinisign(bytes(FLOOR_7.body), FLOOR_7.signature.replace(/\n/g, '\r\n'), ` ${TEST_POLICY_KEY}\n`)).toBe(true);
  });

  it.each([
    ['a flipped message byte', FLOOR_7.body.replace('0.990.0', '0.990.1'), FLOOR_7.signature, TEST_POLICY_KEY],
    ['another key', FLOOR_7.body, FLOOR_7_OTHER_KEY.signature, TEST_POLICY_KEY],
    ["another key's signature under our key id", FLOOR_7.body, otherKeyWithOurId, TEST_POLICY_KEY],
    ['a legacy signature over the bare message', FLOOR_7.body, FLOOR_7_LEGACY.signature, TEST_POLICY_KEY],
    ['a legacy mark on a prehashed signature', FLOOR_7.body, editSignature(FLOOR_7.signature, (raw) => (raw[1] = 0x64)), TEST_POLICY_KEY],
    ['a non-canonical S', FLOOR_7.body, editSignature(FLOOR_7.signature, nonCanonicalS), TEST_POLICY_KEY],
    ['a flipped signature byte', FLOOR_7.body, editSignature(FLOOR_7.signature, (raw) => (raw[50]! ^= 1)), TEST_POLICY_KEY],
    ['a signature file of one line', FLOOR_7.body, FLOOR_7.signature.split('\n')[0]!, TEST_POLICY_KEY],
    ['an empty signature file', FLOOR_7.body, '', TEST_POLICY_KEY],
    ['a signature line that is not base64', FLOOR_7.body, 'comment\n%%%%\n', TEST_POLICY_KEY],
    ['a truncated key', FLOOR_7.body, FLOOR_7.signature, TEST_POLICY_KEY.slice(0, 52)],
    ['a key that is not base64', FLOOR_7.body, FLOOR_7.signature, '*'.repeat(56)],
  ])('refuses %s', (_case, message, signature, key) => {
    expect(verifyMinisign(bytes(message), signature, key)).toBe(false);
  });
});
