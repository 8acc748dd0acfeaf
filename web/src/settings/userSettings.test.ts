import { describe, expect, it } from 'vitest';
import { normalizeSettings, pickKnownSettings } from './userSettings';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const DAY = 86_400_000;
const at = (ms: number): string => new Date(ms).toISOString();
const load = (input: Record<string, unknown>) => normalizeSettings(input, NOW);

describe('accept rules', () => {
  it.each<[string, Record<string, unknown>, string, unknown]>([
    ['a zero PIN timeout', { pinTimeoutMinutes: 0 }, 'pinTimeoutMinutes', 5],
    ['app lock from the PIN timeout', { pinTimeoutMinutes: 12 }, 'appLockTimeoutMinutes', 12],
    ['trash days below 30', { autoDeleteTrashDays: 7 }, 'autoDeleteTrashDays', 30],
    ['trash days never', { autoDeleteTrashDays: 0 }, 'autoDeleteTrashDays', 0],
    ['trash days 45', { autoDeleteTrashDays: 45 }, 'autoDeleteTrashDays', 45],
    ['the retired theme', { colorTheme: 'cool-white' }, 'colorTheme', 'slate'],
    ['an unknown theme', { colorTheme: 'purple' }, 'colorTheme', 'default'],
    ['a suffix cut to 60', { journalTitleSuffix: 'x'.repeat(70) }, 'journalTitleSuffix', 'x'.repeat(60)],
    ['a lower-case country', { personaCountry: 'de' }, 'personaCountry', ''],
    ['a negative counter', { notesCreated: -3 }, 'notesCreated', 0],
    ['a fractional counter', { notesCreated: 7.9 }, 'notesCreated', 7],
    ['a long agent folder', { agentFolder: 'x'.repeat(65) }, 'agentFolder', null],
    ['effects holding random', { taskCheckboxEffects: ['confetti', 'random'] }, 'taskCheckboxEffects', ['random']],
    ['only unknown effects', { taskCheckboxEffects: ['nope'] }, 'taskCheckboxEffects', ['random']],
    ['no effects', { taskCheckboxEffects: [] }, 'taskCheckboxEffects', []],
    ['repeated effects', { taskCheckboxEffects: ['coin', 'coin', 'x', 'dice'] }, 'taskCheckboxEffects', ['coin', 'dice']],
    ['a folder sort field', { folderSort: { field: 'size', dir: 'up' } }, 'folderSort', { field: 'name', dir: 'asc' }],
    ['mixed text lists', { favoriteTags: ['a', 3, 'b'] }, 'favoriteTags', ['a', 'b']],
    ['a bad first-seen time', { firstSeenAt: 'yesterday' }, 'firstSeenAt', null],
  ])('%s', (_name, input, key, expected) => {
    expect(load(input)[key]).toEqual(expected);
  });

  it('keeps unknown keys and drops merge transport keys', () => {
    const record = load({ futureFlag: { a: 1 }, '#unbased': { protectedViews: 'x' }, '#settingsObject': 1 });
    expect(record.futureFlag).toEqual({ a: 1 });
    expect(Object.hasOwn(record, '#unbased')).toBe(false);
    expect(Object.hasOwn(pickKnownSettings({ futureFlag: 1, tintNotes: false }), 'futureFlag')).toBe(false);
    expect(normalizeSettings('not an object', NOW).startView).toBe('home');
  });

  it('normalises list preferences: grouping off forces none; scopes must be folder: or tag: within 300', () => {
    const record = load({
      listPrefs: { global: { showGroups: false, groupBy: 'date' }, logins: { sortField: 'title', groupBy: 'sort' } },
      scopedListPrefs: { 'folder:a': { prefs: {}, layout: 'grid' }, 'view:x': { prefs: {} }, [`tag:${'x'.repeat(297)}`]: { prefs: {} } },
    });
    expect(record.listPrefs.global.groupBy).toBe('none');
    expect(record.listPrefs.vault).toMatchObject({ groupBy: 'letter', showGroups: true });
    expect(Object.keys(record.scopedListPrefs)).toEqual(['folder:a']);
  });

  it('removes folders listed as deleted', () => {
    const record = load({
      folders: [{ id: 'a', name: 'A', parentId: null, order: 0 }, { id: 'b', name: 'B', parentId: null, order: 1 }],
      foldersDeleted: [{ id: 'a', deletedAt: at(NOW - DAY) }],
    });
    expect(record.folders.map((folder) => folder.id)).toEqual(['b']);
  });

  it('keeps the private-vault switch and the vault title kind opposite', () => {
    expect(load({ calendar: { privateVaultReminders: false } }).calendar.reminderTitleKinds.vault).toBe(true);
    expect(load({ calendar: { reminderTitleKinds: { vault: true } } }).calendar.privateVaultReminders).toBe(false);
  });
});

describe('register limits', () => {
  const id = (n: number): string => `view${String(n).padStart(8, '0')}`;
  it('drops tombstones older than 180 days but keeps one of 179', () => {
    const record = load({
      calendarFeeds: { aaaaaaaaaaaa: { v: null, at: at(NOW - 181 * DAY) }, bbbbbbbbbbbb: { v: null, at: at(NOW - 179 * DAY) } },
    });
    expect(Object.keys(record.calendarFeeds)).toEqual(['bbbbbbbbbbbb']);
  });

  it('caps live feeds at 20, keeping the newest', () => {
    const feeds = Object.fromEntries(Array.from({ length: 22 }, (_, n) => [id(n), { v: `https://feed/${n}`, at: at(NOW - n * 1000) }]));
    const kept = Object.keys(load({ calendarFeeds: feeds }).calendarFeeds);
    expect(kept).toHaveLength(20);
    expect(kept).not.toContain(id(21));
  });

  it('accepts only small image data URLs as icons', () => {
    const png = `data:image/png;base64,${btoa('x'.repeat(30))}`;
    const record = load({
      customIcons: {
        aaaaaaaaaaaa: { v: png, at: at(NOW) },
        bbbbbbbbbbbb: { v: 'data:image/svg+xml;base64,AAAA', at: at(NOW) },
        cccccccccccc: { v: `data:image/png;base64,${btoa('x'.repeat(5121))}`, at: at(NOW) },
      },
    });
    expect(Object.keys(record.customIcons)).toEqual(['aaaaaaaaaaaa']);
  });

  it('keeps only graph views whose JSON parses with a name', () => {
    const record = load({
      graphViews: {
        aaaaaaaaaaaa: { v: JSON.stringify({ name: ' Mine ', state: {} }), at: at(NOW) },
        bbbbbbbbbbbb: { v: '{broken', at: at(NOW) },
        cccccccccccc: { v: JSON.stringify({ name: '   ', state: {} }), at: at(NOW) },
      },
    });
    expect(Object.keys(record.graphViews)).toEqual(['aaaaaaaaaaaa']);
  });

  it('checks extension-key and device-label keys', () => {
    const record = load({
      extensionKeys: {
        [`p:${'a'.repeat(32)}`]: { v: 'x', at: at(NOW) },
        'c:inbox': { v: 'y', at: at(NOW) },
        'p:short': { v: 'z', at: at(NOW) },
      },
      deviceLabels: { 'desk-1': { v: 'x'.repeat(41), at: at(NOW) }, laptop_2: { v: 'Laptop', at: at(NOW) } },
    });
    expect(Object.keys(record.extensionKeys).sort()).toEqual(['c:inbox', `p:${'a'.repeat(32)}`]);
    expect(Object.keys(record.deviceLabels)).toEqual(['laptop_2']);
  });
});
