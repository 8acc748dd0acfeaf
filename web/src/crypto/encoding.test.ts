// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  base64ToBytes,
  base64urlToBytes,
  base64urlToBytesStrict,
  bytesToBase64,
  bytesToBase64url,
  bytesToHex,
  hexToBytes,
  sha256Hex,
  sha256HexSync,
  utf8Bytes,
  utf8Text,
} from './encoding';

describe('hex', () => {
  it('round-trips every byte value and reads either case', () => {
    const all = Uint8Array.from({ length: 256 }, (_, index) => index);
    expect(hexToBytes(bytesToHex(all))).toEqual(all);
    expect(bytesToHex(hexToBytes('DEADbeef'))).toBe('deadbeef');
  });

  it.each([
    ['abc', 'hexToBytes: odd-length hex string'],
    ['zz', 'hexToBytes: non-hex characters'],
    ['0x12', 'hexToBytes: non-hex characters'],
  ])('refuses %j', (text, message) => {
    expect(() => hexToBytes(text)).toThrow(message);
  });
});

describe('base64', () => {
  // RFC 4648 section 10.
  it.each([
    ['', ''],
    ['f', 'Zg=='],
    ['fo', 'Zm8='],
    ['foo', 'Zm9v'],
    ['foob', 'Zm9vYg=='],
    ['fooba', 'Zm9vYmE='],
    ['foobar', 'Zm9vYmFy'],
  ])('encodes %j as %j and back', (text, encoded) => {
    expect(bytesToBase64(utf8Bytes(text))).toBe(encoded);
    expect(base64ToBytes(encoded)).toEqual(utf8Bytes(text));
  });

  it('uses the standard and the URL alphabets where each belongs', () => {
    const bytes = Uint8Array.of(0xfb, 0xff, 0xbf);
    expect(bytesToBase64(bytes)).toBe('+/+/');
    expect(bytesToBase64url(bytes)).toBe('-_-_');
    expect(bytesToBase64url(utf8Bytes('f'))).toBe('Zg');
    expect(base64urlToBytes('Zg')).toEqual(utf8Bytes('f'));
  });

  it.each(['Zg=', 'Z===', 'Zm9v!', 'Zg==Zg==', 'Zm 9v'])('standard decoding refuses %j', (text) => {
    expect(() => base64ToBytes(text)).toThrow();
  });

  it.each([
    ['Zm9vYmE', 10, utf8Bytes('fooba')],
    ['', 10, new Uint8Array(0)],
    ['Zm9vYmE', 6, null], // longer than allowed
    ['Zm9vY', 10, null], // length one more than a multiple of four
    ['Zh', 10, null], // not the canonical spelling of "f"
    ['Zm9v+', 10, null],
    ['Zg==', 10, null],
    [42, 10, null],
  ])('strict base64url of %j (at most %i) gives %j', (text, maxLength, expected) => {
    expect(base64urlToBytesStrict(text, maxLength)).toEqual(expected);
  });
});

describe('utf8Text', () => {
  it.each([
    ['ASCII', [0x61, 0x62], 'ab'],
    ['accented and astral characters', [0xc3, 0xa9, 0xf0, 0x9f, 0x98, 0x80], '\u00e9\u{1f600}'],
    ['a replacement character that was written', [0x61, 0xef, 0xbf, 0xbd], 'a\uFFFD'],
  ])('decodes %s', (_, bytes, text) => {
    expect(utf8Text(new Uint8Array(bytes))).toBe(text);
  });

  it.each([
    ['a lone continuation byte', [0x61, 0x80]],
    ['a cut sequence', [0xe2, 0x82]],
    ['an overlong form', [0xc0, 0xaf]],
  ])('refuses %s', (_, bytes) => {
    expect(() => utf8Text(new Uint8Array(bytes))).toThrow(TypeError);
  });
});

describe('sha256', () => {
  const abc = 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad';

  it('hashes text and bytes alike, asynchronously and synchronously', async () => {
    await expect(sha256Hex('abc')).resolves.toBe(abc);
    await expect(sha256Hex(utf8Bytes('abc'))).resolves.toBe(abc);
    expect(sha256HexSync('abc')).toBe(abc);
  });
});
