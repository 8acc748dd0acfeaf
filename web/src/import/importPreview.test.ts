import { beforeAll, describe, expect, it } from 'vitest';
import i18n, { ensureLocaleLoaded } from '../i18n';
import { type ArchiveError, corruptArchive, entryTooLarge, ImportBudget, unreadableArchive } from './importBudget';
import type { ImportItem, ParsedImport } from './importTypes';
import { buildPreview, estimatePhotoBytes, importCounts, importedToast, readFailure, uniqueTagCount, writeFailure } from './importPreview';

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);
const item = (extra: Partial<ImportItem> = {}): ImportItem => ({ title: 'T', body: '', tags: [], createdAt: '', updatedAt: '', ...extra });
const parsed = (notes: ImportItem[], extra: Partial<ParsedImport> = {}): ParsedImport => ({ source: 'x', notes, warnings: [], transforms: [], ...extra });

describe('buildPreview', () => {
  it.each<[string, ImportItem[], string]>([
    ['own-backup items', [item({ id: 'a' }), item({ id: 'b', type: 'link' })], 'backup'],
    ['bookmarks only', [item({ type: 'link' })], 'links'],
    ['contacts only', [item({ type: 'contact' })], 'contacts'],
    ['events only', [item({ type: 'event' })], 'events'],
    ['a mix', [item({ type: 'event' }), item()], 'new'],
    ['nothing', [], 'new'],
  ])('warns about %s', (_name, notes, headsUp) => {
    expect(buildPreview(parsed(notes)).headsUp).toBe(headsUp);
  });

  it('counts kinds in tile order and names the Import button by them', () => {
    const one = buildPreview(parsed([item({ type: 'journal' }), item({ type: 'journal' }), item({ type: 'journal' })]));
    expect(importCounts(one, t)).toBe('3 journal entries');
    const mixed = buildPreview(parsed([item({ type: 'task' }), item(), item({ type: 'persona' })]));
    expect(mixed.kinds.map((entry) => entry.kind)).toEqual(['note', 'task', 'persona']);
    expect(importCounts(mixed, t)).toBe('3 items');
    expect(importCounts(buildPreview(parsed([])), t)).toBe('0 items');
  });

  it('counts unique tags after the options, with inline tags of the bodies', () => {
    const source = parsed([
      item({ tags: ['a'], body: 'text #inline and #a', folderPath: ['Work'], browserTags: ['ff'] }),
      item({ tags: ['a'], folderPath: ['Work', 'Old'] }),
    ]);
    expect(uniqueTagCount(source, { folderTags: false, browserTags: false })).toBe(2);
    expect(uniqueTagCount(source, { folderTags: true, browserTags: true })).toBe(5);
  });
});

describe('estimatePhotoBytes', () => {
  it('sizes an even sample of at most 20 photos and multiplies the median', async () => {
    const blobs = new Map(Array.from({ length: 45 }, (_, index) => [`p${index}`, { name: 'p', data: new Uint8Array(index + 1), ceiling: 'contact' as const }]));
    blobs.set('other', { name: 'o', data: new Uint8Array(999), ceiling: undefined as never });
    const seen: number[] = [];
    const estimate = await estimatePhotoBytes(blobs, async (data) => {
      seen.push(data.length);
      return new Uint8Array(data.length * 2);
    });
    expect(seen).toEqual(Array.from({ length: 20 }, (_, index) => index * 2 + 1));
    expect(estimate).toBe(((19 + 21) / 2) * 2 * 45);
  });
});

describe('failure texts', () => {
  it.each<[string, unknown, string, string | null]>([
    ['a converter\'s own words', new Error('No notes in this export.'), 'No notes in this export.', null],
    ['an archive failure with the reader\'s detail', Object.assign(new Error('This file could not be opened.'), { detail: 'Corrupted zip: no end of central directory' }), 'This file could not be opened.', 'Corrupted zip: no end of central directory'],
    ['a language-level error', new TypeError('x is undefined'), 'This file could not be read. Check that it is the file Keep exported, then try again.', 'TypeError: x is undefined'],
    ['running out of memory', new RangeError('Array buffer allocation failed'), 'This file (2 MB) is too large to open on this device.', 'RangeError: Array buffer allocation failed'],
  ])('%s', (_name, error, message, detail) => {
    expect(readFailure(error, 'Keep', { name: 'keep.zip', size: 2 * 1024 * 1024 }, t, 'en')).toEqual({ message, detail });
  });

  const thrown = (act: () => void): ArchiveError => {
    try {
      act();
    } catch (error) {
      return error as ArchiveError;
    }
    throw new Error('nothing thrown');
  };

  describe('archive failures in the reader\'s language', () => {
    beforeAll(() => ensureLocaleLoaded('de'));
    const zip = { name: 'export.zip', size: 1 };

    // The English error message stays for logs; the window shows the translated sentence and keeps the reader's detail.
    it.each<[string, () => ArchiveError, string]>([
      ['a damaged structure', () => corruptArchive('no end of central directory'), 'Diese Datei konnte nicht geöffnet werden. Sie ist möglicherweise unvollständig oder beschädigt. Exportiere sie erneut und wähle die neue Datei.'],
      ['an unreadable entry', () => unreadableArchive('encrypted entry notes/a.md'), 'Diese Datei konnte nicht geöffnet werden. Sie ist möglicherweise unvollständig oder beschädigt. Exportiere sie erneut und wähle die neue Datei.'],
      ['an entry declared past its cap', () => entryTooLarge('media/film.mov', 256 * 1024 * 1024, 1536 * 1024 * 1024), 'media/film.mov wird entpackt 1,5 GB groß, mehr als die 256 MB, die ein Import auf einmal lesen kann. Entferne die Datei aus dem Export und versuche es erneut.'],
      ['an entry that runs past its cap', () => entryTooLarge('media/film.mov', 256 * 1024 * 1024), 'media/film.mov wird entpackt größer als die 256 MB, die ein Import auf einmal lesen kann. Entferne die Datei aus dem Export und versuche es erneut.'],
      ['too many entries', () => thrown(() => new ImportBudget({ maxEntries: 500_000 }).chargeEntries(500_001, 'zip')), 'Diese ZIP-Datei listet mehr als 500.000 Dateien auf, mehr, als ein echter Export je enthält. Exportiere sie erneut und wähle die neue Datei.'],
      ['too many bytes', () => thrown(() => new ImportBudget({ totalBytes: 1024 ** 3 }).chargeBytes(1024 ** 3 + 1)), 'Diese Datei wird entpackt größer als 1 GB, mehr, als ein echter Export je enthält. Exportiere sie erneut und wähle die neue Datei.'],
    ])('%s', (_name, make, german) => {
      const error = make();
      expect(readFailure(error, 'Keep', zip, i18n.getFixedT('de'), 'de')).toEqual({ message: german, detail: error.detail });
      expect(readFailure(error, 'Keep', zip, t, 'en')).toEqual({ message: error.message, detail: error.detail });
    });

    // The reader that hit the cap names what it opened, whatever the picked file is called.
    it.each([
      ['a Joplin tar', 'notes.jex'],
      ['a OneNote cabinet', 'Notebook.onepkg'],
      ['a tar named like a zip', 'export.zip'],
    ])('names %s past the entry cap an archive, not a zip', (_name, fileName) => {
      const error = thrown(() => new ImportBudget({ maxEntries: 10 }).chargeEntries(11, 'archive'));
      const file = { name: fileName, size: 1 };
      expect(readFailure(error, 'Joplin', file, t, 'en').message).toBe('This archive lists more than 10 files, more than any real export holds. Export it again and pick the new file.');
      expect(readFailure(error, 'Joplin', file, i18n.getFixedT('de'), 'de').message).toBe('Dieses Archiv listet mehr als 10 Dateien auf, mehr, als ein echter Export je enthält. Exportiere es erneut und wähle die neue Datei.');
    });

    it('names a zip past the entry cap a zip, whatever the file is called', () => {
      const error = thrown(() => new ImportBudget({ maxEntries: 10 }).chargeEntries(11, 'zip'));
      expect(readFailure(error, 'Word', { name: 'Report.docx', size: 1 }, t, 'en').message).toBe('This zip lists more than 10 files, more than any real export holds. Export it again and pick the new file.');
    });
  });

  it.each<[string, Parameters<typeof writeFailure>[0], string]>([
    ['a refused write', { kind: 'refused', errors: ['one', 'two'] }, 'Nothing was imported, and your notes, folders and files are as they were. one\ntwo'],
    ['a failure before the write', { kind: 'failed', error: new Error('boom'), written: false }, 'Nothing was imported, and your notes, folders and files are as they were. boom'],
    ['a failure after the write', { kind: 'failed', error: new Error('late'), written: true }, 'late'],
  ])('%s', (_name, outcome, message) => {
    expect(writeFailure(outcome, t).message).toBe(message);
  });

  it.each([
    [{ imported: 1 }, 'Imported 1 note. Syncing…'],
    [{ imported: 0, skippedDuplicates: 3 }, 'Imported 0 notes. Syncing… 3 skipped as already saved.'],
    [{ imported: 2, updated: 1, unchanged: 4 }, 'Restored. 2 added, 1 updated, 4 already up to date.'],
  ])('the toast for %j', (result, text) => {
    expect(importedToast(result, t)).toBe(text);
  });
});
