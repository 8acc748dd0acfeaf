import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { authEnvironment, configureAuthEnvironment, resetAuthEnvironment } from '../authStorage/environment';
import { buildPinWrap, hasPinRecord, pinWrapSettled, storePinWrap, unlockWithPin } from '../authStorage/pinWrap';
import { FakeKeyStore } from '../authStorage/testFixture';
import { clearKeyRing, clearLocalDataKey, copyLocalDataKey } from '../crypto/keyRing';
import { generatePhrase } from '../crypto/phrase';
import { db } from '../db/database';
import { PHRASE_KEY } from './authStorage';
import {
  configureSignInLayer,
  createLocalVault,
  layerSnapshot,
  lockApp,
  removeOtherAccount,
  resetSignInLayer,
  signInWithPhrase,
  signOut,
  startSignInLayer,
  unlockLocally,
  unlockWithPhrase,
} from './signInLayer';
import { isTrusted, trustStore } from './trustStorage';
import { forgetRetiredChecks, registerResolveClient, unregisterResolveClient } from './identity';
import { onPhraseReplaced } from '../crypto/phraseReplaced';
import { readOwnerPubkey, setOwnerPubkey } from './authStorage';
import { bytesToHex } from '../crypto/encoding';
import { deriveSigningKey } from '../crypto/keys';
import { phraseToSeed } from '../crypto/phrase';
import { settingsEnvironment } from '../settings/settingsEnvironment';
import { isUnsyncedLocalVault } from '../sync/localOnly';
import { loadLocalSettings, saveSettings } from '../settings/settingsStore';

// A local vault through the whole life of the window: created, kept, reopened at the next start,
// locked and unlocked, signed out. No service is configured, so any call to one would fail.

function restart(appLock = false): void {
  resetSignInLayer();
  clearLocalDataKey();
  clearKeyRing();
  configureSignInLayer({ client: () => null, appLockSetting: () => appLock });
}

describe('the sign-in layer with a local vault', () => {
  beforeEach(async () => {
    localStorage.clear();
    await db.kv.clear();
    restart();
  });
  afterEach(() => {
    resetSignInLayer();
    resetAuthEnvironment();
  });

  test('a created vault is kept wrapped and reopens at the next start with the same keys', async () => {
    const phrase = generatePhrase();
    const created = await createLocalVault(phrase);
    if (!created.ok) throw new Error(created.error);
    expect(layerSnapshot()).toMatchObject({ status: 'authenticated', locked: false, account: { localOnly: true } });
    const stored = trustStore.getItem(PHRASE_KEY);
    expect(stored).not.toBeNull();
    expect(stored).not.toContain(phrase.split(' ')[0]!);
    const key = copyLocalDataKey();

    restart();
    await startSignInLayer({ startsLocked: false });
    expect(layerSnapshot()).toMatchObject({ status: 'authenticated', account: { pubkey: created.state.pubkey, method: 'resume' } });
    expect(copyLocalDataKey()).toEqual(key);
  });

  test('a device with nothing stored starts at onboarding', async () => {
    await startSignInLayer({ startsLocked: false });
    expect(layerSnapshot()).toMatchObject({ status: 'onboarding', account: null });
  });

  test('onboarding shows before the database answers; a sign-in begun meanwhile waits for a kept vault\'s flags', async () => {
    const phrase = generatePhrase();
    await createLocalVault(phrase);
    // local storage cleared: the phrase and the offline flags are gone, the owner rows are not
    localStorage.clear();
    restart();
    let unsyncedAtSignIn: boolean | null = null;
    configureSignInLayer({
      client: () => {
        unsyncedAtSignIn = isUnsyncedLocalVault();
        return null;
      },
      appLockSetting: () => false,
    });
    const started = startSignInLayer({ startsLocked: false });
    expect(layerSnapshot().status).toBe('onboarding');
    expect(isUnsyncedLocalVault()).toBe(false);
    await signInWithPhrase(phrase, { trustDevice: true, freshVault: false });
    expect(unsyncedAtSignIn).toBe(true);
    await started;
  });

  test('only the vault\'s own phrase opens it or lifts its lock', async () => {
    const phrase = generatePhrase();
    await createLocalVault(phrase);
    expect(await unlockLocally(generatePhrase())).toBe(false);
    lockApp();
    expect(layerSnapshot().locked).toBe(true);
    expect(await unlockWithPhrase(generatePhrase())).toBe('wrong');
    expect(layerSnapshot().locked).toBe(true);
    expect(await unlockWithPhrase(` ${phrase.toUpperCase()} `)).toBe('opened');
    expect(layerSnapshot().locked).toBe(false);
  });

  test('a phrase the service reports retired lifts the lock only into the replaced state, resumes nothing at the next start, and is announced', async () => {
    const phrase = generatePhrase();
    await createLocalVault(phrase);
    const announced: unknown[] = [];
    const stop = onPhraseReplaced((event) => announced.push(event));
    registerResolveClient(
      { functions: { invoke: async (_name, { body }) => ({ data: body.op === 'resolve-nonce' ? { nonce: `${Math.floor(Date.now() / 1000)}.${'c'.repeat(64)}` } : { status: 'retired' }, error: null }) } },
      'public-api-key',
    );
    try {
      lockApp();
      expect(await unlockWithPhrase(phrase)).toBe('replaced');
      expect(layerSnapshot().locked).toBe(true);
      forgetRetiredChecks();
      restart();
      await startSignInLayer({ startsLocked: false });
      expect(layerSnapshot()).toMatchObject({ status: 'phrase_replaced', account: null });
      expect(announced).toHaveLength(2);
    } finally {
      stop();
      unregisterResolveClient();
      forgetRetiredChecks();
    }
  });

  test('a start with the lock on waits for the phrase from the lock screen, then signs in', async () => {
    const phrase = generatePhrase();
    const created = await createLocalVault(phrase);
    if (!created.ok) throw new Error(created.error);
    restart(true);
    await startSignInLayer({ startsLocked: true });
    expect(layerSnapshot()).toMatchObject({ status: 'authenticated', locked: true, account: null });
    expect(copyLocalDataKey()).toBeNull();
    expect(await unlockWithPhrase(generatePhrase())).toBe('wrong');
    expect(await unlockWithPhrase(phrase)).toBe('opened');
    expect(layerSnapshot()).toMatchObject({ locked: false, account: { pubkey: created.state.pubkey } });
  });

  test('after a restart, a synced account\'s phrase whose sign-in fails keeps the lock with a retry; another phrase is wrong', async () => {
    const phrase = generatePhrase();
    await setOwnerPubkey(bytesToHex((await deriveSigningKey(phraseToSeed(phrase))).publicKey));
    await startSignInLayer({ startsLocked: true });
    expect(await unlockWithPhrase(generatePhrase())).toBe('wrong');
    // no service is configured: the sign-in cannot succeed
    expect(await unlockWithPhrase(phrase)).toBe('signInFailed');
    expect(layerSnapshot()).toMatchObject({ locked: true, account: null });
  });

  test('the trust choice of the sign-in screens is applied; a local vault is always trusted', async () => {
    expect((await signInWithPhrase(generatePhrase(), { trustDevice: false, freshVault: true })).ok).toBe(false);
    expect(isTrusted()).toBe(false);
    await createLocalVault(generatePhrase());
    expect(isTrusted()).toBe(true);
  });

  test('switching to another account removes the one that was here with its local data', async () => {
    await createLocalVault(generatePhrase());
    await db.kv.put({ key: 'probe', value: 1 });
    await removeOtherAccount();
    expect(layerSnapshot()).toMatchObject({ status: 'onboarding', account: null });
    expect(await db.kv.count()).toBe(0);
    expect(await readOwnerPubkey()).toBeNull();
    expect(trustStore.getItem(PHRASE_KEY)).toBeNull();
  });

  test('signing out forgets the keys and the stored phrase', async () => {
    await createLocalVault(generatePhrase());
    await signOut({ wipe: true });
    expect(layerSnapshot()).toMatchObject({ status: 'onboarding', account: null });
    expect(trustStore.getItem(PHRASE_KEY)).toBeNull();
    expect(copyLocalDataKey()).toBeNull();
    restart();
    await startSignInLayer({ startsLocked: false });
    expect(layerSnapshot().status).toBe('onboarding');
  });

  test('a settings change begun before a sign-out does not reach the record after it', async () => {
    await createLocalVault(generatePhrase());
    const token = settingsEnvironment().sessionToken();
    expect(settingsEnvironment().sessionStale(token)).toBe(false);
    await signOut({ wipe: true });
    expect(settingsEnvironment().sessionStale(token)).toBe(true);
    const before = loadLocalSettings();
    saveSettings({ ...before, confirmTrash: !before.confirmTrash }, token);
    expect(loadLocalSettings().confirmTrash).toBe(before.confirmTrash);
  });

  describe('on the desktop', () => {
    let keyStore: FakeKeyStore;
    function desktopRestart(appLock = false): void {
      restart(appLock);
      configureAuthEnvironment({ nativeShell: () => true, invoke: keyStore.invoke, sleep: async () => undefined });
    }
    beforeEach(() => {
      keyStore = new FakeKeyStore();
      desktopRestart();
    });

    test('a device-wrapped phrase is kept as it is at each start; a browser wrap moves under the device key once', async () => {
      keyStore.createFailure = 'failed';
      const phrase = generatePhrase();
      const created = await createLocalVault(phrase);
      if (!created.ok) throw new Error(created.error);
      expect(trustStore.getItem(PHRASE_KEY)).toMatch(/^zqwrap1:/);

      keyStore.createFailure = null;
      desktopRestart();
      await startSignInLayer({ startsLocked: false });
      expect(layerSnapshot()).toMatchObject({ status: 'authenticated', account: { pubkey: created.state.pubkey } });
      const deviceWrapped = trustStore.getItem(PHRASE_KEY);
      expect(deviceWrapped).toMatch(/^zqwrap2:/);

      for (let start = 0; start < 2; start += 1) {
        const creations = keyStore.count('device_key_create');
        desktopRestart();
        await startSignInLayer({ startsLocked: false });
        expect(layerSnapshot()).toMatchObject({ status: 'authenticated', account: { pubkey: created.state.pubkey } });
        expect(trustStore.getItem(PHRASE_KEY)).toBe(deviceWrapped);
        expect(keyStore.count('device_key_create')).toBe(creations);
      }
    });

    test('with the app lock on, an unlock stores no phrase copy beside the PIN wrap and takes away one left there', async () => {
      const phrase = generatePhrase();
      const created = await createLocalVault(phrase);
      if (!created.ok) throw new Error(created.error);
      storePinWrap(await buildPinWrap(phrase, '4812'), authEnvironment().signOutStamp());
      await pinWrapSettled();
      expect(hasPinRecord()).toBe(true);
      // a copy from before the lock kept the phrase under the device key alone
      expect(trustStore.getItem(PHRASE_KEY)).toMatch(/^zqwrap2:/);

      for (const leftover of [true, false]) {
        desktopRestart(true);
        expect(trustStore.getItem(PHRASE_KEY) !== null).toBe(leftover);
        await startSignInLayer({ startsLocked: true });
        const opened = await unlockWithPin('4812');
        if (typeof opened !== 'string') throw new Error(`no phrase from the PIN: ${String(opened)}`);
        expect(await unlockWithPhrase(opened)).toBe('opened');
        expect(layerSnapshot()).toMatchObject({ locked: false, account: { pubkey: created.state.pubkey } });
        expect(trustStore.getItem(PHRASE_KEY)).toBeNull();
        expect(localStorage.getItem(PHRASE_KEY)).toBeNull();
      }
    });
  });
});
