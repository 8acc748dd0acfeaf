import { randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { configureAuthEnvironment, memoryStorage, resetAuthEnvironment } from '../../src/authStorage/environment';
import { deviceIdFor } from '../../src/devices/deviceIdentity';
import { deviceSlots } from '../../src/devices/deviceSlots';
import {
  clearDeviceState,
  deleteAccount,
  deviceHeartbeat,
  deviceRegistered,
  listDevices,
  registerDevice,
  revokeDevice,
  syncTick,
  takeTickData,
} from '../../src/devices/devices';
import { enrollMfa, LOGINS_CHANGE_NOT_CONFIRMED, unenrollMfa } from '../../src/devices/accountLogins';
import { ensureLevel2, mfaPrompt, MFA_TEXTS, readMfaStatus, resetMfaState, submitMfaCode } from '../../src/devices/mfaStep';
import { countSignInPasskeys, listSignInPasskeys, removeSignInPasskey } from '../../src/devices/passkeySignIn';
import { beginTotpSetup, confirmTotpSetup, removeAuthenticator, TWO_FACTOR_TEXTS } from '../../src/devices/twoFactorSetup';
import { bytesToBase64, sha256HexSync } from '../../src/crypto/encoding';
import { PASSKEY_LABEL_AAD_PREFIX } from '../../src/crypto/keyLabels';
import { encryptJsonAad } from '../../src/crypto/seal';
import { createCredential } from '../../../services/sync-service/test/authenticator';
import { address, apiKey, testClient, totp } from './serviceKit';

// The device and sign-in factor modules against a started local sync service
// (scripts/test.d/50-sync-service.sh starts one); a plain run reports them as skipped.
const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');

/** A code of none of the steps the service accepts around now. */
function wrongCode(secret: string): string {
  const accepted = new Set([-1, 0, 1].map((step) => totp(secret, Date.now() + step * 30_000)));
  for (let candidate = 0; ; candidate += 1) {
    const code = String(candidate).padStart(6, '0');
    if (!accepted.has(code)) return code;
  }
}

const newClient = () => testClient('sb-test-auth-token');

type Client = ReturnType<typeof newClient>;

async function context(client: Client, signingPrivateKey: Uint8Array, account: string) {
  const session = (await client.auth.getSession()).data.session!;
  return { supabase: client, accessToken: session.access_token, authUid: session.user.id, signingPrivateKey, account, pubkey: account };
}

describe.skipIf(!address || !apiKey)('devices and sign-in factors against the local service', () => {
  const signingPrivateKey = ed25519.utils.randomSecretKey();
  const account = hex(ed25519.getPublicKey(signingPrivateKey));
  const email = `${account}@accounts.tessellarium.invalid`;
  const password = hex(randomBytes(32));
  const fpPepper = new Uint8Array(randomBytes(32));
  const desktop = newClient();
  const other = newClient();
  let deviceId = '';
  let totpSecret = '';

  beforeAll(async () => {
    vi.stubGlobal('navigator', {
      userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
      platform: 'Linux x86_64',
      maxTouchPoints: 0,
      language: 'en-GB',
      hardwareConcurrency: 8,
      onLine: true,
    });
    const local = memoryStorage();
    configureAuthEnvironment({ nativeShell: () => true, demo: () => false, local: () => local });
    const signUp = await desktop.auth.signUp({ email, password });
    expect(signUp.error).toBeNull();
    const userId = signUp.data.user!.id;
    const signature = hex(ed25519.sign(new TextEncoder().encode(`link:${userId}`), signingPrivateKey));
    const linked = await desktop.functions.invoke('link-pubkey', { body: { op: 'link', pubkey: account, signature } });
    expect(linked.error).toBeNull();
    expect((await desktop.auth.refreshSession()).error).toBeNull();
    expect((await other.auth.signInWithPassword({ email, password })).error).toBeNull();
    deviceId = deviceIdFor(account);
  });

  afterAll(() => {
    resetAuthEnvironment();
    resetMfaState();
    vi.unstubAllGlobals();
  });

  test('a device registers under its derived id and name, and its tick and heartbeat answer', async () => {
    expect(await registerDevice({ ...(await context(desktop, signingPrivateKey, account)), fpPepper })).toEqual({ status: 'ok' });
    const rows = await listDevices(desktop, account);
    expect(rows).toEqual([expect.objectContaining({ device_id: deviceId, device_name: 'Desktop app on Linux', platform: 'desktop', revoked_at: null })]);
    expect(deviceSlots(rows, deviceId)).toEqual([expect.objectContaining({ key: deviceId, isSelf: true })]);
    expect(await deviceRegistered(desktop, deviceId)).toBe(true);
    expect(await deviceRegistered(desktop, 'f'.repeat(32))).toBe(false);

    const tick = await syncTick(desktop, account, deviceId, {});
    expect(tick.kind).toBe('ok');
    expect(takeTickData(account)).toMatchObject({ status: 'ok', quota: { max_notes: 100_000 } });
    expect(takeTickData(account)).toBeNull();
    expect(await deviceHeartbeat(desktop, deviceId, true)).toBe(true);
  });

  test('removed from a second session, the device learns it at its next tick and cannot register again unasked', async () => {
    await expect(
      revokeDevice({ ...(await context(other, signingPrivateKey, account)), targetDeviceId: 'a'.repeat(32) }),
    ).rejects.toThrow('revoke-device failed: device_not_found');
    await revokeDevice({ ...(await context(other, signingPrivateKey, account)), targetDeviceId: deviceId });

    expect(await syncTick(desktop, account, deviceId, {})).toEqual({ kind: 'revoked' });
    expect(await deviceHeartbeat(desktop, deviceId, true)).toBe(false);
    expect(deviceSlots(await listDevices(desktop, account), deviceId)).toEqual([]);

    const base = { ...(await context(desktop, signingPrivateKey, account)), fpPepper };
    expect(await registerDevice(base)).toEqual({ status: 'revoked' });
    expect(await registerDevice({ ...base, reactivate: true })).toEqual({ status: 'ok' });
    clearDeviceState();
    expect((await syncTick(desktop, account, deviceId, {})).kind).toBe('ok');
  });

  test('a TOTP factor enrols: a wrong code is refused, the right one turns 2FA on', async () => {
    const setup = await beginTotpSetup(desktop, account);
    totpSecret = setup.secret;
    expect(setup.uri).toContain(`secret=${setup.secret}`);
    expect(setup.accountLabel).toBe(`Vault ${account.slice(0, 8)}`);
    let authorized = 0;
    const authorize = async () => {
      authorized += 1;
      await enrollMfa(await context(desktop, signingPrivateKey, account));
    };
    // Without the account key's consent the right code does not turn the factor on.
    expect(await confirmTotpSetup(desktop, setup, { backupKey: setup.secret, code: totp(setup.secret), authorize: async () => undefined })).toEqual({
      ok: false,
      message: MFA_TEXTS.wrongCode,
    });
    const forged = enrollMfa({ ...(await context(desktop, signingPrivateKey, account)), signingPrivateKey: ed25519.utils.randomSecretKey() });
    await expect(forged).rejects.toThrow(LOGINS_CHANGE_NOT_CONFIRMED);

    expect(await confirmTotpSetup(desktop, setup, { backupKey: 'A'.repeat(32), code: totp(setup.secret), authorize })).toEqual({
      ok: false,
      message: 'The backup key you typed does not match.',
    });
    expect(await confirmTotpSetup(desktop, setup, { backupKey: setup.secret.toLowerCase(), code: wrongCode(setup.secret), authorize })).toEqual({
      ok: false,
      message: MFA_TEXTS.wrongCode,
    });
    expect(await confirmTotpSetup(desktop, setup, { backupKey: setup.secret, code: totp(setup.secret), authorize })).toEqual({
      ok: true,
      message: '2FA is on. Your other devices may ask for a code.',
    });
    expect(authorized).toBe(2);
    expect(await readMfaStatus(desktop)).toMatchObject({ enrolled: true, satisfied: true });
  });

  test('a session at the first level steps up with a code; wrong codes are refused', async () => {
    const level1 = newClient();
    expect((await level1.auth.signInWithPassword({ email, password })).error).toBeNull();
    expect(await readMfaStatus(level1)).toMatchObject({ enrolled: true, satisfied: false });
    expect((await syncTick(level1, account, deviceId, {})).kind).toBe('mfa_required');

    const stepping = ensureLevel2(level1);
    await vi.waitFor(() => expect(mfaPrompt()).not.toBeNull());
    expect(await submitMfaCode('12345')).toBe(false);
    expect(mfaPrompt()?.error).toBe('Enter the 6-digit code.');
    expect(await submitMfaCode(wrongCode(totpSecret))).toBe(false);
    expect(mfaPrompt()?.error).toBe(MFA_TEXTS.wrongCode);
    expect(await submitMfaCode(totp(totpSecret, Date.now() + 30_000))).toBe(true);
    await stepping;
    expect(mfaPrompt()).toBeNull();
    expect(await readMfaStatus(level1)).toMatchObject({ satisfied: true });
    // A joined request for a satisfied session has nothing left to ask.
    await ensureLevel2(level1);
    expect(mfaPrompt()).toBeNull();
  });

  test('removing the authenticator takes the consent of the account key, then turns 2FA off', async () => {
    const factorId = (await desktop.auth.mfa.listFactors()).data!.totp[0]!.id;
    expect(await removeAuthenticator(desktop, factorId, async () => undefined)).toEqual({ ok: false, message: TWO_FACTOR_TEXTS.setupFailed });
    expect((await desktop.auth.mfa.listFactors()).data!.totp.map((factor) => factor.id)).toEqual([factorId]);
    const consent = async () => unenrollMfa(await context(desktop, signingPrivateKey, account), factorId);
    expect(await removeAuthenticator(desktop, factorId, consent)).toEqual({ ok: true, message: TWO_FACTOR_TEXTS.removed });
    expect(await readMfaStatus(desktop)).toMatchObject({ enrolled: false, satisfied: true });
  });

  test('deleting the account is a signed action that ends its sessions', async () => {
    await deleteAccount(await context(desktop, signingPrivateKey, account));
    expect(await listDevices(desktop, account)).toEqual([]);
    expect((await desktop.rpc('account_key_ring')).error).not.toBeNull();
    const again = newClient();
    expect((await again.auth.signInWithPassword({ email, password })).error).toBeNull();
    expect((await again.rpc('account_key_ring')).error?.message).toBe('account_deleted');
  });
});

describe.skipIf(!address || !apiKey)('sign-in passkeys against the local service', () => {
  const signingPrivateKey = ed25519.utils.randomSecretKey();
  const account = hex(ed25519.getPublicKey(signingPrivateKey));
  const syncKey = new Uint8Array(randomBytes(32));
  const client = newClient();

  const actor = async () => ({ ...(await context(client, signingPrivateKey, account)), syncKey });
  const sessionId = async () => JSON.parse(Buffer.from((await actor()).accessToken.split('.')[1]!, 'base64url').toString()).session_id as string;
  const sortedDigest = (body: Record<string, unknown>) => sha256HexSync(JSON.stringify(Object.fromEntries(Object.keys(body).sort().map((key) => [key, body[key]]))));

  // What the web application does to add one (the desktop only lists and removes them): a real
  // credential from a software authenticator, its label sealed with the credential id.
  async function addPasskey(label: string, wrapKind: 'prf' | 'pw-s1'): Promise<string> {
    const options = await client.functions.invoke('passkey-slot', { body: { action: 'create-options' } });
    expect(options.error).toBeNull();
    const made = createCredential(Buffer.from(options.data.challenge as string, 'base64url'));
    const sealedLabel = encryptJsonAad(label, syncKey, `${PASSKEY_LABEL_AAD_PREFIX}${made.response.id}`);
    const fields = {
      action: 'add',
      challengeId: options.data.challengeId as string,
      credentialId: made.response.id,
      wrapKind,
      userHandle: randomBytes(32).toString('base64url'),
      phraseCiphertext: randomBytes(272).toString('base64'),
      phraseNonce: randomBytes(12).toString('base64'),
      ...(wrapKind === 'pw-s1' ? { passwordSalt: randomBytes(32).toString('base64') } : {}),
      labelCiphertext: bytesToBase64(sealedLabel.ciphertext),
      labelNonce: bytesToBase64(sealedLabel.nonce),
    };
    const bodyDigest = sortedDigest(fields);
    const nonce = await client.functions.invoke('passkey-slot', { body: { action: 'nonce', operation: 'passkey-add', bodyDigest } });
    const text = ['passkey-slot', nonce.data.nonceId, (await actor()).authUid, await sessionId(), account, 'passkey-add', bodyDigest].join(':');
    const signature = hex(ed25519.sign(new TextEncoder().encode(text), signingPrivateKey));
    const added = await client.functions.invoke('passkey-slot', { body: { ...fields, nonceId: nonce.data.nonceId, signature, credential: made.response } });
    expect(added.error).toBeNull();
    return made.response.id;
  }

  beforeAll(async () => {
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', platform: 'Linux x86_64', maxTouchPoints: 0, onLine: true });
    const local = memoryStorage();
    configureAuthEnvironment({ nativeShell: () => true, demo: () => false, local: () => local });
    const signUp = await client.auth.signUp({ email: `${account}@accounts.tessellarium.invalid`, password: hex(randomBytes(32)) });
    expect(signUp.error).toBeNull();
    const signature = hex(ed25519.sign(new TextEncoder().encode(`link:${signUp.data.user!.id}`), signingPrivateKey));
    expect((await client.functions.invoke('link-pubkey', { body: { op: 'link', pubkey: account, signature } })).error).toBeNull();
    expect((await client.auth.refreshSession()).error).toBeNull();
  });

  afterAll(() => {
    resetAuthEnvironment();
    resetMfaState();
    vi.unstubAllGlobals();
  });

  test('the desktop lists the passkeys of the account with their labels and removes one with a signed request', async () => {
    expect(await listSignInPasskeys(await actor())).toEqual({ ok: true, slots: [] });
    const laptop = await addPasskey('  Laptop  ', 'prf');
    const phone = await addPasskey('Phone', 'pw-s1');

    const listed = await listSignInPasskeys(await actor());
    expect(listed.ok).toBe(true);
    expect(listed.slots.map(({ credentialId, label, wrapKind, current, lastUsedAt }) => ({ credentialId, label, wrapKind, current, lastUsedAt }))).toEqual([
      { credentialId: laptop, label: 'Laptop', wrapKind: 'prf', current: true, lastUsedAt: null },
      { credentialId: phone, label: 'Phone', wrapKind: 'pw-s1', current: true, lastUsedAt: null },
    ]);
    expect(await countSignInPasskeys(await actor())).toBe(2);

    expect(await removeSignInPasskey(await actor(), laptop)).toEqual({ ok: true });
    expect((await listSignInPasskeys(await actor())).slots.map((slot) => slot.credentialId)).toEqual([phone]);
    expect(await removeSignInPasskey(await actor(), laptop)).toEqual({ ok: false, reason: 'not_found' });
    // A key that is not the account's cannot sign the removal.
    expect(await removeSignInPasskey({ ...(await actor()), signingPrivateKey: ed25519.utils.randomSecretKey() }, phone)).toEqual({ ok: false, reason: 'failed' });
    expect(await countSignInPasskeys(await actor())).toBe(1);
  });
});
