import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';
import { newAccount, newClient } from './accounts.js';

describe('encrypted-images bucket and burn notes', () => {
  test('an account stores, reads, lists and removes its blobs; another account cannot reach them', async () => {
    const alice = await newAccount();
    const bob = await newAccount();
    const uuid = randomUUID();
    const name = `${alice.pubkey}/${uuid}`;
    const bytes = randomBytes(4096);
    const bucket = alice.client.storage.from('encrypted-images');

    const put = await bucket.upload(name, bytes, { contentType: 'application/octet-stream', upsert: false });
    assert.equal(put.error, null);
    const again = await bucket.upload(name, bytes, { contentType: 'application/octet-stream', upsert: false });
    assert.ok(again.error, 'no upsert: an existing object is not replaced');
    const asBlob = await bucket.upload(`${alice.pubkey}/${randomUUID()}`, new Blob([bytes]), { upsert: true });
    assert.equal(asBlob.error, null, 'browsers send blobs as form data');

    const got = await bucket.download(name);
    assert.deepEqual(Buffer.from(await got.data!.arrayBuffer()), bytes);
    assert.deepEqual((await alice.client.rpc('blob_exists', { p_uuid: uuid })).data, { in_r2: false, in_supabase: true });
    const listed = await alice.client.rpc('blob_list', { p_after: null, p_limit: 10 });
    assert.equal(listed.data.length, 2);

    const theirs = bob.client.storage.from('encrypted-images');
    assert.ok((await theirs.download(name)).error);
    assert.ok((await theirs.upload(`${alice.pubkey}/${randomUUID()}`, bytes)).error);
    await theirs.remove([name]);
    assert.equal((await bucket.download(name)).error, null, 'still there after the other account tried to remove it');
    assert.deepEqual((await bob.client.rpc('blob_exists', { p_uuid: uuid })).data, { in_r2: false, in_supabase: false });

    const removed = await bucket.remove([name]);
    assert.equal(removed.data?.length, 1);
    assert.ok((await bucket.download(name)).error);
  });

  test('a burn note is handed out once, to anybody holding its id', async () => {
    const creator = newClient();
    const id = randomUUID();
    const ciphertext = randomBytes(200).toString('base64');
    const created = await creator.functions.invoke('burn-create', { body: { id, ciphertext, lifetime_hours: 24 } });
    assert.equal(created.error, null);
    const badLifetime = await creator.functions.invoke('burn-create', { body: { id: randomUUID(), ciphertext, lifetime_hours: 5 } });
    assert.ok(badLifetime.error);

    const viewer = newClient();
    assert.equal((await viewer.rpc('burn_note_exists', { p_id: id })).data, true);
    const [first, second] = await Promise.all([
      viewer.rpc('consume_burn_note', { note_id: id }),
      viewer.rpc('consume_burn_note', { note_id: id }),
    ]);
    const answers = [first.data, second.data].sort();
    assert.deepEqual(answers, [ciphertext, null].sort());
    assert.equal((await viewer.rpc('burn_note_exists', { p_id: id })).data, false);
  });

  test('the note count of the account follows inserts and deletions', async () => {
    const alice = await newAccount();
    const quota = await alice.client.rpc('get_my_quota_status');
    assert.equal(quota.data.note_count, 0);
    const rows = Array.from({ length: 3 }, () => ({
      id: randomUUID(), user_pubkey: alice.pubkey, ciphertext: 'AAAA', nonce: randomBytes(24).toString('base64'),
    }));
    await alice.client.from('notes').insert(rows);
    await alice.client.rpc('tombstone_notes', { p_ids: [rows[0].id], p_seals: ['seal'] });
    const after = await alice.client.rpc('get_my_quota_status');
    assert.equal(after.data.note_count, 2);
  });
});
