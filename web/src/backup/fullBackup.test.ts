import { describe, expect, it } from 'vitest';
import { ImportBudget, openZip } from '../import/zipReader';
import { classifyFilesZip, fileCategory, parseFullBackup, pictureExtension, restoreAdds, restoreBlobs, safeFileName, writeFullBackup, type AttachmentRecord, type BlobStore, type FullBackupNote } from './fullBackup';
import { StoredZipWriter, memorySink } from './zipWriter';

const PIC = '11111111-2222-4333-8444-555555555555';
const LOST = '99999999-2222-4333-8444-555555555555';
const PDF1 = 'aaaaaaaa-2222-4333-8444-555555555555';
const PDF2 = 'bbbbbbbb-2222-4333-8444-555555555555';
const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 1, 2, 3]);

const words = {
  reading: 'Reading backup...',
  parsing: 'Parsing notes...',
  noManifest: 'no manifest',
  unrecognised: (format: string) => `unrecognised "${format}"`,
  noNotes: 'no notes',
  countMismatch: (manifest: number, found: number) => `manifest ${manifest} found ${found}`,
  fileSize: (bytes: number) => `${bytes} B`,
};

const note = (over: Partial<FullBackupNote>): FullBackupNote => ({
  id: 'n', title: 'T', body: '', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
  starred: 0, trashed: 0, locked: 0, pinProtected: 0, ...over,
});

const notes: FullBackupNote[] = [
  note({ id: 'c1a1a1a1-2222-4333-8444-555555555555', title: 'Trip', body: `A map ![map](zq:img/${PIC}) and a lost one ![x](zq:img/${LOST})`, tags: ['travel'], folderId: 'f2', starred: 1 }),
  note({ id: 'c2a1a1a1-2222-4333-8444-555555555555', title: 'Papers', body: `[Report.pdf|1 KB|application/pdf](zq:file/${PDF1})\n[report.PDF|1 KB|application/pdf](zq:file/${PDF2})`, type: 'task', trashed: 1, archived: 1 }),
  note({ id: 'c3a1a1a1-2222-4333-8444-555555555555', title: 'Trip', body: 'Same title', trackers: { mood: 2 } }),
];
const folders = [
  { id: 'f1', name: 'Work', parentId: null, order: 0 },
  { id: 'f2', name: 'Plans (old)', parentId: 'f1', order: 0 },
];
const files: Record<string, AttachmentRecord> = {
  [PDF1]: { data: new Uint8Array([37, 80, 68, 70, 1]), meta: { name: 'Report.pdf', mime: 'application/pdf', size: 5 } },
  [PDF2]: { data: new Uint8Array([37, 80, 68, 70, 2]), meta: { name: 'report.PDF', mime: 'application/pdf', size: 5 } },
};

async function build(list = notes) {
  const sink = memorySink();
  const missing = await writeFullBackup(sink, {
    notes: list,
    folders,
    exportedAt: '2026-03-04T00:00:00.000Z',
    media: { picture: async (id) => (id === PIC ? png : null), attachment: async (id) => files[id] ?? null },
  });
  return { zip: sink.bytes(), missing };
}

/** The same entries under other names (re-packed, edited), written again. */
async function repack(zip: Uint8Array, rename: (path: string) => string | null, edit: (path: string, bytes: Uint8Array) => Uint8Array = (_p, b) => b) {
  const archive = await openZip(zip, new ImportBudget());
  const sink = memorySink();
  const writer = new StoredZipWriter(sink);
  for (const entry of archive.entries) {
    const name = rename(entry.path);
    if (name !== null) await writer.add(name, edit(entry.path, await archive.bytes(entry)));
  }
  await writer.finish();
  return sink.bytes();
}

describe('the full backup zip', () => {
  it('writes pictures, files per category with case-clashing names apart, notes and the manifest', async () => {
    const { zip, missing } = await build();
    expect(missing).toEqual([{ id: LOST, kind: 'image', reason: 'notFound' }]);
    const archive = await openZip(zip, new ImportBudget());
    expect(archive.entries.map((entry) => entry.path)).toEqual([`images/${PIC}.png`, 'docs/Report.pdf', 'docs/report-2.PDF', 'trip.md', 'papers.md', 'trip-2.md', 'manifest.json']);
    const manifest = JSON.parse(await archive.text(archive.find('manifest.json')!));
    expect(Object.keys(manifest)).toEqual(['version', 'format', 'exportedAt', 'noteCount', 'images', 'attachments', 'folders', 'missing']);
    expect(manifest.missing).toEqual([{ id: LOST, kind: 'image' }]);
    const trip = await archive.text(archive.find('trip.md')!);
    expect(trip).toContain(`![map](images/${PIC}.png) and a lost one ![x](zq:img/${LOST})`);
    expect(trip).toContain('folder: Work/Plans (old)');
    expect(await archive.text(archive.find('papers.md')!)).toContain('[Report.pdf](docs/Report.pdf)\n[report.PDF](docs/report-2.PDF)');
  });

  it('adds the dated items as calendar.ics before the manifest, and no calendar file when nothing is dated', async () => {
    const dated = [...notes, note({ id: 'c4a1a1a1-2222-4333-8444-555555555555', title: 'Dentist', type: 'event', trackers: { journalDate: '2026-05-04', time: '09:30' } })];
    const archive = await openZip((await build(dated)).zip, new ImportBudget());
    expect(archive.entries.map((entry) => entry.path).slice(-3)).toEqual(['dentist.md', 'calendar.ics', 'manifest.json']);
    const calendar = await archive.text(archive.find('calendar.ics')!);
    expect(calendar).toContain('SUMMARY:Dentist');
    expect(calendar).toContain('DTSTART:20260504T093000');
    expect(calendar.match(/BEGIN:VEVENT/g)).toHaveLength(1);
    expect((await openZip((await build()).zip, new ImportBudget())).find('calendar.ics')).toBeUndefined();
  });

  it('reads back every item with its metadata, folders and links, and restores pictures and files under their ids', async () => {
    const { zip } = await build();
    const parsed = await parseFullBackup(zip, () => {}, words);
    expect(parsed.warnings).toEqual([]);
    expect(parsed.notes.map((item) => [item.id, item.title, item.body, item.tags, item.createdAt, item.updatedAt, item.starred, item.trashed, item.archived, item.type, item.folderId])).toEqual(
      notes.map((item) => [item.id, item.title, item.body, item.tags, item.createdAt, item.updatedAt, item.starred === 1, item.trashed === 1, item.archived === 1, item.type ?? 'note', item.folderId ?? null])
        .map((row, index) => (index === 1 ? [...row.slice(0, 2), `[Report.pdf|5 B|application/pdf](zq:file/${PDF1})\n[report.PDF|5 B|application/pdf](zq:file/${PDF2})`, ...row.slice(3)] : row)),
    );
    expect(parsed.notes[2]!.trackers).toEqual({ mood: 2 });
    expect(parsed.folders).toEqual(folders);

    const kept = new Map<string, Uint8Array>();
    const store: BlobStore = {
      hasPicture: async (id) => kept.has(id),
      putPicture: async (id, data) => void kept.set(id, data),
      hasAttachment: async (id) => kept.has(id),
      putAttachment: async (id, data) => void kept.set(id, data),
    };
    const blobWords = { pictures: (done: number, total: number) => `${done}/${total}`, files: (done: number, total: number) => `${done}/${total}` };
    expect(await restoreBlobs(zip, store, () => {}, blobWords)).toEqual({ images: 1, attachments: 2, missing: [{ id: LOST, kind: 'image' }] });
    expect([...kept.get(PIC)!]).toEqual([...png]);
    expect([...kept.get(PDF2)!]).toEqual([...files[PDF2]!.data]);
    expect(await restoreBlobs(zip, store, () => {}, blobWords)).toMatchObject({ images: 0, attachments: 0 });
  });

  it('reads a zip re-packed inside one folder, and leaves notes in subfolders out', async () => {
    const { zip } = await build();
    const repacked = await repack(zip, (path) => `My backup/${path}`);
    expect((await parseFullBackup(repacked, () => {}, words)).notes).toHaveLength(3);
    const nested = await repack(zip, (path) => (path === 'trip-2.md' ? 'extra/trip-2.md' : path));
    const parsed = await parseFullBackup(nested, () => {}, words);
    expect(parsed.notes.map((item) => item.title)).toEqual(['Trip', 'Papers']);
    expect(parsed.warnings).toEqual(['manifest 3 found 2']);
  });

  it.each([
    ['no manifest', (path: string) => (path === 'manifest.json' ? null : path), undefined, 'no manifest'],
    ['format "other"', (path: string) => path, (path: string, bytes: Uint8Array) => (path === 'manifest.json' ? new TextEncoder().encode('{"format":"other"}') : bytes), 'unrecognised "other"'],
    ['a manifest that is not an object', (path: string) => path, (path: string, bytes: Uint8Array) => (path === 'manifest.json' ? new TextEncoder().encode('[1]') : bytes), 'unrecognised "[1]"'],
    ['no notes', (path: string) => (path.endsWith('.md') ? null : path), undefined, 'no notes'],
  ])('refuses %s', async (_what, rename, edit, message) => {
    const { zip } = await build();
    await expect(parseFullBackup(await repack(zip, rename, edit), () => {}, words)).rejects.toThrow(message);
  });

  it.each([
    ['png', png, 'png'],
    ['gif', new TextEncoder().encode('GIF89a......'), 'gif'],
    ['webp', new TextEncoder().encode('RIFF....WEBPVP8 '), 'webp'],
    ['bmp', new TextEncoder().encode('BM..........'), 'bmp'],
    ['jpeg', new Uint8Array([255, 216, 255, 224, 0, 0, 0, 0, 0, 0, 0, 0]), 'jpg'],
    ['a png cut short', new Uint8Array([137, 80, 78, 71]), 'jpg'],
  ])('a %s picture is .%s', (_what, bytes, extension) => {
    expect(pictureExtension(bytes)).toBe(extension);
  });

  it.each([
    ['a/b\\c.pdf', 'application/pdf', 'docs', 'a-b-c.pdf'],
    ['..notes.TXT', 'text/plain', 'docs', 'notes.TXT'],
    ['song', 'audio/mpeg', 'audio', 'song.mp3'],
    ['clip<>:"|?*', 'video/mp4', 'video', 'clip.mp4'],
    ['', 'application/x-thing+zip', 'files', 'file.x-thing'],
    ['con.txt', 'text/plain', 'docs', 'con_.txt'],
  ])('file %j of %s goes to %s as %j', (name, mime, category, safe) => {
    expect(fileCategory(mime)).toBe(category);
    expect(safeFileName(name, mime)).toBe(safe);
  });
});

describe('what a restore would add', () => {
  const [trip, papers, twin] = notes;
  const lookup = (live: string[], held: string[] = [], account: string | null = null) => ({
    liveIds: async (ids: readonly string[]) => new Set(ids.filter((id) => live.includes(id))),
    account,
    restoredId: async (owner: string, id: string) => `${owner}:${id}`,
    hasPicture: async (id: string) => held.includes(id),
    hasAttachment: async (id: string) => held.includes(id),
  });

  it('sums the listed pictures and files by their entries, and counts only what the device lacks', async () => {
    const parsed = await parseFullBackup((await build()).zip, () => {}, words);
    expect(parsed.blobSizes).toEqual({ [PIC]: png.length, [PDF1]: 5, [PDF2]: 5 });
    expect(parsed.blobBytes).toBe(png.length + 10);

    const nothingHere = await restoreAdds(parsed, lookup([]));
    expect(nothingHere.notes.map((item) => item.id)).toEqual([trip!.id, papers!.id, twin!.id]);
    expect(nothingHere.blobBytes).toBe(png.length + 10);

    // One item under its own id, one under the id a restore into this account gave it; one picture held.
    const partly = await restoreAdds(parsed, lookup([trip!.id, `acct:${twin!.id}`], [PIC], 'acct'));
    expect(partly.notes.map((item) => item.id)).toEqual([papers!.id]);
    expect(partly.blobBytes).toBe(10);
    // Without a known account the restored id is not looked at.
    expect((await restoreAdds(parsed, lookup([`acct:${twin!.id}`]))).notes).toHaveLength(3);
  });

  it.each([
    ['the own backup', 'b.zip', '', async () => (await build()).zip, 'backup'],
    ['the own backup re-packed in a folder, by its type only', 'b.bin', 'application/zip', async () => repack((await build()).zip, (path) => `Backup/${path}`), 'backup'],
    ['Markdown in a folder', 'm.zip', '', async () => buildZipOf({ 'Notes/a.MKD': 'A', 'Notes/b.png': 'x' }), 'markdown'],
    ['text files', 'm.zip', '', async () => buildZipOf({ 'a.txt': 'A' }), 'markdown'],
    ['another format in its manifest', 'o.zip', '', async () => buildZipOf({ 'manifest.json': '{"format":"other"}', 'a.md': 'A' }), 'markdown'],
    ['pictures only', 'p.zip', '', async () => buildZipOf({ 'a.png': 'x' }), 'attachment'],
    ['a zip that does not open', 'x.zip', '', async () => new TextEncoder().encode('not a zip'), 'attachment'],
    ['a file that is no zip', 'a.md', 'text/markdown', async () => new TextEncoder().encode('# A'), 'attachment'],
  ])('classifies %s', async (_what, name, type, bytes, kind) => {
    expect(await classifyFilesZip(new File([(await bytes()) as BlobPart], name, { type }))).toBe(kind);
  });
});

async function buildZipOf(entries: Record<string, string>): Promise<Uint8Array> {
  const sink = memorySink();
  const writer = new StoredZipWriter(sink);
  for (const [name, text] of Object.entries(entries)) await writer.add(name, new TextEncoder().encode(text));
  await writer.finish();
  return sink.bytes();
}
