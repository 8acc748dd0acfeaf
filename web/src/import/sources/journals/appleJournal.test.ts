import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { APPLE_NOT_ZIP, APPLE_NO_ENTRIES_FOLDER, appleEntryDate, readAppleJournal, stateOfMind } from './appleJournal';
import type { JournalContext } from './journalCommon';

const context: JournalContext = { factors: [], title: (day) => `Day ${day}` };
const noon = (year: number, month: number, day: number) => new Date(year, month - 1, day, 12).toISOString();

describe('Apple Journal dates', () => {
  it.each([
    ['the header within two days', 'Tuesday, March 5, 2024', '2024-03-04_Walk.html', '2024-03-05'],
    ['the file name when the header is three days off', 'Friday, March 8, 2024', '2024-03-05_Walk.html', '2024-03-05'],
    ['the file name when the header is unreadable', 'Someday', '2024-03-05.html', '2024-03-05'],
    ['the header when the file name has no date', 'March 5, 2024', 'Walk.html', '2024-03-05'],
  ])('uses %s', (_label, header, name, day) => {
    const when = appleEntryDate(header, name);
    expect(when?.day).toBe(day);
    expect(when?.created.toISOString()).toBe(noon(...(day.split('-').map(Number) as [number, number, number])));
  });

  it('gives no date when neither the header nor the file name has one', () => {
    expect(appleEntryDate('', 'Walk.html')).toBeNull();
    expect(appleEntryDate('', '2024-02-30_x.html')).toBeNull();
  });
});

describe('Apple Journal State of Mind', () => {
  it('takes the last pleasantness as the mood, emotions once through their synonyms, and keeps the rest as lines', () => {
    expect(stateOfMind(['Pleasant', 'Joyful', 'happy', 'Worried', 'Very Pleasant', 'Hopeful'], ['Family', ' Work '])).toEqual({
      mood: 10,
      emotions: ['happy', 'anxious'],
      lines: ['State of mind: Hopeful', 'Biggest impact: Family, Work'],
    });
    expect(stateOfMind(['Slightly Unpleasant'], [])).toEqual({ mood: 4, emotions: [], lines: [] });
  });
});

const page = (title: string, header: string, body: string, grid = '') => `<!DOCTYPE html><html><head><style>.s1 { font-weight: bold; } .s2 { color: #ff0000 }</style></head>
<body><div class="pageHeader">${header}</div>${title ? `<div class="title">${title}</div>` : ''}<div class="bodyText">${body}</div><div class="assetGrid">${grid}</div></body></html>`;

describe('Apple Journal export', () => {
  it('reads entries in file-name order with moods, places, photos and styled text', async () => {
    const grid = `<div class="gridItem assetType_stateOfMind"><div class="stateOfMindLabels">Pleasant, Proud</div><div class="stateOfMindAssociations">Hobbies</div></div>
      <div class="gridItem assetType_location" data-latitude="52.52" data-longitude="13.405"><div class="title">Berlin</div></div>
      <div class="gridItem assetType_location" data-latitude="48.85" data-longitude="2.35"><div class="title">Paris</div></div>
      <div class="gridItem assetType_location"><div class="title">Home</div></div>
      <div class="gridItem assetType_photo"><img src="../Resources/IMG_1.HEIC"><img src="../Resources/photos_icon.png"></div>
      <div class="gridItem assetType_photo"><img src="../Resources/gone.jpg"></div>`;
    const zip = buildZip([
      { name: 'AppleJournalEntries/Entries/2024-03-06.html', data: page('', '', '<p>Second</p>') },
      { name: 'AppleJournalEntries/Entries/2024-03-05_Trip.html', data: page('Trip', 'Tuesday, March 5, 2024', '<p><span class="s1">Big</span> day, <span class="s2">red</span></p>', grid) },
      { name: 'AppleJournalEntries/Entries/notes.html', data: page('Lost', 'no date', '<p>x</p>') },
      { name: 'AppleJournalEntries/Resources/IMG_1.HEIC', data: 'HEIC' },
    ]);
    const converted: string[] = [];
    const parsed = await readAppleJournal(new File([new Uint8Array(zip)], 'AppleJournalEntries.zip'), () => {}, context, async (data) => {
      converted.push(new TextDecoder().decode(data));
      return new TextEncoder().encode('JPEG');
    });
    expect(parsed.notes.map((note) => note.title)).toEqual(['Trip', '2024-03-06']);
    const [trip, second] = parsed.notes;
    expect(trip!.trackers).toEqual({ journalDate: '2024-03-05', mood: 8, emotions: ['confident'], location: { lat: 52.52, lng: 13.405, label: 'Berlin' } });
    expect(trip!.body).toContain('**Big** day');
    expect(trip!.body).toContain('Biggest impact: Hobbies\n```map\n48.85, 2.35\nParis\n```\n[Home](https://www.openstreetmap.org/search?query=Home)');
    expect(trip!.body).toMatch(/!\[IMG_1\.HEIC\]\(ajblob:000001\)$/);
    expect(parsed.blobs!.get('ajblob:000001')).toMatchObject({ name: 'IMG_1.jpg', mime: 'image/jpeg' });
    expect(converted).toEqual(['HEIC']);
    expect(second!.body).toBe('Second');
    expect(parsed.transforms[0]).toBe('Imported 2 entries as journal entries, dated the day each was written.');
    expect(parsed.transforms).toContain('Converted 1 photo from HEIC so it displays everywhere.');
    expect(parsed.transforms).toContain('Preserved bold, italic, underline, and strikethrough.');
    expect(parsed.warnings).toEqual([
      '1 photo or video referenced by entries was not in the export and had to be skipped.',
      '1 entry had no title in Journal and was titled with its date.',
      '1 entry had no readable date and was skipped.',
    ]);
  });

  it('keeps a HEIC photo that cannot be converted and says so', async () => {
    const zip = buildZip([
      { name: 'Entries/2024-03-05.html', data: page('A', '', '', '<div class="gridItem assetType_photo"><img src="../Resources/a.heic"></div>') },
      { name: 'Resources/a.heic', data: 'HEIC' },
    ]);
    const parsed = await readAppleJournal(new File([new Uint8Array(zip)], 'j.zip'), () => {}, context, async () => null);
    expect(parsed.blobs!.get('ajblob:000001')!.name).toBe('a.heic');
    expect(parsed.warnings).toEqual(["1 photo could not be converted out of Apple's HEIC format and was kept as-is, so it may not display."]);
  });

  it.each([
    ['a file that is not a zip', new Uint8Array([1, 2, 3]), APPLE_NOT_ZIP],
    ['a zip without an Entries folder', buildZip([{ name: 'Pages/a.html', data: '<p>x</p>' }]), APPLE_NO_ENTRIES_FOLDER],
  ])('refuses %s', async (_label, bytes, message) => {
    await expect(readAppleJournal(new File([new Uint8Array(bytes)], 'x.zip'), () => {}, context)).rejects.toThrow(message);
  });
});
