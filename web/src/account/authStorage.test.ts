import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bytesToHex } from '../crypto/encoding';
import { deriveSigningKey } from '../crypto/keys';
import { generatePhrase, phraseToSeed } from '../crypto/phrase';
import { db } from '../db/database';
import { SETTINGS_KEY } from '../settings/settingsStore';
import {
  ACCOUNT_LOCAL_KEYS, aalClaim, clearAccountLocalState, clearOwnerPubkey, clearSyncServiceSession, currentPubkeyMatches, custodialClaim,
  deviceRecentlyRegistered, hasLocalData, phraseFitsDeviceOwner, pubkeyClaim, readAccountFlags, readAccountFlagsMirror, readOwnerPubkey,
  registerLocalDataProbe, registerSignOutCleaner, sessionIdClaim, sessionOfOtherAccount, setCustodialFlag, setOwnerPubkey,
  setPendingSignOutFinish, stampDeviceRegistered, tokenClaims, wouldReplaceOtherAccount, writeAccountFlags,
} from './authStorage';
import { memoryStore } from './trustStorage';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);

function jwt(payload: unknown): string {
  const encode = (value: unknown) => btoa(String.fromCharCode(...new TextEncoder().encode(JSON.stringify(value))))
    .replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${encode({ alg: 'HS256' })}.${encode(payload)}.signature`;
}

async function phraseOf(): Promise<{ phrase: string; pubkey: string }> {
  const phrase = generatePhrase();
  return { phrase, pubkey: bytesToHex((await deriveSigningKey(phraseToSeed(phrase))).publicKey) };
}

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  memoryStore.clear();
  await db.kv.clear();
  await db.notes.clear();
  setPendingSignOutFinish(Promise.resolve());
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the device owner', () => {
  it('reads the signed-in account first, else the owner kept in the database, once a pending sign-out has finished', async () => {
    await db.kv.put({ key: 'ownerPubkey', value: A });
    expect(await readOwnerPubkey()).toBe(A);
    await setOwnerPubkey(B);
    expect(await readOwnerPubkey()).toBe(B);
    expect(currentPubkeyMatches(B)).toBe(true);
    expect(currentPubkeyMatches(A)).toBe(false);

    let finish!: () => void;
    setPendingSignOutFinish(new Promise<void>((resolve) => (finish = resolve)));
    const order: string[] = [];
    const reading = readOwnerPubkey().then((owner) => order.push(`read ${owner}`));
    await Promise.resolve();
    order.push('sign-out finished');
    await clearOwnerPubkey();
    finish();
    await reading;
    expect(order).toEqual(['sign-out finished', 'read null']);
    expect(currentPubkeyMatches(A)).toBe(true);
  });

  it('a phrase fits a device without an owner or with its own account, and replaces another account only when that one has data here', async () => {
    const mine = await phraseOf();
    expect(await phraseFitsDeviceOwner(mine.phrase)).toBe(true);
    await setOwnerPubkey(mine.pubkey);
    expect(await phraseFitsDeviceOwner(mine.phrase)).toBe(true);
    expect(await wouldReplaceOtherAccount(mine.phrase, false)).toBe(false);

    const other = await phraseOf();
    expect(await phraseFitsDeviceOwner(other.phrase)).toBe(false);
    expect(await wouldReplaceOtherAccount(other.phrase, false)).toBe(false);
    await db.notes.put({ id: 'n1' } as never);
    expect(await wouldReplaceOtherAccount(other.phrase, false)).toBe(true);
  });
});

describe('hasLocalData', () => {
  it.each<[string, () => Promise<unknown> | unknown, boolean]>([
    ['nothing on the device', () => undefined, false],
    ['a local settings record', () => localStorage.setItem(SETTINGS_KEY, '{}'), true],
    ['a phrase kept in memory', () => memoryStore.setItem('tessellarium.phrase', 'wrapped'), true],
    ['a phrase kept in localStorage', () => localStorage.setItem('tessellarium.phrase', 'wrapped'), true],
    ['a PIN record reported by its module', () => registerLocalDataProbe('pin', () => true), true],
    ['a record its module cannot read', () => registerLocalDataProbe('pin', () => { throw new Error('unreadable'); }), true],
    ['one note', () => db.notes.put({ id: 'n1' } as never), true],
  ])('%s', async (_, arrange, expected) => {
    const before = await arrange();
    expect(await hasLocalData()).toBe(expected);
    if (typeof before === 'function') (before as () => void)();
  });
});

describe('account records', () => {
  it('flags are used only for the account asked for, with a database mirror', async () => {
    await writeAccountFlags({ pubkey: A, isCustodial: true });
    expect(readAccountFlags(A)).toEqual({ pubkey: A, isCustodial: true });
    expect(readAccountFlags(B)).toBeNull();
    expect(await readAccountFlagsMirror(A)).toEqual({ pubkey: A, isCustodial: true });
    await setCustodialFlag(B, false);
    expect(readAccountFlags(A)?.isCustodial).toBe(true);
    await setCustodialFlag(A, false);
    expect([readAccountFlags(A)?.isCustodial, (await readAccountFlagsMirror(A))?.isCustodial]).toEqual([false, false]);
    localStorage.setItem('tessellarium.accountFlags', '{"pubkey":');
    expect(readAccountFlags(A)).toBeNull();
  });

  it('a registration stamp is fresh for one day, for the same account and device only', () => {
    vi.useFakeTimers({ now: Date.parse('2026-12-01T00:00:00Z'), toFake: ['Date'] });
    stampDeviceRegistered(A, 'd1');
    expect([deviceRecentlyRegistered(A, 'd1'), deviceRecentlyRegistered(A, 'd2'), deviceRecentlyRegistered(B, 'd1')]).toEqual([true, false, false]);
    vi.setSystemTime(Date.now() + 86_399_000);
    expect(deviceRecentlyRegistered(A, 'd1')).toBe(true);
    vi.setSystemTime(Date.now() + 1_000);
    expect(deviceRecentlyRegistered(A, 'd1')).toBe(false);
  });
});

describe('session claims, read as hints', () => {
  const token = jwt({ session_id: 'sid', aal: 'aal2', app_metadata: { pubkey: A, custodial: true }, note: 'ünïcode' });

  it('reads the payload of a three-part token without checking it', () => {
    expect(tokenClaims(token)).toMatchObject({ session_id: 'sid', note: 'ünïcode' });
    expect([sessionIdClaim(token), aalClaim(token), pubkeyClaim(token), custodialClaim(token)]).toEqual(['sid', 'aal2', A, true]);
  });

  it.each([
    ['two parts', 'a.b'],
    ['a payload that is not base64url JSON', 'a.%%%.c'],
    ['a payload that is a list', jwt([1])],
    ['not a text', 42],
  ])('a token of %s has no claims', (_, value) => {
    expect(tokenClaims(value)).toBeUndefined();
  });

  it('ignores claims of the wrong type or length', () => {
    const odd = jwt({ session_id: 5, aal: null, app_metadata: { pubkey: 'abc', custodial: 'yes' } });
    expect([sessionIdClaim(odd), aalClaim(odd), pubkeyClaim(odd), custodialClaim(odd)]).toEqual([undefined, undefined, undefined, undefined]);
  });

  it.each<[string, Parameters<typeof sessionOfOtherAccount>[0], boolean]>([
    ['a session of this account', { access_token: jwt({ app_metadata: { pubkey: A } }) }, false],
    ['a session of another account', { access_token: jwt({ app_metadata: { pubkey: B } }) }, true],
    ['no account claim, a provider sign-in', { access_token: jwt({}), user: { app_metadata: { provider: 'github' } } }, true],
    ['no account claim, a password sign-in', { access_token: jwt({}), user: { app_metadata: { provider: 'email' } } }, false],
    ['no session', null, false],
  ])('sessionOfOtherAccount: %s', (_, session, expected) => {
    expect(sessionOfOtherAccount(session, A)).toBe(expected);
  });
});

describe('sign-out clean-up', () => {
  it('removes the account\'s device keys and runs every registered part, whatever one of them does', async () => {
    for (const key of ACCOUNT_LOCAL_KEYS) localStorage.setItem(key, 'x');
    localStorage.setItem('tessellarium.theme', 'dark');
    sessionStorage.setItem('tessellarium.openTabs', '[]');
    sessionStorage.setItem('tessellarium.lockReminders', '1');
    const ran: string[] = [];
    const stopFailing = registerSignOutCleaner('failing', () => { throw new Error('broken'); });
    const stopLog = registerSignOutCleaner('activity log', async () => void ran.push('activity log'));
    await clearAccountLocalState();
    stopFailing();
    stopLog();
    expect(ACCOUNT_LOCAL_KEYS.filter((key) => localStorage.getItem(key) !== null)).toEqual([]);
    expect(ACCOUNT_LOCAL_KEYS).toContain('tessellarium.healthSync.writerId');
    expect(localStorage.getItem('tessellarium.theme')).toBe('dark');
    expect(Object.keys(sessionStorage)).toEqual([]);
    expect(ran).toEqual(['activity log']);
  });

  it('removes the sync-service session from every place it can be', () => {
    localStorage.setItem('sb-host-auth-token', '1');
    localStorage.setItem('sb-host-auth-token-sealed', 'zqsess1:x');
    memoryStore.setItem('sb-host-auth-token', '2');
    sessionStorage.setItem('sb-host-code-verifier', '3');
    localStorage.setItem('tessellarium.keep', 'kept');
    clearSyncServiceSession();
    expect(Object.keys(localStorage)).toEqual(['tessellarium.keep']);
    expect([memoryStore.length, sessionStorage.length]).toEqual([0, 0]);
  });
});
