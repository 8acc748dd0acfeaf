import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import {
  noteToMarkdown, parseFolderPath, parseTrackersJson, readFullMarkdown, readMarkdownFile, singleLine, splitFrontMatter, trimBlankLines,
} from './noteMarkdown';

const record = (fields: Partial<NoteRecord> = {}): NoteRecord => ({
  id: 'n1', title: 'Title', body: 'Body', tags: [], createdAt: '2025-01-02T03:04:05.000Z', updatedAt: '2025-01-03T00:00:00.000Z',
  dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null, ...fields,
});

const frontMatter = (text: string): string[] => splitFrontMatter(text).lines ?? [];

describe('writing', () => {
  it.each([
    ['Line one\r\n  and "two"  ', 'title: "Line one and \\"two\\""'],
    ['C:\\path it\'s', "title: 'C:\\path it''s'"],
  ])('quotes the title %j', (title, line) => {
    expect(frontMatter(noteToMarkdown(record({ title })))).toContain(line);
  });

  it.each([
    [['true'], 'folder: "true"'],
    [['a/b', 'c'], 'folder: a\\/b/c'],
    [['12.5'], 'folder: "12.5"'],
    [['"q'], 'folder: "\\"q"'],
    [['plain'], 'folder: plain'],
  ])('writes the folder path %j', (path, line) => {
    const text = noteToMarkdown(record(), false, path);
    expect(frontMatter(text)).toContain(line);
    expect(parseFolderPath(line.slice('folder: '.length))).toEqual(path);
  });

  it('writes type and trackers only where each mode asks', () => {
    const login = record({ type: 'login', trackers: { strength: 3 } });
    expect(noteToMarkdown(login)).not.toContain('trackers:');
    expect(noteToMarkdown(login, true)).toContain('trackers: {"strength":3}');
    expect(noteToMarkdown(record())).not.toContain('type:');
    expect(noteToMarkdown(record({ trackers: { mood: 2, healthSync: 1 } }))).toContain('type: note\n');
    expect(noteToMarkdown(record({ trackers: { mood: 2, healthSync: 1 } }))).toContain('trackers: {"mood":2}');
    expect(noteToMarkdown(record({ type: 'task' }))).toContain('type: task');
    expect(noteToMarkdown(record({ editedAt: '2025-05-05T00:00:00.000Z' }))).toContain('updated: 2025-05-05T00:00:00.000Z');
    expect(noteToMarkdown(record())).toMatch(/^---\n[\s\S]*\n---\n\nBody\n$/);
  });
});

describe('helpers', () => {
  it('trims, splits and parses', () => {
    expect(singleLine('a\n\n b \r c')).toBe('a b c');
    expect(trimBlankLines('\r\n\nx\n\ny\r\n\n')).toBe('x\n\ny');
    expect(parseTrackersJson(' {"a":1} ')).toEqual({ a: 1 });
    expect(parseTrackersJson('{}')).toBeUndefined();
    expect(parseTrackersJson('[1]')).toBeUndefined();
    expect(parseTrackersJson('{bad')).toBeUndefined();
    expect(splitFrontMatter('no front matter')).toEqual({ lines: null, block: '', body: 'no front matter' });
    // The block comes back byte for byte, so a file rewritten around a new body keeps its front matter.
    expect(splitFrontMatter('---\r\ntitle: a\r\ntags: [x]\r\n---\r\n\r\nbody\n')).toEqual({ lines: ['title: a', 'tags: [x]'], block: '---\r\ntitle: a\r\ntags: [x]\r\n---\r\n', body: '\r\nbody\n' });
    expect(splitFrontMatter('---\n---\nbody')).toEqual({ lines: null, block: '', body: '---\n---\nbody' });
    expect(parseFolderPath(' a\\\\b / /c ')).toEqual(['a\\b', 'c']);
  });
});

describe('tolerant reader', () => {
  it('reads a journal entry from trackers without a type', () => {
    const note = readMarkdownFile('---\ntitle: Day\ntrackers: {"mood":4}\nlocation: 1.5,2\nlocation_name: \'Home\'\n---\n\nText #walk\n', 'x.md');
    expect(note).toMatchObject({ title: 'Day', type: 'journal', trackers: { mood: 4, location: { lat: 1.5, lng: 2, label: 'Home' } }, tags: ['walk'] });
  });

  it('names a file without front matter after the file and falls back to its time', () => {
    const note = readMarkdownFile('\n\nHello', 'my_trip-notes.markdown', { modifiedAt: '2024-01-01T00:00:00.000Z' });
    expect(note).toMatchObject({ title: 'my trip notes', type: 'note', body: 'Hello', createdAt: '2024-01-01T00:00:00.000Z' });
    expect(readMarkdownFile('x', 'Untitled.md', { untitledNames: ['Untitled'] }).title).toBe('');
  });

  it('reads local dates and cleans tags', () => {
    const note = readMarkdownFile('---\ncreated: 2024-03-04\nupdated: 2024-03-04 10:30\ntags: [#a, b, , A]\n---\nx', 'f.md');
    expect(note.createdAt).toBe(new Date(2024, 2, 4, 12).toISOString());
    expect(note.updatedAt).toBe(new Date(2024, 2, 4, 10, 30).toISOString());
    expect(note.tags).toEqual(['a', 'b']);
  });
});

describe('full-mode round trip', () => {
  it('gives back title, tags, created, updated, id, type, flags, folder id, folder path, trackers with location, and body', () => {
    const original = record({
      title: 'Two\nlines "quoted"', tags: ['#work', 'work', 'home,x'], body: '\n\nFirst\n\nSecond\n\n\n',
      createdAt: '2025-01-02T03:04:05.000Z', updatedAt: '2025-01-03T00:00:00.000Z', editedAt: '2025-02-01T10:00:00.000Z',
      type: 'journal', starred: 1, trashed: 0, locked: 1, pinProtected: 1, archived: 1, folderId: 'f-1',
      trackers: { mood: 3, healthSync: { steps: 1 }, location: { lat: 52.1234567, lng: -4.0000049, label: 'Park\nGate' } },
    });
    const restored = readFullMarkdown(noteToMarkdown(original, true, ['Top/level', 'true']), 'n1.md');
    expect(restored).toEqual({
      id: 'n1',
      title: 'Two lines "quoted"',
      tags: ['work', 'home', 'x'],
      createdAt: '2025-01-02T03:04:05.000Z',
      updatedAt: '2025-02-01T10:00:00.000Z',
      type: 'journal',
      starred: true, trashed: false, locked: true, pinProtected: true, archived: true,
      folderId: 'f-1',
      folderPath: ['Top/level', 'true'],
      trackers: { mood: 3, healthSync: { steps: 1 }, location: { lat: 52.12346, lng: -4, label: 'Park Gate' } },
      body: 'First\n\nSecond',
    });
  });

  it.each([
    ['whole numbers', { lat: 52, lng: 4 }],
    ['a date-line longitude and a name', { lat: -17.5, lng: -180, label: "Tom's [bar]" }],
  ])('gives back a place at %s through both readers', (_case, location) => {
    const text = noteToMarkdown(record({ trackers: { location } }), true);
    expect(readFullMarkdown(text, 'n.md').trackers).toEqual({ location });
    expect(readMarkdownFile(text, 'n.md').trackers).toEqual({ location });
  });

  it.each([
    ['a geo address', 'geo:52.1,4.5', { lat: 52.1, lng: 4.5 }],
    ['an inline list', '[52.1, 4.5]', { lat: 52.1, lng: 4.5 }],
    ['a place name', 'Leiden', undefined],
  ])('reads a location given as %s', (_case, value, location) => {
    expect(readMarkdownFile(`---\ntitle: T\nlocation: ${value}\n---\nb`, 'x.md').trackers?.location).toEqual(location);
  });

  it('falls back for missing keys', () => {
    expect(readFullMarkdown('---\ntrackers: {broken\n---\nb', 'Name.md', '2020-01-01T00:00:00.000Z')).toEqual({
      title: 'Name', tags: [], createdAt: '2020-01-01T00:00:00.000Z', updatedAt: '2020-01-01T00:00:00.000Z', type: 'note',
      starred: false, trashed: false, locked: false, pinProtected: false, archived: false, folderId: null, folderPath: [], body: 'b',
    });
  });
});
