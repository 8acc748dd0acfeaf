// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bytesToHex, hexToBytes, utf8Bytes } from './encoding';
import {
  BACKUP_TOO_SMALL,
  decodeBackup,
  decodeZipBackup,
  decryptBlob,
  decryptBytesAad,
  decryptJson,
  decryptJsonAad,
  encodeBackup,
  encodeZipBackup,
  encryptBlob,
  encryptBytesAad,
  encryptJson,
  encryptJsonAad,
  xchachaOpen,
  xchachaSeal,
} from './seal';

const key = Uint8Array.from({ length: 32 }, (_, index) => index + 1);
const otherKey = Uint8Array.from({ length: 32 }, (_, index) => 255 - index);

function flipBit(bytes: Uint8Array, index: number): Uint8Array {
  const copy = bytes.slice();
  copy[index]! ^= 1;
  return copy;
}

describe('XChaCha20-Poly1305 (IETF draft, appendix A.3.1)', () => {
  const plaintext = utf8Bytes(
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.",
  );
  const vectorKey = hexToBytes('808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f');
  const nonce = hexToBytes('404142434445464748494a4b4c4d4e4f5051525354555657');
  const aad = hexToBytes('50515253c0c1c2c3c4c5c6c7');
  const sealed =
    'bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb' +
    '731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452' +
    '2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9' +
    '21f9664c97637da9768812f615c68b13b52e' +
    'c0875924c1c7987947deafd8780acf49';

  it('seals to the published ciphertext and tag, and opens it again', () => {
    expect(bytesToHex(xchachaSeal(vectorKey, nonce, plaintext, aad))).toBe(sealed);
    expect(xchachaOpen(vectorKey, nonce, hexToBytes(sealed), aad)).toEqual(plaintext);
  });

  it('writes into a caller buffer when given one', () => {
    const output = new Uint8Array(plaintext.length + 16);
    expect(xchachaSeal(vectorKey, nonce, plaintext, aad, output)).toBe(output);
    expect(bytesToHex(output)).toBe(sealed);
  });
});

describe('sealed forms', () => {
  const value = { title: 'Groceries', tags: ['home'], n: 3, nested: { ok: true } };

  type Sealed = { ciphertext: Uint8Array; nonce: Uint8Array };
  // Each form seals under `key`; `open` takes the key and, for the forms that have it, the
  // associated data to open with.
  const forms: { name: string; seal: () => Sealed; open: (sealed: Sealed, openKey: Uint8Array, aad: string) => unknown; aad: string | null; expected: unknown }[] = [
    {
      name: 'sealed JSON',
      seal: () => encryptJson(value, key),
      open: (sealed, openKey) => decryptJson(sealed.ciphertext, sealed.nonce, openKey),
      aad: null,
      expected: value,
    },
    {
      name: 'sealed JSON with associated data',
      seal: () => encryptJsonAad(value, key, 'settings:acct'),
      open: (sealed, openKey, aad) => decryptJsonAad(sealed.ciphertext, sealed.nonce, openKey, aad),
      aad: 'settings:acct',
      expected: value,
    },
    {
      name: 'sealed bytes with associated data',
      seal: () => encryptBytesAad(utf8Bytes('raw'), key, 'row:1'),
      open: (sealed, openKey, aad) => decryptBytesAad(sealed.ciphertext, sealed.nonce, openKey, aad),
      aad: 'row:1',
      expected: utf8Bytes('raw'),
    },
  ];

  it.each(forms)('$name round-trips and draws a fresh 24-byte nonce each time', ({ seal, open, aad, expected }) => {
    const first = seal();
    const second = seal();
    expect(first.nonce).toHaveLength(24);
    expect(first.nonce).not.toEqual(second.nonce);
    expect(first.ciphertext).not.toEqual(second.ciphertext);
    expect(open(first, key, aad ?? '')).toEqual(expected);
  });

  it.each(forms)('$name fails closed on any flipped bit, a wrong key or wrong associated data', ({ seal, open, aad }) => {
    const sealed = seal();
    const right = aad ?? '';
    for (const index of [0, sealed.ciphertext.length - 1]) {
      expect(() => open({ ...sealed, ciphertext: flipBit(sealed.ciphertext, index) }, key, right)).toThrow('invalid tag');
    }
    expect(() => open({ ...sealed, nonce: flipBit(sealed.nonce, 23) }, key, right)).toThrow('invalid tag');
    expect(() => open(sealed, otherKey, right)).toThrow('invalid tag');
    if (aad !== null) expect(() => open(sealed, key, `${aad}x`)).toThrow('invalid tag');
  });

  it('keeps associated data out of the ciphertext but inside the tag', () => {
    const sealed = encryptJsonAad(value, key, 'a');
    expect(() => decryptJson(sealed.ciphertext, sealed.nonce, key)).toThrow('invalid tag');
    const plain = encryptJson(value, key);
    expect(() => decryptJsonAad(plain.ciphertext, plain.nonce, key, '')).not.toThrow();
  });

  it('seals a blob as nonce, ciphertext and tag in one buffer', () => {
    const content = Uint8Array.from({ length: 1000 }, (_, index) => index % 251);
    const blob = encryptBlob(content, key);
    expect(blob).toHaveLength(24 + 1000 + 16);
    expect(decryptBlob(blob, key)).toEqual(content);
    expect(decryptBlob(encryptBlob(Uint8Array.of(7), key), key)).toEqual(Uint8Array.of(7));
    for (const index of [0, 23, 24, 500, blob.length - 1]) {
      expect(() => decryptBlob(flipBit(blob, index), key)).toThrow('invalid tag');
    }
    expect(() => decryptBlob(blob, otherKey)).toThrow('invalid tag');
  });

  it('refuses a blob shorter than 41 bytes before trying to open it', () => {
    const empty = encryptBlob(new Uint8Array(0), key);
    expect(empty).toHaveLength(40);
    expect(() => decryptBlob(empty, key)).toThrow(
      'Encrypted blob too short - expected at least 41 bytes (24 nonce + 16 auth tag + 1 ciphertext)',
    );
  });

  it('refuses a key that is not 32 bytes', () => {
    expect(() => encryptJson(value, key.subarray(1))).toThrow('a sealing key is 32 bytes');
    expect(() => encryptBlob(Uint8Array.of(1), key.subarray(1))).toThrow('a sealing key is 32 bytes');
  });

  it('throws when the opened text is not JSON', () => {
    const { ciphertext, nonce } = encryptBytesAad(utf8Bytes('{not json'), key, '');
    expect(() => decryptJson(ciphertext, nonce, key)).toThrow(SyntaxError);
  });
});

describe('backups', () => {
  const payload = { version: 3, notes: [{ id: 'a', title: 'x' }] };

  it('seals a text backup as nonce then sealed JSON, and a zip backup as a blob', () => {
    const text = encodeBackup(payload, key);
    expect(decodeBackup(text, key)).toEqual(payload);
    expect(() => decodeBackup(flipBit(text, 30), key)).toThrow('invalid tag');
    const zip = utf8Bytes('PK\u0003\u0004 zip bytes');
    expect(decodeZipBackup(encodeZipBackup(zip, key), key)).toEqual(zip);
  });

  it.each([
    ['text', () => decodeBackup(new Uint8Array(24), key)],
    ['zip', () => decodeZipBackup(new Uint8Array(40), key)],
  ])('names a %s backup that is too small', (_, decode) => {
    expect(decode).toThrow(expect.objectContaining({ name: BACKUP_TOO_SMALL, message: BACKUP_TOO_SMALL }));
  });
});

describe('without a secure random source', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('refuses to seal rather than use a weaker nonce', () => {
    vi.stubGlobal('crypto', undefined);
    expect(() => encryptJson({}, key)).toThrow('crypto.getRandomValues must be defined');
    expect(() => encryptBlob(Uint8Array.of(1), key)).toThrow('crypto.getRandomValues must be defined');
  });
});
