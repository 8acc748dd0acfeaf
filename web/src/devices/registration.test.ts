import type { SupabaseClient } from '@supabase/supabase-js';
import { ed25519 } from '@noble/curves/ed25519.js';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { installFakes } from '../authStorage/testFixture';
import { bytesToBase64, bytesToHex, hexToBytes, sha256HexSync, utf8Bytes } from '../crypto/encoding';
import { PASSKEY_LABEL_AAD_PREFIX } from '../crypto/keyLabels';
import { randomBytes } from '../crypto/random';
import { encryptJsonAad } from '../crypto/seal';
import { DEVICE_EVER_REGISTERED_KEY, deviceIdFor } from './deviceIdentity';
import { registerDevice } from './devices';
import { listSignInPasskeys } from './passkeySignIn';

const USER = '11111111-1111-4111-8111-111111111111';
const SESSION = '22222222-2222-4222-8222-222222222222';
const STAMP = `1700000000.${'ab'.repeat(32)}`;

function token(): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '');
  return `${part({ alg: 'HS256' })}.${part({ session_id: SESSION })}.sig`;
}

type Reply = { data?: unknown; code?: string; status?: number; notSent?: boolean };

/** Functions answer from a queue per name; a refusal carries its code in a JSON body as the service's does. */
function functionsClient(replies: Record<string, Reply[]>) {
  const calls: { name: string; body: Record<string, unknown> }[] = [];
  const client = {
    calls,
    functions: {
      invoke: async (name: string, { body }: { body: Record<string, unknown> }) => {
        calls.push({ name, body });
        const reply = replies[name]?.shift() ?? { code: 'unexpected', status: 500 };
        if (reply.notSent) return { data: null, error: Object.assign(new Error('fetch failed'), { name: 'FunctionsFetchError' }) };
        if (reply.code) {
          const context = new Response(JSON.stringify({ code: reply.code }), { status: reply.status ?? 400 });
          return { data: null, error: Object.assign(new Error('non-2xx'), { name: 'FunctionsHttpError', context }) };
        }
        return { data: reply.data ?? {}, error: null };
      },
    },
    rpc: async () => ({ data: { available: false, setup_enabled: false, enrolled: false, satisfied: true, wrong_login: false, can_enroll: false, provider: null, reason: 'unavailable' }, error: null, status: 200 }),
    auth: { getSession: async () => ({ data: { session: { access_token: token(), user: { id: USER } } } }) },
  };
  return client as typeof client & SupabaseClient;
}

const privateKey = ed25519.utils.randomSecretKey();
const account = bytesToHex(ed25519.getPublicKey(privateKey));
const verifies = (signature: unknown, text: string) =>
  ed25519.verify(hexToBytes(String(signature)), utf8Bytes(text), ed25519.getPublicKey(privateKey));

let fakes: ReturnType<typeof installFakes>;

beforeEach(() => {
  fakes = installFakes();
});

afterEach(() => resetAuthEnvironment());

function registration(client: SupabaseClient, reactivate?: boolean) {
  return registerDevice({ supabase: client, accessToken: token(), authUid: USER, pubkey: account, signingPrivateKey: privateKey, fpPepper: randomBytes(32), reactivate });
}

describe('registration', () => {
  it('signs over the stamp and, for a first registration, sends no reactivate flag', async () => {
    const client = functionsClient({ 'register-device': [{ data: { stamp: STAMP } }, { data: { status: 'ok' } }] });
    expect(await registration(client)).toEqual({ status: 'ok' });
    const body = client.calls[1]!.body;
    const deviceId = deviceIdFor(account);
    expect(body).toMatchObject({ device_id: deviceId, platform: 'desktop', stamp: STAMP });
    expect('reactivate' in body).toBe(false);
    const digest = sha256HexSync(JSON.stringify(['register-device-v2', null]));
    expect(verifies(body.signature, `register-device:${USER}:${deviceId}:${digest}:${STAMP}`)).toBe(true);
    expect(fakes.local.getItem(DEVICE_EVER_REGISTERED_KEY)).toBe(`${account}:${deviceId}`);

    // Registered before: the flag is sent, with the caller's value.
    const again = functionsClient({ 'register-device': [{ data: { stamp: STAMP } }, { data: { status: 'ok' } }] });
    await registration(again);
    expect(again.calls[1]!.body.reactivate).toBe(false);
  });

  it('goes without a stamp where the service does not use them', async () => {
    const client = functionsClient({ 'register-device': [{ code: 'invalid_device_id', status: 400 }, { data: { status: 'ok' } }] });
    expect(await registration(client)).toEqual({ status: 'ok' });
    const body = client.calls[1]!.body;
    expect('stamp' in body).toBe(false);
    expect(verifies(body.signature, `register-device:${USER}:${deviceIdFor(account)}`)).toBe(true);
  });

  it.each([
    ['asks for a new stamp once when the first was refused', [{ data: { stamp: STAMP } }, { code: 'stamp_invalid' }, { data: { stamp: STAMP } }, { data: {} }], { status: 'ok' }],
    ['reports a removed device as revoked', [{ data: { stamp: STAMP } }, { code: 'device_revoked', status: 403 }], { status: 'revoked' }],
  ])('%s', async (_, replies, expected) => {
    expect(await registration(functionsClient({ 'register-device': replies as Reply[] }))).toEqual(expected);
  });

  it.each([
    ['a stamp of the wrong shape', [{ data: { stamp: 'nope' } }], 'register-device failed: stamp_unavailable'],
    ['a second refused stamp', [{ data: { stamp: STAMP } }, { code: 'stamp_invalid' }, { data: { stamp: STAMP } }, { code: 'stamp_invalid' }], 'register-device failed: stamp_invalid'],
    ['a refused signature', [{ data: { stamp: STAMP } }, { code: 'signature_invalid', status: 401 }], 'register-device failed: signature_invalid'],
  ])('throws with the service code on %s', async (_, replies, message) => {
    await expect(registration(functionsClient({ 'register-device': replies as Reply[] }))).rejects.toThrow(message);
  });

  it('retries a request that could not be sent, after 500, 1,200 and 2,500 ms', async () => {
    const client = functionsClient({
      'register-device': [{ notSent: true }, { notSent: true }, { data: { stamp: STAMP } }, { data: {} }],
    });
    expect(await registration(client)).toEqual({ status: 'ok' });
    expect(fakes.sleeps).toEqual([500, 1200]);
  });
});

describe('sign-in passkeys', () => {
  const syncKey = randomBytes(32);
  const slot = (credentialId: string, label: string | null, extra: Record<string, unknown> = {}) => {
    const sealed = label === null ? null : encryptJsonAad(label, syncKey, `${PASSKEY_LABEL_AAD_PREFIX}${credentialId}`);
    return {
      credentialId,
      createdAt: '2026-01-01T00:00:00Z',
      lastUsedAt: null,
      labelCiphertext: sealed ? bytesToBase64(sealed.ciphertext) : undefined,
      labelNonce: sealed ? bytesToBase64(sealed.nonce) : undefined,
      ...extra,
    };
  };
  const actor = (client: SupabaseClient) => ({ supabase: client, accessToken: token(), authUid: USER, signingPrivateKey: privateKey, account, syncKey });

  it('lists slots with their labels opened, trimmed and cut, and a label bound to another slot unread', async () => {
    const swapped = slot('b2', 'moved label');
    const client = functionsClient({
      'passkey-slot': [
        {
          data: {
            slots: [
              slot('a1', `  ${'x'.repeat(130)}  `),
              { ...slot('b2', null), labelCiphertext: slot('c3', 'other').labelCiphertext, labelNonce: slot('c3', 'other').labelNonce },
              { ...swapped, wrapKind: 'pw-s1', current: false },
              { credentialId: 'not base64url!', createdAt: 'x' },
            ],
          },
        },
      ],
    });
    const listed = await listSignInPasskeys(actor(client));
    expect(listed.ok).toBe(true);
    expect(listed.slots.map(({ credentialId, label, wrapKind, current }) => [credentialId, label.length, wrapKind, current])).toEqual([
      ['a1', 120, 'prf', true],
      ['b2', 0, 'prf', true],
      ['b2', 'moved label'.length, 'pw-s1', false],
    ]);
  });

  it('answers not ok where the service does not serve them', async () => {
    expect(await listSignInPasskeys(actor(functionsClient({ 'passkey-slot': [{ code: 'not_served', status: 501 }] })))).toEqual({ ok: false, slots: [] });
  });
});
