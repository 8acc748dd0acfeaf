import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { SearchEngine, type EngineReply, type EngineRequest } from './searchEngine';
import {
  SLICE_MS, buildSearchIndex, buildSearchIndexAsync, clearSearchIndex, hasSearchIndex, highlightTerms, idsContainingAllTerms, indexedCount,
  matchingSnippets, placeSearchIndex, searchIds, searchIndexRunsIn, searchList, updateSearchIndex, type Placement,
} from './searchIndex';
import { item } from './testItems';

const later = (run: () => void) => setTimeout(run, 0);

// Runs the engine in this thread but hands every message over in a later task, in order and as a
// copy, the way a worker does, so answers trail the requests that asked for them.
class AsyncWorker extends EventTarget {
  static received: EngineRequest['kind'][] = [];
  // While set, messages wait for it (a worker busy with something long), still in order.
  static busy: Promise<void> | null = null;
  private readonly engine = new SearchEngine((reply) => later(() => this.deliver(reply)));

  constructor() {
    super();
    later(() => this.deliver({ kind: 'ready' }));
  }

  postMessage(message: EngineRequest): void {
    const copy = structuredClone(message);
    const take = () =>
      later(() => {
        AsyncWorker.received.push(copy.kind);
        this.engine.receive(copy);
      });
    if (AsyncWorker.busy === null) take();
    else void AsyncWorker.busy.then(take);
  }

  terminate(): void {}

  private deliver(reply: EngineReply): void {
    this.dispatchEvent(new MessageEvent('message', { data: reply }));
  }
}

// A worker whose script never loads: it takes messages and then reports an error.
class BrokenWorker extends EventTarget {
  static terminated = 0;

  constructor() {
    super();
    later(() => this.dispatchEvent(new Event('error')));
  }

  postMessage(): void {}

  terminate(): void {
    BrokenWorker.terminated += 1;
  }
}

const notes = [
  item({ id: 'meeting', title: 'Team meeting', body: 'Agenda and notes for the weekly sync' }),
  item({ id: 'meat', title: 'Butcher', body: 'Buy meat for Sunday' }),
  item({ id: 'resume', title: 'Résumé draft', body: 'Update the work history' }),
  item({ id: 'tagged', title: 'Reading list', body: 'Books', tags: ['library'] }),
  item({ id: 'arabic', title: 'ملاحظة', body: 'زيارة البيت غدا' }),
  item({ id: 'japanese', title: '買い物', body: '東京で会議があります' }),
];

const PLACEMENTS: { placement: Placement; worker: unknown }[] = [
  { placement: 'page', worker: undefined },
  { placement: 'worker', worker: AsyncWorker },
];

describe.each(PLACEMENTS)('index in the $placement', ({ placement, worker }) => {
beforeAll(() => {
  vi.stubGlobal('Worker', worker);
  placeSearchIndex(placement);
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => buildSearchIndex(notes));

describe('search', () => {
  it('matches prefixes, not fuzzily, and needs every term', async () => {
    expect(await searchIds('meet')).toEqual(['meeting']);
    expect(await searchIds('meet notes')).toEqual(['meeting']);
    expect(await searchIds('meet butcher')).toEqual([]);
    expect(await searchIds('   ')).toEqual([]);
  });

  it('folds accents, searches tags, and ranks a title match above a body match', async () => {
    expect(await searchIds('resume')).toEqual(['resume']);
    expect(await searchIds('libr')).toEqual(['tagged']);
    buildSearchIndex([...notes, item({ id: 'in-body', title: 'Other', body: 'a meeting room' })]);
    expect(await searchIds('meeting')).toEqual(['meeting', 'in-body']);
  });

  it('finds Arabic words without their clitic prefix and words of scripts without spaces', async () => {
    expect(await searchIds('بيت')).toEqual(['arabic']);
    expect(await searchIds('東京')).toEqual(['japanese']);
  });

  it('tests every term against the folded copy, whole phrases included', async () => {
    expect(await idsContainingAllTerms('eting')).toEqual(['meeting']);
    expect(await idsContainingAllTerms('"weekly sync"')).toEqual(['meeting']);
    expect(await idsContainingAllTerms('"sync weekly"')).toEqual([]);
    expect(await idsContainingAllTerms('  ')).toEqual([]);
  });
});

describe('index upkeep', () => {
  it('patches small changes at once and rebuilds for large ones in slices', async () => {
    const extra = item({ id: 'new', title: 'Meeting room booking' });
    const edited = { ...notes[1]!, title: 'Meeting with the butcher' };
    const patched = updateSearchIndex([...notes, extra], { added: [extra], updated: [edited], removed: ['resume'] });
    expect((await searchIds('meeting')).sort()).toEqual(['meat', 'meeting', 'new']);
    expect(await searchIds('resume')).toEqual([]);
    expect(indexedCount()).toBe(notes.length);
    await patched;

    const many = Array.from({ length: 10 }, (_, index) => item({ id: `bulk-${index}`, title: `Bulk ${index}` }));
    const rebuilt = updateSearchIndex(many, { added: many });
    // More than half the index changed: once the rebuild is whole the index holds exactly the given items.
    await rebuilt;
    expect(indexedCount()).toBe(10);
    expect(await searchIds('meeting')).toEqual([]);
    expect(await searchIds('bulk')).toHaveLength(10);
  });

  it('names the right items after patches, a change listing an item twice, and a replacement sent while answers are under way', async () => {
    const twice = item({ id: 'twice', title: 'Garden shed' });
    await updateSearchIndex([...notes, twice], { added: [twice], updated: [twice], removed: ['meat'] });
    const late = item({ id: 'late', title: 'Garden hose' });
    const renamed = { ...notes[0]!, title: 'Garden meeting' };
    await updateSearchIndex([renamed, ...notes.slice(2), twice, late], { added: [late], updated: [renamed] });
    expect((await searchIds('garden')).sort()).toEqual(['late', 'meeting', 'twice']);
    expect(await searchList('hose')).toEqual(['late']);
    expect(await idsContainingAllTerms('eting')).toEqual(['meeting']);

    const pendingSearch = searchIds('garden');
    const pendingList = searchList('ose');
    buildSearchIndex(notes.slice(2));
    expect((await pendingSearch).sort()).toEqual(['late', 'meeting', 'twice']);
    expect(await pendingList).toEqual(['late']);
    expect(await searchIds('garden')).toEqual([]);
    expect(await searchList('draft')).toEqual(['resume']);
  });

  it('builds the whole index when there is none', async () => {
    clearSearchIndex();
    expect(hasSearchIndex()).toBe(false);
    await updateSearchIndex(notes, { added: [] });
    expect(await searchIds('meet')).toEqual(['meeting']);
  });

  it('keeps the changes that arrive while a rebuild runs', async () => {
    const many = Array.from({ length: 10 }, (_, index) => item({ id: `bulk-${index}`, title: `Bulk ${index}`, updatedAt: '2026-01-01T00:00:00.000Z' }));
    const rebuilt = updateSearchIndex(many, { added: many });
    // Read afresh, as the list reads them: equal records are new objects, one is edited, one is new
    // and one is gone.
    const later = many.slice(1).map((record) => ({ ...record }));
    later[0] = { ...later[0]!, title: 'Greenhouse repairs', updatedAt: '2026-01-02T00:00:00.000Z' };
    const extra = item({ id: 'late', title: 'Late arrival' });
    const patched = updateSearchIndex([...later, extra], { added: [extra], updated: [later[0]!], removed: ['bulk-0'] });
    await Promise.all([rebuilt, patched]);
    expect(await searchIds('greenhouse')).toEqual(['bulk-1']);
    expect(await searchIds('late')).toEqual(['late']);
    expect((await searchIds('bulk')).sort()).toEqual(['bulk-2', 'bulk-3', 'bulk-4', 'bulk-5', 'bulk-6', 'bulk-7', 'bulk-8', 'bulk-9']);
    expect(indexedCount()).toBe(10);
  });

  it('builds in slices bounded by the time budget and keeps the old index until done', async () => {
    let clock = 0;
    // Each reading of the clock moves it 2.5 ms, so every item costs 2.5 ms and a slice holds at
    // most five (fewer when the engine's own timing asks for smaller batches).
    const now = () => {
      clock += 2.5;
      return clock;
    };
    const items = Array.from({ length: 30 }, (_, index) => item({ id: `s-${index}`, title: `Slice ${index}` }));
    const running = buildSearchIndexAsync(items, now);
    expect(await searchIds('meet')).toEqual(['meeting']);
    const report = await running;
    expect(report.installed).toBe(true);
    expect(report.slices).toBeGreaterThanOrEqual(6);
    // The budget may be passed by the last item and the hand-over, one clock reading each.
    expect(report.longestSliceMs).toBeLessThanOrEqual(SLICE_MS + 5);
    expect(indexedCount()).toBe(30);
  });

  it('drops a slice build that a newer build overtook', async () => {
    let clock = 0;
    const slow = buildSearchIndexAsync(Array.from({ length: 20 }, (_, index) => item({ id: `old-${index}` })), () => (clock += 20));
    buildSearchIndex(notes);
    expect((await slow).installed).toBe(false);
    expect(await searchIds('meet')).toEqual(['meeting']);
  });
});

describe('highlighting', () => {
  it('gives the first matching body word of each term for items the index returns', async () => {
    expect(await searchIds('meet week')).toEqual(['meeting']);
    expect(matchingSnippets('meet week', 'meeting')).toEqual(['weekly']);
    await searchIds('agen sync');
    expect(matchingSnippets('agen sync', 'meeting')).toEqual(['Agenda', 'sync']);
  });

  it('gives the first matching piece of a line for items the index does not return', async () => {
    expect(matchingSnippets('"weekly sync"', 'meat')).toEqual([]);
    expect(await searchIds('eat')).toEqual([]);
    expect(matchingSnippets('eat', 'meat')).toEqual(['eat']);
  });

  it('puts the typed phrase first, then single words shortest first', () => {
    expect(highlightTerms('weekly sync', ['weekly', 'sync'])).toEqual(['weekly sync', 'sync', 'weekly']);
    expect(highlightTerms('"new york"', [])).toEqual(['new york']);
    expect(highlightTerms('meet', ['meeting'])).toEqual(['meet', 'meeting']);
  });
});
});

describe('index in a worker', () => {
  afterAll(() => vi.unstubAllGlobals());

  it('answers a query sent during a build from the old index, with at most two batches ahead of it', async () => {
    vi.stubGlobal('Worker', AsyncWorker);
    placeSearchIndex('worker');
    buildSearchIndex(notes);
    const many = Array.from({ length: 300 }, (_, index) => item({ id: `many-${index}`, title: `Meeting ${index}` }));
    await searchIds('meet');
    let clock = 0;
    let free = () => {};
    AsyncWorker.busy = new Promise((resolve) => (free = resolve));
    AsyncWorker.received = [];
    // One clock step per reading keeps every page slice, and so every batch, to about ten items.
    const running = buildSearchIndexAsync(many, () => (clock += 1));
    let built = false;
    void running.then(() => (built = true));
    // The page goes on while the worker is busy; a build that did not wait for the worker would
    // queue all its batches ahead of the query meanwhile.
    for (let turn = 0; turn < 20; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    const answer = searchIds('meet');
    AsyncWorker.busy = null;
    free();
    expect(await answer).toEqual(['meeting']);
    expect(built).toBe(false);
    const before = AsyncWorker.received.slice(0, AsyncWorker.received.indexOf('search'));
    expect(before.filter((kind) => kind === 'add').length).toBeLessThanOrEqual(2);
    expect((await running).installed).toBe(true);
    expect(await searchIds('meet')).toHaveLength(300);
    expect(searchIndexRunsIn()).toBe('worker');
  });

  it('asks once for a burst of list searches: matches best first, then other items holding the terms', async () => {
    vi.stubGlobal('Worker', AsyncWorker);
    placeSearchIndex('worker');
    buildSearchIndex(notes);
    AsyncWorker.received = [];
    const first = searchList('me');
    const replaced = searchList('mee');
    const last = searchList('eting');
    const order = await first;
    // 'me' starts words of two items and sits inside the folded 'resume' of a third.
    expect(order?.slice(0, 2).sort()).toEqual(['meat', 'meeting']);
    expect(order?.slice(2)).toEqual(['resume']);
    expect(await replaced).toBeNull();
    expect(await last).toEqual(['meeting']);
    // One request per search the list runs, the index and the scan answered together.
    expect(AsyncWorker.received.filter((kind) => kind === 'list' || kind === 'search' || kind === 'containing')).toEqual(['list', 'list']);
    // What the index returned is highlighted word by word.
    await searchList('agen sync');
    expect(matchingSnippets('agen sync', 'meeting')).toEqual(['Agenda', 'sync']);
  });

  it('takes everything sent to a worker that never starts into the page', async () => {
    vi.stubGlobal('Worker', BrokenWorker);
    placeSearchIndex('worker');
    buildSearchIndex(notes);
    // Sent before the worker fails: answered all the same, by the index in the page.
    expect(await searchIds('meet')).toEqual(['meeting']);
    expect(BrokenWorker.terminated).toBe(1);
    expect(searchIndexRunsIn()).toBe('page');
    await updateSearchIndex(notes, { removed: ['meeting'] });
    expect(await searchIds('meet')).toEqual([]);
  });
});
