import { describe, expect, it } from 'vitest';
import { createChunkSealer, type SealHelper } from '../crypto/chunkSeal';
import { sealRequest } from '../crypto/sealRequest';
import { attachmentUploadForm, encodeAttachmentHeader, readAttachmentHeader } from './attachmentPlain';
import {
  CHUNKED_PART_BYTES,
  CHUNKED_PLAIN_SIZE,
  chunkCountFor,
  chunkedSealedSize,
  createChunkedTrailer,
  encodeChunkedTrailer,
  openChunkedBlob,
  parseChunkedTrailer,
  partCountFor,
  partSealedRange,
  sealChunkedBlob,
  sealChunkedPart,
  tryParseChunkedTrailer,
  chunkSealedRange,
  deriveChunkedFileKey,
  openChunkWithFileKey,
  uuidToBytes,
} from './chunkedBlob';
import { BlobDamagedError } from './types';

const UUID = '0f4c2a1e-7b3d-4e5f-9a8b-1c2d3e4f5a6b';
const BOUND = '0f4c2a1e-7b3d-8e5f-9a8b-1c2d3e4f5a6b';
const KEY = new Uint8Array(32).fill(7);
const OTHER_KEY = new Uint8Array(32).fill(8);
const SMALL = 1_024;

const bytes = (length: number) => Uint8Array.from({ length }, (_, index) => (index * 31 + 7) & 0xff);

describe('chunked layout', () => {
  it.each([
    // plainSize, chunks, sealed size
    [0, 1, 96],
    [1, 1, 97],
    [CHUNKED_PLAIN_SIZE, 1, CHUNKED_PLAIN_SIZE + 96],
    [CHUNKED_PLAIN_SIZE + 1, 2, CHUNKED_PLAIN_SIZE + 1 + 32 + 80],
  ])('%i plaintext bytes make %i chunk(s) and %i sealed bytes', (plain, chunks, sealed) => {
    expect(chunkCountFor(plain, CHUNKED_PLAIN_SIZE)).toBe(chunks);
    expect(chunkedSealedSize(plain, CHUNKED_PLAIN_SIZE)).toBe(sealed);
  });

  it('puts eight chunks in a part, so the second part starts at chunk 8 and the last ends with the trailer', () => {
    const plain = 8 * CHUNKED_PLAIN_SIZE + 1;
    expect(partCountFor(plain, CHUNKED_PLAIN_SIZE)).toBe(2);
    const first = partSealedRange(1, plain, CHUNKED_PLAIN_SIZE);
    const second = partSealedRange(2, plain, CHUNKED_PLAIN_SIZE);
    expect(first).toEqual({ start: 0, end: CHUNKED_PART_BYTES, length: CHUNKED_PART_BYTES, firstChunk: 0, lastChunk: 7, includesTrailer: false });
    expect(second).toMatchObject({ start: CHUNKED_PART_BYTES, firstChunk: 8, lastChunk: 8, includesTrailer: true, length: 1 + 16 + 80 });
    expect(second.end).toBe(chunkedSealedSize(plain, CHUNKED_PLAIN_SIZE));
  });

  it('refuses chunk sizes outside 1,024..67,108,864', () => {
    expect(() => chunkCountFor(10, 1_023)).toThrow('Invalid format 2 chunk size: 1023');
    expect(() => chunkCountFor(10, 67_108_865)).toThrow('Invalid format 2 chunk size: 67108865');
    expect(chunkCountFor(10, 67_108_864)).toBe(1);
  });
});

describe('chunked trailer', () => {
  const good = () => encodeChunkedTrailer(createChunkedTrailer(5_000, SMALL));
  const changed = (offset: number, value: number) => {
    const trailer = good();
    trailer[offset] = value;
    return trailer;
  };
  const withPlainSize = (size: bigint) => {
    const trailer = good();
    new DataView(trailer.buffer).setBigUint64(12, size);
    return trailer;
  };

  it('reads back what it wrote', () => {
    const trailer = createChunkedTrailer(5_000, SMALL);
    expect(parseChunkedTrailer(encodeChunkedTrailer(trailer))).toEqual(trailer);
  });

  it.each([
    ['a short trailer', good().subarray(0, 79), 'Format 2 trailer must be 80 bytes'],
    ['another magic', changed(0, 0x41), 'Invalid format 2 magic'],
    ['another version', changed(4, 2), 'Unsupported format 2 version: 2'],
    ['a reserved header byte', changed(6, 1), 'Non-zero reserved header bytes in format 2 trailer'],
    ['a byte at offset 70', changed(70, 1), 'Non-zero reserved trailing bytes in format 2 trailer'],
    ['a chunk size too small', (() => { const t = good(); new DataView(t.buffer).setUint32(8, 1_023); return t; })(), 'Invalid format 2 chunk size: 1023'],
    ['a size beyond 2^53 - 1', withPlainSize(2n ** 53n), 'Format 2 integer exceeds safe range'],
  ])('refuses %s', (_, trailer, message) => {
    expect(() => parseChunkedTrailer(trailer)).toThrow(message);
  });

  it('is taken from an object only when the total is the size it implies', () => {
    const trailer = good();
    const total = chunkedSealedSize(5_000, SMALL);
    expect(tryParseChunkedTrailer(trailer, total)).not.toBeNull();
    expect(tryParseChunkedTrailer(trailer, total + 1)).toBeNull();
    expect(tryParseChunkedTrailer(changed(70, 1), total)).toBeNull();
    expect(tryParseChunkedTrailer(trailer, 95)).toBeNull();
  });
});

describe('chunked sealing', () => {
  it.each([0, 1, SMALL, SMALL + 1, 5 * SMALL + 17])('opens %i bytes sealed whole', (size) => {
    const plain = bytes(size);
    const object = sealChunkedBlob(plain, KEY, UUID, SMALL);
    expect(object.length).toBe(chunkedSealedSize(size, SMALL));
    expect(openChunkedBlob(object, KEY, UUID)).toEqual(plain);
  });

  it('seals by parts exactly what it seals whole', async () => {
    const plain = bytes(20 * SMALL + 5);
    const trailer = createChunkedTrailer(plain.length, SMALL);
    const whole = sealChunkedBlob(plain, KEY, UUID, SMALL, trailer);
    const parts = partCountFor(plain.length, SMALL, 8);
    const pieces = [];
    for (let part = 1; part <= parts; part += 1) pieces.push(await sealChunkedPart(KEY, UUID, trailer, part, (start, end) => plain.slice(start, end), 8));
    expect(Buffer.concat(pieces)).toEqual(Buffer.from(whole));
  });

  it('seals a part on helper threads to the same bytes as in this thread', async () => {
    const plain = bytes(7 * SMALL + 9);
    const trailer = createChunkedTrailer(plain.length, SMALL);
    const helper = (): SealHelper => {
      let listener: (reply: { id: number; sealed: Uint8Array | null }) => void = () => {};
      return {
        post: ({ id, ...request }) => {
          const copy = structuredClone(request);
          queueMicrotask(() => listener({ id, sealed: sealRequest(copy) }));
        },
        onReply: (next) => (listener = next),
        onFailure: () => {},
        close: () => {},
      };
    };
    const read = (start: number, end: number) => plain.slice(start, end);
    for (const part of [1, 2]) {
      const here = await sealChunkedPart(KEY, UUID, trailer, part, read, 4);
      expect(await sealChunkedPart(KEY, UUID, trailer, part, read, 4, createChunkSealer(helper, 3))).toEqual(here);
    }
  });

  it('refuses a short read while sealing a part', async () => {
    const trailer = createChunkedTrailer(3 * SMALL, SMALL);
    await expect(sealChunkedPart(KEY, UUID, trailer, 1, (start, end) => bytes(end - start - 1), 8)).rejects.toThrow('Short plaintext read for chunk 0');
  });

  it('never opens with another key, another uuid, a swapped chunk or a changed trailer', () => {
    const plain = bytes(3 * SMALL);
    const object = sealChunkedBlob(plain, KEY, UUID, SMALL);
    const other = '1f4c2a1e-7b3d-4e5f-9a8b-1c2d3e4f5a6b';
    expect(() => openChunkedBlob(object, OTHER_KEY, UUID)).toThrow();
    expect(() => openChunkedBlob(object, KEY, other)).toThrow();
    const swapped = object.slice();
    const first = chunkSealedRange(0, plain.length, SMALL);
    const second = chunkSealedRange(1, plain.length, SMALL);
    swapped.set(object.subarray(second.start, second.end), first.start);
    swapped.set(object.subarray(first.start, first.end), second.start);
    expect(() => openChunkedBlob(swapped, KEY, UUID)).toThrow();
    // The final flag is bound: the last chunk cut off with the trailer moved does not open as the end.
    const trailerBytes = object.slice(object.length - 80);
    const trailer = parseChunkedTrailer(trailerBytes);
    const fileKey = deriveChunkedFileKey(KEY, trailer.salt, UUID);
    expect(() => openChunkWithFileKey(fileKey, trailerBytes, trailer.noncePrefix, uuidToBytes(UUID), 1, true, object.subarray(second.start, second.end))).toThrow();
    const longer = new Uint8Array([...object.subarray(0, object.length - 80), 0, ...trailerBytes]);
    expect(() => openChunkedBlob(longer, KEY, UUID)).toThrow(`Format 2 length mismatch: got ${object.length + 1}, expected ${object.length}`);
    expect(() => openChunkedBlob(object.subarray(0, 95), KEY, UUID)).toThrow('Format 2 object too short');
  });

  it('refuses a uuid that is not lowercase', () => {
    expect(() => sealChunkedBlob(bytes(10), KEY, UUID.toUpperCase(), SMALL)).toThrow('Invalid lowercase UUID for format 2 file');
  });
});

describe('attachment header', () => {
  const META = { name: 'report.pdf', mime: 'application/pdf', size: 3 };
  const withHeader = (length: number, json: string, extra = 0) => {
    const text = new TextEncoder().encode(json);
    const plain = new Uint8Array(4 + Math.max(text.length, 0) + extra);
    new DataView(plain.buffer).setUint32(0, length, true);
    plain.set(text, 4);
    return plain;
  };
  const padded = (length: number) => withHeader(length, `{"name":"a","mime":"b","size":1,"pad":"${'x'.repeat(length - 41)}"}`);

  it('reads what it wrote, with the id only for a bound uuid', () => {
    for (const uuid of [UUID, BOUND]) {
      const header = encodeAttachmentHeader(META, uuid);
      const plain = new Uint8Array([...header, 1, 2, 3]);
      expect(readAttachmentHeader(plain, uuid)).toEqual({ meta: META, dataStart: header.length });
    }
    expect(new TextDecoder().decode(encodeAttachmentHeader(META, BOUND))).toContain(`"id":"${BOUND}"`);
  });

  it.each([
    ['length 1', withHeader(1, '{', 0)],
    ['length 10,001', padded(10_001)],
    ['a length beyond the bytes', withHeader(40, '{"name":"a","mime":"b","size":1}')],
    ['no mime', withHeader(22, '{"name":"a","size":1}')],
    ['an id on a plain uuid', withHeader(45, `{"name":"a","mime":"b","size":1,"id":"x"}`.padEnd(45, ' '))],
  ])('finds %s damaged', (_, plain) => {
    expect(() => readAttachmentHeader(plain, UUID)).toThrow(BlobDamagedError);
  });

  it('takes a header of the longest length, 10,000', () => {
    expect(readAttachmentHeader(padded(10_000), UUID).dataStart).toBe(10_004);
  });

  it('finds a bound uuid without its id damaged', () => {
    expect(() => readAttachmentHeader(new Uint8Array([...encodeAttachmentHeader(META, UUID), 1]), BOUND)).toThrow(BlobDamagedError);
  });
});

describe('attachment upload form', () => {
  it.each([
    [50_000_000, true, 'whole'],
    [50_000_001, true, 'chunked'],
    [50_000_001, false, 'whole'],
    [100_000_000, false, 'whole'],
    [100_000_001, false, 'refused'],
    [100_000_001, true, 'chunked'],
  ] as const)('stores %i bytes (chunked uploads possible: %s) %s', (size, chunkedAllowed, form) => {
    expect(attachmentUploadForm(size, chunkedAllowed)).toBe(form);
  });
});
