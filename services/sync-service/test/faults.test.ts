import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { afterEach, describe, test } from 'node:test';
import { newAccount, noteRow, serviceUrl } from './accounts.js';

const control = (method: string, body?: unknown) =>
  fetch(`${serviceUrl}/faults/v1`, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });

describe('the test fault switch', () => {
  afterEach(async () => void (await control('DELETE')));

  test('a reply dropped after the commit leaves the row written; counts name the table', async () => {
    const account = await newAccount();
    await control('DELETE');
    assert.equal((await control('POST', { dropAfterCommit: { target: 'notes', count: 1 } })).status, 204);
    const id = randomUUID();
    const lost = await account.client.from('notes').insert(noteRow(account.pubkey, { id })).select('id');
    assert.notEqual(lost.error, null, 'the client hears nothing back');
    const read = await account.client.from('notes').select('id').eq('id', id);
    assert.deepEqual(read.data, [{ id }]);
    const counts = ((await (await control('GET')).json()) as { counts: Record<string, number> }).counts;
    assert.equal(counts.notes, 2);
  });

  test('an armed procedure answers as missing, and bad settings are refused', async () => {
    const account = await newAccount();
    await control('POST', { missingProcedures: ['tombstone_notes'] });
    const answer = await account.client.rpc('tombstone_notes', { p_ids: [randomUUID()], p_seals: null });
    assert.equal(answer.error?.code, 'PGRST202');
    assert.equal((await control('POST', { delayMs: -1 })).status, 400);
    assert.equal((await control('POST', 'not settings')).status, 400);
  });
});
