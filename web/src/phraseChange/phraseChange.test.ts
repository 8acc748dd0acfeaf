import { createHash } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { describe, expect, test } from 'vitest';
import { rotateBodyDigest, type RotatePayloadFields } from '../crypto/challenges';
import { bytesToHex, hexToBytes } from '../crypto/encoding';
import type { KeyRingMap } from '../crypto/keyRing';
import { openKeyRing } from '../crypto/keyRingStore';
import { deriveEncryptionKey, deriveLocalDataKey, deriveSigningKey, verifyTextSignature } from '../crypto/keys';
import { generatePhrase, phraseToSeed } from '../crypto/phrase';
import { randomBytes } from '../crypto/random';
import type { FunctionAnswer } from '../devices/serviceCalls';
import { changePhrase, continuePhraseChange, leavePhraseChange } from './changeController';
import { parseHandover } from './handover';
import {
  PhraseChangeError,
  commitLocalDoors,
  confirmPendingChange,
  finishPendingPhraseChange,
  prepareChange,
  sendChange,
  type ChangeActor,
  type ChangeState,
  type PhraseChangeEnvironment,
} from './phraseChange';

const KEY = 'tessellarium.phraseChange';
const USER = '11111111-1111-4111-8111-111111111111';
const SESSION = '22222222-2222-4222-8222-222222222222';
const NONCE = '33333333-3333-4333-8333-333333333333';
const FACTOR = '44444444-4444-4444-8444-444444444444';
const client = {} as SupabaseClient;

type RotateMode = 'answer' | 'commit-then-drop' | 'drop-uncommitted' | { refuse: string; status: number };

/**
 * The service's side of a change: the account's keys, one rotate at a time, and the ways an
 * answer goes missing. It checks both signatures, so a change signed wrongly never lands.
 */
class FakeService {
  keys = new Map<string, { account: string; epoch: number; retired: boolean }>();
  epoch = 1;
  mode: RotateMode = 'answer';
  nonceAnswer: FunctionAnswer | null = null;
  offline = false;
  calls: string[] = [];
  onRotate: () => void = () => undefined;
  private digest = '';

  constructor(readonly account: string) {
    this.keys.set(account, { account, epoch: 1, retired: false });
  }

  async call(_client: SupabaseClient, name: string, body: Record<string, unknown>): Promise<FunctionAnswer> {
    this.calls.push(`${name}:${String(body.action)}`);
    if (body.action === 'nonce') {
      this.digest = String(body.bodyDigest);
      return this.nonceAnswer ?? { data: { nonceId: NONCE }, code: null, status: 200, sent: true };
    }
    this.onRotate();
    const payload = body.payload as RotatePayloadFields;
    if (typeof this.mode === 'object') return { data: null, code: this.mode.refuse, status: this.mode.status, sent: true };
    if (this.mode === 'drop-uncommitted') return { data: null, code: 'network', status: null, sent: false };
    const challenge = ['rotate-phrase', body.nonceId, USER, SESSION, this.account, payload.epoch, payload.newSigningPubkey, this.digest].join(':');
    const current = [...this.keys].find(([, key]) => !key.retired)![0];
    const signed =
      rotateBodyDigest(payload) === this.digest &&
      verifyTextSignature(hexToBytes(String(body.currentSignature)), challenge, hexToBytes(current)) &&
      verifyTextSignature(hexToBytes(String(body.newSignature)), challenge, hexToBytes(payload.newSigningPubkey));
    if (!signed) return { data: null, code: 'signature_invalid', status: 401, sent: true };
    for (const key of this.keys.values()) key.retired = true;
    this.epoch += 1;
    this.keys.set(payload.newSigningPubkey, { account: this.account, epoch: this.epoch, retired: false });
    if (this.mode === 'commit-then-drop') return { data: null, code: 'network', status: null, sent: false };
    return { data: { epoch: this.epoch }, code: null, status: 200, sent: true };
  }

  resolve(pubkey: string) {
    if (this.offline) return null;
    const key = this.keys.get(pubkey);
    if (key === undefined) return { status: 'unknown' as const };
    return key.retired ? { status: 'retired' as const } : { status: 'current' as const, accountId: key.account, epoch: key.epoch };
  }
}

class MapStore {
  values = new Map<string, string>();
  refuse = false;
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.refuse) throw new Error('quota');
    this.values.set(key, value);
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
}

type Device = {
  environment: PhraseChangeEnvironment;
  store: MapStore;
  clock: { now: number };
  bound: { phrase: string; epoch: number }[];
  stored: string[];
  pin: { failures: number; local: string | null };
};

/** One device: `store` and `pin.local` outlive a restart, which is a second device over them. */
function device(service: FakeService, shared?: Pick<Device, 'store' | 'clock' | 'pin'>, ring: KeyRingMap = new Map()): Device {
  const store = shared?.store ?? new MapStore();
  const clock = shared?.clock ?? { now: 1_000_000 };
  const pin = shared?.pin ?? { failures: 0, local: null };
  const bound: Device['bound'] = [];
  const stored: string[] = [];
  const environment: PhraseChangeEnvironment = {
    now: () => clock.now,
    demo: () => false,
    localOnly: () => false,
    store,
    handoverKey: () => KEY,
    owner: () => service.account,
    appLockArmed: () => false,
    sealPhrase: async (phrase) => `sealed:${phrase}`,
    openPhrase: async (sealed) => (sealed.startsWith('sealed:') ? sealed.slice(7) : null),
    storePhrase: async (phrase) => void stored.push(phrase),
    ringCopies: () => new Map([...ring].map(([epoch, keys]) => [epoch, { sync: keys.sync.slice(), local: keys.local.slice(), inbox: keys.inbox.slice() }])),
    call: (given, name, body) => service.call(given, name, body),
    stepUp: async () => 'token',
    resolve: async (_given, pubkey) => service.resolve(pubkey),
    forgetResolveAnswers: () => undefined,
    bindNewPhrase: async (phrase, identity) => void bound.push({ phrase, epoch: identity.epoch }),
    resealStorage: () => {
      throw new PhraseChangeError('storage_unreadable');
    },
    pin: {
      locked: () => pin.failures >= 5,
      recordFailure: () => void (pin.failures += 1),
      clearFailures: () => void (pin.failures = 0),
      build: async (phrase, secret) => ({ pinWrapSalt: 's', pinWrapIV: 'i', pinWrapCiphertext: `${secret}|${phrase}` }),
      open: async (record, secret) => (record.pinWrapCiphertext.startsWith(`${secret}|`) ? record.pinWrapCiphertext.slice(secret.length + 1) : null),
      seal: async () => null,
      openSealed: async (record) => record,
      keepsLocal: () => pin.local !== null,
      storeLocal: (record) => void (pin.local = record.pinWrapCiphertext),
      removeLocal: () => void (pin.local = null),
    },
    biometric: { has: () => false, prepare: async () => ({ ok: true, prepared: null }), commit: () => undefined, discard: () => undefined, remove: () => undefined },
  };
  return { environment, store, clock, bound, stored, pin };
}

async function account(epoch = 1) {
  const phrase = generatePhrase();
  const seed = phraseToSeed(phrase);
  const signing = await deriveSigningKey(seed);
  const accountId = bytesToHex(signing.publicKey);
  const actor: ChangeActor = {
    supabase: client,
    accessToken: 'token',
    authUid: USER,
    sessionId: SESSION,
    accountId,
    epoch,
    phrase,
    signingPrivateKey: signing.privateKey,
    encryptionKey: deriveEncryptionKey(seed),
  };
  return { actor, seed, service: new FakeService(accountId) };
}

const state = (plain: Record<string, unknown> = { theme: 'dark', settingsRev: 4 }): ChangeState => ({
  custodial: false,
  logins: [],
  factors: [],
  connections: [],
  signInPasskeys: 0,
  settings: { nonce: 'bm9uY2U=', keyEpoch: 1, plain, localRev: 2 },
  storage: null,
});

const keep = { logins: [], factors: [] };

async function codeOf(work: Promise<unknown>): Promise<string> {
  try {
    await work;
  } catch (error) {
    if (error instanceof PhraseChangeError) return error.code;
    throw error;
  }
  throw new Error('expected a refusal');
}

describe('a phrase change and its hand-over record', () => {
  test('a landed change keeps the old keys in the new ring and writes the record before the rotate goes out', async () => {
    const { actor, seed, service } = await account();
    const here = device(service);
    const next = generatePhrase(24);
    const prepared = await prepareChange(actor, state(), { phrase: next }, here.environment);
    let recordAtRotate: string | null = null;
    service.onRotate = () => (recordAtRotate = here.store.getItem(KEY));
    expect(await sendChange(actor, prepared, keep, state(), here.environment)).toEqual({ status: 'landed', epoch: 2 });
    expect(parseHandover(recordAtRotate)).toMatchObject({ phase: 'sent', toEpoch: 2, account: actor.accountId, signingPubkey: prepared.newSigningPubkey, phrase: `sealed:${next}` });

    // Everything sealed under the old phrase stays readable through the ring the new phrase opens.
    const ring = openKeyRing(prepared.keyRing, deriveEncryptionKey(phraseToSeed(next)), actor.accountId, 2);
    expect(bytesToHex(ring.get(1)!.sync)).toBe(bytesToHex(actor.encryptionKey));
    expect(bytesToHex(ring.get(1)!.local)).toBe(bytesToHex(deriveLocalDataKey(seed)));

    commitLocalDoors(prepared, prepared.newSigningPubkey, here.environment);
    expect(parseHandover(here.store.getItem(KEY))?.phase).toBe('committed');
  });

  test.each([
    ['the service refuses the nonce', (service: FakeService) => (service.nonceAnswer = { data: null, code: 'phrase_change_too_many', status: 429, sent: true }), 'phrase_change_too_many'],
    ['the nonce request never arrives', (service: FakeService) => (service.nonceAnswer = { data: null, code: 'network', status: null, sent: false }), 'phrase_change_unavailable_now'],
    ['the nonce is not an id', (service: FakeService) => (service.nonceAnswer = { data: { nonceId: 'x' }, code: null, status: 200, sent: true }), 'phrase_change_unavailable_now'],
  ])('%s: nothing is stored and the account stays as it was', async (_name, arm, code) => {
    const { actor, service } = await account();
    const here = device(service);
    arm(service);
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await codeOf(sendChange(actor, prepared, keep, state(), here.environment))).toBe(code);
    expect(here.store.values.size).toBe(0);
    expect(service.epoch).toBe(1);
  });

  test('a record the device cannot store stops the change before the rotate', async () => {
    const { actor, service } = await account();
    const here = device(service);
    here.store.refuse = true;
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await codeOf(sendChange(actor, prepared, keep, state(), here.environment))).toBe('handover_unavailable');
    expect(service.calls).toEqual(['rotate-phrase:nonce']);
  });

  test('a refused rotate removes the record and gives the service word', async () => {
    const { actor, service } = await account();
    const here = device(service);
    service.mode = { refuse: 'phrase_change_settings_moved', status: 409 };
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await codeOf(sendChange(actor, prepared, keep, state(), here.environment))).toBe('phrase_change_settings_moved');
    expect(here.store.getItem(KEY)).toBeNull();
    expect(service.epoch).toBe(1);
  });

  test('a change whose answer was lost after it committed finishes on the next start without asking for the phrase', async () => {
    const { actor, service } = await account();
    const before = device(service);
    service.mode = 'commit-then-drop';
    const next = generatePhrase(24);
    const prepared = await prepareChange(actor, state(), { phrase: next }, before.environment);
    service.offline = true;
    expect(await sendChange(actor, prepared, keep, state(), before.environment)).toEqual({ status: 'unknown' });
    expect(parseHandover(before.store.getItem(KEY))?.phase).toBe('sent');

    // The page is killed here; the next start has only what the device stored.
    const after = device(service, before);
    expect(await finishPendingPhraseChange(null, { writeStoredPhrase: true }, after.environment)).toBeNull();
    expect(after.store.getItem(KEY)).not.toBeNull();
    service.offline = false;
    expect(await finishPendingPhraseChange(null, { writeStoredPhrase: true }, after.environment)).toBe(next);
    expect(after.bound).toEqual([{ phrase: next, epoch: 2 }]);
    expect(after.stored).toEqual([next]);
    expect(after.store.getItem(KEY)).toBeNull();
  });

  test('a change that never reached the service stays unknown for ten minutes, then is dropped', async () => {
    const { actor, service } = await account();
    const here = device(service);
    service.mode = 'drop-uncommitted';
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await sendChange(actor, prepared, keep, state(), here.environment)).toEqual({ status: 'unknown' });
    here.clock.now += 9 * 60_000;
    expect(await confirmPendingChange(client, prepared, here.environment)).toEqual({ status: 'unknown' });
    expect(here.store.getItem(KEY)).not.toBeNull();
    here.clock.now += 2 * 60_000;
    expect(await codeOf(confirmPendingChange(client, prepared, here.environment))).toBe('phrase_change_not_sent');
    expect(here.store.getItem(KEY)).toBeNull();
    expect(service.epoch).toBe(1);
  });

  test('a committed change whose answer was lost lands on "Check again"', async () => {
    const { actor, service } = await account();
    const here = device(service);
    service.mode = 'commit-then-drop';
    service.offline = true;
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await sendChange(actor, prepared, keep, state(), here.environment)).toEqual({ status: 'unknown' });
    service.offline = false;
    expect(await confirmPendingChange(client, prepared, here.environment)).toEqual({ status: 'landed', epoch: 2 });
  });

  test('a record that no longer applies is removed at start', async () => {
    const { actor, service } = await account();
    const here = device(service);
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    await sendChange(actor, prepared, keep, state(), here.environment);
    const record = here.store.getItem(KEY)!;

    const otherOwner = device(new FakeService('f'.repeat(64)), here);
    expect(await finishPendingPhraseChange(null, {}, otherOwner.environment)).toBeNull();
    expect(here.store.getItem(KEY)).toBeNull();

    // A sealed phrase whose key is not the record's opens nothing.
    here.store.setItem(KEY, JSON.stringify({ ...JSON.parse(record), phrase: `sealed:${generatePhrase()}` }));
    expect(await finishPendingPhraseChange(null, {}, device(service, here).environment)).toBeNull();
    expect(here.store.getItem(KEY)).toBeNull();
  });

  test('with the app lock armed the record holds no phrase and the PIN finishes it', async () => {
    const { actor, service } = await account();
    const here = device(service);
    here.pin.local = `1234|${actor.phrase}`;
    here.environment.appLockArmed = () => true;
    service.mode = 'commit-then-drop';
    const next = generatePhrase();
    const withPin = state({ pinWrapSalt: 's', pinWrapIV: 'i', pinWrapCiphertext: `1234|${actor.phrase}` });
    const prepared = await prepareChange(actor, withPin, { phrase: next, pin: '1234' }, here.environment);
    expect(await sendChange(actor, prepared, keep, withPin, here.environment)).toEqual({ status: 'landed', epoch: 2 });
    expect(parseHandover(here.store.getItem(KEY))?.phrase).toBeNull();
    const after = device(service, here);
    expect(await finishPendingPhraseChange(null, {}, after.environment)).toBeNull();
    expect(await finishPendingPhraseChange(null, { pin: '1234' }, after.environment)).toBe(next);
    expect(here.pin.local).toBe(`1234|${next}`);
  });
});

describe('preparing a change', () => {
  test('the same phrase in other case and spacing is refused', async () => {
    const { actor, service } = await account();
    const same = `  ${actor.phrase.toUpperCase().split(' ').join('   ')} `;
    expect(await codeOf(prepareChange(actor, state(), { phrase: same }, device(service).environment))).toBe('phrase_invalid');
  });

  test('a wrong PIN counts towards the lockout', async () => {
    const { actor, service } = await account();
    const here = device(service);
    const withPin = state({ pinWrapSalt: 's', pinWrapIV: 'i', pinWrapCiphertext: `1234|${actor.phrase}` });
    expect(await codeOf(prepareChange(actor, withPin, { phrase: generatePhrase() }, here.environment))).toBe('pin_required');
    expect(await codeOf(prepareChange(actor, withPin, { phrase: generatePhrase(), pin: '9999' }, here.environment))).toBe('pin_wrong');
    expect(here.pin.failures).toBe(1);
    here.pin.failures = 5;
    expect(await codeOf(prepareChange(actor, withPin, { phrase: generatePhrase(), pin: '1234' }, here.environment))).toBe('pin_locked');
  });

  test('an epoch-3 account whose ring lacks epoch 1 cannot change', async () => {
    const { actor, service } = await account(3);
    const key = () => randomBytes(32);
    const ring: KeyRingMap = new Map([[2, { sync: key(), local: key(), inbox: key() }]]);
    expect(await codeOf(prepareChange(actor, state(), { phrase: generatePhrase() }, device(service, undefined, ring).environment))).toBe('key_ring_incomplete');
  });

  test('an account with a second factor must keep one', async () => {
    const { actor, service } = await account();
    const here = device(service);
    const withFactor = { ...state(), factors: [{ id: FACTOR, name: null }] };
    const prepared = await prepareChange(actor, withFactor, { phrase: generatePhrase() }, here.environment);
    expect(await codeOf(sendChange(actor, prepared, keep, withFactor, here.environment))).toBe('phrase_change_keep_factor');
    expect(await codeOf(sendChange(actor, prepared, { logins: ['not-an-id'], factors: [FACTOR] }, withFactor, here.environment))).toBe('phrase_change_keep_invalid');
    expect(service.calls).toEqual([]);
  });
});

describe('the body digest', () => {
  const payload: RotatePayloadFields = {
    epoch: 1,
    newSigningPubkey: 'ab'.repeat(32),
    keyRing: 'ring',
    authPassword: 'cd'.repeat(32),
    settingsCiphertext: 'c2V0',
    settingsNonce: 'bm9u',
    observedSettingsNonce: null,
    keepConnections: [FACTOR],
    keepFactors: [],
    phrase: null,
    replaceSettings: false,
  };
  const sha = (text: string) => createHash('sha256').update(text).digest('hex');

  test.each([
    [
      'without own storage',
      payload,
      `["rotate-phrase-v2",1,"${'ab'.repeat(32)}","ring","${'cd'.repeat(32)}","c2V0","bm9u",null,["${FACTOR}"],[],null,false]`,
    ],
    [
      'with own storage',
      { ...payload, storageCiphertext: 'c3Rv', storageNonce: 'bm9z', observedStorageNonce: 'b2Jz' },
      `["rotate-phrase-v3",1,"${'ab'.repeat(32)}","ring","${'cd'.repeat(32)}","c2V0","bm9u",null,["${FACTOR}"],[],null,false,"c3Rv","bm9z","b2Jz"]`,
    ],
  ])('%s', (_name, fields, text) => {
    expect(rotateBodyDigest(fields)).toBe(sha(text));
  });
});

describe('the change controller', () => {
  test('a landed change signs in with the new phrase once, and a failed sign-in is retried without sending again', async () => {
    const { actor, service } = await account();
    const here = device(service);
    const signIns: string[] = [];
    let signInError: string | null = 'offline';
    const deps = { environment: here.environment, actor: async () => actor, signInWith: async (phrase: string) => (signIns.push(phrase), signInError) };
    const next = generatePhrase();
    const prepared = await prepareChange(actor, state(), { phrase: next }, here.environment);
    expect(await changePhrase(prepared, keep, state(), deps)).toEqual({ ok: false, reason: 'sign_in', error: 'offline' });
    expect(here.bound).toHaveLength(1);

    // A second change on the same page waits for this one.
    const other = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await changePhrase(other, keep, state(), deps)).toEqual({ ok: false, reason: 'refused', code: 'phrase_change_in_progress' });

    signInError = null;
    expect(await continuePhraseChange(prepared, deps)).toEqual({ ok: true, epoch: 2 });
    expect(signIns).toEqual([next, next]);
    expect(here.bound).toHaveLength(1);
    expect(service.calls.filter((call) => call === 'rotate-phrase:rotate')).toHaveLength(1);
    expect(here.store.getItem(KEY)).toBeNull();
  });

  test('a record left by another page refuses a new change until it is finished', async () => {
    const { actor, service } = await account();
    const here = device(service);
    here.store.setItem(KEY, JSON.stringify({ v: 1, account: actor.accountId, toEpoch: 2, signingPubkey: 'ab'.repeat(32), phase: 'sent', sentAt: 1 }));
    const deps = { environment: here.environment, actor: async () => actor, signInWith: async () => null };
    const prepared = await prepareChange(actor, state(), { phrase: generatePhrase() }, here.environment);
    expect(await changePhrase(prepared, keep, state(), deps)).toEqual({ ok: false, reason: 'refused', code: 'phrase_change_in_progress' });
    expect(service.calls).toEqual([]);
    leavePhraseChange();
  });
});
