import { describe, expect, it, vi } from 'vitest';
import { inlineMedia, readMedia, sniffPictureType, TOO_LARGE_ERROR } from './media';

const PIC = '11111111-2222-4333-8444-555555555555';
const LOST = '22222222-2222-4333-8444-555555555555';
const FILE = '33333333-2222-4333-8444-555555555555';
const PLAIN = '44444444-2222-4333-8444-555555555555';
const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 1]);
const gif = new Uint8Array([...'GIF89a'].map((c) => c.charCodeAt(0)).concat([0, 0, 0, 0, 0, 0]));
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

describe('picture type from bytes', () => {
  it.each([
    ['png', png, 'image/png'],
    ['gif', gif, 'image/gif'],
    ['webp', new Uint8Array([...ascii('RIFF'), 0, 0, 0, 0, ...ascii('WEBP')]), 'image/webp'],
    ['bmp', new Uint8Array([...ascii('BM'), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), 'image/bmp'],
    ['a png header cut short', png.subarray(0, 8), 'image/jpeg'],
    ['anything else', new Uint8Array(16).fill(7), 'image/jpeg'],
  ])('%s reads as %s', (_name, bytes, type) => {
    expect(sniffPictureType(bytes)).toBe(type);
  });
});

describe('reading one medium', () => {
  const tooLarge = (): Error => Object.assign(new Error('parts'), { name: TOO_LARGE_ERROR });
  type Read = ((id: string) => Promise<null>) | undefined;
  const cases: [string, Read, string][] = [
    ['no source', undefined, 'failed'],
    ['an unknown id', async () => null, 'notFound'],
    ['a file stored in parts', () => Promise.reject(tooLarge()), 'tooLarge'],
    ['a read that fails', () => Promise.reject(new Error('disk')), 'failed'],
  ];
  it.each(cases)('%s is missing as %s', async (_name, read, reason) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await readMedia('file', FILE, read)).toEqual({ ok: false, missing: { id: FILE, kind: 'file', reason } });
  });

  it('hands a file in parts on to a caller that can stream it', async () => {
    await expect(readMedia('file', FILE, () => Promise.reject(tooLarge()), true)).rejects.toThrow('parts');
  });
});

describe('inlining a body', () => {
  it('reads each id once, replaces every occurrence, and keeps what it cannot read', async () => {
    const picture = vi.fn(async (id: string) => (id === PIC ? png : null));
    const attachment = vi.fn(async (id: string) =>
      id === FILE ? { data: gif, meta: { name: 'x.bin', mime: 'application/octet-stream', size: gif.length } } : { data: png, meta: { name: 'p', mime: 'image/png', size: 1 } },
    );
    const body = [
      `![a](zq:img/${PIC}) and again ![b](zq:img/${PIC})`,
      `![lost](zq:img/${LOST})`,
      `![chart](zq:file/${FILE} "Q3")`,
      `[report.pdf|1 KB|application/pdf](zq:file/${PLAIN})`,
    ].join('\n');
    const { body: out, missing } = await inlineMedia(body, { picture, attachment });
    const pngUrl = `data:image/png;base64,${btoa(String.fromCharCode(...png))}`;
    expect(out.split('\n')[0]).toBe(`![a](${pngUrl}) and again ![b](${pngUrl})`);
    expect(out.split('\n')[1]).toBe(`![lost](zq:img/${LOST})`);
    // The stated type says nothing, so the bytes decide; the title stays.
    expect(out.split('\n')[2]).toBe(`![chart](data:image/gif;base64,${btoa(String.fromCharCode(...gif))} "Q3")`);
    // A link to a file is not a picture: it stays a link and is not read.
    expect(out.split('\n')[3]).toBe(`[report.pdf|1 KB|application/pdf](zq:file/${PLAIN})`);
    expect(picture).toHaveBeenCalledTimes(2);
    expect(attachment).toHaveBeenCalledTimes(1);
    expect(missing).toEqual([{ id: LOST, kind: 'image', reason: 'notFound' }]);
  });
});
