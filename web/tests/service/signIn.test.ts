import 'fake-indexeddb/auto';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { forgetResolveAnswers } from '../../src/account/identity';
import { PUBLISHED_PHRASE_MESSAGE } from '../../src/account/publishedPhrases';
import { authenticateWithPhrase, createLocalVault, INVALID_PHRASE_MESSAGE } from '../../src/account/signIn';
import { configureAuthEnvironment, memoryStorage, resetAuthEnvironment } from '../../src/authStorage/environment';
import { clearKeyRing, clearLocalDataKey, copyLocalDataKey, currentKeyEpoch } from '../../src/crypto/keyRing';
import { deriveLocalDataKey } from '../../src/crypto/keys';
import { generatePhrase, phraseToSeed } from '../../src/crypto/phrase';
import { listDevices, revokeDevice, syncTick } from '../../src/devices/devices';
import { db } from '../../src/db/database';
import { address, apiKey, phraseKeys, rotatePhrase, serviceClient } from './rotatedAccount';

/** A browser profile of its own: device secret, local storage and the database's remembered records. */
async function freshProfile(): Promise<void> {
  const local = memoryStorage();
  configureAuthEnvironment({ nativeShell: () => true, demo: () => false, local: () => local });
  forgetResolveAnswers();
  clearLocalDataKey();
  clearKeyRing();
  await db.kv.clear();
}

describe.skipIf(!address || !apiKey)('signing in with a phrase against the local service', () => {
  beforeAll(() => {
    vi.stubGlobal('navigator', {
      userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
      platform: 'Linux x86_64', maxTouchPoints: 0, language: 'en-GB', hardwareConcurrency: 8, onLine: true,
    });
  });
  beforeEach(freshProfile);
  afterEach(() => {
    clearLocalDataKey();
    clearKeyRing();
  });
  afterAll(() => {
    resetAuthEnvironment();
    vi.unstubAllGlobals();
  });

  test('a created account signs in again from another profile under the same account id and registers both devices', async () => {
    const phrase = generatePhrase();
    const created = await authenticateWithPhrase(phrase, { method: 'phrase', freshVault: true, localOnly: false, supabase: serviceClient() });
    if (!created.ok) throw new Error(created.error);
    const firstDevice = created.state.deviceId;

    await freshProfile();
    const client = serviceClient();
    // typed with capitals and spaces around it
    const again = await authenticateWithPhrase(`  ${phrase.toUpperCase()} \n`, { method: 'phrase', freshVault: false, localOnly: false, supabase: client });
    if (!again.ok) throw new Error(again.error);
    expect(again.state.pubkey).toBe(created.state.pubkey);
    expect(again.state.deviceId).not.toBe(firstDevice);
    expect(again.state.epoch).toBe(1);
    expect(copyLocalDataKey()).toEqual(deriveLocalDataKey(phraseToSeed(phrase)));
    const devices = (await listDevices(client, again.state.pubkey)).map((row) => row.device_id).sort();
    expect(devices).toEqual([firstDevice, again.state.deviceId].sort());
  });

  test('a later phrase of a rotated account signs in to the first account at its epoch with the ring', async () => {
    const first = await phraseKeys();
    const created = await authenticateWithPhrase(first.phrase, { method: 'phrase', freshVault: true, localOnly: false, supabase: serviceClient() });
    if (!created.ok) throw new Error(created.error);
    const signedIn = serviceClient();
    const session = await signedIn.auth.signInWithPassword({ email: `${first.signingPubkey}@accounts.tessellarium.invalid`, password: first.authPassword });
    expect(session.error).toBeNull();
    const account = { accountId: first.signingPubkey, epochs: [first], client: signedIn };
    const second = await rotatePhrase(account);

    await freshProfile();
    const later = await authenticateWithPhrase(second.phrase, { method: 'phrase', freshVault: false, localOnly: false, supabase: serviceClient() });
    if (!later.ok) throw new Error(later.error);
    expect(later.state).toMatchObject({ pubkey: first.signingPubkey, signingPubkey: second.signingPubkey, epoch: 2 });
    expect(currentKeyEpoch()).toBe(2);

    await freshProfile();
    const old = await authenticateWithPhrase(first.phrase, { method: 'phrase', freshVault: false, localOnly: false, supabase: serviceClient() });
    expect(old).toMatchObject({ ok: false, phraseReplaced: true });
    expect(copyLocalDataKey()).toBeNull();
  });

  test('refusals install nothing: a published phrase, an invalid phrase', async () => {
    const published = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
    for (const localOnly of [false, true]) {
      expect(await authenticateWithPhrase(published, { method: 'phrase', freshVault: true, localOnly, supabase: serviceClient() }))
        .toEqual({ ok: false, error: PUBLISHED_PHRASE_MESSAGE });
    }
    expect(await authenticateWithPhrase('legal winner thank year', { method: 'phrase', freshVault: false, localOnly: false, supabase: serviceClient() }))
      .toEqual({ ok: false, error: INVALID_PHRASE_MESSAGE });
    expect(copyLocalDataKey()).toBeNull();
  });

  test('a local vault installs its keys without any service', async () => {
    const phrase = generatePhrase(24);
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const opened = await createLocalVault(phrase);
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
    expect(opened).toMatchObject({ ok: true, state: { localOnly: true, epoch: 1 } });
    expect(copyLocalDataKey()).toEqual(deriveLocalDataKey(phraseToSeed(phrase)));
  });

  test('a device revoked from another device is told so at its next tick', async () => {
    const phrase = generatePhrase();
    const client = serviceClient();
    const created = await authenticateWithPhrase(phrase, { method: 'phrase', freshVault: true, localOnly: false, supabase: client });
    if (!created.ok) throw new Error(created.error);
    const revokedId = created.state.deviceId;

    await freshProfile();
    const otherClient = serviceClient();
    const other = await authenticateWithPhrase(phrase, { method: 'phrase', freshVault: false, localOnly: false, supabase: otherClient });
    if (!other.ok) throw new Error(other.error);
    const session = (await otherClient.auth.getSession()).data.session!;
    await revokeDevice({
      supabase: otherClient, accessToken: session.access_token, authUid: session.user.id, signingPrivateKey: other.state.signingPrivateKey,
      account: other.state.pubkey, targetDeviceId: revokedId,
    });
    const tick = await syncTick(client, created.state.pubkey, revokedId, {});
    expect(tick.kind).toBe('revoked');
  });
});
