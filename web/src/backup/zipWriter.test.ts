import { execFileSync } from 'node:child_process';
import { closeSync, mkdtempSync, openAsBlob, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { ImportBudget, openZip } from '../import/zipReader';
import { StoredZipWriter, memorySink, type ZipSink } from './zipWriter';

// The writer's zips read back by our import reader and by two readers of other origin (Info-ZIP's
// `unzip -t` and Python's zipfile), below and past the format's 16-bit entry count and 32-bit
// sizes and offsets. The entry-count case is the real one, streamed to disk; the 4 GiB thresholds
// are lowered so the same 64-bit records appear in a small file.

const folder = mkdtempSync(join(tmpdir(), 'zq-zip64-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** A sink into a file on disk, gathering small writes into larger ones. */
function fileSink(path: string): ZipSink & { close(): void } {
  const fd = openSync(path, 'w');
  let pending: Uint8Array[] = [];
  let pendingBytes = 0;
  const flush = () => {
    for (const part of pending) writeSync(fd, part);
    pending = [];
    pendingBytes = 0;
  };
  return {
    write: async (bytes) => {
      pending.push(bytes.slice());
      pendingBytes += bytes.length;
      if (pendingBytes > 1 << 20) flush();
    },
    close: () => {
      flush();
      closeSync(fd);
    },
  };
}

const PYTHON_CHECK = `
import sys, zipfile, json
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    infos = z.infolist()
    print(json.dumps({"bad": bad, "count": len(infos), "first": z.read(infos[0]).decode(), "last": [infos[-1].filename, z.read(infos[-1]).decode()]}))
`;

function otherReaders(path: string) {
  const unzip = execFileSync('unzip', ['-tqq', path], { encoding: 'utf8' });
  const python = JSON.parse(execFileSync('python3', ['-c', PYTHON_CHECK, path], { encoding: 'utf8' })) as { bad: string | null; count: number; first: string; last: [string, string] };
  return { unzip, python };
}

const hasZip64End = (bytes: Uint8Array) => Buffer.from(bytes).includes(Buffer.from([0x50, 0x4b, 0x06, 0x06]));

describe('stored zip writer', () => {
  it('writes 65,536 entries through the 64-bit end records, read back by every reader', async () => {
    const path = join(folder, 'many.zip');
    const sink = fileSink(path);
    const writer = new StoredZipWriter(sink);
    const count = 65_536;
    for (let index = 0; index < count; index += 1) await writer.add(`notes/${index}.md`, new TextEncoder().encode(`#${index}`));
    await writer.finish();
    sink.close();

    const archive = await openZip(await openAsBlob(path), new ImportBudget({ maxEntries: 100_000 }));
    expect(archive.entries.length).toBe(count);
    expect(await archive.text(archive.find('notes/65535.md')!)).toBe('#65535');
    const { unzip, python } = otherReaders(path);
    expect(unzip).toBe('');
    expect(python).toEqual({ bad: null, count, first: '#0', last: ['notes/65535.md', '#65535'] });
  }, 120_000);

  it('writes sizes and offsets past the 32-bit limit through the extra field', async () => {
    const path = join(folder, 'large.zip');
    const sink = fileSink(path);
    const writer = new StoredZipWriter(sink, { offset: 1000, entries: 0xffff });
    const big = new Uint8Array(1500).map((_, index) => 65 + (index % 26));
    await writer.add('first.txt', new TextEncoder().encode('first'));
    await writer.add('big.bin', big);
    await writer.add('after/far.txt', new TextEncoder().encode('far away'));
    await writer.finish();
    sink.close();
    expect(hasZip64End(readFileSync(path))).toBe(true);

    const archive = await openZip(await openAsBlob(path), new ImportBudget());
    expect(archive.entries.map((entry) => entry.path)).toEqual(['first.txt', 'big.bin', 'after/far.txt']);
    expect(await archive.bytes(archive.find('big.bin')!)).toEqual(big);
    expect(await archive.text(archive.find('after/far.txt')!)).toBe('far away');
    const { unzip, python } = otherReaders(path);
    expect(unzip).toBe('');
    expect(python).toEqual({ bad: null, count: 3, first: 'first', last: ['after/far.txt', 'far away'] });
  });

  it('keeps a zip within the plain limits free of 64-bit records', async () => {
    const sink = memorySink();
    const writer = new StoredZipWriter(sink);
    await writer.add('a.md', new TextEncoder().encode('a'));
    await writer.finish();
    expect(hasZip64End(sink.bytes())).toBe(false);
    const archive = await openZip(sink.bytes(), new ImportBudget());
    expect(await archive.text(archive.find('a.md')!)).toBe('a');
  });
});
