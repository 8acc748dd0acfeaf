// The list's search index as the page sees it: one per page, built in slices so typing never waits
// on it, patched for small changes and rebuilt for large ones. The index itself (searchEngine.ts)
// runs in a worker, so its tables and the garbage collection over them never stall the page; this
// side turns items into search documents, hands them over in small batches and keeps an exact
// account of what the index holds, which the engine's strict ordering makes possible.
import { registerSearchIndexClear } from '../lock/lockDrops';
import type { NoteRecord } from '../notes/noteRecord';
import { foldForSearch, parseQueryTerms, substringMatcher, termsMatcher } from '../textMatching';
import { searchDocOf, type SearchDoc } from './itemText';
import { DocumentNumbers, SearchEngine, tokenize, type EngineReply, type EngineRequest } from './searchEngine';

export const SLICE_MS = 12;
// The engine's share of a batch: batches are sized from its last timing so that a query sent
// during a build waits for little more than this.
const ENGINE_BATCH_MS = 8;
const FIRST_BATCH = 32;
const LARGEST_BATCH = 2048;
// Batches sent and not yet taken: two keep the engine busy while the page prepares the next.
const IN_FLIGHT = 2;

interface Link {
  send(message: EngineRequest): void;
  close(): void;
}

export type Placement = 'worker' | 'page';

function pageLink(): Link {
  const engine = new SearchEngine((reply) => queueMicrotask(() => receive(reply)));
  return { send: (message) => engine.receive(message), close: () => {} };
}

// Until the worker says it runs, what it was sent is kept: a worker whose script cannot load (a
// missing file, a refusing policy) fails only later, and the engine then takes it all in the page.
function workerLink(): Link | null {
  if (typeof Worker !== 'function') return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL('./searchWorker.ts', import.meta.url), { type: 'module', name: 'search-index' });
  } catch {
    return null;
  }
  let early: EngineRequest[] | null = [];
  let fallback: Link | null = null;
  worker.addEventListener('message', (event: MessageEvent<EngineReply>) => {
    if (event.data.kind === 'ready') early = null;
    else receive(event.data);
  });
  worker.addEventListener('error', () => {
    if (early === null || fallback !== null) return;
    worker.terminate();
    runsIn = 'page';
    fallback = pageLink();
    for (const message of early) fallback.send(message);
    early = null;
  });
  return {
    send(message) {
      if (fallback !== null) return fallback.send(message);
      early?.push(message);
      worker.postMessage(message);
    },
    close: () => worker.terminate(),
  };
}

let placement: Placement = 'worker';
let link: Link | null = null;
let runsIn: Placement | null = null;
let documentNumbers = new DocumentNumbers();

// Every request goes through here, so the account of the engine's document numbers sees it too.
// A query hands `expect` the table its answer is read with, before the request leaves: an engine
// that answered at once would otherwise find no one waiting.
function send(message: EngineRequest, expect?: (table: readonly string[]) => void): void {
  const table = documentNumbers.follow(message);
  expect?.(table);
  connection().send(message);
}

function connection(): Link {
  if (link === null) {
    const worker = placement === 'worker' ? workerLink() : null;
    runsIn = worker === null ? 'page' : 'worker';
    link = worker ?? pageLink();
  }
  return link;
}

/** Where the index runs now: in a worker, in the page, or nowhere yet. */
export function searchIndexRunsIn(): Placement | null {
  return runsIn;
}

/** Where the index runs from now on; the index starts empty there. A worker where none can start runs in the page. */
export function placeSearchIndex(where: Placement): void {
  clearSearchIndex();
  placement = where;
  link?.close();
  link = null;
  runsIn = null;
  documentNumbers = new DocumentNumbers();
}

interface BuildJob {
  generation: number;
  records: Map<string, NoteRecord>;
  inFlight: number;
  batch: number;
  wake: (() => void) | null;
}

// What the index holds, kept here exactly as the engine keeps it: the engine takes requests in
// the order they are sent, and every step below that drops or installs an index on this side
// sends the request that does the same there.
let indexed: Map<string, NoteRecord> | null = null;
let building: BuildJob | null = null;
let generation = 0;
// Changes of what the index holds; an answer to a query sent before a change is not kept as the
// last query's answer. Its ranked ids become a set only when a row asks for its highlights.
let revision = 0;
let lastQuery: { query: string; ranked: readonly string[]; set: Set<string> | null } | null = null;
let nextRequest = 0;
const answers = new Map<number, (numbers: Int32Array) => void>();
const listings = new Map<number, (listed: { numbers: Int32Array; ranked: number }) => void>();
const commits = new Map<number, (installed: boolean) => void>();

function changed(): void {
  revision += 1;
  lastQuery = null;
}

function receive(reply: EngineReply): void {
  switch (reply.kind) {
    case 'added': {
      const job = building;
      if (job === null || job.generation !== reply.generation) return;
      job.inFlight -= 1;
      const perItem = reply.count > 0 ? reply.elapsedMs / reply.count : 0;
      job.batch = perItem > 0 ? Math.max(1, Math.min(LARGEST_BATCH, Math.floor(ENGINE_BATCH_MS / perItem))) : Math.min(LARGEST_BATCH, job.batch * 2);
      const wake = job.wake;
      job.wake = null;
      wake?.();
      return;
    }
    case 'committed':
      commits.get(reply.generation)?.(reply.installed);
      commits.delete(reply.generation);
      return;
    case 'found':
      answers.get(reply.request)?.(reply.numbers);
      answers.delete(reply.request);
      return;
    case 'listed':
      listings.get(reply.request)?.(reply);
      listings.delete(reply.request);
      return;
    case 'ready':
      return;
  }
}

function ask(kind: 'search' | 'containing', query: string): Promise<string[]> {
  const request = (nextRequest += 1);
  return new Promise<string[]>((resolve) =>
    send({ kind, request, query }, (table) => answers.set(request, (numbers) => resolve(DocumentNumbers.read(table, numbers)))),
  );
}

export function buildSearchIndex(items: readonly NoteRecord[]): void {
  generation += 1;
  rebuild = null;
  building = null;
  const records = new Map<string, NoteRecord>();
  const docs: SearchDoc[] = [];
  for (const item of items) {
    if (records.has(item.id)) continue;
    records.set(item.id, item);
    docs.push(searchDocOf(item));
  }
  send({ kind: 'replace', generation, docs });
  indexed = records;
  changed();
}

// One channel serves every yield: a build of 50,000 items yields a thousand times, and a channel
// each time leaves a thousand pairs of native ports for the page's collector to trace and close.
let yieldChannel: MessageChannel | null = null;
const yielded: (() => void)[] = [];

const yieldToEventLoop = (): Promise<void> =>
  new Promise((resolve) => {
    if (typeof MessageChannel !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    if (yieldChannel === null) {
      yieldChannel = new MessageChannel();
      yieldChannel.port1.onmessage = () => yielded.shift()?.();
      // Where ports can hold a process open (Node), this one must not.
      (yieldChannel.port1 as { unref?: () => void }).unref?.();
    }
    yielded.push(resolve);
    yieldChannel.port2.postMessage(null);
  });

export interface AsyncBuildReport {
  /** False when a later build or update replaced this one before it finished. */
  installed: boolean;
  /** The longest stretch of the page's own work between two yields. */
  longestSliceMs: number;
  slices: number;
}

/**
 * The same index in slices: the page's part yields after at most about 12 ms, clocked per item,
 * and the engine's part is cut into batches of about 8 ms. The old index answers searches until
 * the new one is whole and replaces it in one step.
 */
export async function buildSearchIndexAsync(items: readonly NoteRecord[], now: () => number = () => performance.now()): Promise<AsyncBuildReport> {
  generation += 1;
  const mine = generation;
  const job: BuildJob = { generation: mine, records: new Map(), inFlight: 0, batch: FIRST_BATCH, wake: null };
  building = job;
  send({ kind: 'begin', generation: mine });
  let longest = 0;
  let slices = 0;
  let position = 0;
  const dropped = () => ({ installed: false, longestSliceMs: longest, slices });
  while (position < items.length) {
    while (job.inFlight >= IN_FLIGHT) {
      await new Promise<void>((resolve) => (job.wake = resolve));
      if (mine !== generation) return dropped();
    }
    const started = now();
    let elapsed = 0;
    const docs: SearchDoc[] = [];
    while (position < items.length && docs.length < job.batch && elapsed < SLICE_MS) {
      const item = items[position]!;
      position += 1;
      if (!job.records.has(item.id)) {
        job.records.set(item.id, item);
        docs.push(searchDocOf(item));
      }
      elapsed = now() - started;
    }
    job.inFlight += 1;
    send({ kind: 'add', generation: mine, docs });
    // Handing the batch over is part of the slice (in the page it is the engine's whole work).
    elapsed = now() - started;
    slices += 1;
    longest = Math.max(longest, elapsed);
    if (position < items.length) {
      await yieldToEventLoop();
      if (mine !== generation) return dropped();
    }
  }
  if (mine !== generation) return dropped();
  const committed = new Promise<boolean>((resolve) => commits.set(mine, resolve));
  building = null;
  indexed = job.records;
  changed();
  send({ kind: 'commit', generation: mine });
  return { installed: await committed, longestSliceMs: longest, slices };
}

export interface IndexChange {
  added?: readonly NoteRecord[];
  updated?: readonly NoteRecord[];
  removed?: readonly string[];
}

// A rebuild runs in slices like the first build; the old index answers searches until it is whole.
// Changes that arrive meanwhile wait for it and are applied to the new index afterwards, so none is
// lost and no rebuild starts over for every keystroke that saves a note.
let rebuild: { done: Promise<void>; latest: readonly NoteRecord[] | null } | null = null;

/** What changed for the index between the records it was built from and a fresh list. */
export function changeBetween(built: ReadonlyMap<string, NoteRecord>, items: readonly NoteRecord[]): Required<IndexChange> {
  const added: NoteRecord[] = [];
  const updated: NoteRecord[] = [];
  const seen = new Set<string>();
  for (const item of items) {
    seen.add(item.id);
    const before = built.get(item.id);
    if (before === undefined) added.push(item);
    // Lists are read afresh each time, so records are compared by what the index takes from them;
    // every saved change moves `updatedAt`.
    else if (before.updatedAt !== item.updatedAt || before.title !== item.title || before.body !== item.body) updated.push(item);
  }
  return { added, updated, removed: [...built.keys()].filter((id) => !seen.has(id)) };
}

function startRebuild(items: readonly NoteRecord[]): Promise<void> {
  const job = { done: Promise.resolve(), latest: null as readonly NoteRecord[] | null };
  job.done = buildSearchIndexAsync(items).then((report) => {
    if (rebuild !== job) return;
    rebuild = null;
    if (!report.installed || job.latest === null) return;
    // Changes waited for the rebuild, so what the index holds now is what this build took.
    const change = changeBetween(indexed!, job.latest);
    if ((change.added?.length ?? 0) + (change.updated?.length ?? 0) + (change.removed?.length ?? 0) > 0) return updateSearchIndex(job.latest, change);
  });
  rebuild = job;
  return job.done;
}

/** Resolves once the index holds the change: at once for a patch, after the slices of a rebuild. */
export function updateSearchIndex(items: readonly NoteRecord[], change: IndexChange): Promise<void> {
  if (rebuild !== null) {
    rebuild.latest = items;
    return rebuild.done;
  }
  const added = change.added ?? [];
  const updated = change.updated ?? [];
  if (indexed === null || added.length + updated.length > indexed.size / 2) return startRebuild(items);
  // A slice build still running would install a copy without this change; it gives way.
  generation += 1;
  building = null;
  const removed = change.removed ?? [];
  for (const id of removed) indexed.delete(id);
  const docs: SearchDoc[] = [];
  for (const item of [...updated, ...added]) {
    indexed.set(item.id, item);
    docs.push(searchDocOf(item));
  }
  send({ kind: 'patch', removed: [...removed], docs });
  changed();
  return Promise.resolve();
}

export function hasSearchIndex(): boolean {
  return indexed !== null;
}

export function clearSearchIndex(): void {
  generation += 1;
  rebuild = null;
  building = null;
  indexed = null;
  changed();
  const message: EngineRequest = { kind: 'clear' };
  documentNumbers.follow(message);
  link?.send(message);
}

// A lock and the local data key's end take the index out of memory.
registerSearchIndexClear(clearSearchIndex);

/** Ids of the items matching the query, best first. */
export function searchIds(query: string): Promise<string[]> {
  if (indexed === null || query.trim() === '') return Promise.resolve([]);
  const asked = revision;
  return ask('search', query).then((ids) => {
    if (asked === revision) lastQuery = { query, ranked: ids, set: null };
    return ids;
  });
}

/** Ids of the items whose folded text holds every term of the query. */
export function idsContainingAllTerms(query: string): Promise<string[]> {
  if (indexed === null || parseQueryTerms(query).length === 0) return Promise.resolve([]);
  return ask('containing', query);
}

// The list asks one search at a time; a newer query that arrives meanwhile replaces any that
// waits, so a burst of keystrokes costs the index one search and not one per key.
let listBusy = false;
let listWaiting: { query: string; resolve: (order: string[] | null) => void } | null = null;

// One request to the engine: its ranked matches, then the other items holding every term, which
// it finds passing over the ranked ones, so common words cost the scan nothing.
function listOrder(query: string): Promise<string[]> {
  if (indexed === null || parseQueryTerms(query).length === 0) return searchIds(query);
  const asked = revision;
  const request = (nextRequest += 1);
  return new Promise<string[]>((resolve) =>
    send({ kind: 'list', request, query }, (table) =>
      listings.set(request, ({ numbers, ranked }) => {
        const ids = DocumentNumbers.read(table, numbers);
        if (asked === revision) lastQuery = { query, ranked: ranked === ids.length ? ids : ids.slice(0, ranked), set: null };
        resolve(ids);
      }),
    ),
  );
}

async function runListSearches(): Promise<void> {
  listBusy = true;
  while (listWaiting !== null) {
    const { query, resolve } = listWaiting;
    listWaiting = null;
    resolve(await listOrder(query));
  }
  listBusy = false;
}

/**
 * The list's order for a query: the index's matches best first, then the other items whose text
 * holds every term. Null when a newer call replaced this one before the index was asked.
 */
export function searchList(query: string): Promise<string[] | null> {
  return new Promise((resolve) => {
    listWaiting?.resolve(null);
    listWaiting = { query, resolve };
    if (!listBusy) void runListSearches();
  });
}

/**
 * The words or phrase of an item's body that its row highlights for a query. Whether the index
 * returns the item is taken from the answer of the last `searchIds` for the same query.
 */
export function matchingSnippets(query: string, id: string): string[] {
  const record = indexed?.get(id);
  const terms = parseQueryTerms(query);
  if (record === undefined || terms.length === 0) return [];
  const body = searchDocOf(record).body;
  if (body === '') return [];
  if (lastQuery?.query !== query || !(lastQuery.set ??= new Set(lastQuery.ranked)).has(id)) {
    const find: (line: string) => { start: number; end: number } | null = terms.length === 1 ? substringMatcher(terms[0]!.raw) : termsMatcher(query);
    for (const line of body.split('\n')) {
      const found = find(line);
      if (found) return [line.slice(found.start, found.end)];
    }
    return [];
  }
  const words = tokenize(body);
  const foldedWords = words.map((word) => foldForSearch(word));
  const out: string[] = [];
  for (const term of terms) {
    for (const part of term.folded.split(' ')) {
      const index = foldedWords.findIndex((word) => word.startsWith(part));
      const word = index >= 0 ? words[index] : undefined;
      if (word !== undefined && !out.includes(word)) out.push(word);
    }
  }
  return out;
}

/** What to highlight: the phrase as typed first, then the single words shortest first. */
export function highlightTerms(query: string, words: readonly string[]): string[] {
  const terms = parseQueryTerms(query);
  const out: string[] = [];
  const quoted = terms.filter((term) => term.quoted);
  if (terms.length > 1 && quoted.length === 0) out.push(query.trim().replace(/\s+/g, ' '));
  else if (terms.length === 1 && quoted.length === 1) out.push(quoted[0]!.raw);
  const rest = [...words, ...terms.filter((term) => !term.quoted).map((term) => term.raw)];
  const seen = new Set(out.map((entry) => foldForSearch(entry)));
  for (const word of rest.sort((a, b) => a.length - b.length)) {
    const key = foldForSearch(word);
    if (key === '' || seen.has(key)) continue;
    seen.add(key);
    out.push(word);
  }
  return out;
}

export function indexedCount(): number {
  return indexed?.size ?? 0;
}
