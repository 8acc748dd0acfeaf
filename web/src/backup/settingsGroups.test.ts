import { describe, expect, it } from 'vitest';
import { defaultSettings, type UserSettings } from '../settings/userSettings';
import { parseFullBackup, writeFullBackup } from './fullBackup';
import { mergeRestoredSettings } from './restoreSettings';
import { carriedGroups, manifestSettings } from './settingsGroups';
import { memorySink } from './zipWriter';

// The settings a full backup carries: written into the manifest from the settings record, read
// back by a restore into a fresh device, and named in the restore's preview.

const AT = '2026-01-01T00:00:00.000Z';
const ICON = 'data:image/png;base64,iVBORw0K';
const words = { reading: '', parsing: '', noManifest: '', unrecognised: () => '', noNotes: '', countMismatch: () => '', fileSize: () => '' };

function full(): UserSettings {
  const base = defaultSettings();
  return {
    ...base,
    folders: [{ id: 'fold00000001', name: 'Home', parentId: null, order: 0 }],
    itemStyles: { 'f:fold00000001': { color: { v: 'red', at: AT } } },
    customThemes: { theme0000001: { v: '{"name":"Dusk"}', at: AT } },
    factors: [{ id: 'f1', name: 'Coffee', createdAt: AT }],
    medications: [{ id: 'm1', name: 'Iron' }],
    favoriteTags: ['work'],
    calendarFeeds: { feed00000001: { v: JSON.stringify({ url: 'https://example.test/a.ics' }), at: AT } },
    agentFolder: 'fold00000001',
    trackerSettings: {
      ...base.trackerSettings,
      activeBuiltins: ['mood'],
      waterUnit: 'l',
      customTrackers: [{ id: 't1', name: 'Steps', type: 'counter', color: 'blue', createdAt: AT }],
      archivedMedications: [{ id: 'm0', name: 'Old' }],
    },
  } as UserSettings;
}

describe('settings carried by a full backup', () => {
  it('come back on a fresh device: trackers, tags, feeds, themes, folder styles and the agent folder', async () => {
    const mine = full();
    const sink = memorySink();
    await writeFullBackup(sink, { notes: [{ id: 'n1', title: 'A', body: 'a', tags: [], createdAt: AT, updatedAt: AT, starred: 0, trashed: 0, locked: 0, pinProtected: 0 }], media: { picture: async () => null, attachment: async () => null }, folders: mine.folders, settings: manifestSettings(mine) });
    const parsed = await parseFullBackup(sink.bytes(), () => {}, words);
    expect(Object.keys(parsed.settings ?? {})).toEqual(['itemStyles', 'customThemes', 'factors', 'medications', 'customTrackers', 'favoriteTags', 'calendarFeeds', 'agentFolder', 'trackerSetup']);

    const fresh = { ...defaultSettings(), folders: mine.folders };
    const restored = mergeRestoredSettings(fresh, parsed.settings!, new Map([['fold00000001', 'fold00000001']]), Date.parse('2026-02-01T00:00:00.000Z'));
    expect(restored.trackerSettings.customTrackers.map((tracker) => tracker.id)).toEqual(['t1']);
    expect(restored.trackerSettings.activeBuiltins).toEqual(['mood']);
    expect(restored.trackerSettings.waterUnit).toBe('l');
    expect(restored.trackerSettings.archivedMedications).toEqual([{ id: 'm0', name: 'Old' }]);
    expect(restored.favoriteTags).toEqual(['work']);
    expect(Object.keys(restored.calendarFeeds)).toEqual(['feed00000001']);
    expect(restored.customThemes).toEqual(mine.customThemes);
    expect(restored.itemStyles['f:fold00000001']).toEqual(mine.itemStyles['f:fold00000001']);
    expect(restored.agentFolder).toBe('fold00000001');
    expect(restored.medications).toEqual(mine.medications);
  });

  it('an untouched settings record carries nothing the preview names', () => {
    expect(carriedGroups(manifestSettings(defaultSettings()))).toEqual([]);
    expect(carriedGroups(undefined)).toEqual([]);
  });

  it.each([
    ['calendarFeeds', { calendarFeeds: { feed00000001: { v: JSON.stringify({ url: 'https://example.test/a.ics' }), at: AT } } }],
    ['dashboard', { dashboard: { layout: { v: '["notes"]', at: AT } } }],
    ['itemStyles', { customIcons: { icon00000001: { v: ICON, at: AT } } }],
    ['customThemes', { themeIcons: { theme0000001: { v: ICON, at: AT } } }],
    ['favoriteTags', { favoriteTags: ['work'] }],
    ['medications', { medications: [{ id: 'm1' }] }],
    ['trackers', { trackerSetup: { ...defaultSettings().trackerSettings, weightUnit: defaultSettings().trackerSettings.weightUnit === 'kg' ? 'lb' : 'kg' } }],
    ['trackers', { factors: [{ id: 'f1', name: 'Coffee', createdAt: AT }] }],
    ['spaces', { spaceSlots: { 'work.name': { v: 'Work', at: AT } } }],
    ['agentFolder', { agentFolder: 'fold00000001' }],
  ])('names %s', (group, groups) => {
    expect(carriedGroups(groups)).toEqual([group]);
  });

  it('does not count a space that is only switched off', () => {
    expect(carriedGroups({ spaceSlots: { 'work.on': { v: '0', at: AT } } })).toEqual([]);
  });
});
