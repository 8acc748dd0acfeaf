// The list's full-text index itself: MiniSearch over folded documents, with a folded copy of each
// document for term tests. It runs in a worker of its own, so its per-term tables, and the
// garbage collection that walks them, stay off the page's main thread; where no worker can be
// started it runs in the page instead. It takes its requests strictly in order and answers each
// at once, so whoever sends them knows its state exactly without asking: down to the number each
// document gets, which lets answers name items by number (`DocumentNumbers` reads them back)
// instead of by thousands of id strings copied out of the worker and into the page.
import MiniSearch from 'minisearch';
import { foldForSearch, parseQueryTerms, stripArabicPrefix } from '../textMatching';
import { FoldedCopies } from './foldedCopies';
import type { SearchDoc } from './itemText';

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

/** A document as the index holds it: folded, and known by its number. */
interface IndexedDoc {
  id: number;
  title: string;
  body: string;
  tagsText: string;
  place: string;
}

function createIndex(): MiniSearch<IndexedDoc> {
  return new MiniSearch<IndexedDoc>({
    fields: [...FIELDS],
    storeFields: [],
    tokenize,
    processTerm: indexTerm,
    autoVacuum: false,
    searchOptions: { prefix: true, fuzzy: false, combineWith: 'AND', boost: BOOST, processTerm: queryTerm },
  });
}

type RawResults = Map<number, { score: number; terms: readonly string[] }>;

interface RankingInternals {
  executeQuery?: (query: string) => RawResults;
  _documentIds?: Map<number, unknown>;
}

/**
 * The numbers of an index's matches, best first. MiniSearch's own `search` dresses every match as
 * an object (the terms it matched, the fields each matched in) of which the list keeps only the
 * id: with thousands of matches that is most of a query's work and garbage. The order is read
 * from the same raw scores as `search` reads it: the score times the number of query terms
 * matched, highest first, ties in the order found. Should the library no longer expose them, its
 * `search` gives the same.
 */
export function rankedNumbers<Doc extends { id: number }>(index: MiniSearch<Doc>, query: string): Int32Array {
  const internals = index as unknown as RankingInternals;
  const documentIds = internals._documentIds;
  if (typeof internals.executeQuery !== 'function' || !(documentIds instanceof Map)) {
    const results = index.search(query);
    const numbers = new Int32Array(results.length);
    for (let at = 0; at < results.length; at += 1) numbers[at] = results[at]!.id as number;
    return numbers;
  }
  const raw = internals.executeQuery.call(index, query);
  const found = new Int32Array(raw.size);
  const scores = new Float64Array(raw.size);
  let count = 0;
  for (const [short, result] of raw) {
    found[count] = documentIds.get(short) as number;
    scores[count] = result.score * (result.terms.length || 1);
    count += 1;
  }
  // An array's sort keeps ties in order.
  const order = Array.from({ length: count }, (_, at) => at).sort((a, b) => scores[b]! - scores[a]!);
  const numbers = new Int32Array(count);
  for (let at = 0; at < count; at += 1) numbers[at] = found[order[at]!]!;
  return numbers;
}

function foldedDoc(doc: SearchDoc, number: number): IndexedDoc {
  const body = doc.body.includes('\n') ? doc.body.split('\n').map(foldForSearch).join('\n') : foldForSearch(doc.body);
  return { id: number, title: foldForSearch(doc.title), body, tagsText: foldForSearch(doc.tagsText), place: foldForSearch(doc.place) };
}

/**
 * Requests, in the order they were sent. `generation` ties the parts of one build together.
 * Documents are numbered in the order they arrive, every one counted, duplicates too: from 0 in a
 * `replace` or from a `begin` on, and a `patch` goes on with the numbers of the index it changes.
 */
export type EngineRequest =
  | { kind: 'replace'; generation: number; docs: SearchDoc[] }
  | { kind: 'begin'; generation: number }
  | { kind: 'add'; generation: number; docs: SearchDoc[] }
  | { kind: 'commit'; generation: number }
  | { kind: 'patch'; removed: string[]; docs: SearchDoc[] }
  | { kind: 'clear' }
  | { kind: 'search'; request: number; query: string }
  | { kind: 'containing'; request: number; query: string }
  | { kind: 'list'; request: number; query: string };

export type EngineReply =
  | { kind: 'ready' }
  | { kind: 'added'; generation: number; count: number; elapsedMs: number }
  | { kind: 'committed'; generation: number; installed: boolean }
  | { kind: 'found'; request: number; numbers: Int32Array }
  | { kind: 'listed'; request: number; numbers: Int32Array; ranked: number };

/** What a worker hands over rather than copies with a reply. */
export function transferredWith(reply: EngineReply): Transferable[] {
  return reply.kind === 'found' || reply.kind === 'listed' ? [reply.numbers.buffer as ArrayBuffer] : [];
}

/**
 * The sender's account of the engine's document numbers: it follows every request on its way to
 * the engine, as the engine will take it, and gives each query the table its answer is read with.
 * A table only grows while its index lives, so an answer read late still names the right items.
 */
export class DocumentNumbers {
  private current: string[] | null = null;
  private building: { generation: number; ids: string[] } | null = null;

  /** Follows a request; for a query, returns the table of the index that will answer it. */
  follow(message: EngineRequest): readonly string[] {
    switch (message.kind) {
      case 'replace':
        this.building = null;
        this.current = message.docs.map((doc) => doc.id);
        break;
      case 'begin':
        this.building = { generation: message.generation, ids: [] };
        break;
      case 'add':
        if (this.building?.generation === message.generation) for (const doc of message.docs) this.building.ids.push(doc.id);
        break;
      case 'commit':
        if (this.building?.generation === message.generation) this.current = this.building.ids;
        this.building = null;
        break;
      case 'patch':
        this.building = null;
        this.current ??= [];
        for (const doc of message.docs) this.current.push(doc.id);
        break;
      case 'clear':
        this.building = null;
        this.current = null;
        break;
    }
    return this.current ?? [];
  }

  /** The ids an answer's numbers name, read with the table `follow` gave for its query. */
  static read(table: readonly string[], numbers: Int32Array): string[] {
    const ids = new Array<string>(numbers.length);
    for (let index = 0; index < numbers.length; index += 1) ids[index] = table[numbers[index]!]!;
    return ids;
  }
}

class IndexState {
  readonly index = createIndex();
  readonly folded = new FoldedCopies();
  // The number of each document held, by id; `received` counts every document that arrived.
  private readonly numbers = new Map<string, number>();
  private received = 0;

  add(doc: SearchDoc): void {
    const number = this.received;
    this.received += 1;
    if (this.numbers.has(doc.id)) return;
    this.numbers.set(doc.id, number);
    const folded = foldedDoc(doc, number);
    this.index.add(folded);
    const text = `${folded.title}\n${folded.body}\n${folded.tagsText}\n${folded.place}`;
    this.folded.add(number, text);
  }

  remove(id: string): void {
    const number = this.numbers.get(id);
    if (number === undefined) return;
    this.numbers.delete(id);
    this.index.discard(number);
    this.folded.remove(number);
  }
}

export class SearchEngine {
  private current: IndexState | null = null;
  private building: { generation: number; state: IndexState } | null = null;

  constructor(
    private readonly reply: (message: EngineReply) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  receive(message: EngineRequest): void {
    switch (message.kind) {
      case 'replace': {
        const state = new IndexState();
        for (const doc of message.docs) state.add(doc);
        this.building = null;
        this.current = state;
        return;
      }
      case 'begin':
        this.building = { generation: message.generation, state: new IndexState() };
        return;
      case 'add': {
        const started = this.now();
        const job = this.building;
        if (job?.generation === message.generation) for (const doc of message.docs) job.state.add(doc);
        this.reply({ kind: 'added', generation: message.generation, count: message.docs.length, elapsedMs: this.now() - started });
        return;
      }
      case 'commit': {
        const installed = this.building?.generation === message.generation;
        if (installed) this.current = this.building!.state;
        this.building = null;
        this.reply({ kind: 'committed', generation: message.generation, installed });
        return;
      }
      case 'patch': {
        // A build under way would install a copy without this change; it gives way.
        this.building = null;
        const state = (this.current ??= new IndexState());
        for (const id of message.removed) state.remove(id);
        for (const doc of message.docs) state.remove(doc.id);
        for (const doc of message.docs) state.add(doc);
        return;
      }
      case 'clear':
        this.building = null;
        this.current = null;
        return;
      case 'search':
        this.reply({ kind: 'found', request: message.request, numbers: this.search(message.query) });
        return;
      case 'containing':
        this.reply({ kind: 'found', request: message.request, numbers: Int32Array.from(this.containing(message.query)) });
        return;
      case 'list': {
        // The index's matches need no reading of their texts: the scan passes over them.
        const ranked = this.search(message.query);
        const others = this.containing(message.query, ranked);
        let numbers = ranked;
        if (others.length > 0) {
          numbers = new Int32Array(ranked.length + others.length);
          numbers.set(ranked);
          numbers.set(others, ranked.length);
        }
        this.reply({ kind: 'listed', request: message.request, numbers, ranked: ranked.length });
        return;
      }
    }
  }

  private search(query: string): Int32Array {
    if (this.current === null || query.trim() === '') return new Int32Array(0);
    return rankedNumbers(this.current.index, query);
  }

  private containing(query: string, passOver?: Int32Array): number[] {
    const terms = parseQueryTerms(query);
    if (this.current === null || terms.length === 0) return [];
    return this.current.folded.matching(terms, passOver);
  }
}
