import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Clip } from './clipHtml';
import { CLIP_MAX_BODY_BYTES } from './clipRules';

const store = vi.hoisted(() => ({ answers: [] as unknown[], calls: [] as number[], fetched: [] as string[], sizes: new Map<string, number>() }));

vi.mock('./storePicture', () => ({
  storageRoom: async () => null,
  storePictureQuietly: async (_file: File, batchBytes: number) => {
    store.calls.push(batchBytes);
    return store.answers.shift();
  },
}));

vi.mock('./fetchClip', async (original) => ({
  ...(await original<typeof import('./fetchClip')>()),
  fetchClip: async (url: string) => {
    store.fetched.push(url);
    const size = store.sizes.get(url);
    if (size === undefined) throw new Error('failed');
    return { bytes: new Uint8Array(size), url, contentType: 'image/png' };
  },
}));

const { downloadPictures, finishClip } = await import('./clipper');

const labels = { source: 'Source', image: 'Image', formatDate: () => 'a day' };
const png = { bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]), contentType: 'image/png' };
const clipOf = (count: number, markdown?: string): Clip => ({
  title: 'T', byline: '', siteName: '', published: '', description: '',
  markdown: markdown ?? Array.from({ length: count }, (_, index) => `![P${index}](zq-clip:${index})`).join('\n\n'),
  images: Array.from({ length: count }, (_, index) => ({ src: `https://a.example/${index}.png`, alt: `P${index}` })),
});
const source = { html: '', url: 'https://a.example/page' };

beforeEach(() => {
  store.answers = [];
  store.calls = [];
  store.fetched = [];
  store.sizes = new Map();
});

describe('downloading pictures', () => {
  it('holds 20 pictures at most and up to exactly 10,000,000 bytes, fetching nothing past the total', async () => {
    const clip = clipOf(22);
    clip.images.forEach((image, index) => store.sizes.set(image.src, index === 3 ? 9_999_700 : 100));
    store.sizes.delete(clip.images[1]!.src);
    const progress: [number, number][] = [];
    const draft = await downloadPictures(clip, source, (done, total) => progress.push([done, total]), true);
    const kinds = draft.held.map((entry) => ('bytes' in entry ? 'held' : entry.failure));
    // The total reaches exactly 10,000,000 with picture 4, which is held; from then on none is tried.
    expect(kinds).toEqual(['held', 'failed', 'held', 'held', 'held', 'limit', ...Array(16).fill('limit')]);
    expect(store.fetched).toHaveLength(5);
    expect(progress.at(-1)).toEqual([5, 20]);
  });

  it('fetches nothing with pictures off', async () => {
    const draft = await downloadPictures(clipOf(3), source, () => undefined, false);
    expect(draft.held).toEqual([{ failure: 'skipped' }, { failure: 'skipped' }, { failure: 'skipped' }]);
    expect(store.fetched).toEqual([]);
  });
});

describe('finishing a clip', () => {
  it('stops storing at a full storage and counts what is missing', async () => {
    const uuid = '0123abcd-0123-0123-0123-0123456789ab';
    store.answers = [{ uuid, stored: 500, bytes: 500, mimeType: 'image/png' }, { failure: 'storage' }];
    const draft = { clip: clipOf(5), source, held: [png, { failure: 'failed' as const }, png, png, png], pictureBytes: 0 };
    const finished = await finishClip(draft, labels, () => undefined);
    expect(store.calls).toEqual([0, 500]);
    expect(finished).toMatchObject({ title: 'T', saved: 1, storageFull: 3, failed: 1 });
    expect(finished.body).toBe(
      `[Source](https://a.example/page) · a.example\n\n![P0](zq:img/${uuid})\n\n${[1, 2, 3, 4].map((index) => `[Image: P${index}](https://a.example/${index}.png)`).join('\n\n')}`,
    );
  });

  it('refuses a body past the limit and one that is not safe', async () => {
    // The source line's "·" takes two bytes.
    const line = new TextEncoder().encode('[Source](https://a.example/page) · a.example\n\n').length;
    const fits = { clip: clipOf(0, 'x'.repeat(CLIP_MAX_BODY_BYTES - line)), source, held: [], pictureBytes: 0 };
    expect(new TextEncoder().encode((await finishClip(fits, labels, () => undefined)).body).length).toBe(CLIP_MAX_BODY_BYTES);
    const over = { ...fits, clip: clipOf(0, 'x'.repeat(CLIP_MAX_BODY_BYTES - line + 1)) };
    await expect(finishClip(over, labels, () => undefined)).rejects.toMatchObject({ reason: 'too-large' });
    const unsafe = { ...fits, clip: clipOf(0, 'Hello <b>there</b>') };
    await expect(finishClip(unsafe, labels, () => undefined)).rejects.toMatchObject({ reason: 'failed' });
  });
});
