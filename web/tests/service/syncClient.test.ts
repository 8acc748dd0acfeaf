import { randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { beforeAll, describe, expect, test } from 'vitest';
import { enrollMfa, unenrollMfa } from '../../src/devices/accountLogins';
import { createSupabaseClient } from '../../src/sync/serviceClient';
import { functionErrorCode, serviceErrorKind } from '../../src/sync/serviceErrors';
import { address, apiKey, memoryStorage, NoRealtime, totp } from './serviceKit';

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const sign = (secretKey: Uint8Array, text: string) => hex(ed25519.sign(new TextEncoder().encode(text), secretKey));

function newClient(storage = memoryStorage()) {
  return createSupabaseClient(address, apiKey, { storage, storageKey: 'sb-test-auth-token', realtimeTransport: NoRealtime });
}

// These run only against a started service (scripts/test.d/50-sync-service.sh starts one); a plain
// unit run of the front end reports them as skipped.
describe.skipIf(!address || !apiKey)('sync-service client against the local service', () => {
  const secretKey = ed25519.utils.randomSecretKey();
  const pubkey = hex(ed25519.getPublicKey(secretKey));
  const email = `${pubkey}@auth.tessellarium.invalid`;
  const password = hex(randomBytes(32));
  const storage = memoryStorage();
  let client: ReturnType<typeof newClient>;
  let userId = '';

  beforeAll(() => {
    client = newClient(storage);
  });

  test('sign-up opens a persisted session; signing up again is refused', async () => {
    const { data, error } = await client.auth.signUp({ email, password });
    expect(error).toBeNull();
    expect(data.session?.access_token.split('.')).toHaveLength(3);
    userId = data.user!.id;
    expect(storage.entries.get('sb-test-auth-token')).toContain(userId);
    const again = await newClient().auth.signUp({ email, password });
    expect(again.error?.code).toBe('user_already_exists');
  });

  test('link-pubkey links the key; the refreshed token names the account', async () => {
    const forged = await client.functions.invoke('link-pubkey', {
      body: { op: 'link', pubkey, signature: sign(ed25519.utils.randomSecretKey(), `link:${userId}`) },
    });
    expect(await functionErrorCode(forged.error)).toBe('signature_invalid');
    const linked = await client.functions.invoke('link-pubkey', { body: { op: 'link', pubkey, signature: sign(secretKey, `link:${userId}`) } });
    expect(linked.data).toMatchObject({ ok: true, account: pubkey, epoch: 1 });
    const before = (await client.auth.getSession()).data.session!;
    const refreshed = await client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session!.refresh_token).not.toBe(before.refresh_token);
    expect(refreshed.data.session!.user.app_metadata.pubkey).toBe(pubkey);
    const reused = await newClient().auth.refreshSession({ refresh_token: before.refresh_token });
    expect(reused.error?.code).toBe('refresh_token_already_used');
    // Only a copy presents a spent token, so the session it belongs to is over for every holder.
    expect((await client.auth.refreshSession()).error?.code).toBe('session_expired');
    expect((await client.auth.signInWithPassword({ email, password })).error).toBeNull();
  });

  test('password sign-in with the login name; a wrong password is refused', async () => {
    const other = newClient();
    const wrong = await other.auth.signInWithPassword({ email, password: 'f'.repeat(64) });
    expect(wrong.error?.code).toBe('invalid_credentials');
    const signedIn = await other.auth.signInWithPassword({ email, password });
    expect(signedIn.error).toBeNull();
    expect(signedIn.data.user?.app_metadata.pubkey).toBe(pubkey);
    const claims = JSON.parse(Buffer.from(signedIn.data.session!.access_token.split('.')[1], 'base64url').toString());
    expect(claims).toMatchObject({ sub: userId, role: 'authenticated', aal: 'aal1', app_metadata: { pubkey } });
    expect(claims.session_id).toMatch(/^[0-9a-f-]{36}$/);
    expect((await other.auth.signOut({ scope: 'local' })).error).toBeNull();
  });

  test('account_key_ring at epoch 1 has no ring', async () => {
    const { data, error } = await client.rpc('account_key_ring');
    expect(error).toBeNull();
    expect(data.epoch).toBe(1);
    expect(data.key_ring ?? null).toBeNull();
    expect(Number.isNaN(Date.parse(data.rotated_at))).toBe(false);
  });

  test('a TOTP factor is enrolled; a wrong code is refused, the right one raises the level', async () => {
    const enrolled = await client.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Authenticator', issuer: 'Tessellarium' });
    expect(enrolled.error).toBeNull();
    const secret = enrolled.data!.totp.secret;
    expect(secret).toMatch(/^[A-Z2-7]{16,128}$/);
    expect(enrolled.data!.totp.uri).toContain(`secret=${secret}`);
    const factorId = enrolled.data!.id;

    // Turning the factor on takes the account key's consent first (the account-logins exchange).
    const session = async () => {
      const current = (await client.auth.getSession()).data.session!;
      return { supabase: client, accessToken: current.access_token, authUid: userId, signingPrivateKey: secretKey, pubkey };
    };
    await enrollMfa(await session());
    const challenge = await client.auth.mfa.challenge({ factorId });
    const right = totp(secret);
    const wrongCode = right === '000000' ? '111111' : '000000';
    const refused = await client.auth.mfa.verify({ factorId, challengeId: challenge.data!.id, code: wrongCode });
    expect(refused.error?.code).toBe('mfa_verification_failed');
    expect((await client.auth.mfa.getAuthenticatorAssuranceLevel()).data?.currentLevel).toBe('aal1');

    const accepted = await client.auth.mfa.challengeAndVerify({ factorId, code: right });
    expect(accepted.error).toBeNull();
    const level = await client.auth.mfa.getAuthenticatorAssuranceLevel();
    expect(level.data).toMatchObject({ currentLevel: 'aal2', nextLevel: 'aal2' });
    const factors = await client.auth.mfa.listFactors();
    expect(factors.data?.totp.map((factor) => factor.id)).toEqual([factorId]);
    const status = await client.rpc('mfa_status');
    expect(status.data).toMatchObject({ enrolled: true, satisfied: true });

    // A level-1 session of the same account is now refused the account's data.
    const levelOne = newClient();
    await levelOne.auth.signInWithPassword({ email, password });
    const blocked = await levelOne.rpc('account_key_ring');
    expect(serviceErrorKind(blocked.error, blocked.status)).toBe('mfa-required');

    await unenrollMfa(await session(), factorId);
    const removed = await client.auth.mfa.unenroll({ factorId });
    expect(removed.error).toBeNull();
  });

  test('the error mapping reads the service\'s own answers', async () => {
    const missingProcedure = await client.rpc('no_such_procedure');
    expect(serviceErrorKind(missingProcedure.error, missingProcedure.status)).toBe('procedure-missing');
    const missingTable = await client.from('no_such_table').select('*');
    expect(serviceErrorKind(missingTable.error, missingTable.status)).toBe('table-missing');
    const missingColumn = await client.from('notes').select('no_such_column');
    expect(serviceErrorKind(missingColumn.error, missingColumn.status)).toBe('column-missing');
    const foreign = await client.from('notes').insert({
      id: crypto.randomUUID(), user_pubkey: 'f'.repeat(64), ciphertext: 'AAAA', nonce: 'n',
    });
    expect(serviceErrorKind(foreign.error, foreign.status)).toBe('row-level-security');
    const id = crypto.randomUUID();
    await client.from('notes').insert({ id, user_pubkey: pubkey, ciphertext: 'AAAA', nonce: 'n' });
    const duplicate = await client.from('notes').insert({ id, user_pubkey: pubkey, ciphertext: 'AAAA', nonce: 'n' });
    expect(serviceErrorKind(duplicate.error, duplicate.status)).toBe('unique-violation');
    const oversize = await client.from('notes').update({ ciphertext: 'A'.repeat(1_048_580) }).eq('id', id);
    expect(serviceErrorKind(oversize.error, oversize.status)).toBe('check-violation');
    expect(oversize.error?.message).toContain('notes_ciphertext_max_1mb');
    const expired = createSupabaseClient(address, apiKey, { persistSession: false, realtimeTransport: NoRealtime, fetch: (input, init) => {
      const headers = new Headers(init?.headers);
      headers.set('Authorization', `Bearer ${apiKey.slice(0, -4)}AAAA`);
      return fetch(input, { ...init, headers });
    } });
    const refused = await expired.from('notes').select('id');
    expect(serviceErrorKind(refused.error, refused.status)).toBe('session');
  });
});
