import { describe, expect, it } from 'vitest';
import { defaultSettings, type UserSettings } from '../settings/userSettings';
import { clampFutureTimes, mergeBackupSettings, mergeRestoredSettings, RESTORED_FEED_LIMIT } from './restoreSettings';

// A restore's settings merge: what a backup's groups add to the current settings, what they may
// never take away, and the register times it will not let a file push into the future.

const NOW = Date.parse('2026-06-01T12:00:00.000Z');
const NOW_ISO = new Date(NOW).toISOString();
const DAY = 86_400_000;
const at = (offset: number) => new Date(NOW + offset).toISOString();
const feedId = (index: number) => `feed${String(index).padStart(8, '0')}`;
const feed = (index: number, when = at(-DAY)) => [feedId(index), { v: JSON.stringify({ url: `https://example.test/${index}.ics` }), at: when }] as const;

function current(change: Partial<UserSettings> = {}): UserSettings {
  return { ...defaultSettings(), ...change };
}

describe('restore settings merge', () => {
  it('stores a register time the backup dates in the future as now, at any depth up to 64', () => {
    const merged = mergeBackupSettings(current(), { customThemes: { theme0000001: { v: '{"name":"Dusk"}', at: at(DAY) } } }, NOW);
    expect(merged.customThemes).toEqual({ theme0000001: { v: '{"name":"Dusk"}', at: NOW_ISO } });

    let deep: unknown = { at: at(DAY) };
    for (let level = 0; level < 70; level += 1) deep = { inner: deep };
    const clamped = JSON.stringify(clampFutureTimes({ past: { at: at(-DAY) }, soon: [{ at: at(DAY) }], deep }, NOW));
    expect(clamped).toContain(`"soon":[{"at":"${NOW_ISO}"}]`);
    expect(clamped).toContain(`"past":{"at":"${at(-DAY)}"}`);
    // Past the depth bound the value is left as it stands.
    expect(clamped).toContain(`"at":"${at(DAY)}"`);
  });

  it('adds only the first twenty of twenty-five new feeds, in the backup order, and always merges feeds already there', () => {
    // The later feeds carry the newer times, so a merge that kept the newest would keep the wrong ones.
    const backupFeeds = Object.fromEntries(Array.from({ length: 25 }, (_, index) => feed(index, at(-DAY + index * 1000))));
    const fresh = mergeBackupSettings(current(), { calendarFeeds: backupFeeds }, NOW);
    expect(Object.keys(fresh.calendarFeeds)).toEqual(Array.from({ length: RESTORED_FEED_LIMIT }, (_, index) => feedId(index)));

    const full = Object.fromEntries(Array.from({ length: 20 }, (_, index) => feed(100 + index)));
    const renamed = { v: JSON.stringify({ url: 'https://example.test/105-renamed.ics' }), at: at(-1000) };
    const onFull = mergeBackupSettings(current({ calendarFeeds: full }), { calendarFeeds: { [feedId(105)]: renamed, [feedId(1)]: feed(1)[1] } }, NOW);
    expect(onFull.calendarFeeds[feedId(105)]).toEqual(renamed);
    expect(onFull.calendarFeeds[feedId(1)]).toBeUndefined();
  });

  it('appends what is new by id and never removes or replaces what is there', () => {
    const mine = current({
      factors: [{ id: 'f1', name: 'Coffee', createdAt: at(-DAY) }],
      favoriteTags: ['work'],
      customThemes: { theme0000001: { v: '{"name":"Mine"}', at: at(-1000) } },
    });
    const merged = mergeBackupSettings(
      mine,
      {
        factors: [{ id: 'f1', name: 'Renamed', createdAt: at(-DAY) }, { id: 'f2', name: 'Walk', createdAt: at(-DAY) }],
        favoriteTags: ['work', 'home', 'x'.repeat(201)],
        customThemes: { theme0000002: { v: '{"name":"Theirs"}', at: at(-DAY) } },
        customHabits: 'not a list',
      },
      NOW,
    );
    expect(merged.factors.map((factor) => [factor.id, factor.name])).toEqual([['f1', 'Coffee'], ['f2', 'Walk']]);
    expect(merged.favoriteTags).toEqual(['work', 'home']);
    expect(Object.keys(merged.customThemes).sort()).toEqual(['theme0000001', 'theme0000002']);
    expect(merged.customHabits).toEqual([]);
  });

  it('answers the current settings themselves when the backup adds nothing', () => {
    const mine = current({ factors: [{ id: 'f1', name: 'Coffee', createdAt: at(-DAY) }], favoriteTags: ['work'] });
    expect(mergeBackupSettings(mine, { factors: [{ id: 'f1', name: 'Coffee', createdAt: at(-DAY) }], favoriteTags: ['work'] }, NOW)).toBe(mine);
    expect(mergeBackupSettings(mine, {}, NOW)).toBe(mine);
  });

  it('takes tracker setup and the agent folder only while the current one is unset', () => {
    const folders = [{ id: 'inbox', name: 'Inbox', parentId: null, order: 0 }];
    const backup = { folders, agentFolder: 'inbox', trackerSettings: { ...defaultSettings().trackerSettings, habits: ['read', 'nap'], caffeineUnit: 'mg' } };
    const fresh = mergeBackupSettings(current(), backup, NOW);
    expect(fresh.agentFolder).toBe('inbox');
    expect(fresh.trackerSettings.habits).toEqual(['read', 'nap']);

    const set = current({ agentFolder: 'mine', trackerSettings: { ...defaultSettings().trackerSettings, habits: ['pray'] } });
    const kept = mergeBackupSettings(set, backup, NOW);
    expect(kept.agentFolder).toBe('mine');
    expect(kept.trackerSettings.habits).toEqual(['pray']);
    expect(kept.trackerSettings.caffeineUnit).toBe('mg');
    // A folder the merged tree does not hold is not taken as the agent folder.
    expect(mergeBackupSettings(current(), { agentFolder: 'gone' }, NOW).agentFolder).toBeNull();
  });

  it('renames item styles to the folders the restore placed and drops those of folders it did not', () => {
    const style = { color: { v: 'blue', at: at(-DAY) } };
    const merged = mergeRestoredSettings(
      current(),
      { folders: [{ id: 'old-a', name: 'A', parentId: null, order: 0 }], itemStyles: { 'f:old-a': style, 'f:old-gone': style, 't:work': style } },
      new Map([['old-a', 'new-a']]),
      NOW,
    );
    expect(Object.keys(merged.itemStyles).sort()).toEqual(['f:new-a', 't:work']);
    // The import placed the folders already: the merge does not add them a second time.
    expect(merged.folders).toEqual([]);
  });
});
