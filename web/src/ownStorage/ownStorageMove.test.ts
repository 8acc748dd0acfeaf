import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../blobs/testing';
import { BlobError } from '../blobs/types';
import { emptyRun, fitsBack, moveRun, removeHeld, type MoveCounts } from './ownStorageMove';

const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const bytes = (n: number, size = 10) => new Uint8Array(size).fill(n);

/** A memory backend with the faults a move meets: refused reads or writes of chosen objects, a remove that fails. */
class FaultyBackend extends MemoryBackend {
  refuseGet = new Set<string>();
  refusePut = new Set<string>();
  refuseRemove = false;
  lieSize: string | null = null;
  override async get(uuid: string) {
    // The native side answers "too-large" for an object over its 110 MiB reach.
    if (this.refuseGet.has(uuid)) throw new BlobError('transient', 'too-large');
    const found = await super.get(uuid);
    return uuid === this.lieSize && found ? found.subarray(1) : found;
  }
  override async put(uuid: string, data: Uint8Array) {
    if (this.refusePut.has(uuid)) throw new BlobError('transient', 'too-large');
    return super.put(uuid, data);
  }
  override async remove(uuids: string[]) {
    if (this.refuseRemove) return { removed: uuids.slice(1), failed: uuids.slice(0, 1) };
    return super.remove(uuids);
  }
}

function filled(count: number): FaultyBackend {
  const backend = new FaultyBackend();
  for (let n = 1; n <= count; n += 1) backend.objects.set(id(n), bytes(n));
  return backend;
}

describe('moving files', () => {
  it('copies what the target lacks, counts what it already has, and leaves the source whole', async () => {
    const from = filled(5);
    const to = new FaultyBackend();
    to.objects.set(id(2), bytes(2));
    const seen: MoveCounts[] = [];
    const result = await moveRun(from, to, (counts) => seen.push(counts), () => false, { online: () => true });
    expect(result).toEqual({ done: true, counts: { total: 5, totalBytes: 50, copied: 5, copiedBytes: 50, copying: 0 } });
    expect([...to.objects.keys()].sort()).toEqual([1, 2, 3, 4, 5].map(id));
    expect(from.objects.size).toBe(5);
    expect(seen[0]).toMatchObject({ total: 5, copied: 1 });
    expect(Math.max(...seen.map((counts) => counts.copying))).toBeLessThanOrEqual(3);
  });

  it.each<[string, (from: FaultyBackend, to: FaultyBackend) => void, { stopped?: boolean; online?: boolean }, string]>([
    ['a file too large to read whole on the way back', (from) => from.refuseGet.add(id(3)), {}, 'from'],
    ['a file too large to write whole on the way in', (_from, to) => to.refusePut.add(id(3)), {}, 'to'],
    ['an object not as listed', (from) => (from.lieSize = id(3)), {}, 'from'],
    ['the user pausing', () => {}, { stopped: true }, 'stopped'],
    ['the connection gone', () => {}, { online: false }, 'offline'],
  ])('pauses at %s, keeps what it copied and finishes when run again', async (_case, fault, switches, why) => {
    const from = filled(6);
    const to = new FaultyBackend();
    fault(from, to);
    const result = await moveRun(from, to, () => {}, () => switches.stopped === true, { online: () => switches.online !== false });
    expect(result).toMatchObject({ done: false, why });
    expect(from.objects.size).toBe(6);
    for (const [uuid, data] of to.objects) expect(data).toEqual(from.objects.get(uuid));
    from.refuseGet.clear();
    from.lieSize = null;
    to.refusePut.clear();
    expect(await moveRun(from, to, () => {}, () => false, { online: () => true })).toMatchObject({ done: true });
    expect(to.objects.size).toBe(6);
  });

  it('replaces a target copy of another size only when asked to', async () => {
    const from = filled(1);
    const to = new FaultyBackend();
    to.objects.set(id(1), bytes(9, 3));
    await moveRun(from, to, () => {}, () => false, { online: () => true });
    expect(to.objects.get(id(1))).toEqual(bytes(9, 3));
    await moveRun(from, to, () => {}, () => false, { online: () => true, replace: true });
    expect(to.objects.get(id(1))).toEqual(bytes(1));
  });

  it('removes only source copies the target holds at the same size, or kept ones it lacks, after each confirmation', async () => {
    const from = filled(4);
    const to = new FaultyBackend();
    to.objects.set(id(1), bytes(1));
    to.objects.set(id(2), bytes(2, 3));
    expect(await removeHeld(from, to, new Set([id(3)]), () => false, async () => true)).toEqual({ removed: 2, left: 0 });
    expect([...from.objects.keys()].sort()).toEqual([id(2), id(4)]);
    const refused = filled(2);
    const copy = filled(2);
    expect(await removeHeld(refused, copy, new Set(), () => false, async () => false)).toEqual({ removed: 0, left: 2 });
    expect(refused.objects.size).toBe(2);
  });

  it('empties a storage, and a refused delete leaves it not done with one left', async () => {
    const backend = filled(3);
    expect(await emptyRun(backend)).toEqual({ done: true, left: 0 });
    const refusing = filled(3);
    refusing.refuseRemove = true;
    expect(await emptyRun(refusing)).toEqual({ done: false, left: 1 });
  });

  it('fits a move back against the room left and the largest file', () => {
    const entry = (n: number, size: number) => ({ uuid: id(n), size, createdAt: null, updatedAt: null });
    const files = [entry(1, 400), entry(2, 300)];
    expect(fitsBack(files, [entry(2, 300)], 100, { maxBytes: 1000, usedBytes: 500 })).toMatchObject({ fits: true, needBytes: 500, roomBytes: 500 });
    expect(fitsBack(files, [], 100, { maxBytes: 1000, usedBytes: 500 }).fits).toBe(false);
    expect(fitsBack([entry(3, 5_000_000_041)], [], 0, { maxBytes: null, usedBytes: 0 })).toMatchObject({ fits: false, tooLarge: [id(3)] });
  });
});
