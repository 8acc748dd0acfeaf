import { describe, expect, it } from 'vitest';
import type { Factor } from '../../../trackers/factorsAndHabits';
import { buildZip } from '../../zipTesting';
import { DIARIUM_NOT_EXPORT, readDiarium, readDiariumJson, ticksToWall } from './diarium';
import type { JournalContext } from './journalCommon';

const context: JournalContext = { factors: [], title: (day) => `Day ${day}` };
const ticks = (year: number, month: number, day: number, hour = 0, minute = 0) => String(BigInt(Date.UTC(year, month - 1, day, hour, minute)) * 10_000n + 621_355_968_000_000_000n);

describe('Diarium export', () => {
  it.each([
    [1, 1], [2, 3], [3, 5], [4, 7], [5, 10],
  ])('rating %i gives mood %i', async (rating, mood) => {
    const parsed = await readDiariumJson(JSON.stringify([{ date: ticks(2024, 3, 5, 8), rating, heading: 'Walk' }]), null, context);
    expect(parsed.notes[0]!.trackers!.mood).toBe(mood);
  });

  it('reads the written wall-clock day, tags and people as factors, trackers, links and attachments', async () => {
    const json = [
      {
        id: 1, date: ticks(2024, 3, 5, 23, 45), heading: '', html: '<p>See <a href="diarium://view?entryId=2">the hike</a> and <a href="diarium://view?entryId=9">that</a></p>',
        tags: ['Work'], people: ['Ana'], trackers: [{ name: 'Water', value: 3 }], weather: 'Sunny, 18 °C', location: { lat: 48.2, lng: 16.37, name: 'Vienna' },
        attachments: ['pic.jpg', 'gone.png'],
      },
      { id: 2, date: ticks(2024, 3, 6, 9), heading: 'Hike', tags: ['work'] },
      { id: 3, date: 'soon', heading: 'Undated' },
    ];
    const zip = buildZip([{ name: 'export.json', data: JSON.stringify(json) }, { name: 'media/pic.jpg', data: 'JPG' }]);
    const parsed = await readDiarium(new File([new Uint8Array(zip)], 'Diarium.zip'), () => {}, context);
    const [first, second] = parsed.notes;
    expect(parsed.notes).toHaveLength(2);
    expect(first!.title).toBe('Day 2024-03-05');
    expect(first!.trackers).toMatchObject({ journalDate: '2024-03-05', location: { lat: 48.2, lng: 16.37, label: 'Vienna' } });
    expect(first!.createdAt).toBe(new Date(2024, 2, 5, 23, 45).toISOString());
    expect(first!.body).toBe('See [[Hike]] and that\n\n- Water: 3\n\nSunny, 18 °C\n\n![pic.jpg](dmblob:000001)');
    const factors = parsed.settings!.factors as Factor[];
    expect(factors.map((factor) => [factor.name, factor.group])).toEqual([['Work', undefined], ['Ana', 'People']]);
    expect(second!.trackers!.factors).toEqual([factors[0]!.id]);
    expect(parsed.warnings).toEqual([
      '1 attachment named by entries was not in the export and was skipped.',
      '1 item had no readable date and was skipped.',
      '1 link to another Diarium entry points at an entry that is not in this export, so only its text was kept.',
    ]);
    expect(parsed.transforms).toEqual([
      'Imported 2 entries as journal entries, each on the day it was written.',
      'Added tags and people as factors to 2 entries.',
      'Added 2 new factors to your list.',
      'Kept the trackers of 1 entry as a list in the entry.',
      'Added 1 place to its entry.',
      'Found 1 photo to import.',
      'Turned 1 link to another entry into a note-link.',
      '1 entry had no heading and got the title a new entry of that day gets.',
    ]);
  });

  it('counts the attachments a bare .json cannot carry', async () => {
    const parsed = await readDiariumJson(JSON.stringify({ entries: [{ date: ticks(2024, 1, 2), attachments: ['a.jpg'] }] }), null, context);
    expect(parsed.warnings).toEqual(['1 attachment stayed behind: a .json holds no files. Export again with Attachments on and drop the .zip.']);
  });

  it.each([
    ['not JSON', '{'],
    ['JSON of another shape', '{"notes": []}'],
  ])('refuses %s', async (_label, text) => {
    await expect(readDiariumJson(text, null, context)).rejects.toThrow(DIARIUM_NOT_EXPORT);
  });

  it.each([
    ['a year before 1900', ticks(1899, 12, 31)],
    ['a negative count', '-5'],
    ['zero ticks (year 1)', '0'],
  ])('gives no day for %s', (_label, value) => {
    expect(ticksToWall(value)).toBeNull();
  });
});
