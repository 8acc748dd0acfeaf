import { describe, expect, it } from 'vitest';
import { mergeImportedFactors, type Factor } from '../../../trackers/factorsAndHabits';
import { buildZip } from '../../zipTesting';
import { DAYLIO_NOT_BACKUP, DAYLIO_NOT_CSV, noteHtmlToMarkdown, readDaylio, readDaylioCsv } from './daylio';
import type { JournalContext } from './journalCommon';

const context = (factors: Factor[] = []): JournalContext => ({ factors, title: (day) => `Day ${day}` });
const quiet = () => {};

const backupJson = {
  customMoods: [
    { id: 1, mood_group_id: 1, custom_name: '' },
    { id: 2, mood_group_id: 2, custom_name: '' },
    { id: 7, mood_group_id: 2, custom_name: 'Chill' },
    { id: 5, mood_group_id: 5, custom_name: '' },
  ],
  tag_groups: [{ id: 1, name: 'Hobbies' }],
  tags: [{ id: 10, name: 'Reading', group: 1 }, { id: 11, name: 'Cooking', group: 1 }],
  scales: [
    { id: 1, name: 'Stress', text_scale: { values: [{ name: 'low' }, { name: 'mid' }, { name: 'high' }] } },
    { id: 2, name: 'Pages', number_scale: { max: 50 } },
    { id: 3, name: 'Sleep', time_scale: {} },
  ],
  assets: [
    { id: 100, checksum: 'abc123', type: 1, android_metadata: '{"Name":"beach/day.jpg"}' },
    { id: 101, checksum: 'def456', type: 2 },
    { id: 102, checksum: 'gone', type: 1 },
  ],
  goals: [{ id: 1 }],
  milestones: [{ id: 1 }, { id: 2 }],
  dayEntries: [
    { year: 2024, month: 2, day: 5, hour: 9, minute: 30, datetime: Date.UTC(2024, 2, 5, 9, 30), mood: 2, tags: [10, 11], note_title: '  A   good  day ', note: '<b>Nice</b> walk', isFavorite: true },
    { year: 2024, month: 2, day: 6, mood: 7, tags: [10], note: '', scaleValues: [{ scale_id: 1, value: 2 }, { scale_id: 2, value: 12 }, { scale_id: 3, value: 455 }] },
    { year: 2024, month: 2, day: 7, mood: 1, assets: [100, 101, 102] },
    { year: 2024, month: 1, day: 30, mood: 5 },
  ],
};

const base64 = (text: string) => Buffer.from(text, 'utf-8').toString('base64');
function backupFile(json: unknown = backupJson, extra: { name: string; data: string }[] = []): File {
  const encoded = base64(JSON.stringify(json)).replace(/(.{76})/g, '$1\n');
  const zip = buildZip([{ name: 'backup.daylio', data: encoded }, { name: 'assets/photos/2024/abc123', data: 'JPEGDATA' }, { name: 'assets/audio/def456', data: 'M4A' }, ...extra]);
  return new File([new Uint8Array(zip)], 'backup_2024.daylio');
}

describe('Daylio backup', () => {
  it('maps mood groups, custom mood names, activities, scales and media', async () => {
    const parsed = await readDaylio(backupFile(), quiet, context());
    expect(parsed.notes).toHaveLength(3);
    const [first, second, third] = parsed.notes;
    expect(first!.title).toBe('A good day');
    expect(first!.trackers).toMatchObject({ journalDate: '2024-03-05', mood: 7 });
    expect(first!.body).toBe('**Nice** walk');
    expect(first!.starred).toBe(1);
    expect(first!.createdAt).toBe(new Date(Date.UTC(2024, 2, 5, 9, 30)).toISOString());

    // A mood renamed in group 2 keeps the group's mood and puts its name first.
    expect(second!.trackers!.mood).toBe(7);
    expect(second!.title).toBe('Day 2024-03-06');
    expect(second!.body).toBe('Chill\n\n- Stress: high (3/3)\n- Pages: 12/50\n- Sleep: 7:35');
    expect(second!.createdAt).toBe(new Date(2024, 2, 6, 12, 0).toISOString());

    expect(third!.trackers!.mood).toBe(10);
    expect(third!.body).toBe('![beach_day.jpg](dlblob:000001)\n\n[voice-memo.mp4](dlblob:000002)');
    expect(parsed.blobs!.get('dlblob:000002')).toMatchObject({ name: 'voice-memo.mp4', mime: 'audio/mp4', file: true });
    expect(new TextDecoder().decode(parsed.blobs!.get('dlblob:000001')!.data)).toBe('JPEGDATA');

    const factors = parsed.settings!.factors as Factor[];
    expect(factors.map((factor) => [factor.name, factor.group])).toEqual([['Reading', 'Hobbies'], ['Cooking', 'Hobbies']]);
    expect(first!.trackers!.factors).toEqual(factors.map((factor) => factor.id));
    expect(second!.trackers!.factors).toEqual([factors[0]!.id]);

    expect(parsed.warnings).toEqual([
      '1 photo or voice memo named by entries was not in the backup and was skipped.',
      '1 entry had no readable date and was skipped.',
      '1 goal stayed behind: Tessellarium has no goals yet.',
      '2 important days stayed behind: add them to your calendar if you want them here.',
    ]);
    expect(parsed.transforms).toContain('Added 2 new factors to your list, with their Daylio groups.');
    expect(parsed.transforms).toContain('Wrote the names of your own moods at the top of 1 entry.');
  });

  it('adds no factor twice when the same backup is imported again', async () => {
    const firstRun = await readDaylio(backupFile(), quiet, context());
    const list = mergeImportedFactors([], firstRun.settings!.factors as Factor[]);
    const secondRun = await readDaylio(backupFile(), quiet, context(list));
    expect(secondRun.settings).toBeUndefined();
    expect(secondRun.notes[0]!.trackers!.factors).toEqual(list.map((factor) => factor.id));
    expect(mergeImportedFactors(list, firstRun.settings!.factors as Factor[])).toEqual(list);
  });

  it('finds an existing factor by name whatever its case and keeps its own group', async () => {
    const mine: Factor = { id: 'f-1', name: 'reading', createdAt: '2024-01-01T00:00:00Z' };
    const parsed = await readDaylio(backupFile(), quiet, context([mine]));
    expect(parsed.notes[0]!.trackers!.factors).toContain('f-1');
    expect((parsed.settings!.factors as Factor[]).map((factor) => factor.name)).toEqual(['Cooking']);
  });

  it.each([
    ['a zip without the backup', buildZip([{ name: 'notes.txt', data: 'x' }])],
    ['text that is not base64', buildZip([{ name: 'backup.daylio', data: 'not base64 at all!' }])],
    ['base64 that is not JSON', buildZip([{ name: 'backup.daylio', data: base64('hello') }])],
    ['a file that is not a zip', new TextEncoder().encode('plain')],
  ])('refuses %s', async (_label, bytes) => {
    await expect(readDaylio(new File([new Uint8Array(bytes)], 'x.daylio'), quiet, context())).rejects.toThrow(DAYLIO_NOT_BACKUP);
  });

  it('reads a .daylio backup sent inside a .zip', async () => {
    const inner = new Uint8Array(await backupFile().arrayBuffer());
    const outer = buildZip([{ name: 'Daylio/backup_2024.daylio', data: inner }]);
    const parsed = await readDaylio(new File([new Uint8Array(outer)], 'backup.zip'), quiet, context());
    expect(parsed.notes.map((note) => note.title)).toEqual(['A good day', 'Day 2024-03-06', 'Day 2024-03-07']);
  });

  it('says so when the backup holds no entries', async () => {
    await expect(readDaylio(backupFile({ dayEntries: [] }), quiet, context())).rejects.toThrow('This Daylio file holds no entries.');
  });
});

describe('Daylio note text', () => {
  it.each([
    ['bold across paragraphs', '<b><p>one</p><p>two</p></b>', '**one**\n\n**two**'],
    ['italic across a list', '<i><ul><li>a</li><li>b</li></ul></i>', '- *a*\n- *b*'],
    ['bold with loose text beside a block', '<strong>lead<div>body</div></strong>', '**lead**\n\n**body**'],
    ['marks inside one paragraph left as they are', '<p><u>under</u> and <s>gone</s></p>', '<u>under</u> and ~~gone~~'],
  ])('%s', (_label, html, markdown) => {
    expect(noteHtmlToMarkdown(html)).toBe(markdown);
  });
});

describe('Daylio CSV', () => {
  const csv = [
    'full_date,date,weekday,time,mood,activities,note_title,note',
    '2024-03-05,March 5,Tuesday,9:05 pm,meh,"reading | cooking",,"Plain ""quoted"" note"',
    '2024-03-06,March 6,Wednesday,21:10,sleepy,reading,Late,',
    '2024-02-30,Feb 30,Friday,10:00,good,,,',
  ].join('\r\n');

  it('maps the five mood names and writes any other mood as the first line', () => {
    const parsed = readDaylioCsv(csv, context());
    const [meh, sleepy] = parsed.notes;
    expect(meh!.trackers).toMatchObject({ journalDate: '2024-03-05', mood: 5 });
    expect(meh!.createdAt).toBe(new Date(2024, 2, 5, 21, 5).toISOString());
    expect(meh!.body).toBe('Plain "quoted" note');
    expect(meh!.title).toBe('Day 2024-03-05');
    expect(sleepy!.trackers!.mood).toBeUndefined();
    expect(sleepy!.body).toBe('sleepy');
    expect(sleepy!.title).toBe('Late');
    expect(sleepy!.trackers!.factors).toEqual([(meh!.trackers!.factors as string[])[0]]);
    expect(parsed.notes).toHaveLength(2);
    expect(parsed.warnings[0]).toMatch(/^The CSV has no photos/);
    expect(parsed.warnings).toContain('1 entry had no readable date and was skipped.');
  });

  it.each([
    ['12:00 AM', 0, 0],
    ['12:30 pm', 12, 30],
    ['', 12, 0],
  ])('reads the time %j', (time, hour, minute) => {
    const parsed = readDaylioCsv(`full_date,time,mood\n2024-03-05,${time},rad\n`, context());
    expect(parsed.notes[0]!.createdAt).toBe(new Date(2024, 2, 5, hour, minute).toISOString());
  });

  it('refuses a CSV without the date and mood columns', () => {
    expect(() => readDaylioCsv('date,note\n2024-03-05,hi\n', context())).toThrow(DAYLIO_NOT_CSV);
  });
});
