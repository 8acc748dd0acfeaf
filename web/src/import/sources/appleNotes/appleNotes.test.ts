import { describe, expect, it } from 'vitest';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { appleNotesTitle, readAppleNotes } from './appleNotes';

const noProgress = () => {};
const zipFile = (entries: FixtureEntry[]) => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], 'notes.zip');

describe('Apple Notes', () => {
  it.each([
    ['a first heading', '\n# Trip\nbody', 'file', 'Trip', 'body'],
    ['the file name when text comes first', 'intro\n# Later', 'Groceries', 'Groceries', 'intro\n# Later'],
    ['nothing for an untitled file', 'text', 'Untitled 3', '', 'text'],
  ])('titles by %s', (_, text, name, title, body) => {
    expect(appleNotesTitle(text, name)).toEqual({ title, body });
  });

  it('reads notes with folders as tags, underlines, tables, checklists and their files', async () => {
    const entries: FixtureEntry[] = [
      { name: 'Export/Work/Plans/Trip.md', data: '# Trip\n++under++ and `++code++`\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n![](attachments/map.png) [doc](attachments/ticket.pdf)', modified: new Date(Date.UTC(2024, 0, 2)) },
      { name: 'Export/Work/Plans/attachments/map.png', data: 'PNG' },
      { name: 'Export/Work/Plans/attachments/ticket.pdf', data: 'PDF' },
      { name: 'Export/Loose.md', data: '- [ ] milk' },
    ];
    const parsed = await readAppleNotes(zipFile(entries), noProgress);
    expect(parsed.source).toBe('apple-notes');
    expect(parsed.notes[0]).toMatchObject({ title: 'Trip', tags: ['Work', 'Plans'], createdAt: '2024-01-02T00:00:00.000Z' });
    expect(parsed.notes[0]!.body).toBe('<u>under</u> and `++code++`\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n![](anfile:000001) [doc](anfile:000002)');
    expect(parsed.notes[1]).toMatchObject({ title: 'Loose', tags: [] });
    expect(parsed.folders).toBeUndefined();
    expect(parsed.transforms).toEqual([
      'Converted Apple Notes folders to tags on 1 note.',
      'Preserved tables in 1 note.',
      'Preserved checklists in 1 note.',
      'Converted underline formatting in 1 note.',
      'Found 1 image to import.',
      'Found 1 attachment to import.',
    ]);
  });

  it('fails on a zip without notes', async () => {
    await expect(readAppleNotes(zipFile([{ name: 'a.png', data: 'x' }]), noProgress)).rejects.toThrow('This file could not be read. Check that it is the file Apple Notes exported, then try again.');
  });
});
