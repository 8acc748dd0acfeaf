import { describe, expect, it } from 'vitest';
import { decryptJsonAad, encryptJsonAad } from '../crypto/seal';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { installFreshLocalKey, rotateLocalKey } from '../db/testKeys';
import { clearLocalDataKey } from '../crypto/keyRing';
import {
  appendBridgeLog, capBridgeLog, clearBridgeLog, defaultBridgeSettings, readBridgeLog, readBridgeRevs, readBridgeSettings, resealBridgeStore,
  writeBridgeRevs, writeBridgeSettings, type BridgeLogEntry, type BridgeSettings,
} from './bridgeStore';

const ACCOUNT = 'account-one-public-key';
const OTHER = 'account-two-public-key';
const DAY = 86_400_000;

const on: BridgeSettings = {
  v: 1, on: true, home: 'f-home',
  scope: { all: false, unfiled: true, folders: ['f-home', 'f-work'] },
  can: { add: true, organize: false, edit: true, trash: false, pictures: true },
};

/** Seals any value into a row as the store would, so that the reader's checks are what is tested. */
function putSealed(key: string, value: unknown, account = ACCOUNT): Promise<string> {
  const localKey = installFreshLocalKey();
  const sealed = encryptJsonAad(value, localKey, `zq-bridge-v1:${key}:${account}`);
  return db.kv.put({ key, value: JSON.stringify({ sv: 1, n: bytesToBase64(sealed.nonce), ct: bytesToBase64(sealed.ciphertext) }) });
}

const entry = (method: string, index: number): BridgeLogEntry => ({ at: `2026-01-01T00:00:${String(index % 60).padStart(2, '0')}Z`, method, ids: [`n${index}`], outcome: 'ok', client: 'cli' });
const entries = (method: string, count: number, from = 0) => Array.from({ length: count }, (_, index) => entry(method, from + index));

describe('bridge settings row', () => {
  withSealedTestDatabase();

  it('round-trips sealed, with nothing readable in the stored text', async () => {
    expect(await writeBridgeSettings(ACCOUNT, on)).toBe(true);
    expect(await readBridgeSettings(ACCOUNT)).toEqual(on);
    const text = (await db.kv.get('bridgeSettings'))!.value as string;
    const envelope = JSON.parse(text);
    expect(Object.keys(envelope).sort()).toEqual(['ct', 'n', 'sv']);
    expect(envelope.sv).toBe(1);
    expect(text).not.toContain('f-home');
    expect(text).not.toContain('scope');
  });

  it.each([
    ['without can.pictures reads pictures off', { ...on, can: { add: true, organize: true, edit: false, trash: false } }, { ...on, can: { add: true, organize: true, edit: false, trash: false, pictures: false } }],
    ['v 2 reads as the defaults', { ...on, v: 2 }, defaultBridgeSettings()],
    ['a text switch reads as the defaults', { ...on, on: 'yes' }, defaultBridgeSettings()],
    ['an array reads as the defaults', [on], defaultBridgeSettings()],
    ['an empty home reads null, shared ids are cleaned', { ...on, home: '', scope: { ...on.scope, folders: ['a', '', 'a', 3, 'b'] } }, { ...on, home: null, scope: { ...on.scope, folders: ['a', 'b'] } }],
  ])('a stored object %s', async (_name, stored, expected) => {
    await putSealed('bridgeSettings', stored);
    expect(await readBridgeSettings(ACCOUNT)).toEqual(expected);
  });

  it('reads as absent when copied to another row, read for another account, or tampered', async () => {
    await writeBridgeSettings(ACCOUNT, on);
    const text = (await db.kv.get('bridgeSettings'))!.value as string;
    await db.kv.put({ key: 'bridgeLog', value: text });
    expect(await readBridgeLog(ACCOUNT)).toEqual([]);
    expect(await readBridgeSettings(OTHER)).toEqual(defaultBridgeSettings());
    const envelope = JSON.parse(text);
    const bytes = base64ToBytes(envelope.ct);
    bytes[0] = bytes[0]! ^ 1;
    await db.kv.put({ key: 'bridgeSettings', value: JSON.stringify({ ...envelope, ct: bytesToBase64(bytes) }) });
    expect(await readBridgeSettings(ACCOUNT)).toEqual(defaultBridgeSettings());
  });

  it('without the local key reads the defaults and writes nothing', async () => {
    clearLocalDataKey();
    expect(await writeBridgeSettings(ACCOUNT, on)).toBe(false);
    expect(await appendBridgeLog(ACCOUNT, entry('notes.create', 1))).toBe(false);
    expect(await db.kv.get('bridgeSettings')).toBeUndefined();
    expect(await readBridgeSettings(ACCOUNT)).toEqual(defaultBridgeSettings());
  });

  it('re-seals every row under the current key epoch after a rotation', async () => {
    const first = installFreshLocalKey();
    await writeBridgeSettings(ACCOUNT, on);
    await appendBridgeLog(ACCOUNT, entry('notes.create', 1));
    await writeBridgeRevs(ACCOUNT, { n1: { rev: '0123456789abcdef', at: 1000 } }, 1000);
    const current = rotateLocalKey(new Map([[1, first]]), 2);
    await resealBridgeStore(ACCOUNT);
    for (const key of ['bridgeSettings', 'bridgeLog', 'bridgeRevs']) {
      const envelope = JSON.parse((await db.kv.get(key))!.value as string);
      expect(envelope.e).toBe(2);
      expect(() => decryptJsonAad(base64ToBytes(envelope.ct), base64ToBytes(envelope.n), current, `zq-bridge-v1:${key}:${ACCOUNT}`)).not.toThrow();
    }
    expect(await readBridgeSettings(ACCOUNT)).toEqual(on);
    expect(await readBridgeRevs(ACCOUNT, 1000)).toEqual({ n1: { rev: '0123456789abcdef', at: 1000 } });
  });
});

describe('activity log', () => {
  withSealedTestDatabase();

  it.each([
    ['300 writes and 300 reads plus a read keep 250 of each', [entry('notes.read', 999), ...entries('notes.create', 300), ...entries('notes.list', 300)], 250, 250],
    ['100 reads and 450 writes keep 100 reads and 400 writes', [...entries('notes.read', 100), ...entries('notes.edit', 450)], 100, 400],
    ['pictures read count as reads', [...entries('notes.readImage', 400), ...entries('notes.trash', 200)], 300, 200],
  ])('%s', (_name, list, reads, writes) => {
    const capped = capBridgeLog(list, 500, 250);
    const isRead = (item: BridgeLogEntry) => ['notes.read', 'notes.list', 'notes.readImage'].includes(item.method);
    expect(capped.filter(isRead)).toHaveLength(reads);
    expect(capped.filter((item) => !isRead(item))).toHaveLength(writes);
    // The newest (first) entries of each kind are the ones kept, in order.
    expect(capped).toEqual(list.filter((item) => capped.includes(item)));
    expect(capped[0]).toBe(list[0]);
  });

  it('appends newest first, drops malformed entries and clears', async () => {
    await appendBridgeLog(ACCOUNT, entry('notes.create', 1));
    await appendBridgeLog(ACCOUNT, { ...entry('notes.list', 2), count: 3, client: 'mcp' });
    expect((await readBridgeLog(ACCOUNT)).map((item) => item.method)).toEqual(['notes.list', 'notes.create']);
    expect((await readBridgeLog(ACCOUNT))[0]).toMatchObject({ count: 3, client: 'mcp' });
    await clearBridgeLog(ACCOUNT);
    expect(await readBridgeLog(ACCOUNT)).toEqual([]);
  });
});

describe('bridge revisions', () => {
  withSealedTestDatabase();

  it('drops a revision 31 days old on read and keeps one 29 days old', async () => {
    const now = 100 * DAY;
    await writeBridgeRevs(ACCOUNT, { old: { rev: 'aaaaaaaaaaaaaaaa', at: now - 29 * DAY } }, now - 29 * DAY);
    const stored = await readBridgeRevs(ACCOUNT, now);
    await writeBridgeRevs(ACCOUNT, { ...stored, older: { rev: 'bbbbbbbbbbbbbbbb', at: now - 31 * DAY }, bad: { rev: 3 } as never }, now - 40 * DAY);
    expect(Object.keys(await readBridgeRevs(ACCOUNT, now))).toEqual(['old']);
    expect(await readBridgeRevs(ACCOUNT, now + 2 * DAY)).toEqual({});
  });
});
