import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { readKeep } from './keep';

const quiet = () => {};
const NOW = new Date('2026-06-01T12:00:00.000Z');
const read = (file: File) => readKeep(file, quiet, () => NOW);
const file = (data: string | Uint8Array, name: string) => new File([typeof data === 'string' ? data : new Uint8Array(data)], name);
const failure = (run: Promise<unknown>) => run.then(() => 'no failure', (error: Error) => error.message);
const keepNote = (fields: Record<string, unknown>) => JSON.stringify({ createdTimestampUsec: 1714564800000000, userEditedTimestampUsec: 1714651200000000, title: '', textContent: '', ...fields });
const takeout = (notes: Record<string, string | Uint8Array>) => file(buildZip(Object.entries(notes).map(([name, data]) => ({ name: `Takeout/Keep/${name}`, data }))), 'takeout.zip');

describe('Google Keep notes', () => {
  it('reads title, text, labels, flags and dates of one .json note', async () => {
    const parsed = await read(file(keepNote({ title: ' Groceries ', textContent: 'milk\nbread', labels: [{ name: 'home' }, { name: '#food' }], isPinned: true, isArchived: true, isTrashed: false }), 'Groceries.json'));
    expect(parsed.notes).toEqual([
      { title: 'Groceries', body: 'milk\nbread', tags: ['home', 'food'], createdAt: '2024-05-01T12:00:00.000Z', updatedAt: '2024-05-02T12:00:00.000Z', starred: 1, archived: 1 },
    ]);
    expect(parsed.transforms).toEqual(['Kept 1 pinned note pinned.', 'Kept 1 archived note in the archive.']);
    expect(parsed.source).toBe('google-keep');
  });

  it.each([
    ['an open list becomes tasks', [{ text: 'eggs', isChecked: true }, { text: 'tea', isChecked: false }], '- [x] eggs\n- [ ] tea', 'Converted 2 tasks across 1 checklist into native task lists (checked state preserved).'],
    ['an all-checked list stays plain lines', [{ text: 'eggs', isChecked: true }, { text: 'tea', isChecked: true }], 'eggs\ntea', 'Imported 1 completed list as plain text (all items were already checked, treated as a memory log, not a todo).'],
  ])('%s', async (_, listContent, body, transform) => {
    const parsed = await read(file(keepNote({ title: 'List', textContent: 'intro', listContent }), 'List.json'));
    expect(parsed.notes[0]!.body).toBe(`intro\n\n${body}`);
    expect(parsed.transforms).toEqual([transform]);
  });

  it.each([
    ['RED', 'red'], ['CERULEAN', 'blue'], ['BROWN', 'orange'], ['GRAY', 'gray'], ['DEFAULT', undefined], ['MAUVE', undefined],
  ])('colour %s gives the colour tag %s', async (color, key) => {
    const parsed = await read(file(keepNote({ title: 'C', color }), 'C.json'));
    expect(parsed.notes[0]!.colorKey).toBe(key);
  });

  it('converts formatted HTML text, styled spans included', async () => {
    const parsed = await read(file(keepNote({ title: 'F', textContent: 'bold and plain', textContentHtml: '<p><b>bold</b> and <span style="text-decoration: line-through">plain</span></p>' }), 'F.json'));
    expect(parsed.notes[0]!.body).toBe('**bold** and ~~plain~~');
    expect(parsed.transforms).toEqual(['Preserved bold, italic, underline, and strikethrough in 1 note.']);
  });

  it('reads a Takeout zip: pictures on top keyed by file name, missing ones, blank and broken notes counted', async () => {
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 7]);
    const parsed = await read(
      takeout({
        'Trip.json': keepNote({ title: 'Trip', textContent: 'view', attachments: [{ filePath: 'a1.png', mimetype: 'image/png' }, { filePath: 'gone.jpg', mimetype: 'image/jpeg' }] }),
        'a1.png': png,
        'Blank.json': keepNote({}),
        'Broken.json': '{"title": "x", "createdTimestampUsec": 1, ',
        'Labels.json': '{"labels": [{"name": "home"}]}',
        'Untitled.json': keepNote({ textContent: 'just text', isTrashed: true }),
      }),
    );
    expect(parsed.notes.map((item) => [item.title, item.body])).toEqual([['Trip', '![](keepimg:a1.png)\n\nview'], ['', 'just text']]);
    expect(parsed.notes[1]!.trashed).toBe(1);
    expect(parsed.blobs!.get('keepimg:a1.png')).toMatchObject({ name: 'a1.png', mime: 'image/png', data: png });
    expect(parsed.transforms).toEqual(['Restored 1 trashed note into the trash.', 'Found 1 image to import.']);
    expect(parsed.warnings).toEqual([
      'Skipped 1 blank note with no title and no body.',
      '1 note had no title. A title will be derived from the first line.',
      "1 file couldn't be parsed as JSON and was skipped.",
      '1 image referenced in notes but not found in the zip.',
    ]);
  });

  it.each([
    ['a zip without Keep notes', () => takeout({ 'Labels.json': '{"labels": []}' })],
    ['a .json that is no note', () => file('[1, 2, 3]', 'x.json')],
  ])('fails on %s', async (_, make) => {
    expect(await failure(read(make()))).toBe('No Keep notes found in that file. Expected a Google Takeout .zip containing a Takeout/Keep/ folder, or a single Keep .json file.');
  });
});
