// The app's own Notes-only zip comes back through the Markdown-files reader with what it wrote, and
// its full backup is refused by both Markdown readers.
import { describe, expect, it } from 'vitest';
import { writeFullBackup, type AttachmentRecord } from '../../../backup/fullBackup';
import type { SaveResult } from '../../../backup/saveFile';
import { memorySink } from '../../../backup/zipWriter';
import { exportNotesMarkdownZip, type ExportEnv, type ExportItem } from '../../../export/noteExports';
import { TESSELLARIUM_BACKUP_REFUSAL } from '../../zipReader';
import { readMarkdownFolder } from './markdownFolder';
import { readObsidian } from './obsidian';

const PIC = '11111111-2222-4333-8444-555555555555';
const PDF = 'aaaaaaaa-2222-4333-8444-555555555555';
const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 1, 2, 3]);
const pdf = new Uint8Array([37, 80, 68, 70, 45, 49, 46, 55, 10, 200, 201, 0, 255]);
const files: Record<string, AttachmentRecord> = { [PDF]: { data: pdf, meta: { name: 'Boarding pass (final).pdf', mime: 'application/pdf', size: pdf.length } } };
const media = { picture: async (id: string) => (id === PIC ? png : null), attachment: async (id: string) => files[id] ?? null };
const folders = [
  { id: 'f1', name: 'Travel', parentId: null, order: 0 },
  { id: 'f2', name: 'Italy 2026', parentId: 'f1', order: 0 },
];

const note = (over: Partial<ExportItem>): ExportItem => ({
  id: 'n1', title: 'Note', body: '', tags: [], createdAt: '2026-01-01T09:30:00.000Z', updatedAt: '2026-01-02T18:45:10.000Z',
  starred: 0, trashed: 0, locked: 0, pinProtected: 0, folderId: null, ...over,
});

async function notesZip(items: ExportItem[]): Promise<File> {
  let bytes: Uint8Array = new Uint8Array();
  const saved = (): SaveResult => ({ ok: true, path: '/tmp/out' });
  const env: ExportEnv = {
    media,
    saveBlob: async () => saved(),
    saveStream: async (_name, writer) => {
      const sink = memorySink();
      await writer(sink);
      bytes = sink.bytes();
      return saved();
    },
    folders,
    vaultFields: () => null,
    document: async () => '',
    now: () => new Date(2026, 2, 4, 12),
  };
  await exportNotesMarkdownZip(items, env);
  return new File([bytes as Uint8Array<ArrayBuffer>], 'tessellarium-notes-2026-03-04.zip', { type: 'application/zip' });
}

describe('re-importing the Notes-only zip', () => {
  it('brings back titles, dates, tags, folders, pictures and byte-identical files', async () => {
    const zip = await notesZip([
      note({ id: 'n1', title: 'Rome: day one', folderId: 'f2', tags: ['travel', 'italy'], body: `Colosseum at **nine** #sights\n\n![map](zq:img/${PIC})\n\n[Boarding pass (final).pdf|13 B|application/pdf](zq:file/${PDF})` }),
      note({ id: 'n2', title: 'Packing', tags: [], body: '- [ ] boots', createdAt: '2025-12-24T07:00:00.000Z', updatedAt: '2025-12-25T07:00:00.000Z' }),
    ]);
    const result = await readMarkdownFolder(zip, () => {});
    const byTitle = new Map(result.notes.map((item) => [item.title, item]));
    expect([...byTitle.keys()].sort()).toEqual(['Packing', 'Rome: day one']);
    const rome = byTitle.get('Rome: day one')!;
    expect(rome.createdAt).toBe('2026-01-01T09:30:00.000Z');
    expect(rome.updatedAt).toBe('2026-01-02T18:45:10.000Z');
    expect(rome.tags).toEqual(['travel', 'italy', 'sights']);
    expect(rome.folderPath).toEqual(['Travel', 'Italy 2026']);
    expect(byTitle.get('Packing')!.folderPath).toEqual([]);
    expect(byTitle.get('Packing')!.body).toBe('- [ ] boots');
    expect(result.folders!.map((folder) => folder.name)).toEqual(['Travel', 'Italy 2026']);

    const picture = /!\[map\]\((mdfile:\d{6})\)/.exec(rome.body)?.[1];
    const file = /\[[^\]]*\]\((mdfile:\d{6})\)$/.exec(rome.body)?.[1];
    expect(picture).toBeDefined();
    expect(file).toBeDefined();
    expect(result.blobs!.get(picture!)!.data).toEqual(png);
    expect(result.blobs!.get(picture!)!.file).toBeUndefined();
    expect(result.blobs!.get(file!)!.data).toEqual(pdf);
    expect(result.blobs!.get(file!)!.file).toBe(true);
    expect(result.warnings).toEqual([]);
  });
});

describe('the full backup', () => {
  it.each([
    ['Markdown files', readMarkdownFolder],
    ['Obsidian', readObsidian],
  ])('is refused by %s', async (_label, reader) => {
    const sink = memorySink();
    await writeFullBackup(sink, { notes: [note({ body: 'a' })], media, folders });
    const backup = new File([sink.bytes() as Uint8Array<ArrayBuffer>], 'tessellarium-backup.zip', { type: 'application/zip' });
    await expect(reader(backup, () => {})).rejects.toThrow(TESSELLARIUM_BACKUP_REFUSAL);
  });
});
