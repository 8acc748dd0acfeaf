import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { formatOfTail, resolveRange } from './ranges.js';

describe('byte ranges', () => {
  test('resolves single ranges against the size, ignores forms it may ignore', () => {
    const cases: [string | undefined, number, ReturnType<typeof resolveRange>][] = [
      [undefined, 100, null],
      ['bytes=0-9', 100, { start: 0, end: 9 }],
      ['bytes=90-', 100, { start: 90, end: 99 }],
      ['bytes=95-200', 100, { start: 95, end: 99 }],
      ['bytes=-80', 100, { start: 20, end: 99 }],
      ['bytes=-80', 50, { start: 0, end: 49 }],
      ['bytes=100-', 100, 'unsatisfiable'],
      ['bytes=-0', 100, 'unsatisfiable'],
      ['bytes=-5', 0, 'unsatisfiable'],
      ['bytes=9-3', 100, null],
      ['bytes=0-1,5-6', 100, null],
      ['items=0-1', 100, null],
      ['bytes=-', 100, null],
    ];
    for (const [header, size, expected] of cases) assert.deepEqual(resolveRange(header, size), expected, `${header} of ${size}`);
  });

  test('only an 80-byte tail opening with the trailer magic is the chunked format', () => {
    const trailer = Buffer.alloc(80);
    trailer.write('ZQC2', 'ascii');
    assert.equal(formatOfTail(trailer), 2);
    assert.equal(formatOfTail(trailer.subarray(0, 79)), 1);
    assert.equal(formatOfTail(Buffer.alloc(80)), 1);
  });
});
