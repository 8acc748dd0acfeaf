import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearKeyRing, clearLocalDataKey, setLocalDataKey } from '../crypto/keyRing';
import { setSealingEnabled } from '../db/sealSwitches';
import { installFreshLocalKey, rotateLocalKey } from '../db/testKeys';
import { configureSettingsEnvironment, resetSettingsEnvironment } from './settingsEnvironment';
import {
  SEALED_SETTINGS_KEY,
  SETTINGS_KEY,
  clearLocalSettings,
  loadLocalSettings,
  onSettingsSaveFailed,
  readSettingsState,
  replacePinCredentials,
  resealSettings,
  saveSettings,
  settingsAwaitingKey,
  settingsSaveFailing,
  updateSettings,
  writeSettingsState,
} from './settingsStore';
import { syncedFingerprints } from './fingerprints';
import { defaultSettings, type UserSettings } from './userSettings';

const SECRET = 'https://calendar.example/private-feed-token';
const storedEnvelope = (): string => localStorage.getItem(SETTINGS_KEY) ?? '';
const withFeed = (record: UserSettings): UserSettings => ({
  ...record,
  calendarFeeds: { aaaaaaaaaaaa: { v: SECRET, at: new Date().toISOString() } },
});

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  clearLocalSettings();
});
afterEach(() => {
  setSealingEnabled(false);
  clearLocalDataKey();
  clearKeyRing();
  resetSettingsEnvironment();
  vi.restoreAllMocks();
});

describe('saving a change', () => {
  it('keeps counters and one-way flags from going back and always raises the revision', () => {
    saveSettings({ ...defaultSettings(), notesCreated: 12, ratingDone: true, firstSeenAt: '2026-01-01T00:00:00.000Z' });
    const saved = saveSettings({ ...defaultSettings(), notesCreated: 9, firstSeenAt: '2026-03-01T00:00:00.000Z' });
    expect(saved).toMatchObject({ notesCreated: 12, ratingDone: true, firstSeenAt: '2026-01-01T00:00:00.000Z', settingsRev: 2 });
    expect(readSettingsState()).toMatchObject({ dirty: true, dirtyObj: true, dirtyRow: false });
  });

  it('keeps a key this version does not know through a load and a save', () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ settings: { futureKey: [1, 'two'] }, updatedAt: '2026-01-01T00:00:00.000Z', dirty: false }));
    updateSettings((current) => ({ ...current, tintNotes: false }));
    expect(loadLocalSettings().futureKey).toEqual([1, 'two']);
  });

  it('writes nothing when the change returns the same record or the session is over', () => {
    updateSettings((current) => current);
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
    configureSettingsEnvironment({ sessionCurrent: () => false });
    saveSettings({ ...defaultSettings(), tintNotes: false });
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
  });
});

describe('sealing the local copy', () => {
  beforeEach(() => setSealingEnabled(true));

  it('stores no sealed field in readable form while the key is held', () => {
    installFreshLocalKey();
    saveSettings(withFeed({ ...defaultSettings(), pinTimeoutMinutes: 9 }));
    expect(storedEnvelope()).not.toContain(SECRET);
    expect(localStorage.getItem(SEALED_SETTINGS_KEY)).not.toContain(SECRET);
    expect(JSON.parse(storedEnvelope()).settings.pinTimeoutMinutes).toBe(9);
    expect(loadLocalSettings().calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
  });

  it('without a key writes only plain fields and keeps sealed ones in memory until the key comes', () => {
    saveSettings(withFeed({ ...defaultSettings(), pinTimeoutMinutes: 9 }));
    expect(storedEnvelope()).not.toContain(SECRET);
    expect(JSON.parse(storedEnvelope()).settings.pinTimeoutMinutes).toBe(9);
    expect(settingsAwaitingKey()).toBe(true);
    expect(loadLocalSettings().calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
    const key = installFreshLocalKey();
    expect(settingsAwaitingKey()).toBe(false);
    expect(localStorage.getItem(SEALED_SETTINGS_KEY)).not.toContain(SECRET);
    clearLocalDataKey();
    expect(readSettingsState().sealedLocked).toBe(true);
    setLocalDataKey(key);
    expect(loadLocalSettings()).toMatchObject({ pinTimeoutMinutes: 9, calendarFeeds: { aaaaaaaaaaaa: { v: SECRET } } });
  });

  it('leaves the sealed copy byte for byte when saving while locked', () => {
    const key = installFreshLocalKey();
    saveSettings(withFeed(defaultSettings()));
    const sealedBefore = localStorage.getItem(SEALED_SETTINGS_KEY);
    clearLocalDataKey();
    const locked = loadLocalSettings();
    expect(locked.calendarFeeds).toEqual({});
    saveSettings({ ...locked, pinTimeoutMinutes: 15, viewMode: 'grid' });
    expect(localStorage.getItem(SEALED_SETTINGS_KEY)).toBe(sealedBefore);
    expect(JSON.parse(storedEnvelope()).settings.viewMode).toBeUndefined();
    // The same key comes back: the sealed copy opens with the feed and takes the waiting change.
    setLocalDataKey(key);
    const reopened = loadLocalSettings();
    expect(reopened).toMatchObject({ pinTimeoutMinutes: 15, viewMode: 'grid' });
    expect(reopened.calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
  });

  it('absorbs the changes of a sealed copy left beside an older plain envelope', () => {
    installFreshLocalKey();
    saveSettings(withFeed(defaultSettings()));
    localStorage.setItem(
      SETTINGS_KEY,
      JSON.stringify({ settings: { tintNotes: false, settingsRev: 4 }, updatedAt: '2026-01-01T00:00:00.000Z', dirty: false, everPulled: true }),
    );
    const state = readSettingsState();
    expect(state.settings.calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
    expect(state).toMatchObject({ dirty: true, settings: { settingsRev: 5 } });
    expect(JSON.parse(storedEnvelope()).split).toMatchObject({ v: 3 });
    expect(storedEnvelope()).not.toContain(SECRET);
  });

  it('re-seals a copy written under an older epoch', () => {
    const first = installFreshLocalKey();
    saveSettings(withFeed(defaultSettings()));
    rotateLocalKey(new Map([[1, first]]), 2);
    expect(resealSettings()).toBe(true);
    expect(JSON.parse(localStorage.getItem(SEALED_SETTINGS_KEY) ?? '{}').e).toBe(2);
    expect(loadLocalSettings().calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
    expect(resealSettings()).toBe(false);
  });
});

describe('a sealed copy beside an older plain envelope', () => {
  const REGISTER_AT = '2026-02-01T00:00:00.000Z';
  const styled = (key: string, icon: string) => ({ [key]: { icon: { v: icon, at: REGISTER_AT } } });
  beforeEach(() => setSealingEnabled(true));

  it('merges key by key against the copy\'s base: its own changes win, the rest comes from the envelope', () => {
    installFreshLocalKey();
    const base = { ...defaultSettings(), startView: 'tasks', weekStart: 'mon' as const };
    const sealedRecord = { ...base, startView: 'journal', itemStyles: styled('f:aaaa', 'star') };
    // The sealed copy: changed startView and a folder icon since its base; weekStart as in the base.
    writeSettingsState({ ...readSettingsState(), settings: sealedRecord, syncedKeys: syncedFingerprints(base, false), dirty: true, everPulled: true });
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({
      settings: { ...base, startView: 'calendar', weekStart: 'sun', itemStyles: styled('t:work', 'flag'), settingsRev: 7 },
      updatedAt: '2026-01-01T00:00:00.000Z',
      dirty: false,
      everPulled: true,
    }));
    const { settings } = readSettingsState();
    expect(settings.startView).toBe('journal');
    expect(settings.weekStart).toBe('sun');
    // Registers merge: each side's style survives, which a whole-field overlay would lose.
    expect(Object.keys(settings.itemStyles).sort()).toEqual(['f:aaaa', 't:work']);
    expect(settings.settingsRev).toBe(8);
  });
});

describe('failed writes', () => {
  it('return the record and are reported once until a write succeeds', () => {
    const failures = vi.fn();
    const stop = onSettingsSaveFailed(failures);
    const setItem = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const saved = saveSettings({ ...defaultSettings(), tintNotes: false });
    saveSettings({ ...defaultSettings(), tintNotes: true });
    expect(saved.tintNotes).toBe(false);
    expect(failures).toHaveBeenCalledTimes(1);
    setItem.mockRestore();
    saveSettings({ ...defaultSettings(), viewMode: 'grid' });
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    saveSettings({ ...defaultSettings(), viewMode: 'auto' });
    expect(failures).toHaveBeenCalledTimes(2);
    vi.mocked(localStorage.setItem).mockRestore();
    stop();
  });
});

describe('a seal that fails', () => {
  beforeEach(() => setSealingEnabled(true));

  it.each([
    ['the first sealed save', false],
    ['a save over a sealed copy', true],
  ])('on %s counts as a failed write and keeps the sealed fields waiting, never in the clear', (_, sealedBefore) => {
    installFreshLocalKey();
    // A write that lands ends any run of failures an earlier case left, so this one is reported.
    saveSettings({ ...defaultSettings(), weekStart: 'sun' });
    if (!sealedBefore) {
      localStorage.clear();
      clearLocalSettings();
    }
    const sealedCopy = localStorage.getItem(SEALED_SETTINGS_KEY);
    const failures = vi.fn();
    const stop = onSettingsSaveFailed(failures);
    const random = vi.spyOn(globalThis.crypto, 'getRandomValues').mockImplementation(() => {
      throw new Error('no entropy');
    });
    const saved = saveSettings(withFeed({ ...defaultSettings(), weekStart: 'sun', pinTimeoutMinutes: 7 }));
    random.mockRestore();
    expect(saved.calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
    expect(failures).toHaveBeenCalledTimes(1);
    expect(settingsSaveFailing()).toBe(true);
    expect(settingsAwaitingKey()).toBe(true);
    expect(storedEnvelope()).not.toContain(SECRET);
    expect(localStorage.getItem(SEALED_SETTINGS_KEY)).toBe(sealedCopy);
    expect(loadLocalSettings()).toMatchObject({ weekStart: 'sun', pinTimeoutMinutes: 7 });
    expect(loadLocalSettings().calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);

    // The next write seals what waited.
    updateSettings((current) => ({ ...current, tintNotes: false }));
    expect(settingsSaveFailing()).toBe(false);
    expect(settingsAwaitingKey()).toBe(false);
    expect(localStorage.getItem(SEALED_SETTINGS_KEY)).not.toContain(SECRET);
    expect(loadLocalSettings().calendarFeeds.aaaaaaaaaaaa?.v).toBe(SECRET);
    stop();
  });
});

describe('PIN credentials', () => {
  const pin = (record: UserSettings, salt: string): UserSettings => ({
    ...record,
    pinSalt: salt,
    pinHash: `hash-${salt}`,
    pinIterations: 1000,
    pinWrapSalt: 'ws',
    pinWrapIV: 'iv',
    pinWrapCiphertext: 'ct',
    pinWrapIterations: 1000,
  });

  it('on a device that is not trusted live in the session store, not the envelope', () => {
    configureSettingsEnvironment({ trusted: () => false });
    saveSettings(pin(defaultSettings(), 'salt-a'));
    expect(storedEnvelope()).not.toContain('hash-salt-a');
    expect(sessionStorage.getItem('tessellarium.settings.pinWrap')).toContain('hash-salt-a');
    expect(loadLocalSettings().pinHash).toBe('hash-salt-a');
  });

  it('a replacement that does not hold is rolled back to the stored entries', () => {
    saveSettings(pin(defaultSettings(), 'salt-a'));
    const before = storedEnvelope();
    const previous = loadLocalSettings();
    const next = pin(previous, 'salt-b');
    const refused = replacePinCredentials(next, previous, (value) => saveSettings({ ...value, pinHash: 'tampered' }));
    expect(refused).toBe(false);
    expect(storedEnvelope()).toBe(before);
    expect(replacePinCredentials(next, previous, (value) => saveSettings(value))).toBe(true);
    expect(loadLocalSettings().pinSalt).toBe('salt-b');
    expect(replacePinCredentials(pin(next, 'c'), next, (value) => saveSettings(value), { pinSalt: 'other', pinHash: null })).toBe(false);
  });
});

describe('the PIN wrap in the sealed copy', () => {
  it('is known after a sealed save without a PIN, so the wrap does not count as withheld', () => {
    setSealingEnabled(true);
    installFreshLocalKey();
    saveSettings(defaultSettings());
    expect(readSettingsState().wrapUnknown).toBeUndefined();
  });
});

describe('demo mode and sign-out', () => {
  it('keeps the demo record under its own key, never sealed', () => {
    configureSettingsEnvironment({ demo: () => true });
    setSealingEnabled(true);
    installFreshLocalKey();
    saveSettings(withFeed(defaultSettings()));
    expect(localStorage.getItem('tessellarium.demo.settings')).toContain(SECRET);
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
    expect(localStorage.getItem(SEALED_SETTINGS_KEY)).toBeNull();
  });

  it('keeps unsynced changes without credentials when asked, else forgets the copy', () => {
    saveSettings({ ...defaultSettings(), viewMode: 'grid', pinSalt: 's', pinHash: 'h' });
    clearLocalSettings(true);
    expect(readSettingsState()).toMatchObject({ wrapWithheld: true, settings: { viewMode: 'grid', pinHash: null } });
    clearLocalSettings();
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
  });
});
