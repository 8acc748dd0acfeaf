import { describe, expect, it } from 'vitest';
import { ArchiveError, ImportBudget } from './importBudget';
import { openTar as openWithTexts } from './tarReader';
import { makeTar } from './tarTesting';

const TAR_DAMAGED = 'damaged archive';
const TAR_CUT_SHORT = 'archive cut short';
const openTar = (data: Uint8Array, budget: ImportBudget) => openWithTexts(data, budget, { damaged: TAR_DAMAGED, cutShort: TAR_CUT_SHORT });

const LONG_DIR = `${'deep-folder-name/'.repeat(7)}resources`;
const LONG_NAME = `${'n'.repeat(120)}.md`;

const FILES = {
  'a.md': 'first',
  [`${LONG_DIR}/0123456789abcdef0123456789abcdef.png`]: 'picture bytes',
  [LONG_NAME]: 'long name',
  'folder/../escape.md': 'outside',
  '.hidden.md': 'hidden',
};

async function listing(data: Uint8Array): Promise<Record<string, string>> {
  const archive = await openTar(data, new ImportBudget());
  const out: Record<string, string> = {};
  for (const entry of archive.entries) out[entry.path] = await archive.text(entry);
  return out;
}

describe('openTar', () => {
  it.each(['pax', 'gnu', 'ustar'] as const)('reads %s archives with long paths and drops unsafe names', async (format) => {
    const files = format === 'ustar' ? { 'a.md': 'first', [`${LONG_DIR}/0123456789abcdef0123456789abcdef.png`]: 'picture bytes' } : FILES;
    const read = await listing(makeTar(format, files));
    expect(read['a.md']).toBe('first');
    expect(read[`${LONG_DIR}/0123456789abcdef0123456789abcdef.png`]).toBe('picture bytes');
    if (format !== 'ustar') expect(read[LONG_NAME]).toBe('long name');
    expect(Object.keys(read).some((path) => path.includes('escape') || path.includes('hidden'))).toBe(false);
  });

  it('takes the size from a pax record over the header', async () => {
    const data = makeTar('pax', { 'a.md': 'x'.repeat(700), 'b.md': 'second' });
    const archive = await openTar(data, new ImportBudget());
    expect(archive.entries.map((entry) => [entry.path, entry.size])).toEqual([
      ['a.md', 700],
      ['b.md', 6],
    ]);
    expect(archive.entries[0]!.modified).toBeGreaterThan(Date.UTC(2020, 0, 1));
  });

  const base = makeTar('gnu', { 'a.md': 'x'.repeat(1000), 'b.md': 'y' });
  const withHeader = (edit: (header: Uint8Array) => void): Uint8Array => {
    const copy = base.slice();
    edit(copy.subarray(0, 512));
    // Keep the checksum right, so the size field alone decides.
    copy.fill(0x20, 148, 156);
    const sum = copy.subarray(0, 512).reduce((total, byte) => total + byte, 0);
    copy.set(new TextEncoder().encode(`${sum.toString(8).padStart(6, '0')}\0 `), 148);
    return copy;
  };

  it.each([
    ['a non-numeric size', withHeader((header) => header.set(new TextEncoder().encode('00000zz0000\0'), 124)), TAR_DAMAGED],
    ['a negative base-256 size', withHeader((header) => header.fill(0xff, 124, 136)), TAR_DAMAGED],
    ['a broken checksum', (() => {
      const copy = base.slice();
      copy[10] = 0x41;
      return copy;
    })(), TAR_DAMAGED],
    ['a plain text file', new TextEncoder().encode('not a tar at all '.repeat(64)), TAR_DAMAGED],
    ['an entry running past the end', base.slice(0, 900), TAR_CUT_SHORT],
    ['a file ending inside a header', base.slice(0, 300), TAR_CUT_SHORT],
    ['no end blocks after the last entry', base.slice(0, 512 * 4), TAR_CUT_SHORT],
  ])('fails on %s', async (_label, data, message) => {
    await expect(openTar(data, new ImportBudget())).rejects.toThrow(message);
  });

  it('charges every entry, not its extension records, to the budget and reads under the caps', async () => {
    const data = makeTar('gnu', { 'one.md': '1', 'two.md': '2', 'three.md': '3' });
    await expect(openTar(data, new ImportBudget({ maxEntries: 2 }))).rejects.toBeInstanceOf(ArchiveError);
    const longNames = makeTar('pax', { [LONG_NAME]: '1', [`${LONG_NAME}.2`]: '2' });
    expect((await openTar(longNames, new ImportBudget({ maxEntries: 2 }))).entries).toHaveLength(2);
    const archive = await openTar(makeTar('gnu', { 'big.md': 'z'.repeat(3000) }), new ImportBudget({ entryBytes: 2000, mediaBytes: 2000 }));
    const [big] = archive.entries;
    await expect(archive.text(big!)).rejects.toMatchObject({ kind: 'entry-too-large' });
    expect(await archive.media(big!)).toBeNull();
  });
});
