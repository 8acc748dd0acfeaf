import 'fake-indexeddb/auto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { BindRefusedError, IdentityUnavailableError, bindSession, forgetResolveAnswers, resolveIdentity } from '../../src/account/identity';
import { authEmailForPubkey } from '../../src/crypto/keys';
import { PhraseReplacedError } from '../../src/crypto/phraseReplaced';
import { clearLocalDataKey, copyLocalDataKey, currentKeyEpoch, holdsEveryEpoch, installKeyRing, setLocalDataKey } from '../../src/crypto/keyRing';
import { fetchKeyRing, takeKeyRing, type KeyRingServiceClient } from '../../src/crypto/keyRingStore';
import { KEY_RING_CACHE_KEY, TessellariumDatabase, db, openRawDatabase } from '../../src/db/database';
import { clearPlaintextCache, setSealingEnabled } from '../../src/db/localSeal';
import type { NoteRecord } from '../../src/notes/noteRecord';
import {
  accountAtEpochThree, address, apiKey, newServiceAccount, phraseKeys, rotatePhrase, serviceClient, signInCurrent, type ServiceAccount,
} from './rotatedAccount';

function note(id: string, epoch: number): NoteRecord {
  const at = '2026-12-01T10:00:00.000Z';
  return {
    id, title: `written at epoch ${epoch}`, body: `body ${epoch}`, tags: [], createdAt: at, updatedAt: at, editedAt: at,
    dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
  };
}

/** Counts the service calls a sign-in makes, passing them on to the real client. */
function counting(client: KeyRingServiceClient) {
  let calls = 0;
  return {
    client: { rpc: (name: 'account_key_ring') => ((calls += 1), client.rpc(name)) } satisfies KeyRingServiceClient,
    calls: () => calls,
  };
}

function signInInput(account: ServiceAccount, client: KeyRingServiceClient) {
  const current = account.epochs.at(-1)!;
  return { supabase: client, account: account.accountId, epoch: account.epochs.length, syncKey: current.epochKeys.sync, localKey: current.epochKeys.local };
}

describe.skipIf(!address || !apiKey)('key ring and identity against the local service', () => {
  let database: TessellariumDatabase;

  beforeAll(async () => {
    setSealingEnabled(true);
    database = new TessellariumDatabase('keyring-service-test', { demo: false });
    await database.open();
  });

  afterEach(async () => {
    clearLocalDataKey();
    clearPlaintextCache();
    forgetResolveAnswers();
    await db.kv.clear();
  });

  afterAll(() => {
    database.close();
    setSealingEnabled(false);
  });

  test('an epoch-1 account resolves as its own and installs only its local data key', async () => {
    const account = await newServiceAccount();
    const keys = account.epochs[0]!;
    const identity = await resolveIdentity({
      supabase: serviceClient(), seed: keys.seed, signingPubkey: keys.signingPubkey, signingPrivateKey: keys.signingPrivateKey,
      owner: 'f'.repeat(64), freshVault: false,
    });
    expect(identity).toMatchObject({ accountId: account.accountId, epoch: 1 });
    expect(await fetchKeyRing(account.client)).toEqual({ epoch: 1, ring: null, rotatedAt: null });

    const service = counting(account.client);
    await takeKeyRing({ ...signInInput(account, service.client), epoch: identity.epoch });
    expect(service.calls()).toBe(0);
    expect(copyLocalDataKey()).toEqual(keys.epochKeys.local);
    expect(currentKeyEpoch()).toBe(1);
  });

  test('an epoch-3 account: the service names its account and epoch, its ring opens rows of epochs 1 to 3, and the cache spares the next call', async () => {
    const account = await accountAtEpochThree();
    const [one, two, three] = account.epochs as [typeof account.epochs[0], typeof account.epochs[0], typeof account.epochs[0]];

    // Rows this device wrote at epochs 1 and 2, before the phrase changes.
    setLocalDataKey(one.epochKeys.local);
    await database.notes.put(note('at-1', 1));
    setLocalDataKey(two.epochKeys.local);
    installKeyRing(2, new Map([[1, one.epochKeys]]));
    await database.notes.put(note('at-2', 2));
    clearLocalDataKey();
    clearPlaintextCache();

    const identity = await resolveIdentity({
      supabase: serviceClient(), seed: three.seed, signingPubkey: three.signingPubkey, signingPrivateKey: three.signingPrivateKey,
      owner: account.accountId, freshVault: false,
    });
    expect(identity).toEqual({ accountId: account.accountId, signingPubkey: three.signingPubkey, epoch: 3, source: 'server' });

    const session = await signInCurrent(account);
    const service = counting(session.client);
    await takeKeyRing(signInInput(account, service.client));
    expect(service.calls()).toBe(1);
    expect([currentKeyEpoch(), holdsEveryEpoch()]).toEqual([3, true]);
    await database.notes.put(note('at-3', 3));
    clearPlaintextCache();
    const raw = openRawDatabase(database.name);
    const marks = (await raw.notes.bulkGet(['at-1', 'at-2', 'at-3'])).map((row) => (row as unknown as { sealed: { e?: number } }).sealed.e);
    raw.close();
    expect(marks).toEqual([undefined, 2, 3]);
    expect((await database.notes.bulkGet(['at-1', 'at-2', 'at-3'])).map((row) => row?.title)).toEqual([
      'written at epoch 1', 'written at epoch 2', 'written at epoch 3',
    ]);

    // The next sign-in takes the cached ring and makes no call.
    expect(JSON.parse(String((await db.kv.get(KEY_RING_CACHE_KEY))?.value))).toMatchObject({ account: account.accountId, epoch: 3 });
    clearLocalDataKey();
    clearPlaintextCache();
    const again = counting(session.client);
    await takeKeyRing(signInInput(account, again.client));
    expect(again.calls()).toBe(0);
    expect((await database.notes.get('at-1'))?.body).toBe('body 1');
  });

  test('a session of a later phrase reaches the ring only once it is bound to the epoch', async () => {
    const account = await accountAtEpochThreeOnce();
    const [one, , three] = account.epochs as [typeof account.epochs[0], typeof account.epochs[0], typeof account.epochs[0]];
    const client = serviceClient();
    const signedIn = await client.auth.signInWithPassword({ email: authEmailForPubkey(account.accountId), password: three.authPassword });
    expect(signedIn.error).toBeNull();
    const token = signedIn.data.session!.access_token;
    const session = {
      accessToken: token,
      authUid: signedIn.data.user!.id,
      sessionId: (JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString()) as { session_id: string }).session_id,
      accountId: account.accountId,
    };
    await expect(fetchKeyRing(client)).rejects.toBeInstanceOf(PhraseReplacedError);

    const withRetiredKey = await bindSession(client, session, one.signingPrivateKey, 3).catch((error: unknown) => error);
    expect(withRetiredKey).toBeInstanceOf(BindRefusedError);
    expect((withRetiredKey as BindRefusedError).code).toBe('signature_invalid');
    const asEpochTwo = await bindSession(client, session, three.signingPrivateKey, 2).catch((error: unknown) => error);
    expect((asEpochTwo as BindRefusedError).code).toBe('epoch_mismatch');

    expect(await bindSession(client, session, three.signingPrivateKey, 3)).toBe(3);
    expect(await bindSession(client, session, three.signingPrivateKey, 3)).toBe(3);
    expect(await fetchKeyRing(client)).toMatchObject({ epoch: 3, ring: expect.any(String) });
  });

  test('a ring sealed for another account is refused at sign-in', async () => {
    const other = await newServiceAccount();
    const account = await newServiceAccount();
    await rotatePhrase(account, { ringAccount: other.accountId });
    const session = await signInCurrent(account);
    await expect(takeKeyRing(signInInput(account, session.client))).rejects.toThrow('invalid tag');
    expect(copyLocalDataKey()).toBeNull();
    expect(await db.kv.get(KEY_RING_CACHE_KEY)).toBeUndefined();
  });

  describe('an identity service that gives no answer', () => {
    let failing: Server;
    let failingAddress = '';
    let closedAddress = '';

    beforeAll(async () => {
      failing = createServer((_, response) => {
        response.writeHead(503, { 'content-type': 'application/json' });
        response.end('{"code":"unavailable"}');
      });
      await new Promise<void>((resolve) => failing.listen(0, '127.0.0.1', resolve));
      failingAddress = `http://127.0.0.1:${(failing.address() as AddressInfo).port}`;
      const closed = createServer();
      await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
      closedAddress = `http://127.0.0.1:${(closed.address() as AddressInfo).port}`;
      await new Promise<void>((resolve) => closed.close(() => resolve()));
    });

    afterAll(async () => {
      await new Promise<void>((resolve) => failing.close(() => resolve()));
    });

    test.each([
      ['unreachable', () => closedAddress],
      ['answering with a server error', () => failingAddress],
    ])('%s gives the retryable error, not the own identity', async (_, at) => {
      const account = await accountAtEpochThreeOnce();
      const three = account.epochs[2]!;
      const attempt = resolveIdentity({
        supabase: serviceClient(at()), seed: three.seed, signingPubkey: three.signingPubkey, signingPrivateKey: three.signingPrivateKey,
        owner: account.accountId, freshVault: false,
      });
      await expect(attempt).rejects.toBeInstanceOf(IdentityUnavailableError);
    });

    test('an explicit unknown answer from the service still means the own identity', async () => {
      const stranger = await phraseKeys();
      const identity = await resolveIdentity({
        supabase: serviceClient(), seed: stranger.seed, signingPubkey: stranger.signingPubkey, signingPrivateKey: stranger.signingPrivateKey,
        owner: 'f'.repeat(64), freshVault: false,
      });
      expect(identity).toEqual({ accountId: stranger.signingPubkey, signingPubkey: stranger.signingPubkey, epoch: 1, source: 'own' });
    });
  });
});

let sharedEpochThree: Promise<ServiceAccount> | null = null;
function accountAtEpochThreeOnce(): Promise<ServiceAccount> {
  sharedEpochThree ??= accountAtEpochThree();
  return sharedEpochThree;
}
