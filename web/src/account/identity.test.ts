// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bytesToHex, hexToBytes } from '../crypto/encoding';
import { deriveSigningKey, verifyTextSignature } from '../crypto/keys';
import { generatePhrase, phraseToSeed } from '../crypto/phrase';
import { PhraseReplacedError, onPhraseReplaced } from '../crypto/phraseReplaced';
import { IDENTITY_BINDING_KEY, db } from '../db/database';
import {
  BindRefusedError,
  IdentityUnavailableError,
  LOCAL_ONLY_OWNER_KEY,
  bindSession,
  clearIdentityBinding,
  forgetResolveAnswers,
  forgetRetiredChecks,
  isPhraseRetired,
  phraseBelongsToAccount,
  readIdentityBinding,
  registerResolveClient,
  resolveIdentity,
  resolveSigningKey,
  settleBindRefusal,
  retireIfReplaced,
  unregisterResolveClient,
  writeIdentityBinding,
  writeRestoredVaultRecord,
  type IdentityServiceClient,
} from './identity';

type Reply = { data?: unknown; status?: number; code?: string; network?: boolean };
type Call = { op: unknown; body: Record<string, unknown>; headers: Record<string, string> | undefined };

/** A stand-in for the service's function client: one scripted reply per operation. */
function scriptedClient(replies: Record<string, Reply | ((body: Record<string, unknown>) => Reply)>) {
  const calls: Call[] = [];
  const client: IdentityServiceClient = {
    functions: {
      invoke: async (_name, { body, headers }) => {
        calls.push({ op: body.op, body, headers });
        const scripted = replies[String(body.op)];
        const reply = typeof scripted === 'function' ? scripted(body) : scripted;
        if (!reply || reply.network) return { data: null, error: Object.assign(new Error('Failed to send a request'), { context: new TypeError('fetch failed') }) };
        if (reply.status !== undefined) {
          const response = new Response(JSON.stringify({ code: reply.code ?? 'error' }), { status: reply.status });
          return { data: null, error: Object.assign(new Error('non-2xx'), { context: response }) };
        }
        return { data: reply.data, error: null };
      },
    },
  };
  return { client, calls };
}

type Phrase = { phrase: string; seed: Uint8Array; pubkey: string; privateKey: Uint8Array };

async function newPhrase(): Promise<Phrase> {
  const phrase = generatePhrase();
  const seed = phraseToSeed(phrase);
  const keys = await deriveSigningKey(seed);
  return { phrase, seed, pubkey: bytesToHex(keys.publicKey), privateKey: keys.privateKey };
}

const NONCE = `${Math.floor(Date.now() / 1000)}.${'c'.repeat(64)}`;
const ACCOUNT = 'a'.repeat(64);

let first: Phrase;
let later: Phrase;

beforeEach(async () => {
  first ??= await newPhrase();
  later ??= await newPhrase();
  forgetResolveAnswers();
  forgetRetiredChecks();
  unregisterResolveClient();
  await db.kv.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('resolving a signing key', () => {
  it.each<[string, Reply, Reply | undefined, unknown, boolean]>([
    ['a 400 to the nonce request means unknown', { status: 400, code: 'unknown_pubkey' }, undefined, { status: 'unknown' }, true],
    ['an unreachable service is no answer', { network: true }, undefined, null, false],
    ['a server error is no answer', { status: 503 }, undefined, null, false],
    ['a nonce that is not text is no answer', { data: { nonce: 7 } }, undefined, null, false],
    ['a failed resolve is no answer', { data: { nonce: NONCE } }, { status: 500 }, null, false],
    ['a later phrase of another account', { data: { nonce: NONCE } }, { data: { status: 'current', account: ACCOUNT, epoch: 3 } }, { status: 'current', accountId: ACCOUNT, epoch: 3 }, true],
    ['a later phrase at epoch 1 is not believed', { data: { nonce: NONCE } }, { data: { status: 'current', account: ACCOUNT, epoch: 1 } }, null, false],
    ['an account id that is not 64 hex is not believed', { data: { nonce: NONCE } }, { data: { status: 'current', account: 'A'.repeat(64), epoch: 2 } }, null, false],
    ['retired', { data: { nonce: NONCE } }, { data: { status: 'retired' } }, { status: 'retired' }, true],
    ['deleted', { data: { nonce: NONCE } }, { data: { status: 'deleted' } }, { status: 'deleted' }, true],
    ['an unknown status', { data: { nonce: NONCE } }, { data: { status: 'maybe' } }, null, false],
  ])('%s', async (_, nonceReply, resolveReply, expected, cached) => {
    const { client, calls } = scriptedClient({ 'resolve-nonce': nonceReply, ...(resolveReply ? { resolve: resolveReply } : {}) });
    registerResolveClient(client, 'public-api-key');
    expect(await resolveSigningKey(client, first.pubkey, first.privateKey)).toEqual(expected);
    const asked = calls.length;
    await resolveSigningKey(client, first.pubkey, first.privateKey);
    expect(calls.length === asked).toBe(cached);
    expect(calls.every((call) => call.headers?.Authorization === 'Bearer public-api-key')).toBe(true);
  });

  it('signs the resolve challenge with the phrase\'s key and asks again after the minute is over', async () => {
    vi.useFakeTimers({ now: Date.now(), toFake: ['Date'] });
    const { client, calls } = scriptedClient({
      'resolve-nonce': { data: { nonce: NONCE } },
      resolve: (body) => {
        const signed = verifyTextSignature(hexToBytes(String(body.signature)), `resolve:${first.pubkey}:${NONCE}`, hexToBytes(first.pubkey));
        return signed ? { data: { status: 'current', account: first.pubkey, epoch: 1 } } : { status: 401, code: 'signature_invalid' };
      },
    });
    expect(await resolveSigningKey(client, first.pubkey, first.privateKey)).toEqual({ status: 'current', accountId: first.pubkey, epoch: 1 });
    vi.setSystemTime(Date.now() + 59_000);
    await resolveSigningKey(client, first.pubkey, first.privateKey);
    expect(calls).toHaveLength(2);
    vi.setSystemTime(Date.now() + 2_000);
    await resolveSigningKey(client, first.pubkey, first.privateKey);
    expect(calls).toHaveLength(4);
  });

  it('an answer naming the key itself as a later account is ignored', async () => {
    const { client } = scriptedClient({ 'resolve-nonce': { data: { nonce: NONCE } }, resolve: { data: { status: 'current', account: first.pubkey, epoch: 2 } } });
    expect(await resolveSigningKey(client, first.pubkey, first.privateKey)).toBeNull();
  });
});

describe('the identity binding record', () => {
  it('round-trips a later-epoch identity, sealed so that only its own phrase reads it', async () => {
    const identity = { accountId: first.pubkey, signingPubkey: later.pubkey, epoch: 3 };
    await writeIdentityBinding(later.seed, identity);
    const stored = String((await db.kv.get(IDENTITY_BINDING_KEY))?.value);
    expect(Object.keys(JSON.parse(stored))).toEqual(['n', 'ct']);
    expect(stored).not.toContain(first.pubkey);
    expect(await readIdentityBinding(later.seed, later.pubkey)).toEqual(identity);
    expect(await readIdentityBinding(first.seed, later.pubkey)).toBeNull();
    expect(await readIdentityBinding(later.seed, first.pubkey)).toBeNull();

    await writeIdentityBinding(later.seed, { accountId: later.pubkey, signingPubkey: later.pubkey, epoch: 1 });
    expect(await db.kv.get(IDENTITY_BINDING_KEY)).toBeUndefined();
  });

  it('a restored-vault record counts only while the device is still that account\'s local-only vault', async () => {
    await writeRestoredVaultRecord(later.seed, ACCOUNT, later.pubkey);
    expect(await readIdentityBinding(later.seed, later.pubkey)).toBeNull();
    await db.kv.put({ key: LOCAL_ONLY_OWNER_KEY, value: ACCOUNT });
    expect(await readIdentityBinding(later.seed, later.pubkey)).toEqual({ accountId: ACCOUNT, signingPubkey: later.pubkey, epoch: 1 });
    await db.kv.put({ key: LOCAL_ONLY_OWNER_KEY, value: first.pubkey });
    expect(await readIdentityBinding(later.seed, later.pubkey)).toBeNull();
  });

  it('a damaged record reads as none', async () => {
    await db.kv.put({ key: IDENTITY_BINDING_KEY, value: '{"n":"x"' });
    expect(await readIdentityBinding(later.seed, later.pubkey)).toBeNull();
  });
});

describe('resolving the identity at sign-in', () => {
  const input = (client: IdentityServiceClient, phrase: Phrase, extra: { owner?: string | null; freshVault?: boolean } = {}) => ({
    supabase: client,
    seed: phrase.seed,
    signingPubkey: phrase.pubkey,
    signingPrivateKey: phrase.privateKey,
    owner: extra.owner ?? null,
    freshVault: extra.freshVault ?? false,
  });

  it('takes the device\'s record, or its own account, without asking the service', async () => {
    const { client, calls } = scriptedClient({});
    await writeIdentityBinding(later.seed, { accountId: first.pubkey, signingPubkey: later.pubkey, epoch: 2 });
    expect(await resolveIdentity(input(client, later))).toEqual({ accountId: first.pubkey, signingPubkey: later.pubkey, epoch: 2, source: 'record' });
    expect(await resolveIdentity(input(client, first, { owner: first.pubkey }))).toMatchObject({ accountId: first.pubkey, epoch: 1, source: 'own' });
    expect(await resolveIdentity(input(client, first, { freshVault: true }))).toMatchObject({ epoch: 1, source: 'own' });
    expect(calls).toHaveLength(0);
  });

  it.each<[string, Reply, Reply | undefined, unknown]>([
    ['an explicit unknown is the own first-epoch identity', { status: 400, code: 'unknown_pubkey' }, undefined, { epoch: 1, source: 'own' }],
    ['the service naming the key its own account', { data: { nonce: NONCE } }, { data: { status: 'current', account: 'SELF', epoch: 1 } }, { epoch: 1, source: 'server' }],
    ['a later phrase takes the account and epoch of the service', { data: { nonce: NONCE } }, { data: { status: 'current', account: ACCOUNT, epoch: 3 } }, { accountId: ACCOUNT, epoch: 3, source: 'server' }],
  ])('%s', async (_, nonceReply, resolveReply, expected) => {
    const own = resolveReply?.data && (resolveReply.data as { account?: string }).account === 'SELF';
    const reply = own ? { data: { status: 'current', account: later.pubkey, epoch: 1 } } : resolveReply;
    const { client } = scriptedClient({ 'resolve-nonce': nonceReply, ...(reply ? { resolve: reply } : {}) });
    const resolved = await resolveIdentity(input(client, later, { owner: first.pubkey }));
    expect(resolved).toMatchObject(expected as object);
    if ((expected as { source: string }).source !== 'server' || own) expect(resolved.accountId).toBe(later.pubkey);
  });

  it.each<[string, Reply, Reply | undefined, string]>([
    ['an unreachable service', { network: true }, undefined, 'IdentityUnavailableError'],
    ['a server error', { status: 502 }, undefined, 'IdentityUnavailableError'],
    ['a retired phrase', { data: { nonce: NONCE } }, { data: { status: 'retired' } }, 'PhraseReplacedError'],
    ['a deleted account', { data: { nonce: NONCE } }, { data: { status: 'deleted' } }, 'PhraseReplacedError'],
  ])('%s stops the sign-in', async (_, nonceReply, resolveReply, name) => {
    const { client } = scriptedClient({ 'resolve-nonce': nonceReply, ...(resolveReply ? { resolve: resolveReply } : {}) });
    const failure = await resolveIdentity(input(client, later)).catch((error: unknown) => error);
    expect((failure as Error).name).toBe(name);
    if (failure instanceof IdentityUnavailableError) {
      expect(failure.retryable).toBe(true);
      expect(failure.message).toMatch(/could not be reached.*try again/i);
    }
    if (failure instanceof PhraseReplacedError) expect(failure.status).toBe((resolveReply!.data as { status: string }).status);
  });
});

describe('binding a later-epoch session', () => {
  const session = {
    accessToken: 'access-token',
    authUid: '11111111-1111-4111-8111-111111111111',
    sessionId: '22222222-2222-4222-8222-222222222222',
    accountId: ACCOUNT,
  };
  const nonceId = '33333333-3333-4333-8333-333333333333';

  it('signs the bind-session text with the phrase\'s key, under the session\'s own token', async () => {
    const { client, calls } = scriptedClient({
      'bind-nonce': { data: { nonceId, epoch: 3, bound: false } },
      'bind-session': (body) => {
        const text = `bind-session:${nonceId}:${session.authUid}:${session.sessionId}:${ACCOUNT}`;
        const signed = verifyTextSignature(hexToBytes(String(body.signature)), text, hexToBytes(later.pubkey));
        return signed ? { data: { epoch: 3, bound: true } } : { status: 401, code: 'signature_invalid' };
      },
    });
    expect(await bindSession(client, session, later.privateKey, 3)).toBe(3);
    expect(calls.map((call) => call.op)).toEqual(['bind-nonce', 'bind-session']);
    expect(calls[0]!.body.skipBound).toBe(true);
    expect(calls.every((call) => call.headers?.Authorization === 'Bearer access-token')).toBe(true);
  });

  it('does nothing at epoch 1 and stops at a session that is already bound', async () => {
    const { client, calls } = scriptedClient({ 'bind-nonce': { data: { epoch: 2, bound: true } } });
    expect(await bindSession(client, session, later.privateKey, 1)).toBe(1);
    expect(calls).toHaveLength(0);
    expect(await bindSession(client, session, later.privateKey, 2)).toBe(2);
    expect(calls).toHaveLength(1);
  });

  it.each<[string, Record<string, Reply>, string]>([
    ['the service at another epoch', { 'bind-nonce': { data: { nonceId, epoch: 4, bound: false } } }, 'bind-session failed: epoch_mismatch'],
    ['a replaced phrase', { 'bind-nonce': { status: 403, code: 'phrase_replaced' } }, 'bind-session failed: phrase_replaced'],
    ['no nonce', { 'bind-nonce': { status: 500 } }, 'bind-session failed: no nonce'],
    ['an answer without an epoch', { 'bind-nonce': { data: { nonceId } } }, 'bind-session failed: no nonce'],
    ['a refused signature', { 'bind-nonce': { data: { nonceId, epoch: 3 } }, 'bind-session': { status: 401, code: 'signature_invalid' } }, 'bind-session failed: signature_invalid'],
    ['a bound answer of another epoch', { 'bind-nonce': { data: { nonceId, epoch: 3 } }, 'bind-session': { data: { epoch: 2, bound: true } } }, 'bind-session failed: epoch_mismatch'],
    ['an unreachable service', { 'bind-nonce': { data: { nonceId, epoch: 3 } }, 'bind-session': { network: true } }, 'bind-session failed'],
  ])('is refused for %s', async (_, replies, message) => {
    const { client } = scriptedClient(replies);
    const failure = (await bindSession(client, session, later.privateKey, 3).catch((error: unknown) => error)) as Error;
    expect(failure.message).toBe(message);
    expect(failure instanceof BindRefusedError).toBe(message !== 'bind-session failed' && !message.endsWith('no nonce'));
  });
});

describe('after a refused binding', () => {
  it.each<[string, unknown, 'record' | 'server', boolean, boolean]>([
    ['a replaced phrase from a remembered identity', new BindRefusedError('phrase_replaced'), 'record', false, true],
    ['an epoch that moved on, asked of the service', new BindRefusedError('epoch_mismatch'), 'server', true, true],
    ['a refused signature from a remembered identity', new BindRefusedError('signature_invalid'), 'record', false, false],
    ['another failure', new Error('bind-session failed: no nonce'), 'record', true, false],
  ])('%s', async (_, error, source, recordKept, announced) => {
    await writeIdentityBinding(later.seed, { accountId: first.pubkey, signingPubkey: later.pubkey, epoch: 2 });
    const heard: unknown[] = [];
    const stop = onPhraseReplaced((announcement) => heard.push(announcement));
    await settleBindRefusal(error, source);
    stop();
    expect((await readIdentityBinding(later.seed, later.pubkey)) !== null).toBe(recordKept);
    expect(heard.length > 0).toBe(announced);
  });
});

describe('phrase checks', () => {
  it('a phrase belongs to its first account, to the account its record names, and with the service\'s word', async () => {
    expect(await phraseBelongsToAccount(first.phrase, first.pubkey)).toBe(true);
    expect(await phraseBelongsToAccount(later.phrase, first.pubkey)).toBe(false);
    await writeIdentityBinding(later.seed, { accountId: first.pubkey, signingPubkey: later.pubkey, epoch: 2 });
    expect(await phraseBelongsToAccount(`  ${later.phrase.toUpperCase()} `, first.pubkey)).toBe(true);
    await clearIdentityBinding();

    const { client } = scriptedClient({ 'resolve-nonce': { data: { nonce: NONCE } }, resolve: { data: { status: 'current', account: first.pubkey, epoch: 2 } } });
    registerResolveClient(client, 'key');
    expect(await phraseBelongsToAccount(later.phrase, first.pubkey)).toBe(false);
    expect(await phraseBelongsToAccount(later.phrase, first.pubkey, true)).toBe(true);
  });

  it('the retired check asks at most every ten minutes per phrase and announces a replacement', async () => {
    vi.useFakeTimers({ now: Date.now(), toFake: ['Date'] });
    let status = 'current';
    const { client, calls } = scriptedClient({
      'resolve-nonce': { data: { nonce: NONCE } },
      resolve: () => ({ data: status === 'retired' ? { status } : { status, account: first.pubkey, epoch: 1 } }),
    });
    registerResolveClient(client, 'key');
    const heard: unknown[] = [];
    const stop = onPhraseReplaced((announcement) => heard.push(announcement));

    expect(await retireIfReplaced(first.phrase, 'unlock')).toBe(false);
    status = 'retired';
    forgetResolveAnswers();
    vi.setSystemTime(Date.now() + 599_000);
    expect(await isPhraseRetired(first.phrase)).toBe(false);
    expect(calls).toHaveLength(2);
    vi.setSystemTime(Date.now() + 2_000);
    expect(await retireIfReplaced(first.phrase, 'unlock')).toBe(true);
    expect(calls).toHaveLength(4);
    expect(heard).toEqual([{ origin: 'unlock', status: 'retired' }]);
    stop();
  });

  it('the retired check is false when nothing can be asked', async () => {
    expect(await isPhraseRetired(first.phrase)).toBe(false);
    expect(await isPhraseRetired('not a phrase')).toBe(false);
  });
});
