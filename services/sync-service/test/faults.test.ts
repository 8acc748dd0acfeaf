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

  test("a wipe removes the account's data, moves the generation on and leaves other accounts alone", async () => {
    const [wiped, kept] = [await newAccount(), await newAccount()];
    for (const account of [wiped, kept]) assert.equal((await account.client.from('notes').insert(noteRow(account.pubkey, { id: randomUUID() }))).error, null);
    const before = (await wiped.client.rpc('dms_check')).data as { wipe_gen: number };
    const answer = await control('POST', { wipe: wiped.pubkey });
    assert.deepEqual(await answer.json(), { wipe_gen: before.wipe_gen + 1 });
    const after = (await wiped.client.rpc('dms_check')).data as { wipe_gen: number; wiped_at: string | null };
    assert.equal(after.wipe_gen, before.wipe_gen + 1);
    assert.notEqual(after.wiped_at, null);
    assert.deepEqual((await wiped.client.from('notes').select('id')).data, []);
    assert.equal((await kept.client.from('notes').select('id')).data?.length, 1);
    assert.equal((await control('POST', { wipe: 'f'.repeat(64) })).status, 404);
    assert.equal((await control('POST', { wipe: 'not an account' })).status, 400);
  });
});
