import { describe, expect, it, vi } from 'vitest';
import { settingsFingerprint, syncedFingerprints } from './fingerprints';
import {
  adoptRemoteSettings,
  keepDeviceLocal,
  mergeByBase,
  mergeDismissedSuggestions,
  mergeListById,
  mergeMedications,
  mergePinCredentials,
  mergeProtectedViews,
  mergeSettingsRecords,
  missingLateKeys,
  absorbUnbasedRemote,
  keysWithoutBase,
  pushDeviceLocal,
  unbasedAfterPull,
  unbasedMarksForPush,
} from './settingsMerge';
import { defaultSettings, type UserSettings } from './userSettings';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const record = (changes: Partial<UserSettings> = {}): UserSettings => ({ ...defaultSettings(), ...changes });

describe('fingerprints', () => {
  it('ignore key order and undefined entries, and tell values apart', () => {
    expect(settingsFingerprint({ b: 1, a: [true, null] })).toBe(settingsFingerprint({ a: [true, null], b: 1 }));
    expect(settingsFingerprint({ a: 1, gone: undefined })).toBe(settingsFingerprint({ a: 1 }));
    expect(settingsFingerprint([1, 2])).not.toBe(settingsFingerprint([2, 1]));
    expect(settingsFingerprint('x')).toMatch(/^[0-9a-f]+:3$/);
  });
});

describe('three-way merge of plain keys', () => {
  const base = record();
  const synced = syncedFingerprints(base, false);

  it('two devices changing different fields both keep their change', () => {
    const local = record({ viewMode: 'grid' });
    const remote = record({ editorMode: 'markdown' });
    const merged = mergeByBase({ settings: local }, mergeSettingsRecords(local, remote, 'local', null, NOW), remote, synced, false, () => {});
    expect(merged).toMatchObject({ viewMode: 'grid', editorMode: 'markdown' });
  });

  it('a key changed on both sides keeps the local value', () => {
    const local = record({ viewMode: 'grid' });
    const remote = record({ viewMode: 'auto' });
    const merged = mergeByBase({ settings: local }, remote, remote, synced, false, () => {});
    expect(merged.viewMode).toBe('grid');
  });
});

describe('special rules', () => {
  it('take the larger counter, the earlier first-seen time, either one-way flag and unions', () => {
    const local = record({ notesCreated: 12, firstSeenAt: '2026-01-01T00:00:00.000Z', ratingDone: true, favoriteTags: ['a', 'b'] });
    const remote = record({ notesCreated: 9, firstSeenAt: '2026-02-01T00:00:00.000Z', favoriteTags: ['c', 'a'] });
    expect(mergeSettingsRecords(local, remote, 'remote', null, NOW)).toMatchObject({
      notesCreated: 12,
      firstSeenAt: '2026-01-01T00:00:00.000Z',
      ratingDone: true,
      favoriteTags: ['c', 'a', 'b'],
    });
  });

  it.each<[string, string[], string[], string[] | null, string[]]>([
    ['a removal on the local side wins', ['a'], ['a', 'b'], ['a', 'b'], ['a']],
    ['a removal on the remote side wins', ['a', 'b'], ['a'], ['a', 'b'], ['a']],
    ['additions on both sides are kept', ['a', 'x'], ['a', 'y'], ['a'], ['a', 'y', 'x']],
    ['without a base nothing is removed', ['a'], ['b'], null, ['b', 'a']],
  ])('protected views: %s', (_name, local, remote, base, expected) => {
    expect(mergeProtectedViews(local, remote, base)).toEqual(expected);
  });

  it('an unbased remote writer cannot remove protected views', () => {
    expect(mergeProtectedViews(['a', 'b'], ['a'], ['a', 'b'], true)).toEqual(['a', 'b']);
  });

  it('keeps the larger toggle count per suggestion', () => {
    expect(mergeDismissedSuggestions(['tip#3', 'other'], ['tip#2', 'new#4'])).toEqual(['tip#3', 'new#4', 'other']);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>, 'local' | 'remote', string]>([
    ['a deletion beats an edit', { id: 1, name: 'L', deletedAt: 'x' }, { id: 1, name: 'R', updatedAt: '9' }, 'remote', 'L'],
    ['a strictly later local edit wins', { id: 1, name: 'L', updatedAt: '2' }, { id: 1, name: 'R', updatedAt: '1' }, 'remote', 'L'],
    ['an equal time keeps the remote', { id: 1, name: 'L', updatedAt: '1' }, { id: 1, name: 'R', updatedAt: '1' }, 'local', 'R'],
    ['no times, local mode', { id: 1, name: 'L' }, { id: 1, name: 'R' }, 'local', 'L'],
    ['no times, remote mode', { id: 1, name: 'L' }, { id: 1, name: 'R' }, 'remote', 'R'],
  ])('list merge by id: %s', (_name, local, remote, mode, expected) => {
    expect((mergeListById([local, { id: 2 }], [remote], mode)[0] as { name: string }).name).toBe(expected);
    expect(mergeListById([local, { id: 2 }], [remote], mode)).toHaveLength(2);
  });

  it('merges medication histories and follows the latest schedule', () => {
    const local = {
      id: 'm',
      updatedAt: '2026-05-02',
      dosageHistory: [{ dosage: '10 mg', changedAt: '2026-01-01' }],
      refills: [{ id: 'r1', at: '2026-02-01T00:00:00Z', count: 30 }],
      scheduleHistory: [{ id: 's1', changedAt: '2026-01-01', editedAt: '2026-01-01T00:00:00Z', doses: [{ id: 'main', amount: 1 }] }],
    };
    const remote = {
      id: 'm',
      updatedAt: '2026-05-01',
      dosageHistory: [{ dosage: '10 mg', changedAt: '2026-01-01' }, { dosage: '20 mg', changedAt: '2026-03-01' }],
      refills: [{ id: 'r2', at: '2026-01-15T00:00:00Z', count: 10 }],
      scheduleHistory: [{ id: 's2', changedAt: '2026-04-01', editedAt: '2026-04-01T00:00:00Z', doses: [{ id: 'main', amount: 2 }], asNeeded: true }],
    };
    const [merged] = mergeMedications([local], [remote], 'local') as Record<string, unknown>[];
    expect(merged?.dosageHistory).toEqual([{ dosage: '10 mg', changedAt: '2026-01-01' }, { dosage: '20 mg', changedAt: '2026-03-01' }]);
    expect((merged?.refills as { id: string }[]).map((refill) => refill.id)).toEqual(['r2', 'r1']);
    expect(merged).toMatchObject({ asNeeded: true, doses: [{ id: 'main', amount: 2 }] });
  });
});

describe('PIN credentials', () => {
  const pin = (salt: string): UserSettings => record({ pinSalt: salt, pinHash: `h-${salt}`, pinIterations: 1 });
  const base = pin('base');
  const synced = syncedFingerprints(base, true);

  it.each<[string, UserSettings, UserSettings, boolean, string, boolean]>([
    ['only the remote changed', base, pin('remote'), false, 'remote', false],
    ['only this device changed', pin('local'), base, false, 'local', false],
    ['both changed: the remote wins and the loss is flagged', pin('local'), pin('remote'), false, 'remote', true],
    ['withheld credentials take the remote', pin('local'), pin('remote'), true, 'remote', false],
  ])('%s', (_name, local, remote, withheld, winner, lost) => {
    const onLost = vi.fn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(mergePinCredentials(local, remote, synced, withheld, onLost).pinSalt).toBe(winner);
    expect(onLost).toHaveBeenCalledTimes(lost ? 1 : 0);
    warn.mockRestore();
  });

  it('a pending PIN upgrade that loses is logged but not flagged', () => {
    const onLost = vi.fn();
    expect(mergePinCredentials(pin('local'), pin('remote'), synced, false, onLost, { pendingUpgrade: true }).pinSalt).toBe('remote');
    expect(onLost).not.toHaveBeenCalled();
  });
});

describe('older writers and device-local fields', () => {
  it('a remote row without tintNotes does not reset the local choice', () => {
    const local = record({ tintNotes: false });
    const remoteRaw = { ...record({ viewMode: 'grid' }) } as Record<string, unknown>;
    delete remoteRaw.tintNotes;
    const trackers = { ...(remoteRaw.trackerSettings as Record<string, unknown>) };
    delete trackers.weightUnit;
    remoteRaw.trackerSettings = trackers;
    const localTrackers = record().trackerSettings;
    const adopted = adoptRemoteSettings({ ...local, trackerSettings: { ...localTrackers, weightUnit: localTrackers.weightUnit === 'kg' ? 'lb' : 'kg' } }, remoteRaw, NOW);
    expect(adopted).toMatchObject({ tintNotes: false, viewMode: 'grid' });
    expect(adopted.trackerSettings.weightUnit).not.toBe(localTrackers.weightUnit);
    expect(missingLateKeys(local, remoteRaw)).toBe(true);
    expect(missingLateKeys(record(), { ...record() })).toBe(false);
  });

  it('keeps the device-local fields once pulled; before that only an app lock stays on', () => {
    const local = record({ appLockEnabled: true, pinTimeoutMinutes: 15 });
    const merged = record({ appLockEnabled: false, pinTimeoutMinutes: 3 });
    expect(keepDeviceLocal({ everPulled: true }, merged, local)).toMatchObject({ appLockEnabled: true, pinTimeoutMinutes: 15 });
    expect(keepDeviceLocal({ everPulled: false }, merged, local)).toMatchObject({ appLockEnabled: true, pinTimeoutMinutes: 3 });
  });
});

describe('unbased keys', () => {
  const reference = NOW;
  const recent = new Date(NOW - 1000).toISOString();
  const stale = new Date(NOW - 181 * 86_400_000).toISOString();

  it('a device that never pulled marks what the remote lacks, keeping a valid remote time', () => {
    expect(unbasedMarksForPush(['protectedViews', 'dismissedSuggestions'], [], {}, reference)).toEqual({
      protectedViews: new Date(reference).toISOString(),
      dismissedSuggestions: new Date(reference).toISOString(),
    });
    const remote = { protectedViews: ['a'], '#unbased': { protectedViews: recent } };
    expect(unbasedMarksForPush(['protectedViews'], [], remote, reference)).toEqual({ protectedViews: recent });
    expect(unbasedMarksForPush(['protectedViews'], [], { protectedViews: [], '#unbased': { protectedViews: stale } }, reference)).toEqual({});
  });

  it('a device with a base adds its views to a remote marked unbased and pushes again', () => {
    const local = record({ protectedViews: ['vault', 'journal'] });
    const merged = record({ protectedViews: ['vault'] });
    const remote = { protectedViews: ['vault'], '#unbased': { protectedViews: recent } };
    const result = absorbUnbasedRemote(local, merged, remote, [], reference);
    expect(result).toEqual({ record: expect.objectContaining({ protectedViews: ['vault', 'journal'] }) as unknown, pushAgain: true });
    expect(absorbUnbasedRemote(local, merged, { protectedViews: ['vault'] }, [], reference).pushAgain).toBe(false);
  });

  it('knows which keys lack a base and which to remember after a pull', () => {
    expect(keysWithoutBase(false, {})).toEqual(['dismissedSuggestions', 'protectedViews']);
    expect(keysWithoutBase(true, { '#unheld': '["protectedViews"]' })).toEqual(['protectedViews']);
    expect(unbasedAfterPull(['protectedViews'], [], { '#unbased': { protectedViews: recent }, protectedViews: [] }, reference)).toEqual(['protectedViews']);
    expect(unbasedAfterPull([], ['dismissedSuggestions'], {}, reference)).toEqual(['dismissedSuggestions']);
  });

  it('a push carries the account row device-local values when it read one', () => {
    const local = record({ pinTimeoutMinutes: 15 });
    expect(pushDeviceLocal(local, record({ pinTimeoutMinutes: 3 }), local).pinTimeoutMinutes).toBe(3);
    expect(pushDeviceLocal(local, null, local).pinTimeoutMinutes).toBe(15);
  });
});
