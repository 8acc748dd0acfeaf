import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { ImportBudget } from '../import/zipReader';
import { buildZip } from '../import/zipTesting';
import { BackupWrongKeyError, decryptFullBackupZip, sealFullBackup } from './backupFormat';
import { describeMissing, type MissingWords } from './backupActions';
import { parseFullBackup, type MissingMedia, type ReadWords } from './fullBackup';

const key = new Uint8Array(32).fill(6);
const manifest = JSON.stringify({ version: 2, format: 'tessellarium-backup', noteCount: 1, images: {}, attachments: {} });
const openWords = { tooSmall: (size: number) => `too small ${size}`, wrongAccount: 'wrong account', invalidPhrase: 'invalid', wrongPhrase: 'wrong phrase' };
const readWords: ReadWords = { reading: 'r', parsing: 'p', noManifest: 'no manifest', unrecognised: (f) => f, noNotes: 'no notes', countMismatch: () => 'mismatch', fileSize: (b) => `${b} B` };
const budget = () => new ImportBudget({ entryBytes: 4_000, totalBytes: 40_000, mediaBytes: 2_000, maxEntries: 20 });

beforeEach(async () => {
  await Promise.all(db.tables.map((table) => table.clear()));
});

describe('opening a sealed full backup for the restore', () => {
  it('fails a correctly sealed zip that lies about an entry with the import text', async () => {
    const zip = buildZip([
      { name: 'manifest.json', data: manifest },
      { name: 'small.md', data: `---\ntitle: "x"\n---\n\n${'x'.repeat(4_001)}`, deflate: true, declaredSize: 1 },
    ]);
    const opened = decryptFullBackupZip(await sealFullBackup(zip, key), key, openWords);
    await expect(parseFullBackup(opened, () => {}, readWords, budget())).rejects.toThrow('small.md expands past the 3.9 KB an import can read at once. Remove it from the export and try again.');
  });

  it('asks for another phrase when the account keys do not open it', async () => {
    const sealed = await sealFullBackup(buildZip([{ name: 'manifest.json', data: manifest }, { name: 'a.md', data: 'A' }]), new Uint8Array(32).fill(8));
    expect(() => decryptFullBackupZip(sealed, key, openWords)).toThrow(BackupWrongKeyError);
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
