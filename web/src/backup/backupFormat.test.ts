import { afterEach, describe, expect, it } from 'vitest';
import { deriveEncryptionKey } from '../crypto/keys';
import { clearKeyRing, installKeyRing } from '../crypto/keyRing';
import { phraseToSeed } from '../crypto/phrase';
import { encodeZipBackup } from '../crypto/seal';
import {
  BackupWrongKeyError,
  backupFileName,
  buildBackupPayload,
  buildEncryptedTextBackup,
  decryptBackup,
  decryptBackupWithForeignPhrase,
  decryptFullBackupZip,
  decryptFullBackupZipWithForeignPhrase,
  sealFullBackup,
  withBackupKey,
  type BackupNote,
} from './backupFormat';

const PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
const words = {
  tooSmall: (size: number) => `too small ${size}`,
  wrongAccount: 'wrong account',
  invalidPhrase: 'invalid phrase',
  wrongPhrase: 'wrong phrase',
};
const key = (fill: number) => new Uint8Array(32).fill(fill);
const epochKeys = (fill: number) => ({ sync: key(fill), local: key(fill + 100), inbox: key(fill + 200) });

const note = (over: Partial<BackupNote> = {}): BackupNote => ({
  id: 'n1',
  title: 'Title',
  body: 'Body',
  tags: ['a'],
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-02T00:00:00.000Z',
  starred: 0,
  trashed: 0,
  locked: 0,
  pinProtected: 0,
  ...over,
});

afterEach(() => clearKeyRing());

describe('the text backup payload', () => {
  it('holds only version, time and an empty list for an empty library', () => {
    expect(JSON.stringify(buildBackupPayload([], [], '2026-03-04T00:00:00.000Z', {}, {}, [], [], {}, {}))).toBe(
      '{"version":3,"exportedAt":"2026-03-04T00:00:00.000Z","notes":[]}',
    );
  });

  it('writes each item in the file key order, optional keys only when set', () => {
    const payload = buildBackupPayload(
      [
        note(),
        note({ id: 'n2', trashed: 1, type: 'task', folderId: 'f1', archived: 1, trackers: { mood: 3 }, editedAt: '2026-01-03T00:00:00.000Z' }),
        note({ id: 'n3', type: '', trackers: {} }),
      ],
      [{ id: 'f1', name: 'Work', parentId: null, order: 0 }],
      '2026-03-04T00:00:00.000Z',
      { 'folder:f1': { color: 'red' } },
      undefined,
      [{ id: 'sleep' }],
    );
    expect(Object.keys(payload)).toEqual(['version', 'exportedAt', 'notes', 'folders', 'itemStyles', 'factors']);
    expect(Object.keys(payload.notes[0]!)).toEqual(['id', 'title', 'body', 'tags', 'createdAt', 'updatedAt', 'starred', 'type', 'locked', 'pinProtected']);
    expect(Object.keys(payload.notes[1]!)).toEqual([
      'id', 'title', 'body', 'tags', 'createdAt', 'updatedAt', 'starred', 'trashed', 'type', 'locked', 'pinProtected', 'folderId', 'archived', 'trackers', 'editedAt',
    ]);
    expect(payload.notes[0]!.type).toBe('note');
    expect(payload.notes[2]!.type).toBe('note');
  });
});

describe('sealing', () => {
  it.each([[null], [new Uint8Array(0)], [key(0)]])('refuses a missing or zero key %#', async (bad) => {
    await expect(buildEncryptedTextBackup([note()], bad)).rejects.toThrow('backup key unavailable');
    await expect(sealFullBackup(new Uint8Array([1]), bad)).rejects.toThrow('backup key unavailable');
  });

  it('wipes the working copy of the key, also when the work fails', async () => {
    const copies: Uint8Array[] = [];
    const original = key(7);
    await withBackupKey(original, (copy) => void copies.push(copy));
    await expect(
      withBackupKey(original, (copy) => {
        copies.push(copy);
        throw new Error('boom');
      }),
    ).rejects.toThrow('boom');
    expect(copies.map((copy) => copy.every((byte) => byte === 0))).toEqual([true, true]);
    expect(original).toEqual(key(7));
  });

  it('opens a text backup with the current key, and with an earlier epoch the ring still holds', async () => {
    const sealed = await buildEncryptedTextBackup([note()], key(1));
    expect(sealed.length).toBeGreaterThan(24 + 16);
    expect((decryptBackup(sealed, key(1), words) as { notes: unknown[] }).notes).toHaveLength(1);

    installKeyRing(2, new Map([[1, epochKeys(1)]]));
    expect((decryptBackup(sealed, key(2), words) as { version: number }).version).toBe(3);
    const zip = new Uint8Array(100).fill(9);
    expect(decryptFullBackupZip(await sealFullBackup(zip, key(1)), key(2), words)).toEqual(zip);
  });

  it.each([
    ['a 24-byte text backup', 'text', 24, 'too small 24'],
    ['a 39-byte text backup, shorter than a tag', 'text', 39, 'too small 39'],
    ['a 40-byte full backup', 'full', 40, 'too small 40'],
  ])('%s is empty or incomplete', (_what, kind, size, message) => {
    const bytes = new Uint8Array(size).fill(3);
    const open = () => (kind === 'text' ? decryptBackup(bytes, key(1), words) : decryptFullBackupZip(bytes, key(1), words));
    expect(open).toThrow(message);
    try {
      open();
    } catch (error) {
      expect(error).not.toBeInstanceOf(BackupWrongKeyError);
    }
  });

  it('another account\'s file gives the wrong-key error the restore flow asks a phrase for', async () => {
    const sealed = await buildEncryptedTextBackup([note()], key(5));
    expect(() => decryptBackup(sealed, key(1), words)).toThrow(new BackupWrongKeyError('wrong account'));
    const full = await sealFullBackup(new Uint8Array(64), key(5));
    expect(() => decryptFullBackupZip(full, key(1), words)).toThrow(BackupWrongKeyError);
  });
});

describe('opening with another recovery phrase', () => {
  const phraseKey = deriveEncryptionKey(phraseToSeed(PHRASE));

  it('opens with the phrase typed in capitals with double spaces', async () => {
    const sealed = await buildEncryptedTextBackup([note({ title: 'From the old account' })], phraseKey);
    const typed = `  ${PHRASE.toUpperCase().split(' ').join('  ')} `;
    expect((decryptBackupWithForeignPhrase(sealed, typed, words) as { notes: Array<{ title: string }> }).notes[0]!.title).toBe('From the old account');
    const zip = new Uint8Array([80, 75, 3, 4, 1, 2, 3]);
    expect(decryptFullBackupZipWithForeignPhrase(encodeZipBackup(zip, phraseKey), typed, words)).toEqual(zip);
  });

  it.each([
    ['not a phrase', 'legal winner thank', 'invalid phrase'],
    ['a valid phrase of another account', 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about', 'wrong phrase'],
  ])('%s gives its own text', async (_what, phrase, message) => {
    const sealed = await buildEncryptedTextBackup([note()], phraseKey);
    expect(() => decryptBackupWithForeignPhrase(sealed, phrase, words)).toThrow(new BackupWrongKeyError(message));
  });

  it('reports a cut-short file as incomplete rather than asking again', () => {
    expect(() => decryptFullBackupZipWithForeignPhrase(new Uint8Array(40), PHRASE, words)).toThrow('too small 40');
  });
});

describe('file names', () => {
  it.each([
    ['text', 'tessellarium-backup-2026-03-04.zqbackup'],
    ['full', 'tessellarium-backup-2026-03-04.zqbackupz'],
    ['zip', 'tessellarium-backup-2026-03-04.zip'],
  ] as const)('%s', (kind, name) => {
    expect(backupFileName(kind, new Date(2026, 2, 4, 23, 59))).toBe(name);
  });
});
