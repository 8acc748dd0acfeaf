// The check a backup passes before it is placed: the real seal, opened again.
import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { buildZip } from '../import/zipTesting';
import { createBackupFormats, type FullZipBuilder } from './autoBackupFormats';
import type { AutoBackupContext } from './autoBackupRunner';

const key = new Uint8Array(32).fill(5);
const note = (id: string): NoteRecord =>
  ({ id, title: id, body: 'b', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null }) as NoteRecord;
const notes = [note('a'), note('b')];
const context = { notes, loaded: true, encryptionKey: key, settings: { folders: [] }, deviceName: '', deviceId: '', exporting: false } as AutoBackupContext<NoteRecord>;
const signal = new AbortController().signal;
const zipWith = (noteCount: number | null): FullZipBuilder => async () => ({
  zip: buildZip(noteCount === null ? [{ name: 'notes/a.md', data: 'x' }] : [{ name: 'manifest.json', data: JSON.stringify({ noteCount }) }]),
  missing: [],
});

describe('backup check before placing', () => {
  it('a text backup opens again with every item; another key or a cut file does not pass', async () => {
    const formats = createBackupFormats(zipWith(2));
    const built = await formats.build('text', notes, key, context, () => undefined, signal);
    expect(await formats.verify('text', built.bytes, key, 2)).toBe(true);
    expect(await formats.verify('text', built.bytes, key, 3)).toBe(false);
    expect(await formats.verify('text', built.bytes, new Uint8Array(32).fill(6), 2)).toBe(false);
    expect(await formats.verify('text', built.bytes.subarray(0, 30), key, 2)).toBe(false);
  });

  it.each([
    ['the manifest counts every item', zipWith(2), (bytes: Uint8Array) => bytes, true],
    ['the manifest counts fewer', zipWith(1), (bytes: Uint8Array) => bytes, false],
    ['there is no manifest', zipWith(null), (bytes: Uint8Array) => bytes, false],
    ['sealed bytes have a flipped byte', zipWith(2), (bytes: Uint8Array) => ((bytes[40] = (bytes[40] ?? 0) ^ 1), bytes), false],
  ])('a full backup whose %s: %s', async (_name, builder, damage, expected) => {
    const formats = createBackupFormats(builder);
    const built = await formats.build('full', notes, key, context, () => undefined, signal);
    const bytes = damage(built.bytes);
    expect(await formats.verify('full', bytes, key, 2)).toBe(expected);
  });
});
