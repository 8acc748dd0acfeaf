import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { DAY_ONE_NOT_EXPORT, dayOneContext, readDayOne, readDayOneJournals } from './dayOne';
import type { JournalContext } from './journalCommon';

const context: JournalContext = { factors: [], title: (day) => `Day ${day}` };

const travel = {
  entries: [
    {
      uuid: 'A1', creationDate: '2024-03-05T23:30:00Z', modifiedDate: '2024-03-07T10:00:00Z', timeZone: 'Asia/Tokyo', starred: true, tags: ['trip'],
      text: '# Tokyo \\- day one\n\nRamen ![](dayone-moment://P1) and [the flight](dayone://view?entryId=B2) and [old](dayone://view?entryId=ZZ)\n\n![](dayone-moment:/audio/S1)',
      photos: [{ identifier: 'P1', md5: 'aa11', type: 'jpeg' }],
      audios: [{ identifier: 'S1', md5: 'bb22', type: 'm4a' }],
      location: { latitude: 35.68, longitude: 139.69, placeName: 'Shinjuku', localityName: 'Tokyo', administrativeArea: 'Tokyo', country: 'Japan' },
      weather: { conditionsDescription: 'Cloudy', temperatureCelsius: 11.06 },
      userActivity: { activityName: 'Walking', stepCount: 12345 },
      music: { track: 'Song', artist: 'Band' },
    },
    { creationDate: 'yesterday', text: 'lost' },
  ],
};
const work = { entries: [{ uuid: 'B2', creationDate: '2024-03-04T08:00:00Z', text: 'Packed the bags' }] };

describe('Day One export', () => {
  it('reads journals as folders with titles, media, links, places and context', async () => {
    const zip = buildZip([
      { name: 'Travel.json', data: JSON.stringify(travel) },
      { name: 'Work.json', data: JSON.stringify(work) },
      { name: 'photos/aa11.jpeg', data: 'JPG' },
    ]);
    const both = await readDayOne(new File([new Uint8Array(zip)], 'export.zip'), () => {}, context);
    const [tokyo, packed] = both.notes;
    expect(both.folders!.map((folder) => folder.name)).toEqual(['Travel', 'Work']);
    expect(tokyo).toMatchObject({ title: 'Tokyo - day one', tags: ['trip'], starred: 1, folderPath: ['Travel'], updatedAt: '2024-03-07T10:00:00.000Z' });
    // 23:30 UTC is the next morning in Tokyo.
    expect(tokyo!.trackers).toEqual({ journalDate: '2024-03-06', location: { lat: 35.68, lng: 139.69, label: 'Shinjuku, Tokyo, Japan' } });
    expect(tokyo!.body).toBe('Cloudy, 11.1 °C · Walking (12,345 steps) · Song - Band\n\nRamen ![aa11.jpeg](doblob:000001) and [[Day 2024-03-04]] and old');
    expect(packed!.title).toBe('Day 2024-03-04');
    expect(both.warnings).toEqual([
      '1 photo or attachment was referenced by entries but not in the zip. Export again with media included to bring it along.',
      'Skipped 1 entry that had no readable date or content.',
      '1 Day One entry link points outside this export and kept only its text.',
    ]);
    expect(both.transforms).toContain('Converted 1 Day One entry link into a note-link.');
    expect(both.transforms).toContain('Titled 1 entry without a heading from its date.');
  });

  it('counts the media a bare .json cannot hold', async () => {
    const parsed = await readDayOne(new File([JSON.stringify(travel)], 'Journal.json'), () => {}, context);
    expect(parsed.warnings[0]).toBe('2 photos or attachments were referenced, but a bare .json holds no media. Drop the full .zip export to bring them along.');
    expect(parsed.notes[0]!.body).toMatch(/Ramen {2}and/);
  });

  it.each([
    ['JSON without entries', '{"notes": []}', DAY_ONE_NOT_EXPORT],
    ['text that is not JSON', 'hello', DAY_ONE_NOT_EXPORT],
    ['an empty export', '{"entries": []}', 'No entries found in this Day One export.'],
  ])('refuses %s', async (_label, json, message) => {
    await expect(readDayOneJournals([{ name: 'J', json }], null, context)).rejects.toThrow(message);
  });

  it('refuses a zip without a journal file', async () => {
    const zip = buildZip([{ name: 'photos/a.jpeg', data: 'x' }]);
    await expect(readDayOne(new File([new Uint8Array(zip)], 'x.zip'), () => {}, context)).rejects.toThrow(/No \.json journal file/);
  });

  it('leaves out context pieces that are missing', () => {
    expect(dayOneContext({ userActivity: { activityName: 'Stationary' }, music: { artist: 'Band' } })).toBe('Stationary · Band');
  });
});
