// The list's full-text index itself: MiniSearch over folded documents, with a folded copy of each
// document for term tests. It runs in a worker of its own, so its per-term tables, and the
// garbage collection that walks them, stay off the page's main thread; where no worker can be
// started it runs in the page instead. It takes its requests strictly in order and answers each
// at once, so whoever sends them knows its state exactly without asking.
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

/** Requests, in the order they were sent. `generation` ties the parts of one build together. */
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
  | { kind: 'found'; request: number; ids: string[] }
  | { kind: 'listed'; request: number; ids: string[]; ranked: number };

class IndexState {
  readonly index = createIndex();
  readonly folded = new FoldedCopies();

  add(doc: SearchDoc): void {
    if (this.folded.has(doc.id)) return;
    const folded = foldedDoc(doc);
    this.index.add(folded);
    const text = `${folded.title}\n${folded.body}\n${folded.tagsText}\n${folded.place}`;
    this.folded.add(doc.id, text);
  }

  remove(id: string): void {
    if (!this.folded.has(id)) return;
    this.index.discard(id);
    this.folded.remove(id);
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
        this.reply({ kind: 'found', request: message.request, ids: this.search(message.query) });
        return;
      case 'containing':
        this.reply({ kind: 'found', request: message.request, ids: this.containing(message.query) });
        return;
      case 'list': {
        // The index's matches need no reading of their texts: the scan passes over them.
        const ranked = this.search(message.query);
        const others = this.containing(message.query, ranked);
        this.reply({ kind: 'listed', request: message.request, ids: others.length === 0 ? ranked : ranked.concat(others), ranked: ranked.length });
        return;
      }
    }
  }

  private search(query: string): string[] {
    if (this.current === null || query.trim() === '') return [];
    return this.current.index.search(query).map((result) => String(result.id));
  }

  private containing(query: string, passOver: readonly string[] = []): string[] {
    const terms = parseQueryTerms(query);
    if (this.current === null || terms.length === 0) return [];
    return this.current.folded.matching(terms, passOver);
  }
}
