import { describe, expect, it } from 'vitest';
import { base64ToBytes } from '../crypto/encoding';
import { OWN_STORAGE_RECORD_AAD_LABEL } from '../crypto/keyLabels';
import { decryptJsonAad } from '../crypto/seal';
import { ACCOUNT, fakeClient, newKey, type Reply, type Request } from '../sync/syncTestKit';
import { loadRecord, removeRecord, removeUnreadableRecord, saveRecord, sealRecordPlain, type OwnStorageRecord } from './ownStorageRecord';

const S3: OwnStorageRecord = { kind: 's3', endpoint: 'https://s3.example.test', bucket: 'notes', region: 'eu-1', style: 'path', keyId: 'AKIDEXAMPLE', state: 'active' };
const row = (sealed: { ciphertext: string; nonce: string }, key_epoch: number | null = null) => ({ ...sealed, key_epoch, updated_at: '2026-03-01T00:00:00Z' });
const answering = (reply: Reply) => {
  const requests: Request[] = [];
  return { client: fakeClient(() => reply, requests), requests };
};

describe('own-storage record', () => {
  it('drops every field that names a secret before sealing and keeps the others', async () => {
    const key = newKey();
    const { client, requests } = answering({ data: [{ nonce: 'x', updated_at: '2026-03-01T00:00:00Z' }], error: null });
    const withSecrets = {
      ...S3, secretAccessKey: 'wJalr', Password: 'hunter2', 'secret_key': 's', sessionToken: 't', extra: { apiToken: 'deep', keep: 1 }, tokenCount: 3, note: 'kept',
    } as OwnStorageRecord;
    await saveRecord(client, ACCOUNT, withSecrets, { key, epoch: 2 }, null);
    const body = requests[0]!.body as { ciphertext: string; nonce: string; key_epoch: number; user_pubkey: string };
    expect([requests[0]!.action, body.user_pubkey, body.key_epoch]).toEqual(['insert', ACCOUNT, 2]);
    const opened = decryptJsonAad(base64ToBytes(body.ciphertext), base64ToBytes(body.nonce), key, `${OWN_STORAGE_RECORD_AAD_LABEL}:${ACCOUNT}`);
    expect(opened).toEqual({ ...S3, extra: { keep: 1 }, tokenCount: 3, note: 'kept' });
    expect(JSON.stringify(body)).not.toMatch(/wJalr|hunter2|deep/);
  });

  it('reads back what it sealed, and nothing, and an account without the table', async () => {
    const key = newKey();
    const sealed = sealRecordPlain({ ...S3, notes: 'storage' }, key, ACCOUNT);
    const loaded = await loadRecord(answering({ data: row(sealed), error: null }).client, ACCOUNT, key);
    expect(loaded).toMatchObject({ record: { ...S3, notes: 'storage' }, nonce: sealed.nonce, keyEpoch: 1 });
    expect(await loadRecord(answering({ data: null, error: null }).client, ACCOUNT, key)).toBeNull();
    await expect(loadRecord(answering({ data: null, error: { code: 'PGRST205' } }).client, ACCOUNT, key)).rejects.toMatchObject({ code: 'no-table' });
    await expect(loadRecord(answering({ data: null, error: { code: '57014' } }).client, ACCOUNT, key)).rejects.toMatchObject({ code: 'no-answer' });
  });

  it.each<[string, Record<string, unknown>]>([
    ['a bucket name over 63 characters', { bucket: 'b'.repeat(64) }],
    ['an unknown address style', { style: 'virtual' }],
    ['an unknown state', { state: 'gone' }],
    ['an unknown kind', { kind: 'ftp' }],
    ['notes elsewhere than the storage', { notes: 'server' }],
    ['a WebDAV record without a user', { kind: 'webdav', address: 'https://dav.test/', user: '' }],
  ])('reads a record with %s as unreadable', async (_case, change) => {
    const key = newKey();
    const sealed = sealRecordPlain({ ...S3, ...change } as OwnStorageRecord, key, ACCOUNT);
    expect(await loadRecord(answering({ data: row(sealed), error: null }).client, ACCOUNT, key)).toBe('unreadable');
  });

  it('reads a record sealed for another account, or with another key, as unreadable', async () => {
    const key = newKey();
    const other = sealRecordPlain(S3, key, 'd'.repeat(64));
    expect(await loadRecord(answering({ data: row(other), error: null }).client, ACCOUNT, key)).toBe('unreadable');
    const foreign = sealRecordPlain(S3, newKey(), ACCOUNT);
    expect(await loadRecord(answering({ data: row(foreign), error: null }).client, ACCOUNT, key)).toBe('unreadable');
  });

  it('writes over the row it read only, and says "moved" when another device got there first', async () => {
    const key = newKey();
    const { client, requests } = answering({ data: [], error: null });
    await expect(saveRecord(client, ACCOUNT, S3, { key, epoch: 1 }, { nonce: 'old' })).rejects.toMatchObject({ code: 'moved' });
    expect(requests[0]!.action).toBe('update');
    expect(requests[0]!.filters).toEqual([['user_pubkey', 'eq', ACCOUNT], ['nonce', 'eq', 'old']]);
    await expect(saveRecord(answering({ data: null, error: { code: '23505' } }).client, ACCOUNT, S3, { key, epoch: 1 }, null)).rejects.toMatchObject({ code: 'moved' });
    await expect(saveRecord(answering({ data: null, error: { code: '08006' } }).client, ACCOUNT, S3, { key, epoch: 1 }, null)).rejects.toMatchObject({ code: 'no-answer' });
    await expect(saveRecord(client, ACCOUNT, { ...S3, bucket: '' }, { key, epoch: 1 }, null)).rejects.toThrow(/rules/);
  });

  it('removes the row at the nonce it read, and an unreadable one only while it stays unreadable', async () => {
    const key = newKey();
    expect(await removeRecord(answering({ data: [{ nonce: 'n' }], error: null }).client, ACCOUNT, 'n')).toBe('removed');
    expect(await removeRecord(answering({ data: [], error: null }).client, ACCOUNT, 'n')).toBe('moved');
    const readable = sealRecordPlain(S3, key, ACCOUNT);
    expect(await removeUnreadableRecord(answering({ data: row(readable), error: null }).client, ACCOUNT, key)).toBe('opens');
    const foreign = sealRecordPlain(S3, newKey(), ACCOUNT);
    const requests: Request[] = [];
    const client = fakeClient((request) => (request.action === 'delete' ? { data: [{ nonce: foreign.nonce }], error: null } : { data: row(foreign), error: null }), requests);
    expect(await removeUnreadableRecord(client, ACCOUNT, key)).toBe('removed');
    expect(requests[1]!.filters).toContainEqual(['nonce', 'eq', foreign.nonce]);
  });
});
