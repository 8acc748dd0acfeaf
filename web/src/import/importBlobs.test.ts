import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { blobMime, importBlobs, type BlobWords, type PictureResizer } from './importBlobs';
import type { ImportBlob, ImportItem } from './importTypes';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const words: BlobWords = { progress: (done, total) => `${done} of ${total}`, updating: 'updating' };
const keep: PictureResizer = async () => null;
const note = (body: string, extra: Partial<ImportItem> = {}): ImportItem => ({ title: 't', body, tags: [], createdAt: '', updatedAt: '', ...extra });
const UUID = '[0-9a-f-]{36}';

async function run(blobs: Record<string, ImportBlob>, bodies: ImportItem[], resize: PictureResizer = keep) {
  const texts: string[] = [];
  const result = await importBlobs(new Map(Object.entries(blobs)), bodies, (text) => texts.push(text), words, resize);
  return { ...result, texts };
}

beforeEach(async () => {
  await Promise.all(db.tables.map((table) => table.clear()));
});

describe('importBlobs: reference forms', () => {
  it.each<[string, string, RegExp]>([
    ['the whole path', '![cat](media/pics/cat.png)', new RegExp(`^!\\[cat\\]\\(zq:img/${UUID}\\)$`)],
    ['the last two segments after ../ steps', '![](../../pics/cat.png)', new RegExp(`^!\\[\\]\\(zq:img/${UUID}\\)$`)],
    ['the last segment in angle brackets', '![a b](<cat.png>)', new RegExp(`^!\\[a b\\]\\(zq:img/${UUID}\\)$`)],
    ['an encoded space', '![x](my%20dog.png)', new RegExp(`^!\\[x\\]\\(zq:img/${UUID}\\)$`)],
    ['a file link with or without the bang', '[doc](files/report.pdf) ![d](report.pdf)', new RegExp(`^\\[report\\.pdf\\|4 B\\|application/pdf\\]\\(zq:file/${UUID}\\) \\[report\\.pdf\\|4 B\\|application/pdf\\]\\(zq:file/${UUID}\\)$`)],
    ['a plain link to a picture address', '[see](https://img.example/p.png) and <img src="https://img.example/p.png">', new RegExp(`^!\\[see\\]\\(zq:img/${UUID}\\) and <img src="zq:img/${UUID}">$`)],
    ['an unknown target stays', '![n](other.png) [x](https://elsewhere.example)', /^!\[n\]\(other\.png\) \[x\]\(https:\/\/elsewhere\.example\)$/],
  ])('%s', async (_name, body, expected) => {
    const blobs: Record<string, ImportBlob> = {
      'media/pics/cat.png': { name: 'cat.png', data: PNG },
      'my dog.png': { name: 'my dog.png', data: new Uint8Array([...PNG, 9]) },
      'files/report.pdf': { name: 'report.pdf', data: new Uint8Array([37, 80, 68, 70]) },
      'https://img.example/p.png': { name: 'p.png', data: new Uint8Array([...PNG, 7]) },
    };
    const { notes } = await run(blobs, [note(body)]);
    expect(notes[0]!.body).toMatch(expected);
  });

  it('writes chip links into a vault item\'s file list and points a contact photo at the picture', async () => {
    const { notes, staged } = await run(
      { 'a.txt': { name: 'a.txt', data: new Uint8Array([65]) }, 'face.png': { name: 'face.png', data: PNG, ceiling: 'contact' } },
      [note(JSON.stringify({ files: ['[a](a.txt)', 'kept'] }), { type: 'login' }), note(JSON.stringify({ photo: 'face.png' }), { type: 'contact' })],
    );
    expect(JSON.parse(notes[0]!.body).files[0]).toMatch(new RegExp(`^\\[a\\.txt\\|1 B\\|text/plain\\]\\(zq:file/${UUID}\\)$`));
    expect(JSON.parse(notes[1]!.body).photo).toMatch(new RegExp(`^zq:img/${UUID}$`));
    expect(staged.map((blob) => blob.kind).sort()).toEqual(['file', 'image']);
  });
});

describe('importBlobs: content keys', () => {
  it('sizes pictures before hashing, stores one copy of equal bytes, and skips blobs no body names', async () => {
    const sized: string[] = [];
    const resize: PictureResizer = async (_data, _mime, profile) => {
      sized.push(profile);
      return new Uint8Array([...PNG, 0]);
    };
    const { notes, staged, images, texts } = await run(
      { 'a.png': { name: 'a.png', data: PNG }, 'b.png': { name: 'b.png', data: new Uint8Array([...PNG, 5]) }, 'c.png': { name: 'c.png', data: PNG, processed: true }, 'unused.pdf': { name: 'unused.pdf', data: new Uint8Array([1]) } },
      [note('![](a.png) ![](b.png) ![](c.png)')],
      resize,
    );
    expect(sized).toEqual(['note', 'note']);
    const refs = [...notes[0]!.body.matchAll(/zq:img\/([0-9a-f-]{36})/g)].map((match) => match[1]);
    expect(refs[0]).toBe(refs[1]);
    expect(refs[2]).not.toBe(refs[0]);
    expect(staged.map((blob) => blob.uuid).sort()).toEqual([refs[0], refs[2]].sort());
    expect(images).toBe(2);
    expect(texts).toEqual(['1 of 4', '2 of 4', '3 of 4', '4 of 4', 'updating']);
  });

  it('references a picture the library already holds instead of storing it again', async () => {
    const first = await run({ 'a.png': { name: 'a.png', data: PNG } }, [note('![](a.png)')]);
    const stored = first.staged[0]!;
    await db.imageCache.put({ id: stored.uuid, data: stored.data, cachedAt: '' });
    await db.imageDedup.put({ hash: stored.hash, uuid: stored.uuid, encryptedSize: 0, pendingUpload: 1 });
    const second = await run({ 'x/a.png': { name: 'a.png', data: PNG } }, [note('![](x/a.png)')]);
    expect(second.notes[0]!.body).toBe(`![](zq:img/${stored.uuid})`);
    expect(second.staged).toEqual([]);
  });

  it.each([
    [{ name: 'a.bin', mime: 'image/png; x=1' }, 'image/png'],
    [{ name: 'scan.JPG' }, 'image/jpeg'],
    [{ name: 'noext' }, 'application/octet-stream'],
  ])('the type of %j is %s', (blob, mime) => {
    expect(blobMime(blob)).toBe(mime);
  });
});
