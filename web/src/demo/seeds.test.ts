import { afterEach, describe, expect, test, vi } from 'vitest';
import { fillDays, parseSeedFile, resolveSeeds, seedDay, seedFilesByLanguage, seedItemId } from './seeds';

afterEach(() => vi.restoreAllMocks());

const file = (front: string, body = 'Body text.') => `---\n${front}\n---\n${body}\n`;

describe('seed files', () => {
  test('front matter fields are read with quotes removed, tags split and a leading "#" dropped', () => {
    const seed = parseSeedFile(
      './seeds/en/trip.md',
      file('id: A0F1\ntitle: "Trip: Tokyo"\ntype: journal\ntags: #travel, tokyo ,\nstarred: true\nfolder: travel\ntrackers: {"mood": 4}\njournalDay: friday'),
    );
    expect(seed).toEqual({
      stem: 'trip', id: 'a0f1', title: 'Trip: Tokyo', body: 'Body text.', type: 'journal', tags: ['travel', 'tokyo'], starred: true,
      folder: 'travel', demoOnly: false, order: 100, trackers: { mood: 4 }, journalDay: 'friday', journalDayEnd: null,
    });
  });

  test('an unknown type reads as a note', () => {
    expect(parseSeedFile('x/a.md', file('id: 0001\ntitle: A\ntype: recipe'))?.type).toBe('note');
  });

  test.each([
    ['no front matter', 'Just text'],
    ['no id', file('title: A')],
    ['an id that is not four hex digits', file('id: 00g1\ntitle: A')],
    ['a five-digit id', file('id: 00001\ntitle: A')],
    ['no title', file('id: 0001')],
    ['a line that is not "key: value"', file('id: 0001\ntitle: A\nthis line has no colon')],
    ['unreadable trackers', file('id: 0001\ntitle: A\ntrackers: {mood: 4')],
    ['trackers that are a list', file('id: 0001\ntitle: A\ntrackers: [4]')],
  ])('a file with %s is skipped and logged', (_, text) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(parseSeedFile('./seeds/en/bad.md', text)).toBeNull();
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[seeds\] skipped bad: /));
  });

  test('a language replaces title and body from its own copy, keeps the rest, and bad files do not stop the others', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const files = {
      './seeds/en/b.md': file('id: 000b\ntitle: Bee\ntags: one\norder: 1', 'English bee'),
      './seeds/en/a.md': file('id: 000a\ntitle: Ant\norder: 1', 'English ant'),
      './seeds/en/c.md': file('id: 000c\ntitle: Cat', 'English cat'),
      './seeds/en/broken.md': file('title: No id'),
      './seeds/de/b.md': file('id: 000b\ntitle: Biene\ntags: ignored\norder: 99', 'Deutsche Biene'),
      './seeds/de/broken.md': 'no front matter',
    };
    const german = resolveSeeds('de', files);
    expect(german.map((seed) => [seed.stem, seed.title, seed.body, seed.tags, seed.order])).toEqual([
      ['a', 'Ant', 'English ant', [], 1],
      ['b', 'Biene', 'Deutsche Biene', ['one'], 1],
      ['c', 'Cat', 'English cat', [], 100],
    ]);
    expect(resolveSeeds('de-AT', files)[1]!.title).toBe('Biene');
    expect(resolveSeeds('fr', files).map((seed) => seed.title)).toEqual(['Ant', 'Bee', 'Cat']);
  });

  test('every built-in seed file is read, with an id of its own', () => {
    const warn = vi.spyOn(console, 'warn');
    const seeds = resolveSeeds('en');
    expect(warn).not.toHaveBeenCalled();
    expect(seeds.map((seed) => seed.stem)).toContain('welcome');
    expect(new Set(seeds.map((seed) => seed.id)).size).toBe(seeds.length);
    // A copy whose English original is missing or renamed would never be used.
    const groups = seedFilesByLanguage();
    const english = new Set(Object.keys(groups.get('en')!).map((path) => path.replace('/en/', '/')));
    for (const [language, files] of groups) for (const path of Object.keys(files)) expect(english.has(path.replace(`/${language}/`, '/')), path).toBe(true);
    expect(resolveSeeds('de').find((seed) => seed.stem === 'welcome')?.title).toBe('Willkommen bei Tessellarium');
    const count = (type: string) => seeds.filter((seed) => seed.type === type).length;
    // Five notes, a task list, three journal entries, an event and five links; beside them the
    // starred weekly checklist, two travel notes with places and three more notes or tasks with places.
    expect(['note', 'task', 'journal', 'event', 'link'].map(count)).toEqual([5 + 2 + 2, 1 + 1 + 1, 3, 1, 5]);
  });
});

describe('seed item ids', () => {
  const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/;
  test.each([
    ['a signing key', '3a0dfc5fa0870799ca1e2d4d045a46b91f98656cfdb76ef127e9c88466defdc3', 'a001', '3a0dfc5f-a087-4079-a001-9ca1e2d4d045'],
    ['upper case and other characters', '3A0D-FC5F:A087', 'a001', '3a0dfc5f-a087-4000-a001-000000000000'],
    ['an empty key', '', 'beef', '00000000-0000-4000-beef-000000000000'],
  ])('%s', (_, key, tag, expected) => {
    expect(seedItemId(key, tag)).toBe(expected);
    expect(expected).toMatch(UUID_V4);
  });

  test('different tags give different ids for one key, different keys for one tag', () => {
    const key = 'ab'.repeat(32);
    expect(seedItemId(key, 'a001')).not.toBe(seedItemId(key, 'a002'));
    expect(seedItemId(key, 'a001')).not.toBe(seedItemId('cd'.repeat(32), 'a001'));
  });
});

describe('dates relative to today', () => {
  // A Wednesday, late in the local day and at the end of a month.
  const wednesday = new Date(2026, 11, 30, 23, 30);

  test('day tokens become local dates, across month and year ends', () => {
    expect(fillDays('from {{day-1}} to {{day+3}}, {{day+0}}; {{day*2}} stays', wednesday)).toBe('from 2026-12-29 to 2027-01-02, 2026-12-30; {{day*2}} stays');
  });

  test.each([
    ['monday', '2026-12-28'],
    ['thursday', '2026-12-31'],
    ['Sunday', '2027-01-03'],
    ['yesterday', '2026-12-29'],
    ['today', '2026-12-30'],
    ['tomorrow', '2026-12-31'],
    ['day+10', '2027-01-09'],
    ['day-30', '2026-11-30'],
    ['someday', null],
  ])('%s', (name, expected) => {
    expect(seedDay(name, wednesday)).toBe(expected);
  });

  test('a weekday names the week of today even on a Sunday', () => {
    const sunday = new Date(2027, 0, 3, 8, 0);
    expect(seedDay('monday', sunday)).toBe('2026-12-28');
    expect(seedDay('sunday', sunday)).toBe('2027-01-03');
  });
});
