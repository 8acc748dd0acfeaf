import { describe, expect, it } from 'vitest';
import type { MeaningSource } from '../graph/relatedNotes';
import type { NoteRecord } from '../notes/noteRecord';
import { createPluginState } from '../plugins/pluginState';
import { fakeHost, MemoryStore, pinOf, type Served } from '../plugins/testFixture';
import { createMeaningModel } from './onDeviceAiModel';
import { writeStaticModel } from './testModel';

const HOST = 'https://plugins.test';
const note = (id: string, title: string): NoteRecord =>
  ({ id, title, body: '', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null }) as NoteRecord;

function setUp(options: { demo?: boolean; hold?: boolean; vectors?: (bytes: Uint8Array) => Uint8Array } = {}) {
  const { vocabulary, vectors } = writeStaticModel([
    { token: 'river', row: [10, 1, 0] },
    { token: 'stream', row: [9, 2, 0] },
    { token: 'desk', row: [0, 0, 10] },
  ]);
  const files = [
    ['models/bekko256-vocab.txt', new TextEncoder().encode(vocabulary)],
    ['models/bekko256-vectors.bin', (options.vectors ?? ((bytes) => bytes))(vectors)],
  ] as const;
  const pins = files.map(([logical, bytes]) => pinOf(logical, bytes));
  const served = new Map<string, Served>(files.map(([, bytes], index) => [pins[index]!.path, { bytes, hold: options.hold }]));
  const host = fakeHost(served, 64);
  const store = new MemoryStore();
  const state = createPluginState();
  const flags = { enabled: false };
  const installed: { source: MeaningSource | null } = { source: null };
  const seen: string[] = [];
  state.subscribe(() => seen.push(state.get('smartConnections').status));
  const model = createMeaningModel({
    pins: () => pins,
    openStore: async () => store,
    fetcher: host.fetcher,
    hostUrl: HOST,
    demo: options.demo ?? false,
    state,
    setEnabled: (on) => (flags.enabled = on),
    publish: () => {},
    installSource: (source) => (installed.source = source),
  });
  return { model, store, state, flags, installed, pins, host, seen, status: () => state.get('smartConnections') };
}

describe('switching smart connections on', () => {
  it('deletes a stray file of its store, downloads and checks both files, loads the model and fills the neighbour list', async () => {
    const { model, store, flags, installed, pins, seen, status } = setUp();
    store.files.set('bekko256-vectors-000000000000.bin', new Uint8Array(4));
    await model.turnMeaningOn();
    expect(status()).toEqual({ status: 'on' });
    expect(seen[0]).toBe('downloading');
    expect(seen.slice(-2)).toEqual(['loading', 'on']);
    expect([...store.files.keys()].sort()).toEqual(pins.map((pin) => pin.path.split('/').pop()).sort());
    expect(flags.enabled).toBe(true);

    const notes = [note('r', 'River'), note('s', 'a stream'), note('d', 'desk')];
    await model.index.buildSliced(notes);
    expect(installed.source?.(notes[0]!)).toEqual(['s']);
    expect(model.nearestScored(notes[2]!, () => false, 5)).toEqual([]);
  });

  it('counts both downloads into one progress, never past the total', async () => {
    const { model, state, pins } = setUp();
    const total = pins[0]!.bytes + pins[1]!.bytes;
    const loaded: number[] = [];
    state.subscribe(() => {
      const now = state.get('smartConnections');
      if (now.status === 'downloading') {
        expect(now.total).toBe(total);
        loaded.push(now.loaded);
      }
    });
    await model.turnMeaningOn();
    expect(loaded[0]).toBe(0);
    expect(loaded.at(-1)).toBe(total);
    expect(loaded.length).toBeGreaterThan(2);
  });

  it.each([
    ['a vectors file one byte short', (bytes: Uint8Array) => bytes.slice(0, -1)],
    ['a vectors file of another kind', (bytes: Uint8Array) => Uint8Array.from([0, ...bytes.slice(1)])],
  ])('ends in "error" and loads nothing with %s', async (_, damage) => {
    const { model, flags, installed, status } = setUp({ vectors: damage });
    await model.turnMeaningOn();
    expect(status()).toEqual({ status: 'error' });
    expect([flags.enabled, installed.source, model.loaded()]).toEqual([false, null, false]);
  });

  it('answers "space" when the store is full, and "unavailable" in the demo without a request', async () => {
    const full = setUp();
    full.store.full = true;
    await full.model.turnMeaningOn();
    expect(full.status()).toEqual({ status: 'error', reason: 'space' });

    const demo = setUp({ demo: true });
    await demo.model.turnMeaningOn();
    expect(demo.status()).toEqual({ status: 'unavailable' });
    expect(demo.host.traces).toEqual([]);
  });

  it('reads kept files back without downloading them again', async () => {
    const { model, host } = setUp();
    await model.turnMeaningOn();
    model.turnMeaningOff();
    const requests = host.traces.length;
    await model.turnMeaningOn();
    expect(host.traces.length).toBe(requests);
    expect(model.loaded()).toBe(true);
  });
});

describe('switching off, removing and cancelling', () => {
  it('off forgets the model and the index but keeps the files; removing deletes them', async () => {
    const { model, store, flags, installed, status } = setUp();
    await model.turnMeaningOn();
    await model.index.buildSliced([note('r', 'river')]);
    model.turnMeaningOff();
    expect([status(), flags.enabled, installed.source, model.index.ready(), store.files.size]).toEqual([{ status: 'kept' }, false, null, false, 2]);
    await model.checkKeptModel();
    expect(status()).toEqual({ status: 'kept' });
    await model.removeMeaning();
    expect([status(), store.files.size]).toEqual([{ status: 'off' }, 0]);
    await model.checkKeptModel();
    expect(status()).toEqual({ status: 'off' });
  });

  it('a cancelled download sets no error and leaves the feature off', async () => {
    const { model, status, flags, host } = setUp({ hold: true });
    const turning = model.turnMeaningOn();
    await expect.poll(() => host.traces.length).toBe(2);
    await model.cancelMeaningDownload();
    await turning;
    expect([status(), flags.enabled, model.loaded()]).toEqual([{ status: 'off' }, false, false]);
  });
});
