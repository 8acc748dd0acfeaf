// The list's in-memory full-text index: one per page, built in slices so typing never waits on
// it, patched for small changes and rebuilt for large ones. Every term is folded the way all
// searches of the program fold text, so a query without accents finds the accented word.
import MiniSearch from 'minisearch';
import { allTermsIn, foldForSearch, parseQueryTerms, stripArabicPrefix, substringMatcher, termsMatcher } from '../textMatching';
import type { NoteRecord } from '../notes/noteRecord';
import { searchDocOf, type SearchDoc } from './itemText';

export const SLICE_MS = 12;
const FIELDS = ['title', 'body', 'tagsText', 'place'] as const;
const BOOST = { title: 3, tagsText: 2, place: 2, body: 1 };

// Scripts written without spaces between words: Han, Hiragana, Katakana, Hangul, Thai, Lao,
// Khmer, Myanmar. Texts holding them are split by the platform's word segmenter.
const UNSPACED = /[\u0E00-\u0EFF\u1000-\u109F\u1780-\u17FF\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF]/u;
const SPACE_OR_PUNCTUATION = /[\n\r\p{Z}\p{P}]+/u;
let segmenter: Intl.Segmenter | null | undefined;

export function tokenize(text: string): string[] {
  if (!UNSPACED.test(text)) return text.split(SPACE_OR_PUNCTUATION).filter((word) => word !== '');
  if (segmenter === undefined) segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;
  if (segmenter === null) return text.split(SPACE_OR_PUNCTUATION).filter((word) => word !== '');
  const words: string[] = [];
  for (const part of segmenter.segment(text)) if (part.isWordLike) words.push(part.segment);
  return words;
}

const ARABIC = /[\u0600-\u06FF]/;

// Index texts are folded whole before they are split, so a term needs only its Arabic alternative.
function indexTerm(term: string): string | string[] | null {
  if (term === '') return null;
  if (!ARABIC.test(term)) return term;
  const bare = stripArabicPrefix(term);
  return bare !== undefined && bare !== term ? [term, bare] : term;
}

function queryTerm(term: string): string | null {
  const folded = foldForSearch(term).trim();
  return folded === '' ? null : folded;
}

function createIndex(): MiniSearch<SearchDoc> {
  return new MiniSearch<SearchDoc>({
    fields: [...FIELDS],
    storeFields: [],
    tokenize,
    processTerm: indexTerm,
    autoVacuum: false,
    searchOptions: { prefix: true, fuzzy: false, combineWith: 'AND', boost: BOOST, processTerm: queryTerm },
  });
}

function foldedDoc(doc: SearchDoc): SearchDoc {
  const body = doc.body.includes('\n') ? doc.body.split('\n').map(foldForSearch).join('\n') : foldForSearch(doc.body);
  return { id: doc.id, title: foldForSearch(doc.title), body, tagsText: foldForSearch(doc.tagsText), place: foldForSearch(doc.place) };
}

interface IndexState {
  index: MiniSearch<SearchDoc>;
  docs: Map<string, SearchDoc>;
  folded: Map<string, string>;
}

let current: IndexState | null = null;
let generation = 0;
let lastQuery: { query: string; ids: Set<string> } | null = null;

function emptyState(): IndexState {
  return { index: createIndex(), docs: new Map(), folded: new Map() };
}

function addTo(state: IndexState, item: NoteRecord): void {
  if (state.docs.has(item.id)) return;
  const doc = searchDocOf(item);
  const folded = foldedDoc(doc);
  state.index.add(folded);
  state.docs.set(doc.id, doc);
  state.folded.set(doc.id, `${folded.title}\n${folded.body}\n${folded.tagsText}\n${folded.place}`);
}

function removeFrom(state: IndexState, id: string): void {
  if (!state.docs.has(id)) return;
  state.index.discard(id);
  state.docs.delete(id);
  state.folded.delete(id);
}

function install(state: IndexState): void {
  current = state;
  lastQuery = null;
}

export function buildSearchIndex(items: readonly NoteRecord[]): void {
  generation += 1;
  rebuild = null;
  const state = emptyState();
  for (const item of items) addTo(state, item);
  install(state);
}

const yieldToEventLoop = (): Promise<void> =>
  new Promise((resolve) => {
    if (typeof MessageChannel === 'function') {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    } else setTimeout(resolve, 0);
  });

export interface AsyncBuildReport {
  /** False when a later build or update replaced this one before it finished. */
  installed: boolean;
  longestSliceMs: number;
  slices: number;
}

/** The same index in slices of about 12 ms; the old index serves searches until the new one is whole. */
export async function buildSearchIndexAsync(items: readonly NoteRecord[], now: () => number = () => performance.now()): Promise<AsyncBuildReport> {
  generation += 1;
  const mine = generation;
  const state = emptyState();
  let longest = 0;
  let slices = 0;
  let position = 0;
  while (position < items.length) {
    const started = now();
    let elapsed = 0;
    while (position < items.length && elapsed < SLICE_MS) {
      addTo(state, items[position]!);
      position += 1;
      elapsed = now() - started;
    }
    slices += 1;
    longest = Math.max(longest, elapsed);
    if (position < items.length) {
      await yieldToEventLoop();
      if (mine !== generation) return { installed: false, longestSliceMs: longest, slices };
    }
  }
  if (mine !== generation) return { installed: false, longestSliceMs: longest, slices };
  install(state);
  return { installed: true, longestSliceMs: longest, slices };
}

export interface IndexChange {
  added?: readonly NoteRecord[];
  updated?: readonly NoteRecord[];
  removed?: readonly string[];
}

// A rebuild runs in slices like the first build; the old index answers searches until it is whole.
// Changes that arrive meanwhile wait for it and are applied to the new index afterwards, so none is
// lost and no rebuild starts over for every keystroke that saves a note.
let rebuild: { done: Promise<void>; latest: readonly NoteRecord[] | null; built: Map<string, NoteRecord> } | null = null;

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
  const job = { done: Promise.resolve(), latest: null as readonly NoteRecord[] | null, built: new Map(items.map((item) => [item.id, item])) };
  job.done = buildSearchIndexAsync(items).then((report) => {
    if (rebuild !== job) return;
    rebuild = null;
    if (!report.installed || job.latest === null) return;
    const change = changeBetween(job.built, job.latest);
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
  if (current === null || added.length + updated.length > current.docs.size / 2) return startRebuild(items);
  // A slice build still running would install a copy without this change; it gives way.
  generation += 1;
  for (const id of change.removed ?? []) removeFrom(current, id);
  for (const item of updated) removeFrom(current, item.id);
  for (const item of [...updated, ...added]) addTo(current, item);
  lastQuery = null;
  return Promise.resolve();
}

export function hasSearchIndex(): boolean {
  return current !== null;
}

export function clearSearchIndex(): void {
  generation += 1;
  rebuild = null;
  current = null;
  lastQuery = null;
}

export function searchIds(query: string): string[] {
  if (current === null || query.trim() === '') return [];
  const ids = current.index.search(query).map((result) => String(result.id));
  lastQuery = { query, ids: new Set(ids) };
  return ids;
}

export function idsContainingAllTerms(query: string): string[] {
  if (current === null || parseQueryTerms(query).length === 0) return [];
  const test = allTermsIn(query);
  const out: string[] = [];
  for (const [id, folded] of current.folded) if (test(folded)) out.push(id);
  return out;
}

function indexReturns(query: string, id: string): boolean {
  if (lastQuery?.query !== query) searchIds(query);
  return lastQuery?.ids.has(id) ?? false;
}

/** The words or phrase of an item's body that its row highlights for a query. */
export function matchingSnippets(query: string, id: string): string[] {
  const doc = current?.docs.get(id);
  const terms = parseQueryTerms(query);
  if (!doc || terms.length === 0 || doc.body === '') return [];
  if (!indexReturns(query, id)) {
    const find: (line: string) => { start: number; end: number } | null = terms.length === 1 ? substringMatcher(terms[0]!.raw) : termsMatcher(query);
    for (const line of doc.body.split('\n')) {
      const found = find(line);
      if (found) return [line.slice(found.start, found.end)];
    }
    return [];
  }
  const words = tokenize(doc.body);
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
  return current?.docs.size ?? 0;
}
