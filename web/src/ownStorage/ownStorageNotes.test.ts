import { beforeEach, describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { ACCOUNT, fakeClient, type Reply } from '../sync/syncTestKit';
import { clearSyncFaults, syncFaultLog } from '../sync/syncFaults';
import type { ObjectStore } from './objectStore';
import { historyName, listName, queueNames, settingsName, versionName } from './ownStorageNotes';
import type { ObjectCall } from './records';

const NOTE = '0f8fad5b-d9cb-469f-a165-70867728950e';
const nonce = bytesToBase64(new Uint8Array(24).fill(0xab));
const hex = 'ab'.repeat(24);

beforeEach(() => clearSyncFaults());

describe('note objects in own storage', () => {
  it.each<[string, string | null, string | null]>([
    ['a note body', versionName(NOTE, nonce), `n/0f/${NOTE}.${hex}`],
    ['a history version', historyName(NOTE, nonce), `h/0f/${NOTE}.${hex}`],
    ['the settings', settingsName(nonce), `s/${hex}`],
    ['a version list', listName(nonce), `i/${hex}`],
    ['a nonce of 16 bytes', versionName(NOTE, bytesToBase64(new Uint8Array(16))), null],
    ['a nonce that is not base64', settingsName('%%%'), null],
    ['an id in capitals', versionName(NOTE.toUpperCase(), nonce), null],
  ])('names %s', (_case, name, expected) => {
    expect(name).toBe(expected);
  });

  it.each<[string, Reply, string, number, number]>([
    ['queues the names', { data: null, error: null }, 'queued', 0, 0],
    ['removes the objects itself when the account is gone', { data: null, error: { code: 'PT403', message: 'account_deleted' } }, 'gone', 2, 0],
    ['records a fault for any other refusal', { data: null, error: { code: '42501', message: 'denied' } }, 'failed', 0, 1],
  ])('%s', async (_case, reply, outcome, removedCount, faults) => {
    const removed: ObjectCall[] = [];
    const store = { remove: async (object: ObjectCall) => void removed.push(object) } as unknown as ObjectStore;
    const names = [versionName(NOTE, nonce)!, settingsName(nonce)!];
    expect(await queueNames(fakeClient(() => reply), ACCOUNT, names, 'push', store)).toBe(outcome);
    expect(removed).toHaveLength(removedCount);
    expect(syncFaultLog().filter((fault) => fault.step === 'push')).toHaveLength(faults);
  });
});
