import 'fake-indexeddb/auto';
import { randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { bytesToBase64 } from '../../src/crypto/encoding';
import { encryptNote } from '../../src/crypto/sealedNote';
import { installFreshLocalKey } from '../../src/db/testKeys';
import { db } from '../../src/db/database';
import { installVersionQueueHooks, queueNoteVersion } from '../../src/editor/versionQueue';
import type { NoteVersion } from '../../src/editor/noteEditing';
import { createNote, updateNote } from '../../src/notes/notesRepo';
import { drainVersionQueue, keepNoteVersion, listNoteVersions, versionsWritten } from '../../src/sync/noteVersions';
import { address, apiKey, testClient } from './serviceKit';

// Note versions of one account against a started local sync service: what one device writes or
// queues is what another device lists.
const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');

describe.skipIf(!address || !apiKey)('note versions against the local service', () => {
  const secretKey = ed25519.utils.randomSecretKey();
  const pubkey = hex(ed25519.getPublicKey(secretKey));
  const syncKey = new Uint8Array(randomBytes(32));
  const writer = testClient('sb-writer');
  const reader = testClient('sb-reader');

  beforeAll(async () => {
    const email = `${pubkey}@auth.tessellarium.invalid`;
    const password = hex(randomBytes(32));
    const signedUp = await writer.auth.signUp({ email, password });
    expect(signedUp.error).toBeNull();
    const signature = hex(ed25519.sign(new TextEncoder().encode(`link:${signedUp.data.user!.id}`), secretKey));
    expect((await writer.functions.invoke('link-pubkey', { body: { op: 'link', pubkey, signature } })).error).toBeNull();
    expect((await writer.auth.refreshSession()).error).toBeNull();
    expect((await reader.auth.signInWithPassword({ email, password })).error).toBeNull();
    installFreshLocalKey();
    installVersionQueueHooks({ syncKey: () => syncKey });
  });

  beforeEach(async () => {
    await db.versionQueue.clear();
  });

  const version = (noteId: string, body: string, at: string): NoteVersion => ({ noteId, title: 'Trip', body, tags: ['travel'], hash: `hash-${body}`, at });

  test('versions written on one device list on the other, newest first, and each write is counted', async () => {
    const noteId = crypto.randomUUID();
    const before = versionsWritten();
    expect(await keepNoteVersion(writer, pubkey, syncKey, version(noteId, 'Day one: Porto', '2026-05-01T10:00:00.000Z'))).toEqual({ ok: true });
    expect(await keepNoteVersion(writer, pubkey, syncKey, version(noteId, 'Day two: Braga', '2026-05-02T10:00:00.000Z'))).toEqual({ ok: true });
    expect(versionsWritten()).toBe(before + 2);

    const listed = await listNoteVersions(reader, syncKey, noteId);
    expect(listed.map((entry) => entry.body)).toEqual(['Day two: Braga', 'Day one: Porto']);
    expect(listed[0]).toMatchObject({ noteId, title: 'Trip', tags: ['travel'], createdAt: '2026-05-02T10:00:00.000Z' });
    expect(Date.parse(listed[0]!.serverAt)).toBeGreaterThan(Date.parse(listed[0]!.createdAt));

    // A cleared key writes nothing.
    expect(await keepNoteVersion(writer, pubkey, new Uint8Array(32), version(noteId, 'late', '2026-05-03T10:00:00.000Z'))).toEqual({
      ok: false, code: 'signed_out', message: 'encryption key cleared',
    });
    expect(await listNoteVersions(reader, syncKey, noteId)).toHaveLength(2);
  });

  test('a version sealed for another note is left out of the listing', async () => {
    const noteId = crypto.randomUUID();
    const other = crypto.randomUUID();
    await keepNoteVersion(writer, pubkey, syncKey, version(noteId, 'its own', '2026-05-01T10:00:00.000Z'));
    const forged = encryptNote({ title: 'Trip', body: 'moved here', tags: [] }, syncKey, { id: other, kind: 'version' });
    const { error } = await writer.from('note_versions').insert({ note_id: noteId, user_pubkey: pubkey, ciphertext: bytesToBase64(forged.ciphertext), nonce: bytesToBase64(forged.nonce) });
    expect(error).toBeNull();
    expect((await listNoteVersions(reader, syncKey, noteId)).map((entry) => entry.body)).toEqual(['its own']);
  });

  test('a note made offline: its queued versions wait for the note, then go, and leave the queue', async () => {
    const note = await createNote('Offline', 'first words');
    expect(await queueNoteVersion(version(note.id, 'first words', '2026-05-01T10:00:00.000Z'), note)).toBe(true);

    await drainVersionQueue(writer, pubkey, syncKey);
    expect(await db.versionQueue.count()).toBe(1);
    expect(await listNoteVersions(reader, syncKey, note.id)).toEqual([]);

    await updateNote(note.id, { syncedNonce: 'reached the service' });
    await drainVersionQueue(writer, pubkey, syncKey);
    expect(await db.versionQueue.count()).toBe(0);
    expect((await listNoteVersions(reader, syncKey, note.id)).map((entry) => entry.body)).toEqual(['first words']);
  });
});
