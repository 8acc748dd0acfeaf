import { describe, expect, it } from 'vitest';
import type { AttachmentRecord } from '../backup/fullBackup';
import type { SaveResult, StreamWriter } from '../backup/saveFile';
import { memorySink } from '../backup/zipWriter';
import { ImportBudget, openZip } from '../import/zipReader';
import { normalizePageNumbers } from '../settings/pagePrefs';
import { buildNoteHtmlDocument } from './noteDocument';
import { exportAllHtmlZip, exportNotesMarkdownZip, exportSingleHtml, exportSingleMarkdown, type ExportEnv, type ExportItem } from './noteExports';
import { vaultItemFields, type FieldWords } from './vaultFields';

const PIC = '11111111-2222-4333-8444-555555555555';
const A = 'aaaaaaaa-2222-4333-8444-555555555555';
const B = 'bbbbbbbb-2222-4333-8444-555555555555';
const AUDIO = 'cccccccc-2222-4333-8444-555555555555';
const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 1]);
const jpeg = new Uint8Array([255, 216, 255, 224, 0, 0, 0, 0, 0, 0, 0, 0, 9]);

const item = (over: Partial<ExportItem>): ExportItem => ({
  id: 'n1', title: 'Note', body: '', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
  starred: 0, trashed: 0, locked: 0, pinProtected: 0, folderId: null, ...over,
});

const words: FieldWords = {
  label: (key) => key, customField: 'Custom', notes: 'Notes', files: 'Files', yes: 'Yes', no: 'No',
  addressLines: (address) => [address.street], labelled: (group, label) => `${group} (${label})`, language: 'en',
};

const files: Record<string, AttachmentRecord> = {
  [A]: { data: jpeg, meta: { name: 'photo', mime: 'image/jpeg', size: jpeg.length } },
  [B]: { data: jpeg, meta: { name: 'photo.JPEG', mime: 'image/jpeg', size: jpeg.length } },
  [AUDIO]: { data: new Uint8Array([1, 2]), meta: { name: 'my talk', mime: 'audio/mpeg', size: 2 } },
};

/** An environment whose saves land in memory; `answer` decides how the save guard ends. */
function harness(answer: 'saved' | 'cancelled' = 'saved') {
  const saved: { name: string; bytes: Uint8Array }[] = [];
  const done = (): SaveResult => (answer === 'saved' ? { ok: true, path: '/tmp/out' } : { ok: false, reason: 'cancelled' });
  const env: ExportEnv = {
    media: { picture: async (id) => (id === PIC ? png : null), attachment: async (id) => files[id] ?? null },
    saveBlob: async (blob, name) => {
      saved.push({ name, bytes: new Uint8Array(await blob.arrayBuffer()) });
      return done();
    },
    saveStream: async (name, writer: StreamWriter) => {
      if (answer === 'cancelled') return done();
      const sink = memorySink();
      await writer(sink);
      saved.push({ name, bytes: sink.bytes() });
      return done();
    },
    folders: [
      { id: 'f1', name: 'Work', parentId: null, order: 0 },
      { id: 'f2', name: 'Plans: 2026', parentId: 'f1', order: 0 },
    ],
    vaultFields: (entry) => vaultItemFields(entry, words),
    document: async (entry, body, bare) =>
      buildNoteHtmlDocument({
        item: { ...entry, body }, folderPath: [], bare, pageBackground: entry.tags.includes('tinted') ? '#fef6d5' : '#ffffff',
        settings: {
          language: 'en', lineSpacing: 'normal', nestedNumbers: 'flat', pageNumbers: normalizePageNumbers(undefined), noteFont: 'sans', checkedTasks: 'fade-strike',
          formatTime: () => 'then', scheduleLine: null, untitled: 'Untitled', vaultFields: null,
        },
      }),
    now: () => new Date(2026, 2, 4, 12),
  };
  return { env, saved };
}

async function entries(bytes: Uint8Array): Promise<Map<string, string>> {
  const archive = await openZip(bytes, new ImportBudget());
  const out = new Map<string, string>();
  for (const entry of archive.entries) out.set(entry.path, await archive.text(entry));
  return out;
}

describe('single Markdown', () => {
  it.each([
    ['a password holding one backtick', 'pass`word', '**password:** ``pass`word``'],
    ['a password that is a backtick run', '```', '**password:** ```` ``` ````'],
  ])('fences %s one backtick longer', async (_name, password, line) => {
    const { env, saved } = harness();
    await exportSingleMarkdown(item({ type: 'login', title: 'Bank', body: JSON.stringify({ username: 'me', password }) }), env);
    expect(saved[0]!.name).toBe('bank.md');
    expect(new TextDecoder().decode(saved[0]!.bytes)).toContain(line);
  });

  it('writes a multi-line private key as a fenced block', async () => {
    const { env, saved } = harness();
    await exportSingleMarkdown(item({ type: 'ssh-key', title: 'Server', body: JSON.stringify({ privateKey: '-----BEGIN-----\nabc\n-----END-----' }) }), env);
    expect(new TextDecoder().decode(saved[0]!.bytes)).toContain('**privateKey:**\n\n```\n-----BEGIN-----\nabc\n-----END-----\n```');
  });

  it('carries its pictures inside, lists the unreadable ones, and ends quietly when cancelled', async () => {
    const lost = '99999999-2222-4333-8444-555555555555';
    const body = `![x](zq:img/${PIC}) ![y](zq:img/${lost})`;
    const saved = harness();
    const outcome = await exportSingleMarkdown(item({ body, folderId: 'f2' }), saved.env);
    const text = new TextDecoder().decode(saved.saved[0]!.bytes);
    expect(text).toContain('![x](data:image/png;base64,');
    expect(text).toContain(`![y](zq:img/${lost})`);
    expect(text).toContain('folder: Work/Plans: 2026');
    expect(outcome).toEqual({ missing: [{ id: lost, kind: 'image', reason: 'notFound' }], savedPath: '/tmp/out' });
    expect(await exportSingleMarkdown(item({ body }), harness('cancelled').env)).toEqual({ missing: [], cancelled: true });
  });
});

describe('single web page', () => {
  it('marks the page background only for a tinted item', async () => {
    for (const [tags, marked] of [[['tinted'], true], [[], false]] as const) {
      const { env, saved } = harness();
      await exportSingleHtml(item({ tags: [...tags], body: 'Hello' }), env);
      expect(saved[0]!.name).toBe('note.html');
      expect(new TextDecoder().decode(saved[0]!.bytes).includes('data-page-bg="#fef6d5"')).toBe(marked);
    }
  });
});

describe('Notes-only zip', () => {
  it('writes notes in their folders, media beside them, and relative paths back', async () => {
    const { env, saved } = harness();
    const notes = [
      item({ id: 'n1', title: 'Deep', folderId: 'f2', body: `![p](zq:img/${PIC})\n![a](zq:file/${A})\n[photo.JPEG|1 KB|image/jpeg](zq:file/${B})\n[talk|2 B|audio/mpeg](zq:file/${AUDIO})` }),
      item({ id: 'n2', title: 'Top', body: `![p](zq:img/${PIC})` }),
      item({ id: 'n3', title: 'Gone', trashed: 1 }),
      item({ id: 'n4', title: 'Job', type: 'task' }),
    ];
    const outcome = await exportNotesMarkdownZip(notes, env);
    expect(saved[0]!.name).toBe('tessellarium-notes-2026-03-04.zip');
    expect(outcome.missing).toEqual([]);
    const zip = await entries(saved[0]!.bytes);
    expect([...zip.keys()].sort()).toEqual(['Work/Plans 2026/deep.md', 'audio/talk.mp3', 'files/photo-2.JPEG', 'files/photo.jpeg', 'images/11111111-2222-4333-8444-555555555555.png', 'top.md']);
    const deep = zip.get('Work/Plans 2026/deep.md')!;
    expect(deep).toContain(`![p](../../images/${PIC}.png)`);
    expect(deep).toContain('![a](../../files/photo.jpeg)');
    expect(deep).toContain('[photo.JPEG](../../files/photo-2.JPEG)');
    expect(deep).toContain('[talk](../../audio/talk.mp3)');
    expect(zip.get('top.md')).toContain(`![p](images/${PIC}.png)`);
  });

  it('writes a path holding a space in angle brackets', async () => {
    const { env, saved } = harness();
    await exportNotesMarkdownZip([item({ body: `[my talk|2 B|audio/mpeg](zq:file/${AUDIO})` })], env);
    expect((await entries(saved[0]!.bytes)).get('note.md')).toContain('[my talk](<audio/my talk.mp3>)');
  });

  it('stops on an abort without saving a finished zip', async () => {
    const { env, saved } = harness();
    const stop = new AbortController();
    stop.abort();
    await expect(exportNotesMarkdownZip([item({ body: `![p](zq:img/${PIC})` })], env, () => {}, stop.signal)).rejects.toThrow();
    expect(saved).toEqual([]);
  });
});

describe('HTML archive', () => {
  it.each([
    ['drawings and templates only, nothing dated', [item({ type: 'drawing' }), item({ id: 'n2', type: 'template' })], []],
    ['a dated template', [item({ type: 'template', trackers: { journalDate: '2026-03-05' } }), item({ id: 'n2', type: 'canvas' })], []],
    ['notes, one trashed, with a clashing title', [item({ title: 'Plan' }), item({ id: 'n2', title: 'Plan', trashed: 1 })], ['plan-2.html', 'plan.html']],
    ['a dated event', [item({ type: 'event', title: 'Dentist', trackers: { journalDate: '2026-03-05', time: '09:00' } })], ['calendar.ics', 'dentist.html']],
  ])('of %s', async (_name, items, names) => {
    const { env, saved } = harness();
    await exportAllHtmlZip(items, env, () => {}, undefined, 'tessellarium-selection');
    expect(saved[0]!.name).toBe('tessellarium-selection-2026-03-04-html.zip');
    expect([...(await entries(saved[0]!.bytes)).keys()].sort()).toEqual(names);
  });
});
