import { describe, expect, it } from 'vitest';
import type { ImportItem, ParsedImport } from '../../importTypes';
import { makeTar } from '../../tarTesting';
import { buildZip } from '../../zipTesting';
import { JOPLIN_NOTEBOOK_DEPTH, joplinTexts, parseJoplinItem, readJoplin } from './joplin';

// Item files as Joplin writes them: title, blank line, body, blank line, metadata lines.
const hex = (n: number): string => n.toString(16).padStart(32, '0');
function item(title: string, body: string, meta: Record<string, string | number>): string {
  const lines = Object.entries(meta).map(([key, value]) => `${key}: ${value}`);
  return body === '' ? `${title}\n\n${lines.join('\n')}` : `${title}\n\n${body}\n\n${lines.join('\n')}`;
}
const note = (id: number, title: string, body: string, extra: Record<string, string | number> = {}) =>
  item(title, body, { id: hex(id), parent_id: '', created_time: '2021-03-04T05:06:07.000Z', updated_time: '2021-05-06T07:08:09.000Z', is_todo: 0, markup_language: 1, encryption_applied: 0, ...extra, type_: 1 });
const notebook = (id: number, title: string, parent = '') => item(title, '', { id: hex(id), parent_id: parent, encryption_applied: 0, type_: 2 });

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

const EXPORT: Record<string, string | Uint8Array> = {
  [`${hex(1)}.md`]: notebook(1, 'Work'),
  [`${hex(2)}.md`]: notebook(2, 'Archive', hex(1)),
  [`${hex(3)}.md`]: notebook(3, 'Alpha', hex(1)),
  [`${hex(10)}.md`]: note(10, 'Plan', `See [the list](:/${hex(11)}) and ![chart](:/${hex(20)}).\n[report](:/${hex(21)}) [gone](:/${hex(22)}) [nowhere](:/${hex(99)})`, {
    parent_id: hex(2),
    user_created_time: '2020-01-02T03:04:05.000Z',
    latitude: '48.85660000',
    longitude: '2.35220000',
  }),
  [`${hex(11)}.md`]: note(11, 'List', '', { is_todo: 1, todo_due: Date.UTC(2024, 4, 1, 12), todo_completed: 0 }),
  [`${hex(12)}.md`]: note(12, 'Done', 'body', { is_todo: 1, todo_completed: 1700000000000 }),
  [`${hex(13)}.md`]: note(13, 'Rich', `<p><b>Bold</b> <a href=":/${hex(10)}">plan</a> <img src=":/${hex(20)}" alt="c"></p>`, { markup_language: 2 }),
  [`${hex(14)}.md`]: note(14, 'Clash', 'two versions', { is_conflict: 1 }),
  [`${hex(15)}.md`]: note(15, 'Old', 'bye', { deleted_time: '2022-01-01T00:00:00.000Z' }),
  [`${hex(16)}.md`]: item('', '', { id: hex(16), encryption_cipher_text: 'JED01…', encryption_applied: 1, type_: 1 }),
  [`${hex(20)}.md`]: item('chart.png', '', { id: hex(20), mime: 'image/png', filename: '', file_extension: 'png', type_: 4 }),
  [`${hex(21)}.md`]: item('report', '', { id: hex(21), mime: 'application/pdf', filename: 'report.pdf', file_extension: 'pdf', type_: 4 }),
  [`${hex(22)}.md`]: item('gone.txt', '', { id: hex(22), mime: 'text/plain', file_extension: 'txt', type_: 4 }),
  [`${hex(30)}.md`]: item('travel', '', { id: hex(30), type_: 5 }),
  [`${hex(31)}.md`]: item('', '', { id: hex(31), note_id: hex(10), tag_id: hex(30), type_: 6 }),
  [`resources/${hex(20)}.png`]: PNG,
  [`resources/${hex(21)}.pdf`]: '%PDF-1.4',
  'notes.txt': 'not an item',
};

const jex = (files: Record<string, string | Uint8Array>, name = 'export.jex') => new File([makeTar('pax', files) as Uint8Array<ArrayBuffer>], name);
const byTitle = (result: ParsedImport, title: string): ImportItem => {
  const found = result.notes.find((entry) => entry.title === title);
  if (!found) throw new Error(`no note ${title}`);
  return found;
};

describe('parseJoplinItem', () => {
  it.each([
    ['title, body and metadata', 'T\n\nline one\n\nline two\n\nid: abc\ntype_: 1', { title: 'T', body: 'line one\n\nline two', id: 'abc' }],
    ['escaped line breaks in values', 'T\n\nid: abc\nsource_url: a\\nb\\rc\ntype_: 1', { title: 'T', body: '', id: 'abc', source_url: 'a\nb\rc' }],
    ['CRLF line ends', 'T\r\n\r\nbody\r\n\r\nid: abc\r\ntype_: 1\r\n', { title: 'T', body: 'body', id: 'abc' }],
  ])('reads %s', (_label, text, expected) => {
    const parsed = parseJoplinItem(text)!;
    const { title, body, ...meta } = expected;
    expect({ title: parsed.title, body: parsed.body }).toEqual({ title, body });
    for (const [key, value] of Object.entries(meta)) expect(parsed.meta.get(key)).toBe(value);
  });

  it('ignores files without a type and id', () => {
    expect(parseJoplinItem('Just a note\n\nwith text')).toBeNull();
    expect(parseJoplinItem('T\n\nid: abc')).toBeNull();
  });
});

describe('readJoplin', () => {
  it('rebuilds notebooks, links, attachments, to-dos, tags and flags from a .jex', async () => {
    const steps: string[] = [];
    const result = await readJoplin(jex(EXPORT), (text) => steps.push(text));
    expect(steps).toEqual(['Reading items…', 'Rebuilding notebooks…']);
    expect(result.source).toBe('joplin');
    expect(result.notes.map((entry) => entry.title).sort()).toEqual(['Clash', 'Done', 'List', 'Old', 'Plan', 'Rich']);

    const folders = result.folders!;
    const work = folders.find((folder) => folder.name === 'Work')!;
    expect(work.parentId).toBeNull();
    expect(folders.filter((folder) => folder.parentId === work.id).map((folder) => [folder.name, folder.order])).toEqual([
      ['Alpha', 0],
      ['Archive', 1],
    ]);

    const plan = byTitle(result, 'Plan');
    expect(plan.folderId).toBe(folders.find((folder) => folder.name === 'Archive')!.id);
    expect(plan.body).toBe(`See [[List]] and ![chart](jpatt:000001).\n[report](jpatt:000002) [gone](:/${hex(22)}) [nowhere](:/${hex(99)})`);
    expect(plan.tags).toEqual(['travel']);
    expect(plan.createdAt).toBe('2020-01-02T03:04:05.000Z');
    expect(plan.updatedAt).toBe('2021-05-06T07:08:09.000Z');
    expect(plan.trackers).toEqual({ location: { lat: 48.8566, lng: 2.3522 } });
    expect(result.blobs!.get('jpatt:000001')).toMatchObject({ name: 'chart.png', mime: 'image/png', data: PNG });
    expect(result.blobs!.get('jpatt:000002')).toMatchObject({ name: 'report.pdf', file: true });
    expect(result.blobs!.size).toBe(2);

    const due = new Date(Date.UTC(2024, 4, 1, 12));
    const localDay = `${due.getFullYear()}-${String(due.getMonth() + 1).padStart(2, '0')}-${String(due.getDate()).padStart(2, '0')}`;
    expect(byTitle(result, 'List').body).toBe(`- [ ] List (due ${localDay})`);
    expect(byTitle(result, 'Done').body).toBe('- [x] Done\n\nbody');

    const rich = byTitle(result, 'Rich').body;
    expect(rich).toContain('**Bold**');
    expect(rich).toContain('[[Plan]]');
    expect(rich).toContain('![c](jpatt:000001)');
    expect(byTitle(result, 'Clash').tags).toEqual(['conflict']);
    expect(byTitle(result, 'Old').trashed).toBe(1);
    expect(byTitle(result, 'List').trashed).toBeUndefined();

    expect(result.transforms).toEqual([
      'Rebuilt 3 notebooks as folders.',
      'Turned 2 to-dos into tasks you can tick off.',
      'Converted 1 HTML note with its formatting.',
      'Converted 2 internal links into note-links.',
      'Kept the tags on 1 note.',
    ]);
    expect(result.warnings).toEqual([
      '1 note came from Joplin\'s Conflicts notebook and carries the tag "conflict".',
      '1 item was still encrypted and skipped. Let Joplin finish decrypting, then export again.',
      '1 attachment link points at a file that is not in the export. It stays as a link.',
      '1 link points at a note or file that is not in the export. It stays as a link.',
    ]);
  });

  it('reads a zip of the same files under one top folder', async () => {
    const entries = Object.entries(EXPORT).map(([name, data]) => ({ name: `joplin-export/${name}`, data }));
    const result = await readJoplin(new File([buildZip(entries) as Uint8Array<ArrayBuffer>], 'export.zip'), () => undefined);
    expect(byTitle(result, 'Plan').body).toContain('![chart](jpatt:000001)');
    expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Alpha', 'Archive', 'Work']);
  });

  it('merges notebooks nested too deep into the deepest kept one', async () => {
    const files: Record<string, string> = {};
    const depth = JOPLIN_NOTEBOOK_DEPTH + 2;
    for (let level = 1; level <= depth; level += 1) files[`${hex(level)}.md`] = notebook(level, `Level ${level}`, level > 1 ? hex(level - 1) : '');
    files[`${hex(100)}.md`] = note(100, 'Bottom', 'deep', { parent_id: hex(depth) });
    const result = await readJoplin(jex(files), () => undefined);
    expect(result.folders).toHaveLength(JOPLIN_NOTEBOOK_DEPTH);
    expect(result.folders!.find((folder) => folder.id === result.notes[0]!.folderId)!.name).toBe(`Level ${JOPLIN_NOTEBOOK_DEPTH}`);
    expect(result.warnings).toEqual(['2 notebooks nested too deep were merged into their parent.']);
  });

  it.each([
    ['only encrypted notes', { [`${hex(1)}.md`]: item('', '', { id: hex(1), encryption_applied: 1, type_: 1 }) }, joplinTexts.allEncrypted()],
    ['no notes at all', { [`${hex(1)}.md`]: notebook(1, 'Empty'), 'readme.md': '# Hello' }, joplinTexts.noNotes()],
  ])('fails on %s', async (_label, files, message) => {
    await expect(readJoplin(jex(files), () => undefined)).rejects.toThrow(message);
  });

  it.each([
    ['a cut-short archive', (bytes: Uint8Array) => bytes.slice(0, 1200), joplinTexts.cutShort()],
    ['a damaged header', (bytes: Uint8Array) => bytes.map((byte, index) => (index === 0 ? 0x7e : byte)), joplinTexts.damaged()],
  ])('fails with the archive text on %s', async (_label, spoil, message) => {
    const bytes = spoil(makeTar('gnu', { [`${hex(10)}.md`]: note(10, 'Plan', 'x'.repeat(2000)) }));
    await expect(readJoplin(new File([bytes as Uint8Array<ArrayBuffer>], 'export.jex'), () => undefined)).rejects.toThrow(message);
  });
});
