import { describe, expect, it } from 'vitest';
import type { Trackers } from '../notes/noteRecord';
import {
  buildMergeBase, canonicalJson, compareTimes, fingerprint, mergeFields, mergedEditedAt, resolveWithBody, validMergeBase,
  type MergeFields, type MergeSide,
} from './noteMerge';

const T0 = '2026-01-01T10:00:00.000Z';
const T1 = '2026-01-01T11:00:00.000Z';
const T2 = '2026-01-01T12:00:00.000Z';

function fields(over: Partial<MergeFields> = {}): MergeFields {
  return { title: 'Title', body: 'Body', tags: [], trashed: false, starred: false, locked: false, pinProtected: false, type: 'note', folderId: null, archived: false, ...over };
}
const side = (over: Partial<MergeFields>, updatedAt: string, editedAt?: string): MergeSide => ({ fields: fields(over), updatedAt, ...(editedAt ? { editedAt } : {}) });

describe('fingerprints', () => {
  // Stored bases on every device hold these values: a change here makes every stored base look changed.
  it.each([
    ['', '26c8wzs8fs1'],
    ['hello', '1w5qdiamkoz'],
    [false, '9yen5t4k5w'],
    [null, '27ner4jgm9h'],
    [{ b: 1, a: [1, 'x'], c: undefined }, 'zxnvl7kf5g'],
  ])('%j prints as %s', (value, print) => expect(fingerprint(value)).toBe(print));

  it('sorts keys, drops undefined keys and writes undefined in lists as null', () => {
    expect(canonicalJson({ b: 1, a: [1, undefined], c: undefined })).toBe('{"a":[1,null],"b":1}');
    expect(fingerprint({ x: 1, y: 2 })).toBe(fingerprint({ y: 2, x: 1 }));
    expect(fingerprint('1')).not.toBe(fingerprint(1));
  });
});

describe('validMergeBase', () => {
  const base = buildMergeBase(fields({ tags: ['a'] }), 'n1', T0);
  it.each<[string, unknown, string, boolean]>([
    ['its own nonce', base, 'n1', true],
    ['another nonce', base, 'n2', false],
    ['a wrong version', { ...base, v: 2 }, 'n1', false],
    ['a field print missing', { ...base, f: { ...base.f, title: undefined } }, 'n1', false],
    ['archived missing', { ...base, f: { ...base.f, archived: undefined } }, 'n1', true],
    ['tags not texts', { ...base, t: [1] }, 'n1', false],
    ['a body that is not text', { ...base, b: 5 }, 'n1', false],
    ['k with a number', { ...base, k: { steps: 1 } }, 'n1', false],
    ['not an object', 'base', 'n1', false],
  ])('%s', (_name, candidate, nonce, valid) => expect(validMergeBase(candidate, nonce) !== undefined).toBe(valid));

  it('counts a base without archived as archived false', () => {
    const old = { ...base, f: { ...base.f } };
    delete (old.f as Record<string, string>).archived;
    const result = mergeFields(validMergeBase(old, 'n1'), side({ tags: ['a'], archived: true }, T0), side({ tags: ['a'], title: 'Server' }, T1));
    expect(result.rest.archived).toBe(true);
    expect(result.rest.title).toBe('Server');
  });
});

describe('mergeFields', () => {
  const base = buildMergeBase(fields({ tags: ['a', 'b'] }), 'n');
  it.each<[string, Partial<MergeFields>, Partial<MergeFields>, string, string, Omit<Partial<MergeFields>, 'body'> & { body?: string | null }]>([
    ['a local rename and a server star both survive', { title: 'Mine', tags: ['a', 'b'] }, { starred: true, tags: ['a', 'b'] }, T2, T1, { title: 'Mine', starred: true }],
    ['both renamed on a tie: the server wins', { title: 'Mine', tags: ['a', 'b'] }, { title: 'Theirs', tags: ['a', 'b'] }, T1, T1, { title: 'Theirs' }],
    ['both renamed, local later: local wins', { title: 'Mine', tags: ['a', 'b'] }, { title: 'Theirs', tags: ['a', 'b'] }, T2, T1, { title: 'Mine' }],
    ['an unparsable local time loses', { title: 'Mine', tags: ['a', 'b'] }, { title: 'Theirs', tags: ['a', 'b'] }, 'soon', T1, { title: 'Theirs' }],
    ['tags: local adds c, server drops a', { tags: ['a', 'b', 'c'] }, { tags: ['b'] }, T1, T2, { tags: ['b', 'c'] }],
    ['tags: both add, removals stay removed', { tags: ['b', 'x'] }, { tags: ['a', 'y'] }, T1, T2, { tags: ['y', 'x'] }],
    ['both changed the body: null', { body: 'L', tags: ['a', 'b'] }, { body: 'S', tags: ['a', 'b'] }, T2, T1, { body: null }],
    ['only the server changed the body', { tags: ['a', 'b'] }, { body: 'S', tags: ['a', 'b'] }, T2, T1, { body: 'S' }],
    ['folder moved locally, trashed on the server', { folderId: 'f', tags: ['a', 'b'] }, { trashed: true, tags: ['a', 'b'] }, T0, T1, { folderId: 'f', trashed: true }],
  ])('%s', (_name, l, s, lt, st, expected) => {
    const result = mergeFields(base, side(l, lt), side(s, st));
    const { body, ...rest } = expected;
    expect(result.rest).toMatchObject(rest);
    if (body !== undefined) expect(result.body).toBe(body);
  });

  it('without a base differing bodies are always null, other fields go by time', () => {
    const result = mergeFields(undefined, side({ body: 'L', title: 'Mine' }, T0), side({ body: 'S', title: 'Theirs' }, T1));
    expect(result.body).toBeNull();
    expect(result.rest.title).toBe('Theirs');
    expect(mergeFields(undefined, side({ body: 'same' }, T0), side({ body: 'same' }, T1)).body).toBe('same');
  });

  it('keeps absent trackers absent and a one-sided tracker change whole', () => {
    expect(mergeFields(base, side({ tags: ['a', 'b'] }, T0), side({ title: 'x', tags: ['a', 'b'] }, T1)).rest.trackers).toBeUndefined();
    const result = mergeFields(base, side({ tags: ['a', 'b'], trackers: { mood: 3 } }, T0), side({ tags: ['a', 'b'] }, T1));
    expect(result.rest.trackers).toEqual({ mood: 3 });
  });
});

describe('tracker merge', () => {
  type Case = [name: string, base: Trackers | undefined, local: Trackers | undefined, server: Trackers | undefined, localNewer: boolean, expected: Trackers | undefined];
  const sync = (v: unknown, c?: boolean) => ({ w: 'health', v, ...(c ? { c: true } : {}) });
  const cases: Case[] = [
    ['medications by id, a timestamped entry beats an older one',
      { mood: 1 },
      { mood: 2, medications: [{ medicationId: 'a', taken: 1, ts: '2026-01-02' }, { medicationId: 'c', taken: 1 }] },
      { mood: 3, medications: [{ medicationId: 'a', taken: 2, ts: '2026-01-03' }, { medicationId: 'b', taken: 1 }] },
      true,
      { mood: 2, medications: [{ medicationId: 'a', taken: 2, ts: '2026-01-03' }, { medicationId: 'b', taken: 1 }, { medicationId: 'c', taken: 1 }] }],
    ['emotions: union, server first, no repeats',
      {}, { emotions: ['calm', 'glad'] }, { emotions: ['tired', 'calm'] }, false,
      { emotions: ['tired', 'calm', 'glad'] }],
    ['sleep hours and quality decided apart',
      { sleep: { hours: 7, quality: 'ok' } }, { sleep: { hours: 8, quality: 'ok' } }, { sleep: { hours: 7, quality: 'good' } }, false,
      { sleep: { hours: 8, quality: 'good' } }],
    ['a step count the user overwrote beats a newer synced value',
      { steps: 100, healthSync: { steps: sync(100) } },
      { steps: 5000, healthSync: { steps: sync(100) } },
      { steps: 200, healthSync: { steps: sync(200) } }, false,
      { steps: 5000, healthSync: { steps: sync(100) } }],
    ['both synced values: the later side wins',
      { steps: 100, healthSync: { steps: sync(100) } },
      { steps: 300, healthSync: { steps: sync(300) } },
      { steps: 200, healthSync: { steps: sync(200) } }, false,
      { steps: 200, healthSync: { steps: sync(200) } }],
    ['a user-entered server value beats a locally synced one',
      { steps: 100, healthSync: { steps: sync(100) } },
      { steps: 300, healthSync: { steps: sync(300) } },
      { steps: 999, healthSync: { steps: sync(100) } }, true,
      { steps: 999, healthSync: { steps: sync(100) } }],
    ['an older base (no per-metric prints) takes healthSync entries from the later side',
      { mood: 1, healthSync: { steps: sync(1) }, steps: 1 },
      { mood: 2, healthSync: { steps: sync(1), water: sync(3) }, steps: 1 },
      { mood: 1, healthSync: { steps: sync(1), water: sync(4) }, steps: 1, energy: 2 }, true,
      { mood: 2, healthSync: { steps: sync(1), water: sync(3) }, steps: 1, energy: 2 }],
    ['a journal date on one side only survives',
      { mood: 1 }, { mood: 2, journalDate: '2026-01-05' }, { mood: 3 }, false,
      { mood: 3, journalDate: '2026-01-05' }],
    ['without any base the union is the result',
      undefined, { mood: 2, habits: { run: true } }, { energy: 1, habits: { read: true } }, false,
      { energy: 1, mood: 2, habits: { read: true, run: true } }],
    ['a key removed on one side is removed',
      { mood: 1, energy: 2 }, { mood: 1 }, { mood: 4, energy: 2 }, false,
      { mood: 4 }],
  ];
  it.each(cases)('%s', (_name, baseTrackers, local, server, localNewer, expected) => {
    const base = baseTrackers === undefined ? undefined : buildMergeBase(fields({ trackers: baseTrackers }), 'n');
    if (_name.startsWith('an older base')) for (const key of Object.keys(base!.k!)) if (key.startsWith('healthSync.')) delete base!.k![key];
    const [lt, st] = localNewer ? [T2, T1] : [T1, T2];
    const result = mergeFields(base, side({ trackers: local }, lt), side({ trackers: server }, st));
    expect(result.rest.trackers).toEqual(expected);
  });

  it('an older base with only the whole-sleep print decides sleep whole', () => {
    const base = buildMergeBase(fields({ trackers: { sleep: { hours: 7, quality: 'ok' } } }), 'n');
    delete base.k!['sleep.hours'];
    delete base.k!['sleep.quality'];
    const result = mergeFields(base, side({ trackers: { sleep: { hours: 8, quality: 'ok' } } }, T2), side({ trackers: { sleep: { hours: 7, quality: 'good' } } }, T1));
    expect(result.rest.trackers).toEqual({ sleep: { hours: 8, quality: 'ok' } });
  });
});

describe('mergedEditedAt and resolveWithBody', () => {
  const l = side({ title: 'A', body: 'x' }, T1, T0);
  const s = side({ title: 'B', body: 'x' }, T2, T1);
  it.each<[string, Partial<MergeFields>, string]>([
    ['result equals local text', { title: 'A', body: 'x' }, T0],
    ['result equals server text', { title: 'B', body: 'x' }, T1],
    ['result equals neither: the later edit', { title: 'C', body: 'x' }, T1],
  ])('%s', (_name, merged, expected) => expect(mergedEditedAt(l, s, fields(merged))).toBe(expected));

  it('equal text on both sides takes the later edit, else the server edit, else the local one', () => {
    const same = fields({ title: 'A' });
    expect(mergedEditedAt(side({ title: 'A' }, T0, T2), side({ title: 'A' }, T1, T1), same)).toBe(T2);
    expect(mergedEditedAt(side({ title: 'A' }, T0), side({ title: 'A' }, T1, T1), same)).toBe(T1);
    expect(mergedEditedAt(side({ title: 'A' }, T2, T0), side({ title: 'A' }, T1), same)).toBe(T0);
  });

  it('resolves the body to the chosen side and reports sameness with the server', () => {
    const base = buildMergeBase(fields(), 'n');
    const mine = side({ body: 'L' }, T1);
    const theirs = side({ body: 'S', starred: true }, T2);
    expect(resolveWithBody(base, mine, theirs, 'local')).toEqual({ fields: fields({ body: 'L', starred: true }), sameAsServer: false });
    expect(resolveWithBody(base, mine, theirs, 'server').sameAsServer).toBe(true);
  });

  it('compares times with unparsable ones earlier', () => {
    expect(compareTimes(T1, 'x')).toBeGreaterThan(0);
    expect(compareTimes('x', T1)).toBeLessThan(0);
    expect(compareTimes('b', 'a')).toBeGreaterThan(0);
  });
});
