import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { runImport, type RunWords } from '../import/runImport';
import { ImportBudget } from '../import/zipReader';
import { buildZip } from '../import/zipTesting';
import { BackupWrongKeyError, sealFullBackup } from './backupFormat';
import { describeMissing, restoreFullBackup, type FullRestoreDeps, type MissingWords } from './backupActions';
import type { MissingMedia } from './fullBackup';

const key = new Uint8Array(32).fill(6);
const runWords: RunWords = { untitled: 'Untitled', part: (t) => t, continued: (l) => l, progress: () => '', updating: '', colorName: (k) => k };
const manifest = JSON.stringify({ version: 2, format: 'tessellarium-backup', noteCount: 1, images: {}, attachments: {} });

function deps(over: Partial<FullRestoreDeps> = {}): FullRestoreDeps {
  return {
    gateClosed: () => null,
    syncKey: () => key,
    hold: () => () => {},
    write: (parsed) => runImport(parsed, { target: null }, {}, runWords),
    store: { hasPicture: async () => false, putPicture: async () => {}, hasAttachment: async () => false, putAttachment: async () => {} },
    status: () => {},
    budget: () => new ImportBudget({ entryBytes: 4_000, totalBytes: 40_000, mediaBytes: 2_000, maxEntries: 20 }),
    words: {
      tooSmall: (size) => `too small ${size}`, wrongAccount: 'wrong account', invalidPhrase: 'invalid', wrongPhrase: 'wrong phrase', writeFailed: 'write failed',
      reading: 'r', parsing: 'p', noManifest: 'no manifest', unrecognised: (f) => f, noNotes: 'no notes', countMismatch: () => 'mismatch', fileSize: (b) => `${b} B`,
      restoringPictures: () => '', restoringFiles: () => '',
    },
    ...over,
  };
}

beforeEach(async () => {
  await Promise.all(db.tables.map((table) => table.clear()));
});

describe('restoring a full backup', () => {
  it('fails a correctly sealed zip that lies about an entry with the import text, writing nothing', async () => {
    const zip = buildZip([
      { name: 'manifest.json', data: manifest },
      { name: 'small.md', data: `---\ntitle: "x"\n---\n\n${'x'.repeat(4_001)}`, deflate: true, declaredSize: 1 },
    ]);
    const sealed = await sealFullBackup(zip, key);
    await expect(restoreFullBackup(sealed, true, null, deps())).rejects.toThrow('small.md expands past the 3.9 KB an import can read at once. Remove it from the export and try again.');
    expect(await db.notes.count()).toBe(0);
  });

  it('asks for another phrase when the account keys do not open it, and waits for the gate', async () => {
    const sealed = await sealFullBackup(buildZip([{ name: 'manifest.json', data: manifest }, { name: 'a.md', data: 'A' }]), new Uint8Array(32).fill(8));
    await expect(restoreFullBackup(sealed, true, null, deps())).rejects.toBeInstanceOf(BackupWrongKeyError);
    await expect(restoreFullBackup(sealed, true, null, deps({ gateClosed: () => 'Restore waits' }))).rejects.toThrow('Restore waits');
    expect(await db.notes.count()).toBe(0);
  });
});

describe('the closing sentence for missing media', () => {
  const words: MissingWords = {
    pictures: (count) => `${count} picture${count === 1 ? '' : 's'}`,
    files: (count) => `${count} file${count === 1 ? '' : 's'}`,
    both: (pictures, files) => `${pictures} and ${files}`,
    failed: (items, count) => `failed ${items} (${count})`,
    notFound: (items, count) => `notFound ${items} (${count})`,
    tooLarge: (items, count) => `tooLarge ${items} (${count})`,
  };
  const item = (kind: 'image' | 'file', reason: MissingMedia['reason']): MissingMedia => ({ id: 'x', kind, reason });
  it.each([
    [[], ''],
    [[item('image', 'failed')], 'failed 1 picture (1)'],
    [[item('file', 'notFound'), item('file', 'notFound')], 'notFound 2 files (2)'],
    [[item('file', 'tooLarge'), item('image', 'failed'), item('file', 'failed')], 'failed 1 picture and 1 file (2) tooLarge 1 file (1)'],
  ])('%j', (missing, sentence) => {
    expect(describeMissing(missing, words)).toBe(sentence);
  });
});
