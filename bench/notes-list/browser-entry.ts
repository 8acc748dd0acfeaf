// Runs in Chromium: the list's search index over synthetic workspaces of 10,000 and 50,000 items.
// Build: the sliced build (longest main-thread slice, total time) beside the one-block build of the
// same items. Query: index search latency beside a scan of the folded copies for the same queries.
// Update: a change to every item, rebuilt in slices, with the longest stall of the page meanwhile.
import type { NoteRecord } from '../../web/src/notes/noteRecord';
import { buildSearchIndex, buildSearchIndexAsync, idsContainingAllTerms, searchIds, updateSearchIndex } from '../../web/src/notesView/searchIndex';

const WORDS = (
  'meeting agenda project budget review travel lisbon tram ticket garden tomato recipe bread flour oven family birthday gift ' +
  'invoice client contract deadline report summary draft chapter novel character library reading poem music guitar chord ' +
  'holiday beach mountain hiking route weather forecast doctor appointment medicine vitamin sleep running training marathon ' +
  'résumé café naïve façade über straße zürich göteborg kraków moscow tokyo seoul istanbul cairo lagos lima quito oslo'
).split(' ');
const TAGS = ['work', 'home', 'ideas', 'travel', 'reading', 'health', 'money', 'family'];

function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let value = state;
    value = Math.imul(value ^ (value >>> 15), value | 1);
    value ^= value + Math.imul(value ^ (value >>> 7), value | 61);
    return ((value ^ (value >>> 14)) >>> 0) / 4294967296;
  };
}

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

function latencies(run: (query: string) => unknown, rounds: number): { p50: number; p95: number } {
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    for (const query of QUERIES) {
      const started = performance.now();
      run(query);
      times.push(performance.now() - started);
    }
  }
  times.sort((a, b) => a - b);
  return { p50: percentile(times, 0.5), p95: percentile(times, 0.95) };
}

async function measure(count: number) {
  const items = corpus(count);
  const blockStarted = performance.now();
  buildSearchIndex(items);
  const blockMs = performance.now() - blockStarted;
  performance.measure(`build in one block ${count}`, { start: blockStarted, duration: blockMs });

  // Gaps between timer callbacks show how long the page could not answer during the sliced build.
  let longestGap = 0;
  let last = performance.now();
  const ticker = setInterval(() => {
    const now = performance.now();
    longestGap = Math.max(longestGap, now - last);
    last = now;
  }, 0);
  const slicedStarted = performance.now();
  const report = await buildSearchIndexAsync(items);
  const slicedMs = performance.now() - slicedStarted;
  // Named spans let a trace of the run tell the phases apart.
  performance.measure(`sliced build ${count}`, { start: slicedStarted, duration: slicedMs });
  clearInterval(ticker);

  // Queries start in a task of their own, so a trace does not count them into the last slice.
  await new Promise((resolve) => setTimeout(resolve, 0));
  const search = latencies((query) => searchIds(query), 5);
  const scan = latencies((query) => idsContainingAllTerms(query), 5);

  // A change to more than half the items (a sync pulling many edits): the index is rebuilt in
  // slices while the old one answers; the longest stall of the page shows it never blocks long.
  const edited = items.map((record) => ({ ...record, updatedAt: '2026-03-02T10:00:00.000Z', title: `${record.title} edited` }));
  let longestUpdateGap = 0;
  let lastTick = performance.now();
  const updateTicker = setInterval(() => {
    const now = performance.now();
    longestUpdateGap = Math.max(longestUpdateGap, now - lastTick);
    lastTick = now;
  }, 0);
  const updateStarted = performance.now();
  await updateSearchIndex(edited, { updated: edited });
  const updateMs = performance.now() - updateStarted;
  performance.measure(`update of every item ${count}`, { start: updateStarted, duration: updateMs });
  clearInterval(updateTicker);
  return { count, blockMs, slicedMs, longestSliceMs: report.longestSliceMs, slices: report.slices, longestGapMs: longestGap, search, scan, updateMs, longestUpdateGapMs: longestUpdateGap };
}

const target = window as unknown as { notesListBench?: unknown; notesListBenchError?: string };
// "?counts=10000" narrows a run to the sizes given, so a trace of one size stays small.
const counts = (new URLSearchParams(location.search).get('counts') ?? '10000,50000').split(',').map(Number).filter((count) => count > 0);
setTimeout(() => {
  (async () => {
    const figures = [];
    for (const count of counts) figures.push(await measure(count));
    return figures;
  })()
    .then((value) => (target.notesListBench = value))
    .catch((error: unknown) => (target.notesListBenchError = String(error)));
}, 100);
