import type { SupabaseClient } from '@supabase/supabase-js';
import { ed25519 } from '@noble/curves/ed25519.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { installFakes } from '../authStorage/testFixture';
import { bytesToHex, hexToBytes, sha256HexSync, utf8Bytes } from '../crypto/encoding';
import { authorizeLoginsChange, LOGINS_CHANGE_NOT_CONFIRMED } from './accountLogins';
import { DEVICE_SECRET_KEY, deviceIdFor, deviceName, deviceSecret } from './deviceIdentity';
import { deviceSlots, type DeviceSlot } from './deviceSlots';
import { clearDeviceState, deviceHeartbeat, onPhraseReplacedAnnounced, syncTick, tickAllowed, type DeviceRow } from './devices';
import { isMfaRefusal, MfaRequiredError } from './mfaErrors';
import {
  cancelMfaPrompt,
  ensureLevel2,
  guardSessionWrite,
  MfaCancelledError,
  mfaPrompt,
  resetMfaState,
  submitMfaCode,
  timeLimitPausingForMfa,
} from './mfaStep';

type Answer = { data: unknown; error: Record<string, unknown> | null; status?: number };

const okTick = {
  status: 'ok',
  notes_changed: false,
  settings_nonce: null,
  settings_key_epoch: null,
  inbox_count: 0,
  inbox_max_at: null,
  ext_key_tag: null,
  ext_sig: '',
  ext_copy_count: 0,
  ext_copy_max_at: null,
  quota: { max_notes: 1, max_total_bytes: 1, max_image_bytes: 1, note_count: 0, total_bytes: 0, image_bytes: 0, quota_exceeded_since: null },
  custodial_release_id: null,
  custodial_release_wait_until: null,
};

function token(claims: Record<string, unknown>): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '');
  return `${part({ alg: 'HS256' })}.${part(claims)}.sig`;
}

/** A client whose procedures answer from a script; every call is recorded. */
function fakeClient(answers: Record<string, Answer | ((args: Record<string, unknown>) => Answer)>) {
  const calls: { name: string; args: unknown }[] = [];
  const session = { access_token: token({ session_id: '00000000-0000-4000-8000-000000000001' }), user: { id: 'user-1' } };
  const client = {
    calls,
    session,
    rpc: async (name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      const answer = answers[name];
      const value = typeof answer === 'function' ? answer(args) : answer;
      return { status: 200, ...(value ?? { data: null, error: { code: 'PGRST202', message: 'missing' }, status: 404 }) };
    },
    functions: {
      invoke: async (name: string, { body }: { body: Record<string, unknown> }) => {
        calls.push({ name, args: body });
        const answer = answers[name];
        const value = typeof answer === 'function' ? answer(body) : answer;
        return { data: value?.data ?? null, error: value?.error ?? null };
      },
    },
    auth: {
      getSession: async () => ({ data: { session: client.session } }),
      mfa: {
        listFactors: async () => ({ data: { totp: [{ id: 'factor-1', status: 'verified' }] }, error: null }),
        challengeAndVerify: async ({ code }: { code: string }) => {
          calls.push({ name: 'verify', args: code });
          return { error: code === '123456' ? null : { message: 'Invalid TOTP code entered' } };
        },
      },
    },
  };
  return client as typeof client & SupabaseClient;
}

let fakes: ReturnType<typeof installFakes>;

beforeEach(() => {
  fakes = installFakes();
  clearDeviceState();
  resetMfaState();
});

afterEach(() => resetAuthEnvironment());

describe('device identity', () => {
  it('gives one installation a different id per account and keeps them across calls', () => {
    const first = deviceIdFor('a'.repeat(64));
    const second = deviceIdFor('b'.repeat(64));
    expect(first).toMatch(/^[0-9a-f]{32}$/);
    expect(second).not.toBe(first);
    expect(deviceIdFor('a'.repeat(64))).toBe(first);
  });

  it('replaces a damaged device secret, and with it the id', () => {
    const damaged = 'c'.repeat(63);
    fakes.local.setItem(DEVICE_SECRET_KEY, damaged);
    const secret = deviceSecret();
    expect(secret).toHaveLength(32);
    expect(fakes.local.getItem(DEVICE_SECRET_KEY)).toBe(bytesToHex(secret));
  });

  it('names the desktop app by its platform and a browser by the platform alone', () => {
    expect(deviceName('Linux')).toBe('Desktop app on Linux');
    fakes = installFakes({ native: false });
    expect(deviceName('Linux')).toBe('Linux');
  });
});

describe('device slots', () => {
  const row = (id: string, seen: string, group: string | null = null, revoked: string | null = null): DeviceRow => ({
    device_id: id,
    device_name: 'n',
    platform: 'desktop',
    created_at: '2026-01-01T00:00:00Z',
    last_seen_at: seen,
    revoked_at: revoked,
    device_group: group,
    app_version: null,
  });

  it('groups installs of one device, drops removed rows and puts the latest first', () => {
    const slots = deviceSlots(
      [
        row('d1', '2026-03-01T00:00:00Z', 'g'),
        row('d2', '2026-03-05T00:00:00Z', 'g'),
        row('d3', '2026-03-03T00:00:00Z'),
        row('d4', '2026-04-01T00:00:00Z', null, '2026-04-02T00:00:00Z'),
      ],
      'd1',
    );
    expect(slots.map((slot: DeviceSlot) => [slot.key, slot.lastSeenAt, slot.isSelf, slot.rows.map((entry) => entry.device_id)])).toEqual([
      ['g', '2026-03-05T00:00:00Z', true, ['d2', 'd1']],
      ['d3', '2026-03-03T00:00:00Z', false, ['d3']],
    ]);
  });
});

describe('the sync tick', () => {
  it.each([
    ['a good answer', { data: okTick, error: null }, 'ok'],
    ['a removed device', { data: { status: 'revoked' }, error: null }, 'revoked'],
    ['a replaced phrase', { data: { status: 'phrase_replaced' }, error: null }, 'phrase_replaced'],
    ['a second-factor refusal', { data: null, error: { code: 'PT403', message: 'mfa_required' }, status: 403 }, 'mfa_required'],
    ['an expired token', { data: null, error: { code: 'PGRST301', message: 'JWT expired' }, status: 401 }, 'session_expired'],
    ['a field of the wrong type', { data: { ...okTick, inbox_count: '0' }, error: null }, 'fallback'],
    ['a quota without its numbers', { data: { ...okTick, quota: {} }, error: null }, 'fallback'],
  ])('reads %s', async (_, answer, kind) => {
    expect((await syncTick(fakeClient({ sync_tick: answer as Answer }), 'acct', 'dev')).kind).toBe(kind);
  });

  it('backs off for 15 minutes after three counted failures, not counting network failures', async () => {
    const client = fakeClient({ sync_tick: { data: null, error: { code: '57014', message: 'statement failed' }, status: 500 } });
    const offline = fakeClient({ sync_tick: { data: null, error: { message: 'TypeError: fetch failed', code: '' }, status: 0 } });
    await syncTick(client, 'acct', 'dev');
    await syncTick(client, 'acct', 'dev');
    for (let count = 0; count < 4; count += 1) await syncTick(offline, 'acct', 'dev');
    expect(fakes.sleeps).toEqual(Array(4).fill([500, 1200, 2500]).flat());
    expect(tickAllowed()).toBe(true);
    await syncTick(client, 'acct', 'dev');
    expect(tickAllowed()).toBe(false);
    fakes.clock.advance(900_000 - 1);
    expect(tickAllowed()).toBe(false);
    fakes.clock.advance(1);
    expect(tickAllowed()).toBe(true);
  });

  it('stops at once for 15 minutes when the service has no tick', async () => {
    expect((await syncTick(fakeClient({}), 'acct', 'dev')).kind).toBe('fallback');
    expect(tickAllowed()).toBe(false);
    clearDeviceState();
    expect(tickAllowed()).toBe(true);
  });

  it('answers fallback in demo mode without calling', async () => {
    fakes = installFakes({ demo: true });
    const client = fakeClient({ sync_tick: { data: okTick, error: null } });
    expect(await syncTick(client, 'acct', 'dev')).toEqual({ kind: 'fallback' });
    expect(client.calls).toEqual([]);
  });
});

describe('the heartbeat', () => {
  it('calls at most once a minute unless forced', async () => {
    const client = fakeClient({ device_heartbeat: { data: true, error: null } });
    expect(await deviceHeartbeat(client, 'dev')).toBe(true);
    expect(await deviceHeartbeat(client, 'dev')).toBe(true);
    fakes.clock.advance(59_999);
    await deviceHeartbeat(client, 'dev');
    expect(client.calls).toHaveLength(1);
    await deviceHeartbeat(client, 'dev', true);
    fakes.clock.advance(60_000);
    await deviceHeartbeat(client, 'dev');
    expect(client.calls).toHaveLength(3);
  });

  it('announces a replaced phrase unless the user signed out meanwhile', async () => {
    const heard: string[] = [];
    onPhraseReplacedAnnounced((origin) => heard.push(origin));
    expect(await deviceHeartbeat(fakeClient({ device_heartbeat: { data: 'phrase_replaced', error: null } }), 'dev', true)).toBe('phrase_replaced');
    const signingOut = fakeClient({
      device_heartbeat: () => {
        fakes.state.signOuts += 1;
        return { data: 'phrase_replaced', error: null };
      },
    });
    expect(await deviceHeartbeat(signingOut, 'dev', true)).toBe('phrase_replaced');
    expect(heard).toEqual(['heartbeat']);
    expect(await deviceHeartbeat(fakeClient({ device_heartbeat: { data: null, error: { message: 'mfa_required', code: 'PT403' } } }), 'dev', true)).toBe('mfa_required');
    expect(await deviceHeartbeat(fakeClient({ device_heartbeat: { data: false, error: null } }), 'dev', true)).toBe(false);
  });
});

describe('second-factor refusals', () => {
  it.each([
    [new MfaRequiredError({}), true],
    [{ message: 'mfa_required' }, true],
    [{ error: 'mfa_wrong_login' }, true],
    [{ code: 'mfa_required' }, true],
    [{ message: 'mfa required' }, false],
    ['mfa_required', false],
    [null, false],
  ])('%o is a refusal: %s', (error, expected) => {
    expect(isMfaRefusal(error)).toBe(expected);
  });
});

describe('the step-up prompt', () => {
  const status = (fields: Record<string, unknown>) => ({
    data: { available: true, setup_enabled: true, enrolled: true, satisfied: false, wrong_login: false, can_enroll: false, provider: 'phrase', reason: 'mfa_required', ...fields },
    error: null,
  });

  it('refuses a code of five digits without asking the service', async () => {
    const client = fakeClient({ mfa_status: status({}) });
    const stepping = ensureLevel2(client);
    await expect.poll(() => mfaPrompt()).not.toBeNull();
    expect(await submitMfaCode('12345')).toBe(false);
    expect(client.calls.filter((call) => call.name === 'verify')).toEqual([]);
    cancelMfaPrompt();
    await expect(stepping).rejects.toBeInstanceOf(MfaCancelledError);
    // Dismissed: a background request for the same session does not ask again.
    await expect(ensureLevel2(client, { background: true })).rejects.toBeInstanceOf(MfaCancelledError);
  });

  it('holds a caller\'s time limit while the prompt is open', async () => {
    const stepping = ensureLevel2(fakeClient({ mfa_status: status({}) })).catch(() => 'cancelled');
    await expect.poll(() => mfaPrompt()).not.toBeNull();
    vi.useFakeTimers();
    try {
      let over = false;
      void timeLimitPausingForMfa(1_000).then(() => (over = true));
      await vi.advanceTimersByTimeAsync(5_000);
      expect(over).toBe(false);
      cancelMfaPrompt();
      await vi.advanceTimersByTimeAsync(750);
      expect(over).toBe(false);
      await vi.advanceTimersByTimeAsync(250);
      expect(over).toBe(true);
    } finally {
      vi.useRealTimers();
    }
    expect(await stepping).toBe('cancelled');
  });

  it('asks nothing when satisfied, and requires enrolment when there is none', async () => {
    await ensureLevel2(fakeClient({ mfa_status: status({ satisfied: true }) }));
    expect(mfaPrompt()).toBeNull();
    await expect(ensureLevel2(fakeClient({ mfa_status: status({ enrolled: false }) }))).rejects.toBeInstanceOf(MfaRequiredError);
    // A service without the procedure counts as two-factor unavailable.
    await ensureLevel2(fakeClient({}));
    expect(mfaPrompt()).toBeNull();
  });

  it('cancels the prompt when the session changes to another identity before the code is checked', async () => {
    const client = fakeClient({ mfa_status: status({}) });
    const stepping = ensureLevel2(client);
    await expect.poll(() => mfaPrompt()).not.toBeNull();
    client.session = { ...client.session, access_token: token({ session_id: '00000000-0000-4000-8000-000000000002' }) };
    expect(await submitMfaCode('123456')).toBe(false);
    await expect(stepping).rejects.toBeInstanceOf(MfaCancelledError);
    expect(client.calls.filter((call) => call.name === 'verify')).toEqual([]);
  });

  it('refuses a swap of the stored session while a code is being verified', async () => {
    const client = fakeClient({ mfa_status: status({}) });
    const stored = (sessionId: string) => JSON.stringify({ access_token: token({ session_id: sessionId }), user: { id: 'user-1' } });
    const current = stored('00000000-0000-4000-8000-000000000001');
    const stepping = ensureLevel2(client);
    await expect.poll(() => mfaPrompt()).not.toBeNull();
    let refused: unknown = null;
    client.auth.mfa.challengeAndVerify = (async () => {
      try {
        guardSessionWrite(current, stored('00000000-0000-4000-8000-000000000009'));
      } catch (error) {
        refused = error;
      }
      guardSessionWrite(current, current);
      return { error: null };
    }) as never;
    client.rpc = (async () => status({ satisfied: true })) as never;
    expect(await submitMfaCode('123456')).toBe(true);
    await stepping;
    expect(refused).toBeInstanceOf(MfaCancelledError);
    expect(() => guardSessionWrite(current, stored('00000000-0000-4000-8000-000000000009'))).not.toThrow();
  });
});

describe('the account-logins exchange', () => {
  it('signs the operation over the digest of its payload and needs an authorisation that has not expired', async () => {
    const privateKey = ed25519.utils.randomSecretKey();
    const pubkey = bytesToHex(ed25519.getPublicKey(privateKey));
    let signed: { signature: string; nonceId: string } | null = null;
    const expiresAt = { value: new Date(Date.now() + 60_000).toISOString() };
    const client = fakeClient({
      'account-logins': (body) => {
        if (body.action === 'nonce') return { data: { nonceId: 'nonce-1' }, error: null };
        signed = { signature: String(body.signature), nonceId: String(body.nonceId) };
        return { data: { authorized: true, expires_at: expiresAt.value }, error: null };
      },
    });
    const context = { supabase: client, accessToken: client.session.access_token, authUid: 'user-1', signingPrivateKey: privateKey, pubkey };
    await authorizeLoginsChange(context, 'unenroll-mfa', { factorId: 'f1' });
    const digest = sha256HexSync(JSON.stringify({ factorId: 'f1' }));
    const text = `account-logins:nonce-1:user-1:00000000-0000-4000-8000-000000000001:${pubkey}:unenroll-mfa:${digest}`;
    expect(ed25519.verify(hexToBytes(signed!.signature), utf8Bytes(text), hexToBytes(pubkey))).toBe(true);
    expect(client.calls[0]).toEqual({ name: 'account-logins', args: { action: 'nonce', operation: 'unenroll-mfa', bodyDigest: digest } });

    expiresAt.value = new Date(Date.now() - 1).toISOString();
    await expect(authorizeLoginsChange(context, 'enroll-mfa', {})).rejects.toThrow(LOGINS_CHANGE_NOT_CONFIRMED);
  });
});
