import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { createMeaningIndex, dot } from './meaningIndex';
import { readStaticModel, type StaticModel } from './staticModel';
import { writeStaticModel } from './testModel';

// Rows chosen so each note's score against "anchor" is known: 42/100 exactly, and 41/√9573 ≈ 0.4190.
const ROWS = [
  { token: 'anchor', row: [100, 0, 0, 0] },
  { token: 'twin', row: [99, 0, 0, 1] },
  { token: 'close', row: [42, 90, 10, 6] },
  { token: 'near', row: [41, 88, 12, 2] },
  { token: 'far', row: [0, 0, 0, 100] },
];
const loadModel = () => {
  const { vocabulary, vectors } = writeStaticModel(ROWS);
  return readStaticModel(vocabulary, vectors);
};
const note = (id: string, title: string): NoteRecord =>
  ({ id, title, body: '', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null }) as NoteRecord;
const NOTES = [note('a', 'anchor'), note('t', 'twin'), note('c', 'close'), note('n', 'near'), note('f', 'far'), note('x', 'nothing known')];

function indexOver(model: { current: StaticModel | null }, clock = { now: 0, step: 0 }) {
  let yields = 0;
  const index = createMeaningIndex({
    model: () => model.current,
    now: () => (clock.now += clock.step),
    yieldToPage: async () => {
      yields += 1;
    },
  });
  return { index, yields: () => yields };
}

describe('meaning neighbours', () => {
  it('keeps a neighbour at 0.42 and drops one at 0.419; best first, cut to the count', async () => {
    const { index } = indexOver({ current: loadModel() });
    await index.buildSliced(NOTES);
    expect(index.nearestScored(NOTES[0]!, () => false, 10).map(({ id }) => id)).toEqual(['t', 'c']);
    expect(index.nearestScored(NOTES[0]!, () => false, 1).map(({ id }) => id)).toEqual(['t']);
    expect(index.nearestScored(NOTES[0]!, (id) => id === 't', 10).map(({ id }) => id)).toEqual(['c']);
  });

  it('leaves a text without known tokens out of the index, and answers nothing for it', async () => {
    const { index } = indexOver({ current: loadModel() });
    await index.buildSliced(NOTES);
    expect([index.size(), index.vector('x')]).toEqual([5, undefined]);
    expect(index.nearestScored(NOTES[5]!, () => false, 10)).toEqual([]);
  });

  it('answers nothing before the index is ready or without a model, and embeds an unindexed note on the spot', async () => {
    const model = { current: loadModel() as StaticModel | null };
    const { index } = indexOver(model);
    expect(index.nearestScored(NOTES[0]!, () => false, 10)).toEqual([]);
    await index.buildSliced(NOTES.slice(1));
    expect(index.nearestScored(NOTES[0]!, () => false, 10).map(({ id }) => id)).toEqual(['t', 'c']);
    model.current = null;
    expect(index.nearestScored(NOTES[0]!, () => false, 10)).toEqual([]);
  });

  it('follows changes: removed notes leave, updated ones move, and a full build is asked for past half the index', async () => {
    const { index } = indexOver({ current: loadModel() });
    expect(index.wantsFullBuild({})).toBe(true);
    await index.buildSliced(NOTES);
    const edited = [note('a', 'anchor'), note('t', 'far'), note('c', 'close'), note('n', 'anchor')];
    index.update(edited, { removed: ['c'], updated: ['t'], added: ['n'] });
    expect(index.nearestScored(NOTES[0]!, () => false, 10).map(({ id }) => id)).toEqual(['n']);
    expect(index.wantsFullBuild({ updated: ['a', 't'] })).toBe(false);
    expect(index.wantsFullBuild({ updated: ['a', 't'], added: ['z'] })).toBe(true);
  });
});

describe('building in slices', () => {
  it('yields once 12 ms have passed and a newer build or a lost model stops it', async () => {
    const model = { current: loadModel() as StaticModel | null };
    const clock = { now: 0, step: 5 };
    const { index, yields } = indexOver(model, clock);
    await index.buildSliced(NOTES);
    // 5 ms a note: a pause after every third note.
    expect(yields()).toBe(2);
    expect(index.ready()).toBe(true);

    const first = index.buildSliced([note('only', 'far'), ...NOTES]);
    model.current = null;
    await first;
    expect(index.size()).toBe(5);
  });

  it('is not ready after a build over no notes', async () => {
    const { index } = indexOver({ current: loadModel() });
    await index.buildSliced([]);
    expect(index.ready()).toBe(false);
  });
});

describe('duplicate notes', () => {
  const duplicates = [note('a', 'anchor'), note('b', 'anchor anchor'), note('t', 'twin'), note('c', 'close'), note('j', 'anchor')];

  it('pairs notes of at least 0.85 that pass the filter and are not dismissed, best first', async () => {
    const { index } = indexOver({ current: loadModel() });
    await index.buildSliced(duplicates);
    const pairs = await index.findDuplicates({ filter: (id) => id !== 'j', dismissed: (a, b) => a === 'b' && b === 't' });
    expect(pairs.map(({ a, b }) => `${a}${b}`)).toEqual(['ab', 'at']);
    expect(pairs[0]!.score).toBeCloseTo(1, 6);
    expect(await index.findDuplicates({ filter: () => true, dismissed: () => false, limit: 2 })).toHaveLength(2);
  });

  it('scores as the plain dot product does, with dimensions not a multiple of four', async () => {
    const odd = writeStaticModel([
      { token: 'one', row: [10, 20, 30, 40, 50, 60, 70] },
      { token: 'two', row: [11, 19, 30, 41, 50, 59, 70] },
    ]);
    const model = readStaticModel(odd.vocabulary, odd.vectors);
    const { index } = indexOver({ current: model });
    await index.buildSliced([note('1', 'one'), note('2', 'two')]);
    const [pair] = await index.findDuplicates({ filter: () => true, dismissed: () => false });
    expect(pair!.score).toBeCloseTo(dot(index.vector('1')!, index.vector('2')!), 6);
  });

  it('gives up with nothing when aborted or when the model goes', async () => {
    const model = { current: loadModel() as StaticModel | null };
    const { index } = indexOver(model, { now: 0, step: 20 });
    await index.buildSliced(duplicates);
    const stop = new AbortController();
    const aborted = index.findDuplicates({ filter: () => true, dismissed: () => false, signal: stop.signal });
    stop.abort();
    expect(await aborted).toEqual([]);
    const unloaded = index.findDuplicates({ filter: () => true, dismissed: () => false });
    model.current = null;
    expect(await unloaded).toEqual([]);
  });
});
