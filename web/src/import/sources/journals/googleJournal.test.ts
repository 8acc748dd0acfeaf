import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { NOT_TAKEOUT, NO_JOURNAL, readGoogleJournal, takeoutTime } from './googleJournal';
import type { JournalContext } from './journalCommon';

const context: JournalContext = { factors: [], title: (day) => `Day ${day}` };
const at = (year: number, month: number, day: number, hour: number) => Math.floor(new Date(year, month - 1, day, hour).getTime() / 1000);
const entry = (title: string, content: string, seconds: number | null) =>
  JSON.stringify({ journal_content: { journalContentEntity: { title, content, ...(seconds === null ? {} : { createdTime: { seconds, nanos: 500_000_000 } }) } } });
const file = (entries: Parameters<typeof buildZip>[0]) => new File([new Uint8Array(buildZip(entries))], 'takeout.zip');

describe('Google Journal in Takeout', () => {
  it('reads entry folders two levels below Journal, sorted by creation, with their media', async () => {
    const parsed = await readGoogleJournal(file([
      { name: 'Takeout/Journal/Entries/b/entry.json', data: entry('  Later   walk ', 'Line *one*\n# not a heading', at(2024, 6, 2, 9)) },
      { name: 'Takeout/Journal/Entries/b/2.mp4', data: 'MP4' },
      { name: 'Takeout/Journal/Entries/b/1.jpg', data: 'JPG' },
      { name: 'Takeout/Journal/Entries/a/entry.json', data: entry('', 'First', at(2024, 6, 1, 20)) },
      { name: 'Takeout/Journal/Entries/c/entry.json', data: entry('No time', 'x', null) },
      { name: 'Takeout/Journal/Entries/d/photo.jpg', data: 'JPG' },
      { name: 'Takeout/Journal/stray.json', data: '{}' },
    ]), () => {}, context);
    expect(parsed.notes.map((note) => [note.title, note.trackers!.journalDate])).toEqual([['Day 2024-06-01', '2024-06-01'], ['Later walk', '2024-06-02']]);
    expect(parsed.notes[0]!.createdAt).toBe(new Date(at(2024, 6, 1, 20) * 1000 + 500).toISOString());
    expect(parsed.notes[1]!.body).toBe('Line \\*one\\*\n\\# not a heading\n\n![1.jpg](gjblob:000001)\n\n[2.mp4](gjblob:000002)');
    expect(parsed.warnings).toEqual([
      'Takeout leaves out the place names, writing prompts, bookmarks and reflections of your entries. A map comes along as a picture.',
      '2 entry folders had no readable entry and were skipped.',
    ]);
  });

  it.each([
    [{ seconds: -2_300_000_000 }, false],
    [{ seconds: '1717232400', nanos: 0 }, true],
    [{ nanos: 5 }, false],
    ['1717232400', false],
  ])('reads the time %j: %s', (value, readable) => {
    expect(takeoutTime(value) !== null).toBe(readable);
  });

  it.each([
    ['a file that is not a zip', new File(['plain'], 't.zip'), NOT_TAKEOUT],
    ['a zip of something else', file([{ name: 'notes/a.txt', data: 'x' }]), NOT_TAKEOUT],
    ['a Takeout without Journal entries', file([{ name: 'Takeout/Keep/a.json', data: '{}' }]), NO_JOURNAL],
  ])('refuses %s', async (_label, input, message) => {
    await expect(readGoogleJournal(input, () => {}, context)).rejects.toThrow(message);
  });
});
