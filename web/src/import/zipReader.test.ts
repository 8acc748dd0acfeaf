import { describe, expect, it } from 'vitest';
import { ArchiveError, ImportBudget, type ImportLimits } from './importBudget';
import { foldersFromPaths, gunzipWithin, openZip, refuseTessellariumBackupZip, rootPrefix, TESSELLARIUM_BACKUP_REFUSAL } from './zipReader';
import { buildZip, type FixtureEntry, type FixtureOptions } from './zipTesting';
import { gzipSync } from 'node:zlib';
import { Blob as NodeBlob } from 'node:buffer';

const SMALL: Partial<ImportLimits> = { totalBytes: 10_000, maxEntries: 10, entryBytes: 4_000, mediaBytes: 2_000 };

async function failure(run: () => Promise<unknown>): Promise<ArchiveError> {
  try {
    await run();
  } catch (error) {
    if (error instanceof ArchiveError) return error;
    throw error;
  }
  throw new Error('expected an archive error');
}

describe('openZip', () => {
  it('lists files under normalised paths and reads stored and deflated entries from bytes and from a File', async () => {
    const zip = buildZip([
      { name: 'Notes/', data: '' },
      { name: 'Notes/a.md', data: '# Ä title\n', deflate: true },
      { name: 'Notes\\./sub\\b.md', data: '\uFEFFbody' },
      { name: 'Notes/.hidden.md', data: 'no' },
      { name: '__MACOSX/Notes/._a.md', data: 'no' },
      { name: 'Notes/__MACOSX/c.md', data: 'no' },
      { name: '../../x.md', data: 'no' },
      { name: 'a/../b.md', data: 'no' },
    ]);
    for (const data of [zip, new File([zip as Uint8Array<ArrayBuffer>], 'export.zip')]) {
      const archive = await openZip(data, new ImportBudget());
      expect(archive.entries.map((entry) => entry.path)).toEqual(['Notes/a.md', 'Notes/sub/b.md']);
      expect(await archive.text(archive.find('Notes/a.md')!)).toBe('# Ä title\n');
      // The byte-order mark is the caller's to strip.
      expect(await archive.text(archive.find('Notes/sub/b.md')!)).toBe('\uFEFFbody');
      expect(archive.find('b.md')).toBeUndefined();
      expect(archive.find('../../x.md')).toBeUndefined();
      expect(archive.budget.entries).toBe(8);
    }
  });

  it("dates each entry by its extended timestamp, else its local MS-DOS time, else not at all", async () => {
    const zip = buildZip([
      { name: 'dos.md', data: 'a', modified: new Date(2024, 4, 1, 12, 30, 14) },
      { name: 'both.md', data: 'b', modified: new Date(2001, 0, 1), stamp: Date.UTC(2024, 4, 1, 10, 0, 0) / 1000 },
      { name: 'none.md', data: 'c' },
    ]);
    const archive = await openZip(zip, new ImportBudget());
    expect(archive.entries.map((entry) => entry.modified)).toEqual([new Date(2024, 4, 1, 12, 30, 14).getTime(), Date.UTC(2024, 4, 1, 10, 0, 0), null]);
  });

  it('reads ZIP64 end records and ZIP64 record fields', async () => {
    const zip = buildZip([{ name: 'one.md', data: 'first', deflate: true, zip64: 'extra' }, { name: 'two.md', data: 'second' }], { zip64: true });
    const archive = await openZip(zip, new ImportBudget());
    expect(await Promise.all(archive.entries.map((entry) => archive.text(entry)))).toEqual(['first', 'second']);
  });

  it('reads entries past 2^31 bytes of a file by range, without holding the file', async () => {
    // Node's Blob keeps its parts by reference: 2 GiB of padding costs one MiB here.
    const mib = new NodeBlob([new Uint8Array(1 << 20)]);
    const padding = 2_049;
    const zip = buildZip([{ name: 'far/away.md', data: 'past the 2 GiB mark', deflate: true, zip64: 'extra' }], { zip64: true, base: padding * (1 << 20) });
    const file = new NodeBlob([...Array<NodeBlob>(padding).fill(mib), zip]) as unknown as Blob;
    expect(file.size).toBeGreaterThan(2 ** 31);
    const archive = await openZip(file, new ImportBudget());
    expect(archive.entries[0]?.offset).toBeGreaterThan(2 ** 31);
    expect(await archive.text(archive.entries[0]!)).toBe('past the 2 GiB mark');
  });

  const entry: FixtureEntry = { name: 'a.md', data: 'text' };
  const damaged: [string, () => Uint8Array, string][] = [
    ['no end record', () => buildZip([entry]).subarray(0, 40), 'no end of central directory'],
    ['a directory past its end', () => buildZip([entry], { directoryShift: 5 }), 'central directory out of range'],
    ['another volume', () => buildZip([entry], { disk: 1 }), 'multi-volume zip is not supported'],
    ['a ZIP64 end record on another volume', () => buildZip([entry], { zip64: true, disk: 2 }), 'multi-volume zip is not supported'],
    ['a saturated end record without a locator', () => buildZip([entry], { saturate: true }), 'no ZIP64 locator'],
    ['a stray locator', () => buildZip([entry], { strayLocator: 0 }), 'unexpected ZIP64 locator'],
    ['a locator without its end record', () => buildZip([entry], { strayLocator: 0, saturate: true }), 'no ZIP64 end record'],
    ['a locator pointing past itself', () => buildZip([entry], { strayLocator: 4_000 }), 'ZIP64 end record out of range'],
    ['a locator past 2^53', () => buildZip([entry], { strayLocator: 2 ** 60 }), '64-bit value out of range'],
    ['a broken central record', () => buildZip([entry], { breakDirectory: true }), 'bad central directory record'],
    ['an entry past the directory', () => buildZip([{ ...entry, offset: 9_999 }]), 'entry offset out of range'],
    ['records sharing one entry', () => buildZip([entry], { repeatRecords: 1 }), 'entry offset out of range'],
    ['an entry inside another', () => buildZip([{ name: 'a.md', data: 'x'.repeat(100) }, { name: 'b.md', data: 'y', offset: 40 }]), 'entry offset out of range'],
    ['a ZIP64 offset without its extra field', () => buildZip([{ ...entry, zip64: 'no-extra' }]), 'no ZIP64 offset'],
  ];
  it.each(damaged)('refuses %s as corrupted', async (_case, make, reason) => {
    const error = await failure(() => openZip(make(), new ImportBudget()));
    expect([error.kind, error.detail]).toEqual(['corrupt', `Corrupted zip: ${reason}`]);
    expect(error.message).toMatch(/^This file could not be opened\./);
  });

  it('refuses a record that runs past the directory', async () => {
    const zip = buildZip([entry]);
    // The end record states a directory one byte shorter than its only record.
    const view = new DataView(zip.buffer, zip.byteOffset);
    view.setUint32(zip.length - 10, view.getUint32(zip.length - 10, true) - 1, true);
    const error = await failure(() => openZip(zip, new ImportBudget()));
    expect(error.detail).toBe('Corrupted zip: central directory record out of range');
  });

  it('counts central records, not the stated count, and charges them to the one budget', async () => {
    const lying = buildZip([entry], { repeatRecords: 10, statedCount: 2 });
    const refused = await failure(() => openZip(lying, new ImportBudget(SMALL)));
    expect(refused.kind).toBe('budget-entries');
    expect(refused.message).toBe('This zip lists more than 10 files, more than any real export holds. Export it again and pick the new file.');

    const ten = Array.from({ length: 10 }, (_, index) => ({ name: `${index}.md`, data: 'x' }));
    const exact = buildZip(ten, { statedCount: 1 });
    expect((await openZip(exact, new ImportBudget(SMALL))).entries).toHaveLength(10);

    // Two archives of one run share the count.
    const budget = new ImportBudget(SMALL);
    await openZip(buildZip(ten.slice(0, 6)), budget);
    expect((await failure(() => openZip(buildZip(ten.slice(0, 5)), budget))).kind).toBe('budget-entries');
  });

  it('refuses an entry declared past the cap unread, and stops one that lies about its size', async () => {
    const garbage = new Uint8Array(64).fill(0xff);
    const declared = await openZip(buildZip([{ name: 'big.md', rawData: garbage, deflate: true, declaredSize: 5_000 }]), new ImportBudget(SMALL));
    const unread = await failure(() => declared.text(declared.entries[0]!));
    expect([unread.kind, unread.message]).toEqual([
      'entry-too-large',
      'big.md expands to 4.9 KB, more than the 3.9 KB an import can read at once. Remove it from the export and try again.',
    ]);

    const lying = await openZip(buildZip([{ name: 'dir/small.md', data: 'x'.repeat(4_001), deflate: true, declaredSize: 1 }]), new ImportBudget(SMALL));
    const stopped = await failure(() => lying.bytes(lying.entries[0]!));
    expect(stopped.message).toBe('small.md expands past the 3.9 KB an import can read at once. Remove it from the export and try again.');

    // Sizes that lie within the cap still give exactly the entry's bytes.
    const data = 'y'.repeat(3_000);
    const sized = await openZip(buildZip([
      { name: 'under.bin', data, deflate: true, declaredSize: 10 },
      { name: 'over.bin', data: 'short', deflate: true, declaredSize: 3_999 },
    ]), new ImportBudget(SMALL));
    expect((await Promise.all(sized.entries.map((entry) => sized.bytes(entry)))).map((bytes) => new TextDecoder().decode(bytes))).toEqual([data, 'short']);
  });

  it('answers nothing for media over the media cap, declared or not, but never swallows the budget', async () => {
    const archive = await openZip(
      buildZip([
        { name: 'declared.png', data: 'x', declaredSize: 2_001 },
        { name: 'lying.png', data: 'y'.repeat(2_001), deflate: true, declaredSize: 10 },
        { name: 'fine.png', data: 'z'.repeat(2_000), deflate: true },
      ]),
      new ImportBudget(SMALL),
    );
    const [declared, lying, fine] = archive.entries;
    expect(await archive.media(declared!)).toBeNull();
    expect(await archive.media(lying!)).toBeNull();
    expect((await archive.media(fine!))?.length).toBe(2_000);

    const spent = new ImportBudget({ ...SMALL, totalBytes: 2_500 });
    const again = await openZip(buildZip([{ name: 'a.png', data: 'a'.repeat(1_500), deflate: true }, { name: 'b.png', data: 'b'.repeat(1_500), deflate: true }]), spent);
    await again.media(again.entries[0]!);
    expect((await failure(() => again.media(again.entries[1]!))).kind).toBe('budget-bytes');
  });

  it('makes inner archives and gzip members draw on the outer budget', async () => {
    const inner = buildZip([{ name: 'bomb.txt', data: '0'.repeat(3_000), deflate: true }]);
    // Stored inner zips are opened where they lie, compressed ones once read; both are charged as read.
    const outer = buildZip(Array.from({ length: 5 }, (_, index) => ({ name: `inner${index}.zip`, data: inner, deflate: index % 2 === 1 })));
    for (const data of [outer, new File([outer as Uint8Array<ArrayBuffer>], 'outer.zip')]) {
      const budget = new ImportBudget({ ...SMALL, totalBytes: 8_000, entryBytes: 4_000 });
      const read: string[] = [];
      const error = await failure(async () => {
        const archive = await openZip(data, budget);
        for (const entry of archive.entries) {
          const nested = await archive.open(entry);
          for (const file of nested.entries) read.push((await nested.text(file)).slice(0, 3));
        }
      });
      expect([error.kind, error.message]).toEqual([
        'budget-bytes',
        'This file expands to more than 7.8 KB, more than any real export holds. Export it again and pick the new file.',
      ]);
      // Two inner bombs and their zips fit the 8,000 bytes; the third bomb passes them.
      expect(read).toEqual(['000', '000']);
      expect(budget.bytes).toBeGreaterThan(8_000);
    }
    const tooBig = await openZip(buildZip([{ name: 'big.zip', data: buildZip([{ name: 'a.md', data: 'a'.repeat(4_500) }]) }]), new ImportBudget(SMALL));
    expect((await failure(() => tooBig.open(tooBig.entries[0]!))).message).toMatch(/^big\.zip expands to 4\.[0-9] KB, more than the 3\.9 KB/);

    const gz = gzipSync(Buffer.from('g'.repeat(4_001)));
    expect((await failure(() => gunzipWithin(new Uint8Array(gz), new ImportBudget(SMALL), 'notes.json.gz'))).message).toMatch(/^notes\.json\.gz expands past the 3\.9 KB/);
    expect(new TextDecoder().decode(await gunzipWithin(new Uint8Array(gzipSync(Buffer.from('ok'))), new ImportBudget(SMALL), 'x.gz'))).toBe('ok');
  });

  it('reports damaged entry data and unknown methods as unreadable', async () => {
    const archive = await openZip(buildZip([{ name: 'bad.md', rawData: new Uint8Array([0xff, 0xff, 0xff]), deflate: true }]), new ImportBudget());
    const error = await failure(() => archive.text(archive.entries[0]!));
    expect(error.kind).toBe('unreadable');
    expect(error.detail).toMatch(/^bad\.md: /);
  });
});

describe('archive folders', () => {
  it.each([
    [['Export/a.md', 'Export/sub/b.md'], 'Export'],
    [['Export/a.md', 'Other/b.md'], null],
    [['a.md', 'Export/b.md'], null],
    [[], null],
  ])('root prefix of %j is %j', (paths, root) => {
    expect(rootPrefix(paths)).toBe(root);
  });

  it('makes one folder per distinct prefix, parents first, and stops creating at 2,000', () => {
    let next = 0;
    const made = foldersFromPaths(['b/c', 'a', 'b', '', 'b/c/d', 'b/e'], () => `f${(next += 1)}`);
    expect(made.folders.map((folder) => [folder.name, folder.parentId, folder.order])).toEqual([
      ['a', null, 0],
      ['b', null, 1],
      ['c', 'f2', 0],
      ['d', 'f3', 0],
      ['e', 'f2', 1],
    ]);
    expect(Object.fromEntries(made.dirToFolderId)).toEqual({ a: 'f1', b: 'f2', 'b/c': 'f3', 'b/c/d': 'f4', 'b/e': 'f5' });

    const many = foldersFromPaths(Array.from({ length: 2_001 }, (_, index) => `top/${String(index).padStart(4, '0')}`));
    expect(many.folders).toHaveLength(2_000);
    // The last path maps to the deepest folder reached, its parent.
    expect(many.dirToFolderId.get('top/2000')).toBe(many.folders[0]!.id);
  });

  it('refuses our own backup under the root prefix and lets other manifests through', async () => {
    const ours = JSON.stringify({ format: 'tessellarium-backup', version: 1 });
    const cases: [FixtureEntry[], FixtureOptions, string | null, boolean][] = [
      [[{ name: 'manifest.json', data: ours }], {}, null, true],
      [[{ name: 'Backup/manifest.json', data: ours }, { name: 'Backup/a.md', data: '' }], {}, 'Backup', true],
      [[{ name: 'manifest.json', data: '{"format":"other"}' }], {}, null, false],
      [[{ name: 'manifest.json', data: 'not json' }], {}, null, false],
    ];
    for (const [entries, options, root, refused] of cases) {
      const archive = await openZip(buildZip(entries, options), new ImportBudget());
      const result = refuseTessellariumBackupZip(archive, root);
      if (refused) await expect(result).rejects.toThrow(TESSELLARIUM_BACKUP_REFUSAL);
      else await expect(result).resolves.toBeUndefined();
    }
  });
});
