import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deriveSessionSealKey } from '../crypto/keys';
import { generatePhrase } from '../crypto/phrase';
import { readEventLog } from '../db/eventLog';

const mode = vi.hoisted(() => ({ demo: false }));
vi.mock('../core/demoMode', () => ({
  get demoMode() {
    return mode.demo;
  },
}));

type Module = typeof import('./trustStorage');
let store: Module;

const SESSION_KEY = 'sb-service-auth-token';
const OLD_PHRASE = generatePhrase();
const NEW_PHRASE = generatePhrase();

function session(secondsLeft: number, token = 'access'): string {
  return JSON.stringify({ access_token: token, expires_at: Math.floor(Date.now() / 1000) + secondsLeft });
}

function events(): string[] {
  return readEventLog(200).map((entry) => entry.event);
}

/** A fresh page: module memory (the memory store, seal keys) starts empty; browser storage stays. */
async function reload(): Promise<Module> {
  vi.resetModules();
  store = await import('./trustStorage');
  store.setProtectedKey(SESSION_KEY);
  return store;
}

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  mode.demo = false;
  await reload();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  store.resetTrustStorage();
});

type Trust = { device: string | null; tab: string | null; demo: boolean };
type SessionPlace = 'sealed in localStorage' | 'memory' | 'demo memory';
type ValuePlace = 'localStorage' | 'memory';

describe('where values are placed', () => {
  // Where the session and an ordinary value land, and whether the session is sealed, with the app
  // lock on and the phrase known (a seal key is held) in every row.
  it.each<[string, Trust, SessionPlace, ValuePlace]>([
    ['trusted device', { device: '1', tab: null, demo: false }, 'sealed in localStorage', 'localStorage'],
    ['untrusted device', { device: '0m', tab: null, demo: false }, 'memory', 'memory'],
    ['no choice made yet', { device: null, tab: null, demo: false }, 'memory', 'memory'],
    ['tab: trusted device, this window untrusted', { device: '1', tab: '0', demo: false }, 'memory', 'memory'],
    ['tab: untrusted device, this window trusted', { device: '0m', tab: '1', demo: false }, 'sealed in localStorage', 'localStorage'],
    ['demo on a trusted device', { device: '1', tab: null, demo: true }, 'demo memory', 'localStorage'],
    ['demo on an untrusted device', { device: '0m', tab: null, demo: true }, 'demo memory', 'memory'],
  ])('%s', async (_, trust, sessionPlace, valuePlace) => {
    mode.demo = trust.demo;
    await reload();
    if (trust.device !== null) localStorage.setItem(store.TRUSTED_KEY, trust.device);
    if (trust.tab !== null) sessionStorage.setItem(store.TAB_TRUSTED_KEY, trust.tab);
    store.setSealWanted(() => store.isTrusted());
    store.addSessionSealKey(OLD_PHRASE);

    const value = session(3600);
    store.trustStore.setItem(SESSION_KEY, value);
    store.trustStore.setItem('tessellarium.phrase', 'wrapped');
    expect(store.trustStore.getItem(SESSION_KEY)).toBe(value);
    expect(store.trustStore.getItem('tessellarium.phrase')).toBe('wrapped');

    // The session: never plain in browser storage; sealed at rest only on a trusted device.
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    expect(sessionStorage.getItem(SESSION_KEY)).toBeNull();
    const sealedCopy = localStorage.getItem(store.sealedKeyOf(SESSION_KEY));
    if (sessionPlace === 'sealed in localStorage') {
      expect(sealedCopy!.startsWith('zqsess1:')).toBe(true);
      expect(sealedCopy).not.toContain('access');
    } else {
      expect(sealedCopy).toBeNull();
      expect(store.memoryStore.getItem(SESSION_KEY)).toBe(sessionPlace === 'memory' ? value : null);
    }

    // An ordinary value: localStorage when trusted, else memory (the window's session storage in demo).
    expect(localStorage.getItem('tessellarium.phrase')).toBe(valuePlace === 'localStorage' ? 'wrapped' : null);
    expect(sessionStorage.getItem('tessellarium.phrase')).toBe(valuePlace === 'memory' && trust.demo ? 'wrapped' : null);

    // After a reload the session is back only from its sealed copy (once the phrase is known).
    await reload();
    store.setSealWanted(() => store.isTrusted());
    store.addSessionSealKey(OLD_PHRASE);
    expect(store.trustStore.getItem(SESSION_KEY)).toBe(sessionPlace === 'sealed in localStorage' ? value : null);
  });

  it('writing a value moves it out of the place it must not be', () => {
    localStorage.setItem(store.TRUSTED_KEY, '1');
    store.trustStore.setItem('tessellarium.x', 'trusted copy');
    sessionStorage.setItem(store.TAB_TRUSTED_KEY, '0');
    sessionStorage.setItem('tessellarium.x', 'stale window copy');
    store.trustStore.setItem('tessellarium.x', 'memory copy');
    expect(localStorage.getItem('tessellarium.x')).toBeNull();
    expect(sessionStorage.getItem('tessellarium.x')).toBeNull();
    expect(store.trustStore.getItem('tessellarium.x')).toBe('memory copy');
  });

  it('trust flags: "0m" is written for untrusted, and the device flag is copied into the window', () => {
    store.setTrusted(false);
    expect(localStorage.getItem(store.TRUSTED_KEY)).toBe('0m');
    expect(sessionStorage.getItem(store.TAB_TRUSTED_KEY)).toBe('0');
    sessionStorage.clear();
    localStorage.setItem(store.TRUSTED_KEY, '1');
    expect(store.isTrusted()).toBe(true);
    expect(sessionStorage.getItem(store.TAB_TRUSTED_KEY)).toBe('1');
    localStorage.setItem(store.TRUSTED_KEY, 'yes');
    expect(store.isTrusted()).toBe(true);
    sessionStorage.clear();
    expect(store.isTrusted()).toBe(false);
  });

  it('clear removes only session-client values, from every place', () => {
    localStorage.setItem(store.TRUSTED_KEY, '1');
    store.trustStore.setItem('sb-a-auth-token', '1');
    store.trustStore.setItem('tessellarium.keep', 'kept');
    sessionStorage.setItem('sb-b', '2');
    store.memoryStore.setItem('sb-c', '3');
    store.trustStore.clear();
    expect([localStorage.getItem('sb-a-auth-token'), sessionStorage.getItem('sb-b'), store.memoryStore.getItem('sb-c')]).toEqual([null, null, null]);
    expect(store.trustStore.getItem('tessellarium.keep')).toBe('kept');
    expect(store.trustStore.getItem(store.TRUSTED_KEY)).toBe('1');
  });

  it('the session-write guard can refuse a session write', () => {
    localStorage.setItem(store.TRUSTED_KEY, '1');
    const seen: Array<[string | null, string]> = [];
    store.setSessionWriteGuard((old, next) => {
      seen.push([old, next]);
      if (next === 'downgrade') throw new Error('refused');
    });
    store.trustStore.setItem(SESSION_KEY, 'first');
    expect(() => store.trustStore.setItem(SESSION_KEY, 'downgrade')).toThrow('refused');
    expect(store.trustStore.getItem(SESSION_KEY)).toBe('first');
    expect(seen).toEqual([[null, 'first'], ['first', 'downgrade']]);
  });

  it('scrubSessionStorage removes session-client values and the named keys only', () => {
    sessionStorage.setItem('sb-x', '1');
    sessionStorage.setItem('tessellarium.phrase', 'p');
    sessionStorage.setItem('tessellarium.other', 'o');
    store.scrubSessionStorage(['tessellarium.phrase']);
    expect(Object.keys(sessionStorage)).toEqual(['tessellarium.other']);
  });
});

describe('the sealed session', () => {
  beforeEach(() => {
    localStorage.setItem(store.TRUSTED_KEY, '1');
  });

  it('is sealed whatever its expiry when written with the lock on; resealCheck seals a plain one only with more than 300 s left', () => {
    store.addSessionSealKey(OLD_PHRASE);
    store.setSealWanted(() => true);
    store.trustStore.setItem(SESSION_KEY, session(60));
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    expect(localStorage.getItem(store.sealedKeyOf(SESSION_KEY))).toMatch(/^zqsess1:/);

    store.trustStore.removeItem(SESSION_KEY);
    expect(localStorage.getItem(store.sealedKeyOf(SESSION_KEY))).toBeNull();
    localStorage.setItem(SESSION_KEY, session(240));
    store.resealCheck();
    expect(localStorage.getItem(SESSION_KEY)).not.toBeNull();
    expect(localStorage.getItem(store.sealedKeyOf(SESSION_KEY))).toBeNull();

    const fresh = session(600);
    localStorage.setItem(SESSION_KEY, fresh);
    store.resealCheck();
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    expect(store.trustStore.getItem(SESSION_KEY)).toBe(fresh);
  });

  it('opens only once the phrase is known again, and turning the lock off writes it back plain', async () => {
    store.setSealWanted(() => true);
    store.addSessionSealKey(OLD_PHRASE);
    const value = session(3600);
    store.trustStore.setItem(SESSION_KEY, value);

    await reload();
    store.setSealWanted(() => true);
    expect(store.trustStore.getItem(SESSION_KEY)).toBeNull();
    store.addSessionSealKey(OLD_PHRASE);
    expect(store.trustStore.getItem(SESSION_KEY)).toBe(value);

    store.setSealWanted(() => false);
    store.resealCheck();
    expect(localStorage.getItem(SESSION_KEY)).toBe(value);
    expect(localStorage.getItem(store.sealedKeyOf(SESSION_KEY))).toBeNull();
  });

  it('a copy sealed under the old phrase opens while its key is known and is rewritten under the new phrase', () => {
    store.setSealWanted(() => true);
    store.addSessionSealKey(OLD_PHRASE);
    const value = session(3600);
    store.trustStore.setItem(SESSION_KEY, value);

    store.useSessionSealKey(NEW_PHRASE);
    const rewritten = localStorage.getItem(store.sealedKeyOf(SESSION_KEY))!;
    const newKey = deriveSessionSealKey(NEW_PHRASE);
    const oldKey = deriveSessionSealKey(OLD_PHRASE);
    expect(store.unsealWith(SESSION_KEY, rewritten, newKey)).toBe(value);
    expect(store.unsealWith(SESSION_KEY, rewritten, oldKey)).toBeNull();
    // bound to its storage key
    expect(store.unsealWith('sb-other-auth-token', rewritten, newKey)).toBeNull();
    expect(store.copySessionSealKey()).toEqual(newKey);
  });

  it('a copy no known key opens reads as absent and is logged once per page', () => {
    store.setSealWanted(() => true);
    store.addSessionSealKey(OLD_PHRASE);
    store.trustStore.setItem(SESSION_KEY, session(3600));
    store.clearSessionSealKeys();
    store.addSessionSealKey(NEW_PHRASE);
    expect(store.trustStore.getItem(SESSION_KEY)).toBeNull();
    expect(store.trustStore.getItem(SESSION_KEY)).toBeNull();
    expect(events().filter((event) => event === 'storage:session-unseal-failed')).toHaveLength(1);
  });

  it('falls back to a plain write when the sealed copy cannot be stored, so the sign-in is kept', () => {
    store.setSealWanted(() => true);
    store.addSessionSealKey(OLD_PHRASE);
    const entries = new Map<string, string>([[store.TRUSTED_KEY, '1']]);
    const full = {
      get length() {
        return entries.size;
      },
      key: (index: number) => [...entries.keys()][index] ?? null,
      getItem: (key: string) => entries.get(key) ?? null,
      setItem: (key: string, value: string) => {
        if (key.endsWith('-sealed')) throw new DOMException('full', 'QuotaExceededError');
        entries.set(key, value);
      },
      removeItem: (key: string) => void entries.delete(key),
      clear: () => entries.clear(),
    };
    vi.stubGlobal('localStorage', full);
    const value = session(3600);
    store.trustStore.setItem(SESSION_KEY, value);
    expect(entries.get(SESSION_KEY)).toBe(value);
    expect(entries.has(store.sealedKeyOf(SESSION_KEY))).toBe(false);
    expect(entries.get('tessellarium.authlog')).toContain('storage:session-seal-failed');
  });

  it('without a seal key the session stays plain and the missing key is logged', () => {
    store.setSealWanted(() => true);
    store.trustStore.setItem(SESSION_KEY, session(3600));
    expect(localStorage.getItem(SESSION_KEY)).not.toBeNull();
    expect(events()).toContain('storage:session-seal-no-key');
  });

  it('an invalid phrase adds no seal key', () => {
    store.addSessionSealKey('not a phrase');
    expect(store.copySessionSealKey()).toBeNull();
  });
});

describe('the settings store\'s view', () => {
  it('follows the trust choice and reports a value that could be stored nowhere', async () => {
    const { settingsEnvironment, resetSettingsEnvironment } = await import('../settings/settingsEnvironment');
    store.installTrustEnvironment();
    const view = settingsEnvironment();
    expect(view.trusted()).toBe(false);
    expect(view.trustStore.set('tessellarium.settings.pinWrap', 'w')).toBe(true);
    expect(localStorage.getItem('tessellarium.settings.pinWrap')).toBeNull();
    expect(view.trustStore.get('tessellarium.settings.pinWrap')).toBe('w');

    store.setTrusted(true);
    expect(view.trusted()).toBe(true);
    const refusing = { length: 0, key: () => null, getItem: () => null, setItem: () => { throw new DOMException('full', 'QuotaExceededError'); }, removeItem: () => {}, clear: () => {} };
    vi.stubGlobal('localStorage', refusing);
    expect(view.trustStore.set('tessellarium.settings.pinWrap', 'w2')).toBe(false);
    vi.unstubAllGlobals();
    resetSettingsEnvironment();
  });
});
