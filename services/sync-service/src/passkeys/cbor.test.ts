import assert from 'node:assert/strict';
import { test } from 'node:test';
import { encodeCbor } from '../../test/authenticator.js';
import { CborError, decodeCbor, decodeCborPrefix } from './cbor.js';

const bytes = (hex: string) => Buffer.from(hex.replace(/\s+/g, ''), 'hex');

test('decodes the items a COSE key and an attestation object hold, at every length width', () => {
  const key = new Map<number | string, never>([[1, 2 as never], [3, -7 as never], [-2, new Uint8Array(32).fill(7) as never], ['fmt', 'none' as never]]);
  const decoded = decodeCbor(encodeCbor(key)) as Map<unknown, unknown>;
  assert.equal(decoded.get(3), -7);
  assert.deepEqual(decoded.get(-2), new Uint8Array(32).fill(7));
  assert.equal(decoded.get('fmt'), 'none');
  for (const length of [23, 24, 255, 256, 70_000]) {
    assert.equal((decodeCbor(encodeCbor(new Uint8Array(length))) as Uint8Array).length, length, `${length} bytes`);
  }
  assert.deepEqual(decodeCbor(bytes('83 f4 f5 f6')), [false, true, null]);
  assert.equal(decodeCbor(bytes('3a 0001869f')), -100_000);
  // A COSE key inside authenticator data is followed by other bytes: the prefix read says where it ended.
  assert.deepEqual(decodeCborPrefix(bytes('a1 01 02 ff ff')), { value: new Map([[1, 2]]), end: 3 });
});

test('refuses what authenticators never send rather than guessing at it', () => {
  const cases: [string, string][] = [
    ['truncated byte string', '58 20 0102'],
    ['truncated map', 'a2 01 02'],
    ['indefinite length', '5f 41 00 ff'],
    ['a tag', 'c2 41 00'],
    ['a float', 'fb 3ff0000000000000'],
    ['a repeated map key', 'a2 01 02 01 03'],
    ['a byte string as map key', 'a1 41 00 01'],
    ['trailing bytes', '01 02'],
    ['text that is not UTF-8', '62 c3 28'],
    ['a length beyond safe integers', '1b ffffffffffffffff'],
    ['nesting without end', '81'.repeat(40) + '00'],
  ];
  for (const [name, hex] of cases) {
    assert.throws(() => decodeCbor(bytes(hex)), CborError, name);
  }
});
