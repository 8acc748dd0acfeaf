import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { hardBreaks, readSimplenote, splitContent } from './simplenote';

const quiet = () => {};
const NOW = new Date('2026-06-01T12:00:00.000Z');
const read = (file: File) => readSimplenote(file, quiet, () => NOW);
const file = (data: string | Uint8Array, name: string) => new File([typeof data === 'string' ? data : new Uint8Array(data)], name);
const failure = (run: Promise<unknown>) => run.then(() => 'no failure', (error: Error) => error.message);
const exportJson = JSON.stringify({
  activeNotes: [
    { id: 'a', content: '# Ideas\n\n\nfirst line\nsecond line', creationDate: '2024-05-01T12:00:00.000Z', lastModified: '2024-05-03T08:00:00.000Z', tags: ['work', ' #later '], pinned: true, markdown: true },
    { id: 'b', content: '   \n\n', creationDate: '2024-05-01T12:00:00.000Z' },
    { id: 'c', content: 'Shared', collaboratorEmails: ['a@example.com'] },
  ],
  trashedNotes: [{ id: 'd', content: 'Old\nbody', creationDate: '2023-01-01T00:00:00.000Z' }],
});

describe('splitContent and hardBreaks', () => {
  it.each([
    ['## Title\nbody', 'Title', 'body'],
    ['Title only', 'Title only', ''],
    ['#hashtag title\r\n\r\n\r\nbody', 'hashtag title', 'body'],
    ['\nbody after a blank first line', '', 'body after a blank first line'],
  ])('%j', (content, title, body) => {
    expect(splitContent(content)).toEqual({ title, body });
  });

  it.each([
    ['lines of a paragraph', 'one\ntwo\nthree', 'one<br>\ntwo<br>\nthree'],
    ['paragraphs apart', 'one\n\ntwo', 'one\n\ntwo'],
    ['next to list items and headings', 'intro\n- a\n- b\n## Head\ntext', 'intro\n- a\n- b\n## Head\ntext'],
    ['next to quotes and table rows', 'a\n> q\n| x |\nb', 'a\n> q\n| x |\nb'],
    ['inside code fences', 'a\n```\nx\ny\n```\nb', 'a\n```\nx\ny\n```\nb'],
  ])('keeps single breaks as hard breaks: %s', (_, body, expected) => {
    expect(hardBreaks(body)).toBe(expected);
  });
});

describe('Simplenote notes', () => {
  it.each([
    ['the export zip', () => file(buildZip([{ name: 'source/notes.json', data: exportJson }, { name: 'source/other.json', data: '{}' }]), 'notes.zip')],
    ['its notes.json', () => file(exportJson, 'notes.json')],
  ])('reads %s', async (_, make) => {
    const parsed = await read(make());
    expect(parsed.notes).toEqual([
      { title: 'Ideas', body: 'first line<br>\nsecond line', tags: ['work', 'later'], createdAt: '2024-05-01T12:00:00.000Z', updatedAt: '2024-05-03T08:00:00.000Z', starred: 1 },
      { title: 'Shared', body: '', tags: [], createdAt: NOW.toISOString(), updatedAt: NOW.toISOString() },
      { title: 'Old', body: 'body', tags: [], createdAt: '2023-01-01T00:00:00.000Z', updatedAt: '2023-01-01T00:00:00.000Z', trashed: 1 },
    ]);
    expect(parsed.transforms).toEqual(['Kept 1 pinned note pinned.', 'Restored 1 trashed note into the trash.', "1 note had Simplenote's markdown mode enabled."]);
    expect(parsed.warnings).toEqual(['Skipped 1 blank note with no content.', '1 note had collaborators. Sharing info was not imported (Tessellarium has no collaboration feature).']);
    expect(parsed.source).toBe('simplenote');
  });

  it.each([
    ['a zip without notes.json', () => file(buildZip([{ name: 'a.json', data: '{}' }, { name: 'b.json', data: '{}' }]), 'x.zip'), 'This zip doesn\'t contain a "source/notes.json" file. Make sure you picked the Simplenote export zip.'],
    ['text that is not JSON', () => file('activeNotes: []', 'notes.json'), 'That file is not valid JSON. Make sure you picked the Simplenote export zip or its notes.json file.'],
    ['JSON without note arrays', () => file('{"notes": []}', 'notes.json'), 'No notes found. Expected a Simplenote export with "activeNotes" and/or "trashedNotes" arrays.'],
    ['only blank notes', () => file('{"activeNotes": [{"content": ""}]}', 'notes.json'), 'No notes found. Expected a Simplenote export with "activeNotes" and/or "trashedNotes" arrays.'],
  ])('fails on %s', async (_, make, message) => {
    expect(await failure(read(make()))).toBe(message);
  });
});
