// Related notes: an in-memory index of the live writing items (weighted terms and tags), built in
// slices so the page stays responsive and kept current change by change, and `relatedNotes`, which
// fuses four ranked lists (words, links, tags, meaning) into the few items shown beside an item.
import { hasMarkdownBody, type NoteRecord } from '../notes/noteRecord';
import { tokenize } from '../notesView/searchEngine';
import { plainLine } from '../notesView/itemText';
import { mergedTags } from '../syntax/inlineTags';
import { foldForSearch, stripArabicPrefix } from '../textMatching';
import { incomingOf, outgoingOf, type LinkIndex } from './linkIndex';

export const RELATED = Object.freeze({
  topTerms: 25,
  minDocFrequency: 2,
  maxDocShare: 0.2,
  minCosine: 0.12,
  minSharedTerms: 2,
  minFanOut: 2,
  maxFanOut: 30,
  tagShare: 0.1,
  resultSize: 5,
  listSize: 20,
  minIndexSize: 5,
  fusion: 60,
  sliceMs: 12,
});

export type RelatedReason =
  | { kind: 'words'; words: string[] }
  | { kind: 'linksTo' | 'linkedFrom'; via: string }
  | { kind: 'tag'; tag: string }
  | { kind: 'meaning' };
export interface RelatedNote {
  id: string;
  reason: RelatedReason;
}
/** The on-device semantic engine: ids of items similar to the given one, best first. */
export type MeaningSource = (item: NoteRecord) => readonly string[];
export interface IndexChange {
  added?: readonly string[];
  updated?: readonly string[];
  removed?: readonly string[];
}

const STOP_WORDS = new Set(
  (
    'the and for are but not you all any can had her was one our out has him his how its may new now own she too use way who did get got let say yet off ' +
    'with that this from have they will your what when were been than then them into just also more some very only over such each much most here there ' +
    'their these those which would could should about after before other where while being does done make'
  ).split(' '),
);
const UNSPACED = /[\u0E00-\u0EFF\u1100-\u11FF\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF]/u;
const DIGITS_ONLY = /^\p{N}+$/u;
const ARABIC = /[\u0600-\u06FF]/;

/** The title, a line break and the body lines stripped of Markdown. */
export function plainNoteText(item: Pick<NoteRecord, 'title' | 'body'>): string {
  const lines = (item.body ?? '').split('\n').map(plainLine).filter((line) => line !== '');
  return `${item.title ?? ''}\n${lines.join('\n')}`;
}

const keptToken = (token: string): boolean =>
  !DIGITS_ONLY.test(token) && !STOP_WORDS.has(token) && token.length >= (UNSPACED.test(token) ? 2 : 3);

/** Term counts of an item, with the first spelling each term had in it. */
export function itemTerms(item: Pick<NoteRecord, 'title' | 'body'>): { counts: Map<string, number>; spelling: Map<string, string> } {
  const counts = new Map<string, number>();
  const spelling = new Map<string, string>();
  const add = (term: string, raw: string) => {
    if (!keptToken(term)) return;
    counts.set(term, (counts.get(term) ?? 0) + 1);
    if (!spelling.has(term)) spelling.set(term, raw);
  };
  for (const raw of tokenize(plainNoteText(item))) {
    const folded = foldForSearch(raw).trim();
    if (folded === '') continue;
    add(folded, raw);
    if (ARABIC.test(folded)) {
      const bare = stripArabicPrefix(folded);
      if (bare !== undefined && bare !== folded) add(bare, raw);
    }
  }
  return { counts, spelling };
}

const tagsOf = (item: NoteRecord): string[] => [...new Set(mergedTags(item).map((tag) => tag.toLowerCase()))];

/** Live Markdown writing items that are not PIN-protected. */
export const isRelatedEligible = (item: NoteRecord): boolean =>
  !item.deleted && !item.trashed && !item.pinProtected && hasMarkdownBody(item.type) && item.type !== 'template';

interface Doc {
  counts: Map<string, number>;
  vector: Map<string, number>;
  tags: string[];
}

const yieldToPage = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

class RelatedIndex {
  private docs = new Map<string, Doc>();
  private frequency = new Map<string, number>();
  private postings = new Map<string, Set<string>>();
  private carriers = new Map<string, Set<string>>();
  private isReady = false;
  private drift = 0;
  private generation = 0;

  get ready(): boolean {
    return this.isReady;
  }
  get size(): number {
    return this.docs.size;
  }

  /** The weight vector of term counts against the current frequencies, unit length. */
  vectorOf(counts: ReadonlyMap<string, number>): Map<string, number> {
    const n = this.docs.size;
    const ceiling = Math.max(RELATED.minDocFrequency, RELATED.maxDocShare * n);
    const weights: [string, number][] = [];
    for (const [term, count] of counts) {
      const df = this.frequency.get(term) ?? 0;
      if (df < RELATED.minDocFrequency || df > ceiling) continue;
      const weight = (1 + Math.log(count)) * Math.log(n / df);
      if (weight > 0) weights.push([term, weight]);
    }
    weights.sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
    const kept = weights.slice(0, RELATED.topTerms);
    const length = Math.sqrt(kept.reduce((sum, [, weight]) => sum + weight * weight, 0));
    return new Map(kept.map(([term, weight]) => [term, weight / length]));
  }

  private addCounts(id: string, item: NoteRecord): Doc {
    const doc: Doc = { counts: itemTerms(item).counts, vector: new Map(), tags: tagsOf(item) };
    this.docs.set(id, doc);
    for (const term of doc.counts.keys()) this.frequency.set(term, (this.frequency.get(term) ?? 0) + 1);
    for (const tag of doc.tags) (this.carriers.get(tag) ?? this.carriers.set(tag, new Set()).get(tag)!).add(id);
    return doc;
  }

  private setVector(id: string, doc: Doc): void {
    doc.vector = this.vectorOf(doc.counts);
    for (const term of doc.vector.keys()) (this.postings.get(term) ?? this.postings.set(term, new Set()).get(term)!).add(id);
  }

  private remove(id: string): void {
    const doc = this.docs.get(id);
    if (!doc) return;
    this.docs.delete(id);
    for (const term of doc.counts.keys()) {
      const left = (this.frequency.get(term) ?? 1) - 1;
      if (left > 0) this.frequency.set(term, left);
      else this.frequency.delete(term);
    }
    for (const term of doc.vector.keys()) this.postings.get(term)?.delete(id);
    for (const tag of doc.tags) this.carriers.get(tag)?.delete(id);
  }

  /** Builds the whole index anew, yielding to the page whenever a slice has run 12 ms; a newer build supersedes it. */
  async buildSliced(items: readonly NoteRecord[], now: () => number = () => performance.now()): Promise<void> {
    const generation = ++this.generation;
    this.isReady = false;
    this.docs = new Map();
    this.frequency = new Map();
    this.postings = new Map();
    this.carriers = new Map();
    const live = items.filter(isRelatedEligible);
    let sliceStart = now();
    const pause = async (): Promise<boolean> => {
      if (now() - sliceStart < RELATED.sliceMs) return true;
      await yieldToPage();
      sliceStart = now();
      return generation === this.generation;
    };
    const added: [string, Doc][] = [];
    for (const item of live) {
      added.push([item.id, this.addCounts(item.id, item)]);
      if (!(await pause())) return;
    }
    for (const [id, doc] of added) {
      this.setVector(id, doc);
      if (!(await pause())) return;
    }
    this.drift = 0;
    this.isReady = true;
  }

  /** True when the change is better served by a full build than applied one by one. */
  wantsFullBuild(change: IndexChange): boolean {
    if (!this.isReady) return true;
    const added = change.added?.length ?? 0;
    const updated = change.updated?.length ?? 0;
    const removed = change.removed?.length ?? 0;
    if (added + updated > this.docs.size / 2) return true;
    return this.drift + added + updated + removed > Math.max(20, this.docs.size / 10);
  }

  /** Applies a change: removed and updated items leave, updated and added ones come back with current weights. */
  update(items: readonly NoteRecord[] | ReadonlyMap<string, NoteRecord>, change: IndexChange): void {
    const byId = items instanceof Map ? items : new Map((items as readonly NoteRecord[]).map((item) => [item.id, item]));
    for (const id of [...(change.removed ?? []), ...(change.updated ?? [])]) this.remove(id);
    for (const id of [...(change.updated ?? []), ...(change.added ?? [])]) {
      const item = byId.get(id);
      if (!item || !isRelatedEligible(item)) continue;
      this.setVector(id, this.addCounts(id, item));
    }
    this.drift += (change.added?.length ?? 0) + (change.updated?.length ?? 0) + (change.removed?.length ?? 0);
  }

  /** @internal for relatedNotes */
  candidatesOf(vector: ReadonlyMap<string, number>): Set<string> {
    const found = new Set<string>();
    for (const term of vector.keys()) for (const id of this.postings.get(term) ?? []) found.add(id);
    return found;
  }
  /** @internal for relatedNotes */
  doc(id: string): Doc | undefined {
    return this.docs.get(id);
  }
  /** @internal for relatedNotes */
  carriersOf(tag: string): ReadonlySet<string> {
    return this.carriers.get(tag) ?? new Set();
  }
}

export const RELATED_INDEX = new RelatedIndex();
export type { RelatedIndex };

let smartConnections: MeaningSource | null = null;
/** Installed by the on-device engines when present; until then there is no meaning list. */
export function installSmartConnections(source: MeaningSource | null): void {
  smartConnections = source;
}
export const installedMeaningSource = (): MeaningSource | null => smartConnections;

type Scored = { id: string; score: number; reason: RelatedReason };
const best = (scores: Map<string, Scored>): Scored[] =>
  [...scores.values()].sort((a, b) => b.score - a.score || (a.id < b.id ? -1 : 1)).slice(0, RELATED.listSize);

function byWords(item: NoteRecord, index: RelatedIndex, excluded: (id: string) => boolean): Scored[] {
  if (!index.ready || index.size < RELATED.minIndexSize) return [];
  const { counts, spelling } = itemTerms(item);
  const vector = index.vectorOf(counts);
  const scores = new Map<string, Scored>();
  for (const id of index.candidatesOf(vector)) {
    if (excluded(id)) continue;
    const other = index.doc(id)!.vector;
    const shared: [string, number][] = [];
    let dot = 0;
    for (const [term, weight] of vector) {
      const theirs = other.get(term);
      if (theirs === undefined) continue;
      dot += weight * theirs;
      shared.push([term, weight * theirs]);
    }
    if (dot < RELATED.minCosine || shared.length < RELATED.minSharedTerms) continue;
    shared.sort((a, b) => b[1] - a[1]);
    scores.set(id, { id, score: dot, reason: { kind: 'words', words: shared.slice(0, 2).map(([term]) => spelling.get(term) ?? term) } });
  }
  return best(scores);
}

function byLinks(item: NoteRecord, links: LinkIndex, excluded: (id: string) => boolean): Scored[] {
  const scores = new Map<string, Scored & { top: number }>();
  const gain = (id: string, amount: number, reason: RelatedReason) => {
    if (excluded(id)) return;
    const entry = scores.get(id);
    if (!entry) scores.set(id, { id, score: amount, top: amount, reason });
    else {
      entry.score += amount;
      if (amount > entry.top) Object.assign(entry, { top: amount, reason });
    }
  };
  const fanOut = (count: number) => count >= RELATED.minFanOut && count <= RELATED.maxFanOut;
  for (const target of outgoingOf(links, item.id)) {
    const referrers = incomingOf(links, target);
    if (!fanOut(referrers.size)) continue;
    for (const other of referrers) if (other !== item.id) gain(other, 1 / Math.log(1 + referrers.size), { kind: 'linksTo', via: target });
  }
  for (const source of incomingOf(links, item.id)) {
    const targets = outgoingOf(links, source);
    if (!fanOut(targets.size)) continue;
    for (const other of targets) if (other !== item.id) gain(other, 1 / Math.log(1 + targets.size), { kind: 'linkedFrom', via: source });
  }
  return best(scores);
}

function byTags(item: NoteRecord, index: RelatedIndex, excluded: (id: string) => boolean): Scored[] {
  const n = index.size;
  if (n < RELATED.minIndexSize) return [];
  const scores = new Map<string, Scored & { top: number }>();
  for (const tag of tagsOf(item)) {
    const carriers = index.carriersOf(tag);
    if (carriers.size < 2 || carriers.size > Math.max(2, RELATED.tagShare * n)) continue;
    const amount = Math.log(n / carriers.size);
    for (const id of carriers) {
      if (id === item.id || excluded(id)) continue;
      const entry = scores.get(id);
      if (!entry) scores.set(id, { id, score: amount, top: amount, reason: { kind: 'tag', tag } });
      else {
        entry.score += amount;
        if (amount > entry.top) Object.assign(entry, { top: amount, reason: { kind: 'tag', tag } });
      }
    }
  }
  return best(scores);
}

/** Up to five items related to this one that it does not link with either way, each with its reason. */
export function relatedNotes(
  item: NoteRecord,
  links: LinkIndex,
  visible: (id: string) => boolean,
  meaning: MeaningSource | null = smartConnections,
  index: RelatedIndex = RELATED_INDEX,
): RelatedNote[] {
  const linked = new Set([item.id, ...outgoingOf(links, item.id), ...incomingOf(links, item.id)]);
  const excluded = (id: string) => linked.has(id) || !visible(id);
  const lists: Scored[][] = [
    byWords(item, index, excluded),
    byLinks(item, links, excluded),
    byTags(item, index, excluded),
    meaning ? [...new Set(meaning(item))].filter((id) => !excluded(id)).map((id) => ({ id, score: 0, reason: { kind: 'meaning' } as const })) : [],
  ];
  const fused = new Map<string, { score: number; position: number; reason: RelatedReason }>();
  for (const list of lists) {
    list.forEach((entry, position) => {
      const share = 1 / (RELATED.fusion + position + 1);
      const current = fused.get(entry.id);
      if (!current) fused.set(entry.id, { score: share, position, reason: entry.reason });
      else {
        current.score += share;
        if (position < current.position) Object.assign(current, { position, reason: entry.reason });
      }
    });
  }
  return [...fused]
    .sort((a, b) => b[1].score - a[1].score || (a[0] < b[0] ? -1 : 1))
    .slice(0, RELATED.resultSize)
    .map(([id, { reason }]) => ({ id, reason }));
}
