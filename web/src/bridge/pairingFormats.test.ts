// @vitest-environment node
/// <reference types="node" />
import { createHash, createHmac, hkdfSync } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { hexToBytes } from '../crypto/encoding';
import { EXTENSION_HALF_ID_PREFIX, INBOX_ITEM_ID_INFO, INBOX_SENDER_ID_PREFIX } from '../crypto/keyLabels';
import { phraseToSeed } from '../crypto/phrase';
import {
  CODE_ALPHABET,
  accountKem,
  base32Decode,
  base32Encode,
  deriveSender,
  encodePairingCode,
  halfId,
  inboxItemId,
  inboxKeyPair,
  openEntry,
  pairingCodeBytes,
  readPairingCode,
  readSenderRecord,
  sealEntry,
  senderRecordBytes,
  splitLoginsKey,
  xorHalves,
  type PairingCodeParts,
} from './pairingFormats';

const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const bytes = (length: number, fill: number) => new Uint8Array(length).fill(fill);
const TOKEN = '0f1e2d3c-4b5a-4968-8776-655443322110';

describe('pairing code', () => {
  // Independent reference: RFC 4648 base32 with its alphabet mapped onto the code alphabet.
  it.each([
    ['00', '00'],
    ['ff', 'ZW'],
    ['ffff', 'ZZZG'],
    ['666f6f626172', 'CSQPYRK1E8'],
    ['0102030405060708090a', '041061050R3GG28A'],
    ['70707070707070', 'E1R70W3GE1R0'],
  ])('base32 of %s is %s and reads back', (hex, text) => {
    expect(base32Encode(hexToBytes(hex))).toBe(text);
    expect(base32Decode(text)).toEqual(hexToBytes(hex));
  });

  it.each(['I', 'L', 'O', 'U', 'a', '-'])('base32 refuses %s, which is not in the alphabet', (char) => {
    expect(base32Decode(`00${char}0`)).toBeNull();
  });

  const base: PairingCodeParts = { version: 1, secret: bytes(16, 1), inboxPublicKey: bytes(32, 2) };
  const signed: PairingCodeParts = { version: 2, secret: bytes(16, 1), inboxPublicKey: bytes(32, 2), kemHash: bytes(32, 3), senderSeed: bytes(32, 4) };
  it.each([
    ['version 1', base, 53],
    ['version 1 with logins', { ...base, kext: bytes(32, 5) }, 85],
    ['version 2', signed, 117],
    ['version 2 with logins', { ...signed, kext: bytes(32, 5) }, 149],
  ])('%s holds %i bytes, in groups of four behind its prefix, and reads back whole', (_name, parts, length) => {
    const code = encodePairingCode(parts);
    expect(pairingCodeBytes(parts)).toHaveLength(length);
    expect(code.startsWith(`zqx${parts.version}-`)).toBe(true);
    const groups = code.slice(5).split(' ');
    expect(groups.slice(0, -1).every((group) => group.length === 4)).toBe(true);
    expect(groups.join('')).toHaveLength(Math.ceil((length * 8) / 5));
    expect(readPairingCode(code)).toEqual(parts);
    expect(readPairingCode(code.toLowerCase().replace(/ /g, '\n  '))).toEqual(parts);
  });

  it('checksums the byte 0x70 and every byte before the checksum', () => {
    const raw = pairingCodeBytes(base);
    const body = raw.subarray(0, 49);
    const expected = createHash('sha256').update(Buffer.from([0x70])).update(body).digest().subarray(0, 4);
    expect(Buffer.from(raw.subarray(49))).toEqual(expected);
  });

  it('breaks when any one character changes', () => {
    const code = encodePairingCode({ ...base, kext: bytes(32, 5) });
    for (let index = 5; index < code.length; index += 1) {
      if (code[index] === ' ') continue;
      const other = CODE_ALPHABET[(CODE_ALPHABET.indexOf(code[index]!) + 1) % 32]!;
      expect(readPairingCode(code.slice(0, index) + other + code.slice(index + 1)), `position ${index}`).toBeNull();
    }
  });

  it.each([
    ['another prefix', (code: string) => code.replace('zqx1-', 'zqx3-')],
    ['the version of the prefix differs from the bytes', (code: string) => code.replace('zqx1-', 'zqx2-')],
    ['a group dropped', (code: string) => code.split(' ').slice(1).join(' ')],
    ['nothing after the prefix', () => 'zqx1-'],
  ])('refuses %s', (_name, change) => {
    expect(readPairingCode(change(encodePairingCode(base)))).toBeNull();
  });

  it('refuses parts of the wrong size or a sender in a version 1 code', () => {
    expect(() => pairingCodeBytes({ ...base, secret: bytes(15, 1) })).toThrow();
    expect(() => pairingCodeBytes({ ...base, kemHash: bytes(32, 3) })).toThrow();
    expect(() => pairingCodeBytes({ ...signed, senderSeed: undefined })).toThrow();
  });
});

describe('keys of the pairing', () => {
  it('puts the inbox public key of the phrase into the code', () => {
    const first = inboxKeyPair(phraseToSeed(PHRASE));
    const again = inboxKeyPair(phraseToSeed(PHRASE));
    expect(again.publicKey).toEqual(first.publicKey);
    expect(first.publicKey).toHaveLength(32);
    expect(first.publicKey).not.toEqual(first.secretKey);
  });

  it('splits the logins key into halves that rebuild it, each named by its half id', () => {
    const p = bytes(32, 0xa5);
    const first = splitLoginsKey(p);
    const second = splitLoginsKey(p);
    expect(xorHalves(first.kext, first.ksrv)).toEqual(p);
    expect(xorHalves(second.kext, second.ksrv)).toEqual(p);
    expect(first.kext).not.toEqual(second.kext);
    const reference = createHash('sha256').update(EXTENSION_HALF_ID_PREFIX).update(first.kext).digest('hex').slice(0, 32);
    expect(halfId(first.kext)).toBe(reference);
  });

  it('derives a sender whose key id is the hash of its public key under the sender label', () => {
    const sender = deriveSender(bytes(32, 7));
    const reference = Buffer.from(hkdfSync('sha256', bytes(32, 7), new Uint8Array(32), 'tessellarium-inbox-sender-key-v1', 32));
    expect(Buffer.from(sender.signingKey)).toEqual(reference);
    expect(sender.keyId).toBe(createHash('sha256').update(INBOX_SENDER_ID_PREFIX).update(sender.publicKey).digest('hex').slice(0, 32));
    const record = { client: 'cli' as const, tokenId: TOKEN, publicKey: sender.publicKey };
    expect(senderRecordBytes(record)).toHaveLength(49);
    expect(readSenderRecord(senderRecordBytes(record))).toEqual(record);
    expect(readSenderRecord(new Uint8Array(49).fill(2))).toBeNull();
  });

  it('keys the account ML-KEM pair from the content key, the same on every device', () => {
    const one = accountKem(bytes(32, 9));
    expect(one.publicKey).toHaveLength(1184);
    expect(accountKem(bytes(32, 9)).kemHash).toEqual(one.kemHash);
    expect(accountKem(bytes(32, 8)).kemHash).not.toEqual(one.kemHash);
  });
});

describe('sealed extension key entries', () => {
  const contentKey = bytes(32, 0x11);
  const tag = 'ab'.repeat(16);
  const p = bytes(32, 0x42);

  it('open under their own name and content key only', () => {
    const sealed = sealEntry(contentKey, `p:${tag}`, p);
    expect(sealed.length).toBeLessThanOrEqual(256);
    expect(openEntry(contentKey, `p:${tag}`, sealed)).toEqual(p);
    expect(openEntry(contentKey, `p:${'cd'.repeat(16)}`, sealed), 'moved to another tag').toBeNull();
    expect(openEntry(contentKey, `k:${TOKEN}`, sealed), 'moved to a token entry').toBeNull();
    expect(openEntry(bytes(32, 0x12), `p:${tag}`, sealed), 'another content key').toBeNull();
    expect(openEntry(contentKey, `p:${tag}`, 'not base64 !'), 'garbage').toBeNull();
  });

  it.each([
    ['a token entry of 31 bytes', `k:${TOKEN}`, 31],
    ['a sender entry of 32 bytes', `s:${tag}`, 32],
    ['an upper-case tag', `p:${tag.toUpperCase()}`, 32],
    ['an unknown name', 'x:inbox', 1],
  ])('refuses to seal %s', (_name, name, length) => {
    expect(() => sealEntry(contentKey, name, new Uint8Array(length))).toThrow();
  });
});

describe('item ids of inbox rows', () => {
  const secret = bytes(32, 0x33);
  const row = '6e1b8a4e-2f9d-4c55-9a8e-0a1b2c3d4e5f';

  it('agree with an independent derivation and carry version 8 and variant 10', () => {
    const key = Buffer.from(hkdfSync('sha256', secret, new Uint8Array(32), INBOX_ITEM_ID_INFO, 32));
    for (const [id, input] of [
      [inboxItemId(secret, row), row],
      [inboxItemId(secret, row, 3), `${row}:3`],
    ] as const) {
      const digest = createHmac('sha256', key).update(input).digest();
      digest[6] = (digest[6]! & 0x0f) | 0x80;
      digest[8] = (digest[8]! & 0x3f) | 0x80;
      const hex = digest.subarray(0, 16).toString('hex');
      expect(id).toBe(`${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`);
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });

  it('differ between rows, tabs and inbox keys', () => {
    const ids = new Set([inboxItemId(secret, row), inboxItemId(secret, row, 0), inboxItemId(secret, row, 1), inboxItemId(bytes(32, 0x34), row)]);
    expect(ids.size).toBe(4);
  });
});
