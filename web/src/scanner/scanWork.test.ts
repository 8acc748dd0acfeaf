import { describe, expect, it } from 'vitest';
import { isHeifFile, photoSize, scanFileName } from './loadPhoto';
import { createScanWork } from './scanWork';
import { pagePhoto } from './testPhotos';
import type { Quad } from './scanGeometry';

const quad: Quad = [{ x: 4, y: 4 }, { x: 60, y: 4 }, { x: 60, y: 44 }, { x: 4, y: 44 }];

describe('scan worker requests', () => {
  it.each([
    ['an unknown request', { type: 'rotate' }],
    ['a warp before any photo', { type: 'warp', quad, snap: false, maxPx: 2048 }],
    ['a clean before any page', { type: 'clean' }],
    ['a photo whose buffer does not match its size', { type: 'photo', img: { data: new Uint8ClampedArray(12), width: 2, height: 2 } }],
    ['nothing at all', null],
  ])('answers %s with an error', (_, request) => {
    expect(createScanWork()(request).answer.type).toBe('error');
  });

  it('keeps its own page, so cleaning twice starts from the straightened page both times', () => {
    const work = createScanWork();
    expect(work({ type: 'photo', img: pagePhoto(64, 48, null) }).answer.type).toBe('photo');
    const warped = work({ type: 'warp', quad, snap: false, maxPx: 2048 });
    if (warped.answer.type !== 'warp') throw new Error(warped.answer.type);
    expect([warped.answer.page.width, warped.answer.page.height]).toEqual([56, 40]);
    expect(warped.transfer).toEqual([warped.answer.page.data.buffer]);
    // The window may change or lose what it was handed; the worker's copy stays.
    warped.answer.page.data.fill(0);
    const first = work({ type: 'clean' }).answer;
    const second = work({ type: 'clean' }).answer;
    if (first.type !== 'clean' || second.type !== 'clean') throw new Error('no clean');
    expect(second.page.data).toEqual(first.page.data);
    expect(first.page.data.some((v, i) => i % 4 !== 3 && v > 0)).toBe(true);
  });

  it('takes a flat page as it is and answers a copy of it', () => {
    const img = pagePhoto(20, 10, null);
    const { answer, transfer } = createScanWork()({ type: 'flat', img });
    if (answer.type !== 'clean') throw new Error(answer.type);
    expect(answer.page.data).toEqual(img.data);
    expect(answer.page.data.buffer).not.toBe(img.data.buffer);
    expect(transfer).toEqual([answer.page.data.buffer]);
  });
});

describe('input picture', () => {
  it.each([
    [{ type: 'image/heic', name: 'a.jpg' }, true],
    [{ type: '', name: 'IMG_1.HEIF' }, true],
    [{ type: 'image/jpeg', name: 'photo.jpg' }, false],
    [{ type: 'image/png', name: 'heic.png' }, false],
  ])('%o is HEIC or HEIF: %s', (file, heif) => {
    expect(isHeifFile(file)).toBe(heif);
  });

  it.each([
    [4000, 3000, { width: 3000, height: 2250 }],
    [1200, 800, { width: 1200, height: 800 }],
    [9000, 1, { width: 3000, height: 1 }],
  ])('scales %s × %s to %o', (width, height, size) => {
    expect(photoSize(width, height)).toEqual(size);
  });

  it.each([
    ['receipt.heic', '.pdf', 'receipt.pdf'],
    ['page.one.jpg', '.jpg', 'page.one.jpg'],
    ['.jpg', '.jpg', 'scan.jpg'],
    ['noext', '.pdf', 'noext.pdf'],
  ] as const)('names the output of %s with %s as %s', (input, extension, name) => {
    expect(scanFileName(input, extension)).toBe(name);
  });
});
