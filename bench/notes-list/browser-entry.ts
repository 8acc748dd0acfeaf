// Runs in Chromium: the list's search index over synthetic workspaces of 10,000 and 50,000 items,
// with the index in its worker beside the same index run in the page. Build: the first build, in
// slices (longest main-thread slice, longest page stall, total time until searchable), and later
// the one-block build of the same items. Query: index search latency (round trip) after the first
// build beside a scan of the folded copies for the same queries, and the list's whole search (the
// index's matches, then the other items holding every term) from query to the list's order.
// Update: a change to every item, rebuilt in slices, with the longest stall of the page meanwhile.
import type { NoteRecord } from '../../web/src/notes/noteRecord';
import {
  buildSearchIndex, buildSearchIndexAsync, clearSearchIndex, idsContainingAllTerms, placeSearchIndex, searchIds, searchIndexRunsIn, searchList, updateSearchIndex, type Placement,
} from '../../web/src/notesView/searchIndex';
import { seededRandom as random } from '../../web/src/testing/seededRandom';

const WORDS = (
  'meeting agenda project budget review travel lisbon tram ticket garden tomato recipe bread flour oven family birthday gift ' +
  'invoice client contract deadline report summary draft chapter novel character library reading poem music guitar chord ' +
  'holiday beach mountain hiking route weather forecast doctor appointment medicine vitamin sleep running training marathon ' +
  'résumé café naïve façade über straße zürich göteborg kraków moscow tokyo seoul istanbul cairo lagos lima quito oslo'
).split(' ');
const TAGS = ['work', 'home', 'ideas', 'travel', 'reading', 'health', 'money', 'family'];

// Words drawn from a vocabulary of 20,000 made-up words with Zipf frequencies, like real text;
// the named words above take random ranks in it, so queries meet common and rare words alike.
const SYLLABLES = 'ka lo mi ne ru sa ti vo be da fe gu ho ji ku la ma no pe qui ra se to ur va we xi yo ze'.split(' ');
function vocabulary(next: () => number): string[] {
  const words = new Set<string>(WORDS);
  while (words.size < 20_000) {
    const length = 2 + Math.floor(next() * 3);
    words.add(Array.from({ length }, () => SYLLABLES[Math.floor(next() * SYLLABLES.length)]).join(''));
  }
  const list = [...words];
  for (let index = list.length - 1; index > 0; index -= 1) {
    const other = Math.floor(next() * (index + 1));
    [list[index], list[other]] = [list[other]!, list[index]!];
  }
  return list;
}

function zipf(size: number): Float64Array {
  const cumulative = new Float64Array(size);
  let total = 0;
  for (let rank = 0; rank < size; rank += 1) cumulative[rank] = total += 1 / (rank + 1);
  for (let rank = 0; rank < size; rank += 1) cumulative[rank]! /= total;
  return cumulative;
}

function corpus(count: number): NoteRecord[] {
  const next = random(count);
  const words = vocabulary(next);
  const weights = zipf(words.length);
  const word = () => {
    const target = next();
    let low = 0;
    let high = weights.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (weights[middle]! < target) low = middle + 1;
      else high = middle;
    }
    return words[low]!;
  };
  const sentence = (length: number) => Array.from({ length }, word).join(' ');
  const at = '2026-03-01T10:00:00.000Z';
  return Array.from({ length: count }, (_, index) => ({
    id: `item-${index}`,
    title: sentence(2 + Math.floor(next() * 4)),
    body: Array.from({ length: 3 + Math.floor(next() * 10) }, () => sentence(6 + Math.floor(next() * 12))).join('\n'),
    tags: [TAGS[Math.floor(next() * TAGS.length)]!],
    createdAt: at,
    updatedAt: at,
    editedAt: at,
    dirty: 0,
    deleted: 0,
    trashed: 0,
    starred: 0,
    locked: 0,
    pinProtected: 0,
    type: 'note',
    folderId: null,
  }));
}

const QUERIES = ['meet', 'meeting agenda', 'resume', 'lis tram', 'budget review client', 'straße', 'kalomi', 'ruse', 'hiking route weather', 'oslo', 'vokati', 'garden tomato'];

function percentile(sorted: number[], fraction: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))]!;
}

async function latencies(run: (query: string) => Promise<unknown>, rounds: number): Promise<{ p50: number; p95: number; slowest: string }> {
  const times: { query: string; ms: number }[] = [];
  for (let round = 0; round < rounds; round += 1) {
    for (const query of QUERIES) {
      const started = performance.now();
      await run(query);
      times.push({ query, ms: performance.now() - started });
    }
  }
  times.sort((a, b) => a.ms - b.ms);
  const ms = times.map((time) => time.ms);
  // Which queries the high percentiles are made of.
  const slowest = times.slice(-4).reverse().map((time) => `${time.query} ${time.ms.toFixed(1)}`).join(', ');
  return { p50: percentile(ms, 0.5), p95: percentile(ms, 0.95), slowest };
}

// Gaps between timer callbacks show how long the page could not answer while something ran.
async function longestStall<T>(run: () => Promise<T>): Promise<{ value: T; ms: number; stallMs: number }> {
  let longest = 0;
  let last = performance.now();
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 0);
  const started = performance.now();
  const value = await run();
  const ms = performance.now() - started;
  clearInterval(ticker);
  longest = Math.max(longest, performance.now() - last);
  return { value, ms, stallMs: longest };
}

const pageHeapMb = () => ((performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0) / 2 ** 20;

// Each phase starts after a pause in which the page's own collector can take the garbage of
// making the corpus or of the phase before. (Forcing a collection here instead sets off V8's
// memory reducer some seconds later, whose full collections then land inside the next phase.)
async function settle(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 500));
}

async function measure(count: number, placement: Placement) {
  placeSearchIndex(placement);
  const items = corpus(count);
  await settle();
  // The first build of a fresh page, as the list starts: in slices. Named spans let a trace of the
  // run tell the phases apart.
  const sliced = await longestStall(() => buildSearchIndexAsync(items));
  performance.measure(`sliced build ${count} ${placement}`, { start: performance.now() - sliced.ms, duration: sliced.ms });
  const runsIn = searchIndexRunsIn();
  const heapMb = pageHeapMb();

  await settle();
  const queriesStarted = performance.now();
  const search = await latencies((query) => searchIds(query), 5);
  const scan = await latencies((query) => idsContainingAllTerms(query), 5);
  const list = await latencies((query) => searchList(query), 5);
  performance.measure(`queries ${count} ${placement}`, { start: queriesStarted, duration: performance.now() - queriesStarted });

  await settle();
  const block = await longestStall(async () => {
    buildSearchIndex(items);
    await searchIds('meet');
  });
  performance.measure(`build in one block ${count} ${placement}`, { start: performance.now() - block.ms, duration: block.ms });

  // A change to more than half the items (a sync pulling many edits): the index is rebuilt in
  // slices while the old one answers; the longest stall of the page shows it never blocks long.
  const edited = items.map((record) => ({ ...record, updatedAt: '2026-03-02T10:00:00.000Z', title: `${record.title} edited` }));
  await settle();
  const update = await longestStall(() => updateSearchIndex(edited, { updated: edited }));
  performance.measure(`update of every item ${count} ${placement}`, { start: performance.now() - update.ms, duration: update.ms });
  clearSearchIndex();
  return {
    count, placement, runsIn, heapMb, blockMs: block.ms, blockStallMs: block.stallMs, slicedMs: sliced.ms, longestSliceMs: sliced.value.longestSliceMs, slices: sliced.value.slices,
    longestGapMs: sliced.stallMs, search, scan, list, updateMs: update.ms, longestUpdateGapMs: update.stallMs,
  };
}

const target = window as unknown as { notesListBench?: unknown; notesListBenchError?: string; notesListMeasure?: typeof measure };
// The bench runner asks for one measure at a time, so the placements take turns.
target.notesListMeasure = measure;
// "?counts=10000&placements=worker" runs those cases once by itself (a trace of one case stays small).
const parameters = new URLSearchParams(location.search);
const counts = (parameters.get('counts') ?? '').split(',').map(Number).filter((count) => count > 0);
const placements = (parameters.get('placements') ?? 'worker,page').split(',').filter((entry): entry is Placement => entry === 'worker' || entry === 'page');
if (counts.length > 0) setTimeout(() => {
  (async () => {
    const figures = [];
    for (const count of counts) for (const placement of placements) figures.push(await measure(count, placement));
    return figures;
  })()
    .then((value) => (target.notesListBench = value))
    .catch((error: unknown) => (target.notesListBenchError = String(error)));
}, 100);
