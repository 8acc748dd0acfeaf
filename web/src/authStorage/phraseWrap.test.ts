import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readAuthLog } from '../core/authLog';
import { generatePhrase } from '../crypto/phrase';
import { createDeviceKey, openDeviceKey } from './deviceKeys';
import { db } from '../db/database';
import { authEnvironment, configureAuthEnvironment, databaseKv, resetAuthEnvironment } from './environment';
import {
  DEVICE_KEY_MISSING_KV,
  dropBrowserWrapKeyIfUnused,
  isDeviceKeyMissing,
  onPhrasePersistChange,
  persistPhrase,
  persistPhraseDeviceOnly,
  phraseKeptInMemoryOnly,
  PHRASE_KEY,
  readPhrase,
  resetPhrasePersistState,
  unwrapPhrase,
  wrapPhrase,
  WRAP_KEY_KV,
} from './phraseWrap';
import { installFakes } from './testFixture';

const events = () => readAuthLog().map(({ event, message }) => (message === undefined ? event : `${event} ${String(message)}`));

let fakes: ReturnType<typeof installFakes>;
let phrase: string;

beforeEach(() => {
  localStorage.clear();
  resetPhrasePersistState();
  fakes = installFakes();
  phrase = generatePhrase();
  fakes.state.phrase = phrase;
});

afterEach(() => {
  resetAuthEnvironment();
  vi.useRealTimers();
});

describe('device keys', () => {
  it.each([
    ['a secret one byte short', { handle: 'tp1.00ab', secret: 'ab'.repeat(31) }],
    ['a secret that is not hex', { handle: 'tp1.00ab', secret: 'zz'.repeat(32) }],
    ['a handle with a colon', { handle: 'tp1.00:ab', secret: 'ab'.repeat(32) }],
    ['a handle of another shape', { handle: 'TP1.00ab', secret: 'ab'.repeat(32) }],
    ['no reply', null],
  ])('creation fails on %s', async (_, reply) => {
    configureAuthEnvironment({ invoke: async () => reply });
    expect(await createDeviceKey()).toBe('failed');
  });

  it('answers "unsupported" only for that word, and without asking outside the shell', async () => {
    fakes.keyStore.createFailure = 'unsupported';
    expect(await createDeviceKey()).toBe('unsupported');
    fakes.keyStore.createFailure = 'failed';
    expect(await createDeviceKey()).toBe('failed');
    fakes = installFakes({ native: false });
    expect(await createDeviceKey()).toBe('unsupported');
    expect(fakes.keyStore.calls).toEqual([]);
  });

  it('gives up on a native call that hangs after 15 s, and on an interactive open after 75 s', async () => {
    vi.useFakeTimers();
    fakes.keyStore.createFailure = 'hang';
    const creating = createDeviceKey();
    await vi.advanceTimersByTimeAsync(14_999);
    let settled = false;
    void creating.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await creating).toBe('failed');

    fakes.keyStore.openFailures.set('*', 'hang');
    const opening = openDeviceKey('tp1.00ab', true);
    await vi.advanceTimersByTimeAsync(15_000);
    settled = false;
    void opening.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await opening).toBeNull();
  });

  it('passes "cancelled" on and turns every other refusal into nothing', async () => {
    fakes.keyStore.openFailures.set('tp1.00aa', 'cancelled');
    fakes.keyStore.openFailures.set('tp1.00bb', 'gone');
    expect(await openDeviceKey('tp1.00aa')).toBe('cancelled');
    expect(await openDeviceKey('tp1.00bb')).toBeNull();
    expect(await openDeviceKey('not a handle')).toBeNull();
    expect(fakes.keyStore.count('device_key_open')).toBe(2);
  });
});

function installWith(invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>) {
  configureAuthEnvironment({ invoke });
}

describe('wrap formats', () => {
  it('stores a device wrap of four colon fields and opens it again', async () => {
    const wrapped = await wrapPhrase(phrase);
    expect(wrapped).toMatch(/^zqwrap2:tp1\.[0-9a-f.]+:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/=]+$/);
    expect(await unwrapPhrase(wrapped!)).toBe(phrase);
  });

  it('falls back to a browser wrap of two fields outside the shell', async () => {
    fakes = installFakes({ native: false });
    const wrapped = await wrapPhrase(phrase);
    expect(wrapped).toMatch(/^zqwrap1:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/=]+$/);
    expect(await unwrapPhrase(wrapped!)).toBe(phrase);
  });

  it.each([
    ['a device wrap with a fourth field', (text: string) => `${text}:AAAA`],
    ['a device wrap missing its ciphertext', (text: string) => text.slice(0, text.lastIndexOf(':'))],
    ['a device wrap with broken base64', (text: string) => `${text.slice(0, -4)}!!!!`],
    ['another prefix', (text: string) => text.replace('zqwrap2:', 'zqwrap3:')],
  ])('opens %s to nothing', async (_, damage) => {
    const wrapped = (await wrapPhrase(phrase))!;
    expect(await unwrapPhrase(damage(wrapped))).toBeNull();
  });

  it('opens a browser wrap with a third field to nothing', async () => {
    fakes = installFakes({ native: false });
    const wrapped = (await wrapPhrase(phrase))!;
    expect(await unwrapPhrase(`${wrapped}:AAAA`)).toBeNull();
  });
});

describe('keeping the phrase', () => {
  it('keeps a device wrap, reads it back and needs no browser key', async () => {
    expect(await persistPhrase(phrase)).toBe(true);
    expect(localStorage.length).toBe(0);
    expect(fakes.local.getItem(PHRASE_KEY)).toMatch(/^zqwrap2:/);
    expect(await readPhrase()).toBe(phrase);
    expect(fakes.kv.rows.has(WRAP_KEY_KV)).toBe(false);
  });

  it('falls back to the browser wrap when the key store answers "unsupported" and remembers it', async () => {
    fakes.keyStore.createFailure = 'unsupported';
    expect(await persistPhrase(phrase)).toBe(true);
    expect(fakes.local.getItem(PHRASE_KEY)).toMatch(/^zqwrap1:/);
    expect(await isDeviceKeyMissing()).toBe(true);
    expect(events()).toEqual([]);

    // The next successful device wrap clears the flag again.
    fakes.keyStore.createFailure = null;
    expect(await persistPhraseDeviceOnly(phrase, fakes.local.getItem(PHRASE_KEY)!)).toBe(true);
    expect(fakes.kv.rows.has(DEVICE_KEY_MISSING_KV)).toBe(false);
    expect(fakes.local.getItem(PHRASE_KEY)).toMatch(/^zqwrap2:/);
    expect(fakes.kv.rows.has(WRAP_KEY_KV)).toBe(false);
  });

  it('keeps the browser wrap when the read-back gives another secret', async () => {
    fakes.keyStore.openGivesOtherSecret = true;
    expect(await persistPhrase(phrase)).toBe(true);
    expect(fakes.local.getItem(PHRASE_KEY)).toMatch(/^zqwrap1:/);
    expect(events()).toEqual(['auth:phrase-device-wrap-fallback read-back']);
    expect(await isDeviceKeyMissing()).toBe(false);
  });

  it('logs a failed creation and still keeps the phrase', async () => {
    fakes.keyStore.createFailure = 'failed';
    expect(await persistPhrase(phrase)).toBe(true);
    expect(events()).toEqual(['auth:phrase-device-wrap-fallback create']);
  });

  it('refuses a phrase that is not the session\'s', async () => {
    expect(await persistPhrase(generatePhrase())).toBe(false);
    expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
    expect(fakes.keyStore.calls).toEqual([]);
    expect(events()).toEqual(['auth:phrase-persist-refused']);
  });

  it('leaves nothing behind when the user signs out during the native calls', async () => {
    const invoke = fakes.keyStore.invoke;
    installWith(async (command, args) => {
      const answer = await invoke(command, args);
      if (command === 'device_key_open') fakes.state.signOuts += 1;
      return answer;
    });
    expect(await persistPhrase(phrase)).toBe(false);
    expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
    expect(events()).toEqual(['auth:phrase-persist-refused']);
    expect(phraseKeptInMemoryOnly()).toBe(false);
  });

  it('removes the value it wrote when the session ends during the write', async () => {
    const trustStore = { ...authEnvironment().trustStore };
    const setItem = trustStore.setItem;
    trustStore.setItem = (key, value) => {
      setItem(key, value);
      fakes.state.phrase = null;
    };
    configureAuthEnvironment({ trustStore });
    expect(await persistPhrase(phrase)).toBe(false);
    expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
  });

  it('replaces a browser wrap by a device wrap only while it is still the stored value', async () => {
    fakes = installFakes({ native: false });
    fakes.state.phrase = phrase;
    expect(await persistPhrase(phrase)).toBe(true);
    const browserWrapped = fakes.local.getItem(PHRASE_KEY)!;
    expect(browserWrapped).toMatch(/^zqwrap1:/);

    // Back in the shell, with the same storages and key table.
    const shared = fakes;
    configureAuthEnvironment({ nativeShell: () => true, invoke: fakes.keyStore.invoke });
    expect(await persistPhraseDeviceOnly(phrase, 'zqwrap1:something-else')).toBe(false);
    expect(shared.local.getItem(PHRASE_KEY)).toBe(browserWrapped);

    fakes.keyStore.createFailure = 'failed';
    expect(await persistPhraseDeviceOnly(phrase, browserWrapped)).toBe(false);
    expect(shared.local.getItem(PHRASE_KEY)).toBe(browserWrapped);

    fakes.keyStore.createFailure = null;
    expect(await persistPhraseDeviceOnly(phrase, browserWrapped)).toBe(true);
    expect(shared.local.getItem(PHRASE_KEY)).toMatch(/^zqwrap2:/);
  });

  it('marks the phrase as kept in memory only when no wrap can be made, until it is kept', async () => {
    fakes = installFakes({ native: false });
    fakes.state.phrase = phrase;
    const shared = fakes;
    const seen: boolean[] = [];
    onPhrasePersistChange(() => seen.push(phraseKeptInMemoryOnly()));
    const broken = { ...shared.kv, putIfAbsent: async () => Promise.reject(new Error('quota')) };
    configureAuthEnvironment({ kv: broken });
    expect(await persistPhrase(phrase)).toBe(false);
    expect(phraseKeptInMemoryOnly()).toBe(true);
    expect(events()).toEqual(['auth:phrase-wrap-retry quota', 'auth:phrase-wrap-failed quota']);
    expect(shared.kv.reopened).toBe(1);

    configureAuthEnvironment({ kv: shared.kv });
    expect(await persistPhrase(phrase)).toBe(true);
    expect(phraseKeptInMemoryOnly()).toBe(false);
    expect(seen).toEqual([true, false]);
  });
});

describe('opening a device wrap', () => {
  it('tries twice, 600 ms apart, when the handle no longer opens', async () => {
    const wrapped = (await wrapPhrase(phrase))!;
    fakes.keyStore.secrets.clear();
    fakes.keyStore.calls = [];
    expect(await unwrapPhrase(wrapped, { interactive: true })).toBeNull();
    expect(fakes.keyStore.calls.map((call) => call.args)).toEqual([
      { handle: expect.any(String), interactive: true },
      { handle: expect.any(String), interactive: true },
    ]);
    expect(fakes.sleeps).toEqual([600]);
    expect(events()).toEqual(['auth:phrase-device-unwrap-failed']);
  });

  it('stops after one attempt when the user cancels', async () => {
    const wrapped = (await wrapPhrase(phrase))!;
    fakes.keyStore.openFailures.set('*', 'cancelled');
    fakes.keyStore.calls = [];
    expect(await unwrapPhrase(wrapped)).toBeNull();
    expect(fakes.keyStore.count('device_key_open')).toBe(1);
    expect(fakes.sleeps).toEqual([]);
    expect(events()).toEqual(['auth:phrase-device-unwrap-failed cancelled']);
  });
});

describe('the browser key', () => {
  it('is kept while any storage still holds a browser wrap and deleted after the last one', async () => {
    fakes.keyStore.createFailure = 'unsupported';
    const browserWrapped = (await wrapPhrase(phrase))!;
    expect(fakes.kv.rows.has(WRAP_KEY_KV)).toBe(true);
    fakes.session.setItem(PHRASE_KEY, browserWrapped);
    fakes.keyStore.createFailure = null;
    expect(await persistPhrase(phrase)).toBe(true);
    expect(fakes.kv.rows.has(WRAP_KEY_KV)).toBe(true);

    fakes.session.removeItem(PHRASE_KEY);
    fakes.local.setItem('tessellarium.phraseChange', '{}');
    await dropBrowserWrapKeyIfUnused();
    expect(fakes.kv.rows.has(WRAP_KEY_KV)).toBe(true);
    fakes.local.removeItem('tessellarium.phraseChange');
    await dropBrowserWrapKeyIfUnused();
    expect(fakes.kv.rows.has(WRAP_KEY_KV)).toBe(false);
  });

  it('is shared by two wraps made at once', async () => {
    fakes = installFakes({ native: false });
    const [first, second] = await Promise.all([wrapPhrase(phrase), wrapPhrase(phrase)]);
    expect(await unwrapPhrase(first!)).toBe(phrase);
    expect(await unwrapPhrase(second!)).toBe(phrase);
  });

  it('lives in the local database as a key object that never leaves WebCrypto', async () => {
    fakes = installFakes({ native: false });
    configureAuthEnvironment({ kv: databaseKv });
    await db.kv.delete(WRAP_KEY_KV);
    const [first, second] = await Promise.all([wrapPhrase(phrase), wrapPhrase(phrase)]);
    const stored = (await db.kv.get(WRAP_KEY_KV))?.value as CryptoKey;
    expect(stored).toMatchObject({ type: 'secret', extractable: false });
    expect(await unwrapPhrase(first!)).toBe(phrase);
    expect(await unwrapPhrase(second!)).toBe(phrase);
    await db.kv.delete(WRAP_KEY_KV);
  });

  it('reports a missing key instead of failing', async () => {
    fakes = installFakes({ native: false });
    const wrapped = (await wrapPhrase(phrase))!;
    fakes.kv.rows.clear();
    expect(await unwrapPhrase(wrapped)).toBeNull();
    expect(events()).toEqual(['auth:phrase-wrap-key-missing']);
  });
});

