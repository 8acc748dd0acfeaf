import { describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { VERSION_LIST_AAD_LABEL } from '../crypto/keyLabels';
import { encryptJsonAad } from '../crypto/seal';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { ACCOUNT, fakeClient, newKey, type Request } from '../sync/syncTestKit';
import type { ObjectStore } from './objectStore';
import { objectName } from './ownStorageNames';
import type { ObjectCall } from './records';
import {
  VERSION_LIST_STATE_KEY,
  mergeVersionLists,
  openVersionList,
  publishVersionListIfDue,
  recordVersionListNotes,
  sealVersionList,
  type VersionListPayload,
} from './ownStorageVersionList';

withSealedTestDatabase();

const nonce = bytesToBase64(new Uint8Array(24).fill(1));
const list = (change: Partial<VersionListPayload> = {}): VersionListPayload => ({
  kind: 'index', v: 1, deviceId: 'device-a', writtenAt: '2026-05-01T00:00:00.000Z',
  notes: [{ id: 'n1', nonce, keyEpoch: 1, changedAt: '2026-05-01T00:00:00.000Z' }], settings: null,
  keyRing: [{ epoch: 1, syncKeyB64: bytesToBase64(new Uint8Array(32)) }], ...change,
});
const sealedRaw = (payload: unknown, key: Uint8Array) => {
  const sealed = encryptJsonAad(payload, key, `${VERSION_LIST_AAD_LABEL}:${ACCOUNT}`);
  return { bytes: sealed.ciphertext, nonce: bytesToBase64(sealed.nonce) };
};

describe('the version list', () => {
  it('opens what it sealed for the account and nothing sealed for another', () => {
    const key = newKey();
    const sealed = sealVersionList(list(), key, ACCOUNT);
    expect(openVersionList(sealed.bytes, sealed.nonce, ACCOUNT, key).payload).toEqual(list());
    expect(() => openVersionList(sealed.bytes, sealed.nonce, 'd'.repeat(64), key)).toThrow();
  });

  it.each<[string, unknown, string]>([
    ['a payload with a bind', { ...list(), bind: { id: 'n1' } }, 'swapped payload rejected as version list'],
    ['another schema', { ...list(), v: 2 }, 'unsupported version list schema'],
    ['an empty device id', { ...list(), deviceId: '' }, 'invalid version list deviceId'],
    ['a bad time', { ...list(), writtenAt: 'yesterday' }, 'invalid version list writtenAt'],
    ['a live entry without a nonce', list({ notes: [{ id: 'n1', changedAt: '2026-05-01T00:00:00Z' } as never] }), 'invalid version list live entry'],
    ['a deleted flag that is not true', list({ notes: [{ id: 'n1', changedAt: '2026-05-01T00:00:00Z', deleted: 1 } as never] }), 'invalid version list deleted flag'],
    ['a settings ref with a short nonce', list({ settings: { nonce: 'AAAA', epoch: 1 } }), 'invalid version list settings ref'],
    ['a key of 16 bytes', list({ keyRing: [{ epoch: 1, syncKeyB64: bytesToBase64(new Uint8Array(16)) }] }), 'invalid version list keyRing entry'],
  ])('refuses %s', (_case, payload, word) => {
    const key = newKey();
    const sealed = sealedRaw(payload, key);
    expect(() => openVersionList(sealed.bytes, sealed.nonce, ACCOUNT, key)).toThrow(word);
  });

  it('lets a provisional deletion recorded at the time of the live entry win, after it', async () => {
    const at = '2026-05-02T10:00:00.000Z';
    await recordVersionListNotes([{ id: 'n1', nonce, keyEpoch: 1, changedAt: at }]);
    await recordVersionListNotes([{ id: 'n1', changedAt: at, deleted: true }], { provisional: true, now: 0 });
    await recordVersionListNotes([{ id: 'n1', nonce, keyEpoch: 2, changedAt: at }]);
    const state = ((await db.kv.get(VERSION_LIST_STATE_KEY)) as { value: { entries: Record<string, unknown>; pending: boolean } }).value;
    expect(state.entries.n1).toEqual({ c: '2026-05-02T10:00:00.001Z', d: 1, p: 1 });
    expect(state.pending).toBe(true);
  });

  it('merges lists by the later change, a deletion winning a tie, with the newest settings', () => {
    const settings = { nonce, epoch: 2 };
    const merged = mergeVersionLists([
      list({ writtenAt: '2026-05-03T00:00:00Z', notes: [{ id: 'n1', changedAt: '2026-05-01T00:00:00.000Z', deleted: true }] }),
      list({ settings, notes: [{ id: 'n1', nonce, keyEpoch: 1, changedAt: '2026-05-01T00:00:00Z' }, { id: 'n0', nonce, keyEpoch: 1, changedAt: '2026-04-01T00:00:00Z' }] }),
    ]);
    expect(merged.notes.map((entry) => [entry.id, 'deleted' in entry])).toEqual([['n0', false], ['n1', true]]);
    expect(merged.settings).toEqual(settings);
  });

  it('publishes a new list object when due, queues the one it replaces, and waits a minute before the next', async () => {
    const key = newKey();
    const objects = new Map<string, Uint8Array>();
    const store = {
      put: async (object: ObjectCall, bytes: Uint8Array) => (objects.set(objectName(ACCOUNT, object), bytes), 'created' as const),
      remove: async () => {},
    } as unknown as ObjectStore;
    const requests: Request[] = [];
    const supabase = fakeClient(() => ({ data: null, error: null }), requests);
    const inputs = { supabase, pubkey: ACCOUNT, deviceId: 'device-a', encryptionKey: key, objects: store, epoch: 1, ringCopies: () => [{ epoch: 1, key: key.slice() }], stillCurrent: () => true };
    await recordVersionListNotes([{ id: 'n1', nonce, keyEpoch: 1, changedAt: '2026-05-01T00:00:00Z' }]);
    const first = await publishVersionListIfDue({ ...inputs, now: 1_000_000 });
    await recordVersionListNotes([{ id: 'n2', nonce, keyEpoch: 1, changedAt: '2026-05-01T00:00:01Z' }]);
    expect(await publishVersionListIfDue({ ...inputs, now: 1_030_000 })).toEqual({ published: false, nonce: null });
    const second = await publishVersionListIfDue({ ...inputs, now: 1_061_000 });
    expect([first.published, second.published, objects.size]).toEqual([true, true, 2]);
    const [, bytes] = [...objects].find(([name]) => name.endsWith(objectName(ACCOUNT, { kind: 'list', nonce: Buffer.from(second.nonce!, 'base64').toString('hex') })))!;
    expect(openVersionList(bytes, second.nonce!, ACCOUNT, key).payload.notes.map((entry) => entry.id)).toEqual(['n1', 'n2']);
    expect(requests.filter((request) => request.table === 'pending_storage_gc')).toHaveLength(1);
  });
});
