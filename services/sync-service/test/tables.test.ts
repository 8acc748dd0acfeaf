import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';
import { newAccount, newClient, noteRow } from './accounts.js';

// ISO text with up to six fraction digits as whole microseconds since 1970.
function microseconds(stamp: string): bigint {
  const match = /^(.*T\d\d:\d\d:\d\d)(?:\.(\d{1,6}))?(.*)$/.exec(stamp);
  assert.ok(match, stamp);
  return BigInt(Date.parse(`${match[1]}${match[3]}`)) * 1000n + BigInt((match[2] ?? '').padEnd(6, '0'));
}

describe('account rows', () => {
  test('two accounts cannot see or change each other\'s rows', async () => {
    const alice = await newAccount();
    const bob = await newAccount();
    const row = noteRow(alice.pubkey);
    const inserted = await alice.client.from('notes').insert(row);
    assert.equal(inserted.error, null);

    const seen = await bob.client.from('notes').select('*').eq('id', row.id);
    assert.deepEqual(seen.data, []);
    const changed = await bob.client.from('notes').update({ nonce: 'x' }).eq('id', row.id).select('id');
    assert.deepEqual(changed.data, []);
    const removed = await bob.client.from('notes').delete().eq('id', row.id).select('id');
    assert.deepEqual(removed.data, []);
    const forged = await bob.client.from('notes').insert(noteRow(alice.pubkey));
    assert.equal(forged.error?.code, '42501');
    const tombstoned = await bob.client.rpc('tombstone_notes', { p_ids: [row.id], p_seals: [null] });
    assert.deepEqual(tombstoned.data, []);

    const anonymous = await newClient().from('notes').select('*');
    assert.equal(anonymous.error?.code, '42501');
    assert.equal(anonymous.status, 401);

    const own = await alice.client.from('notes').select('id, nonce').eq('id', row.id).single();
    assert.equal(own.data?.nonce, row.nonce);
  });

  test('a usage event is added without being read back, and stays unreadable to its sender', async () => {
    const alice = await newAccount();
    const added = await alice.client.from('admin_events').insert({ type: 'export', source: 'burn' });
    assert.equal(added.error, null);
    assert.equal(added.status, 201);
    // Asking for the row back needs the right to read it, which no session has.
    const echoed = await alice.client.from('admin_events').insert({ type: 'export', source: 'burn' }).select('id');
    assert.equal(echoed.error?.code, '42501');
    const read = await alice.client.from('admin_events').select('*');
    assert.equal(read.error?.code, '42501');
  });

  test('a compare-and-swap update with a stale nonce changes nothing', async () => {
    const alice = await newAccount();
    const row = noteRow(alice.pubkey);
    await alice.client.from('notes').insert(row);
    const newer = { ciphertext: randomBytes(48).toString('base64'), nonce: randomBytes(24).toString('base64') };

    const stale = await alice.client.from('notes').update(newer)
      .eq('id', row.id).eq('user_pubkey', alice.pubkey).eq('nonce', 'an-older-nonce').select('id');
    assert.equal(stale.error, null);
    assert.deepEqual(stale.data, []);
    const unchanged = await alice.client.from('notes').select('nonce, ciphertext').eq('id', row.id).single();
    assert.deepEqual(unchanged.data, { nonce: row.nonce, ciphertext: row.ciphertext });

    const fresh = await alice.client.from('notes').update(newer)
      .eq('id', row.id).eq('user_pubkey', alice.pubkey).eq('nonce', row.nonce as string).select('id, changed_at');
    assert.equal(fresh.data?.length, 1);
    const again = await alice.client.from('notes').update({ nonce: 'third' })
      .eq('id', row.id).eq('nonce', row.nonce as string).select('id');
    assert.deepEqual(again.data, [], 'the swap already happened once');
  });

  test('changed_at is the service\'s and strictly increases, whatever the sender says', async () => {
    const alice = await newAccount();
    const rows = Array.from({ length: 20 }, () => noteRow(alice.pubkey, { changed_at: '2001-01-01T00:00:00Z' }));
    const inserted = await alice.client.from('notes').insert(rows).select('id, changed_at');
    assert.equal(inserted.error, null);
    const stamps = (inserted.data ?? []).map((row) => row.changed_at as string);
    assert.equal(stamps.length, 20);
    assert.ok(stamps.every((stamp) => !stamp.startsWith('2001')));
    const micros = stamps.map(microseconds);
    for (let index = 1; index < micros.length; index++) assert.ok(micros[index] > micros[index - 1], `${stamps[index]} after ${stamps[index - 1]}`);

    const later = await alice.client.from('notes').update({ nonce: 'n2' }).eq('id', rows[0].id as string).select('changed_at').single();
    assert.ok(microseconds(later.data?.changed_at as string) > micros[micros.length - 1]);
  });

  test('paged reads by (changed_at, id) return each row version once while writes go on', async () => {
    const alice = await newAccount();
    const initial = Array.from({ length: 300 }, () => noteRow(alice.pubkey));
    await alice.client.from('notes').insert(initial);
    const ids = initial.map((row) => row.id as string);

    let writing = true;
    const writes = (async () => {
      for (let round = 0; round < 40; round++) {
        await alice.client.from('notes').insert(noteRow(alice.pubkey));
        await alice.client.from('notes').update({ nonce: randomBytes(24).toString('base64') }).eq('id', ids[(round * 7) % ids.length]);
      }
      writing = false;
    })();

    const seen: { id: string; changed_at: string }[] = [];
    let cursor: { at: string; id: string } | null = null;
    for (;;) {
      // Only a page asked for after the last write has landed may end the read.
      const writerDone = !writing;
      let query = alice.client.from('notes').select('id, changed_at').eq('user_pubkey', alice.pubkey);
      if (cursor) query = query.or(`changed_at.gt.${cursor.at},and(changed_at.eq.${cursor.at},id.gt.${cursor.id})`);
      const page = await query.order('changed_at', { ascending: true }).order('id', { ascending: true }).limit(50);
      assert.equal(page.error, null);
      const rows = page.data as { id: string; changed_at: string }[];
      seen.push(...rows);
      if (rows.length > 0) cursor = { at: rows[rows.length - 1].changed_at, id: rows[rows.length - 1].id };
      if (rows.length < 50 && writerDone) break;
      if (rows.length === 0) await new Promise((resolve) => setTimeout(resolve, 5));
    }
    await writes;

    const versions = seen.map((row) => `${row.changed_at}|${row.id}`);
    assert.equal(new Set(versions).size, versions.length, 'no row version read twice');
    const final = await alice.client.from('notes').select('id, changed_at').eq('user_pubkey', alice.pubkey).limit(10000);
    assert.equal(final.data?.length, 340);
    for (const row of final.data ?? []) {
      assert.ok(versions.includes(`${row.changed_at}|${row.id}`), `latest version of ${row.id} was read`);
    }
  });

  test('counts, ordering, limits, upserts and by-id reads', async () => {
    const alice = await newAccount();
    const rows = Array.from({ length: 5 }, () => noteRow(alice.pubkey));
    await alice.client.from('notes').insert(rows);
    const counted = await alice.client.from('notes').select('*', { count: 'exact', head: true }).is('deleted_at', null);
    assert.equal(counted.count, 5);
    const someIds = rows.slice(0, 3).map((row) => row.id as string);
    const byId = await alice.client.from('notes').select('id').in('id', someIds).order('id', { ascending: false }).limit(2);
    assert.deepEqual(byId.data?.map((row) => row.id), [...someIds].sort().reverse().slice(0, 2));

    const settings = { user_pubkey: alice.pubkey, ciphertext: 'c1', nonce: 'n1' };
    await alice.client.from('user_settings').upsert(settings, { onConflict: 'user_pubkey' });
    await alice.client.from('user_settings').upsert({ ...settings, ciphertext: 'c2', nonce: 'n2' }, { onConflict: 'user_pubkey' });
    const read = await alice.client.from('user_settings').select('*').maybeSingle();
    assert.equal(read.data?.ciphertext, 'c2');
    const ignored = await alice.client.from('pending_storage_gc')
      .upsert([{ user_pubkey: alice.pubkey, name: 'a' }, { user_pubkey: alice.pubkey, name: 'a' }], { ignoreDuplicates: true });
    assert.equal(ignored.error, null);
  });

  test('a rolled-back write answers as if done and leaves nothing; a strict row limit abandons a larger change', async () => {
    const alice = await newAccount();
    const rows = [noteRow(alice.pubkey), noteRow(alice.pubkey), noteRow(alice.pubkey)];
    assert.equal((await alice.client.from('notes').insert(rows)).error, null);
    const ids = rows.map((row) => row.id);

    const trial = await alice.client.from('notes').update({ nonce: 'trial' }).in('id', ids).select('id').rollback();
    assert.equal(trial.data?.length, 3);
    const after = await alice.client.from('notes').select('nonce').in('id', ids);
    assert.ok(after.data?.every((row) => row.nonce !== 'trial'), 'the change was rolled back');

    // The client's types only offer the row limit for a declared newer server; the request is the same.
    type Limited = { maxAffected(rows: number): PromiseLike<{ error: { code: string } | null }> };
    const limited = (builder: unknown) => builder as Limited;
    const tooMany = await limited(alice.client.from('notes').update({ nonce: 'many' }).in('id', ids)).maxAffected(2);
    assert.equal(tooMany.error?.code, 'PGRST124');
    assert.equal((await alice.client.from('notes').select('id').eq('nonce', 'many')).data?.length, 0, 'nothing of the refused change stays');
    const withinLimit = await limited(alice.client.from('notes').update({ nonce: 'one' }).eq('id', ids[0]!)).maxAffected(1);
    assert.equal(withinLimit.error, null);
    assert.equal((await alice.client.from('notes').select('id').eq('nonce', 'one')).data?.length, 1);
  });

  test('procedures called with GET take their arguments from the query and may not write', async () => {
    const alice = await newAccount();
    const now = await alice.client.rpc('extension_inbox_now', undefined, { get: true });
    assert.equal(now.error, null);
    assert.ok(Math.abs(Date.parse(now.data) - Date.now()) < 60_000);
    const writing = await alice.client.rpc('dms_set', { p_months: 6 }, { get: true });
    assert.equal(writing.error?.code, '25006');
    assert.equal(writing.status, 405);
    assert.equal((await alice.client.rpc('dms_check')).data.months, null, 'the refused call changed nothing');
    const claimed = await alice.client.rpc('extension_inbox_claim', { p_ids: [randomUUID(), randomUUID()], p_device: 'a'.repeat(32) }, { get: true });
    assert.equal(claimed.error?.code, '25006', 'an array argument read from the query reaches the procedure');
  });

  test('renamed columns come back under their new names', async () => {
    const alice = await newAccount();
    const row = noteRow(alice.pubkey);
    await alice.client.from('notes').insert(row);
    const read = await alice.client.from('notes').select('id, seal:nonce').eq('id', row.id).single();
    assert.deepEqual(read.data, { id: row.id, seal: row.nonce });
  });

  test('query forms that are not served are refused, not ignored', async () => {
    const alice = await newAccount();
    const cases: [string, () => PromiseLike<{ error: { code?: string } | null }>, string][] = [
      ['array containment', () => alice.client.from('notes').select('*').contains('id', ['x']), 'PGRST100'],
      ['embedded resource', () => alice.client.from('notes').select('id, devices(*)'), 'PGRST100'],
      ['unknown column', () => alice.client.from('notes').select('*').eq('colour', 'red'), '42703'],
      ['unknown table', () => alice.client.from('colours').select('*'), 'PGRST205'],
      ['unknown procedure', () => alice.client.rpc('no_such_procedure'), 'PGRST202'],
      ['unfiltered delete', () => alice.client.from('notes').delete(), 'PGRST100'],
    ];
    for (const [name, run, code] of cases) {
      const result = await run();
      assert.equal(result.error?.code, code, name);
    }
  });

  test('history versions: service time, re-sealing and moves are compare-and-swap', async () => {
    const alice = await newAccount();
    const noteId = randomUUID();
    const inserted = await alice.client.from('note_versions')
      .insert({ note_id: noteId, user_pubkey: alice.pubkey, ciphertext: 'AAAA', nonce: 'v1', created_at: '2001-01-01T00:00:00Z' })
      .select('id, created_at').single();
    assert.equal(inserted.error, null);
    assert.ok(!String(inserted.data?.created_at).startsWith('2001'), 'the version time is the service\'s');
    const id = inserted.data?.id as string;

    const reseal = (expectedNonce: string) => alice.client.rpc('reencrypt_note_version', {
      p_id: id, p_expected_nonce: expectedNonce, p_expected_epoch: 1, p_ciphertext: 'BBBB', p_nonce: 'v2', p_key_epoch: 2 });
    assert.equal((await reseal('stale')).data, false);
    assert.equal((await reseal('v1')).data, true);
    assert.equal((await reseal('v1')).data, false, 'the first re-seal moved the nonce on');
    const probe = await alice.client.rpc('reencrypt_note_version', {
      p_id: '00000000-0000-4000-8000-000000000000', p_expected_nonce: 'probe', p_expected_epoch: 1, p_ciphertext: 'probe', p_nonce: 'probe-new', p_key_epoch: 2 });
    assert.equal(probe.error, null, 'the re-encryption pass probes with an id that does not exist');

    assert.equal((await alice.client.rpc('note_version_to_storage', { p_id: id, p_nonce: 'v1' })).data, 0);
    assert.equal((await alice.client.rpc('note_version_to_storage', { p_id: id, p_nonce: 'v2' })).data, 1);
    assert.equal((await alice.client.rpc('note_version_retire', { p_ids: [id] })).data, 1);
    const retired = await alice.client.from('note_versions').select('ciphertext, in_storage, key_epoch').eq('id', id).single();
    assert.deepEqual(retired.data, { ciphertext: null, in_storage: true, key_epoch: 2 });
    assert.equal((await alice.client.rpc('note_version_back', { p_id: id, p_nonce: 'v2', p_ciphertext: 'CCCC' })).data, 1);

    const bob = await newAccount();
    assert.equal((await bob.client.rpc('note_version_back', { p_id: id, p_nonce: 'v2', p_ciphertext: 'DDDD' })).data, 0);
    const listed = await alice.client.from('note_versions').select('ciphertext').eq('note_id', noteId).order('created_at', { ascending: false });
    assert.deepEqual(listed.data, [{ ciphertext: 'CCCC' }]);
  });
});
