import { randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { bytesToBase64, base64ToBytes } from '../../src/crypto/encoding';
import { decryptJson, encryptJson } from '../../src/crypto/seal';
import { readEventLog } from '../../src/db/eventLog';
import { loadLocalSettings, readSettingsState, updateSettings } from '../../src/settings/settingsStore';
import { sendPendingSettings, setPendingSettingsTick, syncSettings, type SettingsRow } from '../../src/settings/settingsSync';
import type { SessionStorage } from '../../src/sync/serviceClient';
import { address, apiKey, testClient } from './serviceKit';

// Settings sync of two devices of one account against a started local sync service: each device
// is a local storage of its own, the service row is the only thing they share.
class MemoryStorage implements SessionStorage {
  readonly entries = new Map<string, string>();
  get length() {
    return this.entries.size;
  }
  key = (index: number) => [...this.entries.keys()][index] ?? null;
  getItem = (key: string) => this.entries.get(key) ?? null;
  setItem = (key: string, value: string) => void this.entries.set(key, String(value));
  removeItem = (key: string) => void this.entries.delete(key);
  clear = () => this.entries.clear();
}

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');

/** Runs `work` as the device whose local storage is `device`. */
async function as<T>(device: MemoryStorage, work: () => Promise<T> | T): Promise<T> {
  vi.stubGlobal('localStorage', device);
  try {
    return await work();
  } finally {
    vi.unstubAllGlobals();
  }
}

describe.skipIf(!address || !apiKey)('settings sync of two devices against the local service', () => {
  const secretKey = ed25519.utils.randomSecretKey();
  const pubkey = hex(ed25519.getPublicKey(secretKey));
  const syncKey = new Uint8Array(randomBytes(32));
  const requests: string[] = [];
  // The writes of another device, let in just before this device's next compare-and-swap update.
  let beforeNextUpdate: (() => Promise<void>) | null = null;
  const countingFetch: typeof fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (url.includes('/rest/v1/user_settings')) {
      requests.push(`${init?.method ?? 'GET'} ${url}`);
      if (init?.method === 'PATCH' && beforeNextUpdate) {
        const run = beforeNextUpdate;
        beforeNextUpdate = null;
        await run();
      }
    }
    return fetch(input, init);
  };
  const client = testClient('sb-test-auth-token', { fetch: countingFetch });
  const plainClient = testClient('sb-plain-auth-token');
  const first = new MemoryStorage();
  const second = new MemoryStorage();

  beforeAll(async () => {
    const email = `${pubkey}@auth.tessellarium.invalid`;
    const password = hex(randomBytes(32));
    const signedUp = await client.auth.signUp({ email, password });
    expect(signedUp.error).toBeNull();
    const userId = signedUp.data.user!.id;
    const signature = hex(ed25519.sign(new TextEncoder().encode(`link:${userId}`), secretKey));
    const linked = await client.functions.invoke('link-pubkey', { body: { op: 'link', pubkey, signature } });
    expect(linked.error).toBeNull();
    expect((await client.auth.refreshSession()).error).toBeNull();
    expect((await plainClient.auth.signInWithPassword({ email, password })).error).toBeNull();
  });

  afterAll(() => {
    vi.unstubAllGlobals();
  });

  const row = async (): Promise<SettingsRow> => {
    const { data, error } = await plainClient.from('user_settings').select('user_pubkey, ciphertext, nonce, updated_at, key_epoch').eq('user_pubkey', pubkey).single();
    expect(error).toBeNull();
    return data as SettingsRow;
  };
  const remote = async () => {
    const current = await row();
    return decryptJson(base64ToBytes(current.ciphertext), base64ToBytes(current.nonce), syncKey) as Record<string, unknown>;
  };
  const sync = (device: MemoryStorage) => as(device, () => syncSettings(client, pubkey, syncKey));

  test('fields changed on two devices both survive, and each device ends clean with both', async () => {
    await as(first, () => updateSettings((current) => ({ ...current, colorTheme: 'sage' })));
    await sync(first);
    await sync(second);
    expect(await as(second, () => loadLocalSettings().colorTheme)).toBe('sage');

    await as(first, () => updateSettings((current) => ({ ...current, viewMode: 'grid' })));
    await as(second, () => updateSettings((current) => ({ ...current, journalTitleSuffix: 'from B' })));
    await sync(first);
    await sync(second);
    await sync(first);

    for (const device of [first, second]) {
      const state = await as(device, () => readSettingsState());
      expect(state.dirty).toBe(false);
      expect(state.settings).toMatchObject({ colorTheme: 'sage', viewMode: 'grid', journalTitleSuffix: 'from B' });
    }
    expect(await remote()).toMatchObject({ colorTheme: 'sage', viewMode: 'grid', journalTitleSuffix: 'from B' });
  });

  test('a write that lands between the read and the update is merged again, not overwritten', async () => {
    await as(second, () => updateSettings((current) => ({ ...current, startView: 'all' })));
    beforeNextUpdate = async () => {
      // Another device's write, as it would reach the service: the row's record with one field changed.
      const current = await remote();
      const sealed = encryptJson({ ...current, lineSpacing: 'tight', settingsRev: Number(current.settingsRev) + 5 }, syncKey);
      const { error } = await plainClient
        .from('user_settings')
        .update({ ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) })
        .eq('user_pubkey', pubkey);
      expect(error).toBeNull();
    };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await sync(second);
    expect(beforeNextUpdate).toBeNull();
    expect(warn.mock.calls.map((call) => call[0])).toContain('[settings] conflict detected - merging');
    warn.mockRestore();

    expect(await remote()).toMatchObject({ startView: 'all', lineSpacing: 'tight', colorTheme: 'sage' });
    const state = await as(second, () => readSettingsState());
    expect(state.dirty).toBe(false);
    expect(state.settings).toMatchObject({ startView: 'all', lineSpacing: 'tight' });
  });

  test('a change waiting at sign-out reaches the account though other writes land in both of a pass\'s updates', async () => {
    await as(first, () => updateSettings((current) => ({ ...current, journalTitleSuffix: ' - before leaving' })));
    let interruptions = 0;
    const otherWrite = async () => {
      interruptions += 1;
      const current = await remote();
      const sealed = encryptJson({ ...current, viewMode: interruptions === 1 ? 'auto' : 'grid', settingsRev: Number(current.settingsRev) + 5 }, syncKey);
      const { error } = await plainClient
        .from('user_settings')
        .update({ ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) })
        .eq('user_pubkey', pubkey);
      expect(error).toBeNull();
      if (interruptions < 2) beforeNextUpdate = otherWrite;
    };
    beforeNextUpdate = otherWrite;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await as(first, () => sendPendingSettings(client, pubkey, syncKey))).toBe(true);
    warn.mockRestore();
    expect(interruptions).toBe(2);
    expect(await remote()).toMatchObject({ journalTitleSuffix: ' - before leaving', viewMode: 'grid' });
    expect((await as(first, () => readSettingsState())).dirty).toBe(false);
  });

  test('a stale row put back is refused: the device keeps its record and pushes it again', async () => {
    await sync(first);
    const held = await as(first, () => loadLocalSettings());
    const old = await remote();
    const stale = encryptJson({ ...old, colorTheme: 'rollback', settingsRev: 1 }, syncKey);
    await plainClient.from('user_settings').update({ ciphertext: bytesToBase64(stale.ciphertext), nonce: bytesToBase64(stale.nonce) }).eq('user_pubkey', pubkey);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await sync(first);
    expect(warn.mock.calls.map((call) => call[0])).toContain('[settings] refused a remote blob older than this device holds');
    warn.mockRestore();
    expect(await as(first, () => readEventLog(200).some((entry) => entry.event === 'settings:rollback-refused'))).toBe(true);

    expect(await as(first, () => loadLocalSettings().colorTheme)).toBe(held.colorTheme);
    const after = await remote();
    expect(after.colorTheme).toBe(held.colorTheme);
    expect(Number(after.settingsRev)).toBeGreaterThan(held.settingsRev - 1);
  });

  test('a key an older writer left out keeps this device\'s value instead of taking the default', async () => {
    await as(first, () => updateSettings((current) => ({ ...current, confirmTrash: false })));
    await sync(first);
    expect((await remote()).confirmTrash).toBe(false);
    // An older build of the app writes the record without the key it does not know.
    const older = await remote();
    delete older.confirmTrash;
    const sealed = encryptJson({ ...older, journalTitleSuffix: 'older writer', settingsRev: Number(older.settingsRev) + 3 }, syncKey);
    await plainClient.from('user_settings').update({ ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) }).eq('user_pubkey', pubkey);

    await as(first, () => updateSettings((current) => ({ ...current, lineSpacing: 'normal' })));
    await sync(first);
    expect(await as(first, () => loadLocalSettings())).toMatchObject({ confirmTrash: false, journalTitleSuffix: 'older writer', lineSpacing: 'normal' });
    expect(await remote()).toMatchObject({ confirmTrash: false, journalTitleSuffix: 'older writer', lineSpacing: 'normal' });
  });

  test('a tick naming the row this device synced reads nothing; a new nonce reads the row', async () => {
    await sync(first);
    const { nonce } = await row();
    requests.length = 0;
    setPendingSettingsTick({ pubkey, nonce, keyEpoch: null });
    const report: { readServer?: boolean } = {};
    await as(first, () => syncSettings(client, pubkey, syncKey, report));
    expect(requests).toEqual([]);
    expect(report.readServer).toBe(true);

    setPendingSettingsTick({ pubkey, nonce: bytesToBase64(new Uint8Array(24)), keyEpoch: null });
    await sync(first);
    expect(requests.filter((request) => request.startsWith('GET'))).toHaveLength(1);
    // Without a tick the row is read too.
    requests.length = 0;
    await sync(first);
    expect(requests.length).toBeGreaterThan(0);
  });
});
