// The list's scan of folded copies must give the answers the straightforward form gave: every
// term plainly or, unquoted, split once by spaces, hyphens or underscores, tested with one
// regular expression per term. That form is kept here as the reference.
import MiniSearch from 'minisearch';
import { describe, expect, it } from 'vitest';
import { foldForSearch, parseQueryTerms, type QueryTerm } from '../textMatching';
import type { SearchDoc } from './itemText';
import { DocumentNumbers, SearchEngine, rankedNumbers, type EngineRequest } from './searchEngine';

function referencePattern(term: string): RegExp | null {
  if (!/^[\p{L}\p{N}\p{M}]+$/u.test(term)) return null;
  const units: string[] = [];
  for (const character of term) {
    if (/\p{M}/u.test(character) && units.length > 0) units[units.length - 1] += character;
    else units.push(character);
  }
  if (units.length < 4 || units.length > 24) return null;
  const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
  const splits: string[] = [];
  for (let cut = 1; cut < units.length; cut += 1) splits.push(escape(units.slice(0, cut).join('')) + '[ _-]+' + escape(units.slice(cut).join('')));
  return new RegExp(`(?<![\\p{L}\\p{N}\\p{M}])(?:${splits.join('|')})(?![\\p{L}\\p{N}\\p{M}])`, 'u');
}

function referenceOccurs(folded: string, term: QueryTerm): boolean {
  if (folded.includes(term.folded)) return true;
  if (term.quoted) return false;
  const pattern = referencePattern(term.folded);
  return pattern !== null && pattern.test(folded);
}

function referenceScan(docs: readonly SearchDoc[], query: string): string[] {
  const terms = parseQueryTerms(query);
  if (terms.length === 0) return [];
  return docs
    .filter((doc) => {
      const body = doc.body.split('\n').map(foldForSearch).join('\n');
      const folded = `${foldForSearch(doc.title)}\n${body}\n${foldForSearch(doc.tagsText)}\n${foldForSearch(doc.place)}`;
      return terms.every((term) => referenceOccurs(folded, term));
    })
    .map((doc) => doc.id);
}

interface Answer {
  kind: 'found' | 'listed';
  request: number;
  ids: string[];
  ranked: number;
}

// The engine as the page drives it: its requests followed by the account of document numbers, its
// answers read back into ids.
function engineSending(answer: (reply: Answer) => void): (message: EngineRequest) => void {
  const numbers = new DocumentNumbers();
  let table: readonly string[] = [];
  const engine = new SearchEngine((reply) => {
    if (reply.kind !== 'found' && reply.kind !== 'listed') return;
    const ids = DocumentNumbers.read(table, reply.numbers);
    answer({ kind: reply.kind, request: reply.request, ids, ranked: reply.kind === 'listed' ? reply.ranked : ids.length });
  });
  return (message) => {
    table = numbers.follow(message);
    engine.receive(message);
  };
}

function engineScan(docs: readonly SearchDoc[], queries: readonly string[]): string[][] {
  const answers: string[][] = [];
  const send = engineSending((reply) => answers.push(reply.ids));
  send({ kind: 'replace', generation: 1, docs: [...docs] });
  queries.forEach((query, request) => send({ kind: 'containing', request, query }));
  return answers;
}

const doc = (id: string, title: string, body = '', tagsText = '', place = ''): SearchDoc => ({ id, title, body, tagsText, place });

describe('the folded-copy scan', () => {
  const docs: SearchDoc[] = [
    doc('plain', 'My notebook'),
    doc('spaced', 'a note book here'),
    doc('hyphen', 'note-book'),
    doc('mixed separators', 'x note -_ book y'),
    doc('split early', 'n otebook'),
    doc('split late', 'noteboo k'),
    doc('glued before', 'anote book'),
    doc('glued after', 'note books'),
    doc('split twice', 'no te book'),
    doc('dot is no separator', 'note.book'),
    doc('across lines', 'note\nbook'),
    doc('across fields', 'note', 'book'),
    doc('punctuation around', '(note book)', '', 'work'),
    doc('accents', 'Ré-sumé of the café', 'NAÏVE  façade'),
    doc('mark kept with its letter', 'e\u0301te\u0301 camp'),
    doc('mark split from its letter', 'e \u0301te\u0301'),
    doc('arabic', 'المكتبة العامة', 'مكت بة'),
    doc('kana', 'カタカナ メモ', 'かた かな'),
    doc('unspaced', '東京都の会議メモ', '会議 メモ'),
    doc('astral letters', '𝐀𝐁 𝐂𝐃', 'x𝐀𝐁𝐂 𝐃'),
    // Letters outside the first 65,536 that folding keeps as they are.
    doc('astral letters kept', '𐌰𐌱 𐌲𐌳', '𐌰-𐌱𐌲𐌳x'),
    doc('emoji borders', '😀note book😀'),
    doc('phrase', 'red pen and blue ink', '', 'home'),
    doc('phrase split', 'red-pen'),
    doc('long term', 'supercalifragilistic expialidocious'),
    doc('empty', ''),
  ];
  const queries = [
    'notebook', 'NoteBook', 'note book', '"notebook"', 'notebook red', 'book', 'resume', 'résumé', 'resumé cafe', 'naive facade',
    'étét', 'ete\u0301', 'مكتبة', 'المكتبة', 'カタカナ', 'かたかな', 'katakana', '会議メモ', '東京', '𝐀𝐁𝐂𝐃', '𐌰𐌱𐌲𐌳', '"red pen"', 'redpen', '"red pen" home',
    'supercalifragilisticexpialidocious', 'supercal', 'note-book', 'n', '   ', '""',
  ];

  it('answers a table of tricky queries exactly as the reference does', () => {
    const answers = engineScan(docs, queries);
    queries.forEach((query, index) => expect(answers[index], query).toEqual(referenceScan(docs, query)));
    // The table must reach both the plain and the split forms, or it would show nothing.
    expect(answers[0]).toEqual(expect.arrayContaining(['plain', 'spaced', 'hyphen', 'mixed separators', 'split early', 'split late', 'punctuation around']));
    expect(answers[0]).not.toEqual(expect.arrayContaining(['glued before']));
  });

  let state = 0x2f6b1d3;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 4294967296;
  };
  const pick = <T,>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  // Few fragments and many separators, so that split forms, near misses and glued words abound.
  const fragments = ['no', 'te', 'bo', 'ok', 'é', 'e\u0301', 'ß', 'ss', 'مك', 'تب', 'ة', 'カタ', 'かな', '会議', '𝐀', '😀', 'x', '1'];
  const gaps = [' ', ' ', '-', '_', ' - ', '__', '.', '\n', '', '', ''];
  const text = (parts: number) => Array.from({ length: parts }, () => pick(fragments) + pick(gaps)).join('');

  it('keeps the order of the items as they were added, removed and changed', () => {
    const answers: string[][] = [];
    const send = engineSending((reply) => answers.push(reply.ids));
    // Enough items, and enough of them removed, that the copies are laid out afresh on the way.
    let current = Array.from({ length: 1500 }, (_, index) => doc(`item-${index}`, index % 3 === 0 ? 'note book' : text(4)));
    send({ kind: 'replace', generation: 1, docs: current });
    const removed = current.filter((_, index) => index % 5 !== 0).map((item) => item.id);
    const changed = [doc('item-10', 'notebook'), doc('item-3', text(4)), doc('new', 'note_book')];
    send({ kind: 'patch', removed, docs: changed });
    const changedIds = new Set(changed.map((item) => item.id));
    current = [...current.filter((item) => !removed.includes(item.id) && !changedIds.has(item.id)), ...changed];
    send({ kind: 'patch', removed: ['item-0'], docs: [doc('item-0', 'ebook note-book')] });
    current = [...current.filter((item) => item.id !== 'item-0'), doc('item-0', 'ebook note-book')];
    const queries = ['notebook', 'book', 'ok', 'no te'];
    queries.forEach((query, request) => send({ kind: 'containing', request, query }));
    queries.forEach((query, index) => expect(answers[index], query).toEqual(referenceScan(current, query)));
    expect(answers[0]!.slice(-3)).toEqual(['item-10', 'new', 'item-0']);
  });

  it('answers seeded random texts and queries exactly as the reference does', () => {
    const randomDocs = Array.from({ length: 400 }, (_, index) => doc(`random-${index}`, text(3), text(12), next() < 0.3 ? text(2) : ''));
    const randomQueries = Array.from({ length: 300 }, () => {
      const words = 1 + Math.floor(next() * 2);
      return Array.from({ length: words }, () => {
        const word = Array.from({ length: 2 + Math.floor(next() * 4) }, () => pick(fragments)).join('');
        return next() < 0.15 ? `"${word}"` : word;
      }).join(' ');
    });
    const answers = engineScan(randomDocs, randomQueries);
    let found = 0;
    randomQueries.forEach((query, index) => {
      expect(answers[index], query).toEqual(referenceScan(randomDocs, query));
      found += answers[index]!.length;
    });
    // Matches must be common enough that agreeing on them means something.
    expect(found).toBeGreaterThan(100);
  });

  it("lists the index's matches first, then every other item the reference finds, each once", () => {
    const listDocs = Array.from({ length: 400 }, (_, index) => doc(`listed-${index}`, text(3), text(10)));
    const listQueries = Array.from({ length: 200 }, () => Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(fragments)).join(''));
    const ranked = new Map<number, string[]>();
    const listed = new Map<number, Answer>();
    const send = engineSending((reply) => {
      if (reply.kind === 'found') ranked.set(reply.request, reply.ids);
      else listed.set(reply.request, reply);
    });
    send({ kind: 'replace', generation: 1, docs: listDocs });
    let both = 0;
    listQueries.forEach((query, request) => {
      send({ kind: 'search', request, query });
      send({ kind: 'list', request, query });
      const best = ranked.get(request)!;
      const others = referenceScan(listDocs, query).filter((id) => !best.includes(id));
      expect(listed.get(request), query).toEqual({ kind: 'listed', request, ids: [...best, ...others], ranked: best.length });
      if (best.length > 0 && others.length > 0) both += 1;
    });
    // Most queries must have answers from the index and from the scan, or the order shows nothing.
    expect(both).toBeGreaterThan(50);
  });
});

describe('the ranking of the index', () => {
  it("orders matches as the index library's own search does, ties included", () => {
    const index = new MiniSearch<{ id: number; title: string; body: string }>({
      fields: ['title', 'body'],
      searchOptions: { prefix: true, combineWith: 'AND', boost: { title: 3 } },
    });
    let state = 0x51ed270b;
    const next = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 4294967296;
    const words = ['garden', 'gardener', 'gate', 'tomato', 'tomatoes', 'ton', 'seed', 'see'];
    const pickWords = (count: number) => Array.from({ length: count }, () => words[Math.floor(next() * words.length)]!).join(' ');
    // Many short texts built from few words, so equal scores abound and their order is tested.
    index.addAll(Array.from({ length: 600 }, (_, id) => ({ id: id * 7, title: pickWords(1 + Math.floor(next() * 2)), body: pickWords(Math.floor(next() * 4)) })));
    index.discard(14);
    let ties = 0;
    for (const query of ['g', 'garden', 'ga to', 'tomato seed', 'se', 'to', 'missing', 'gate ton see']) {
      const theirs = index.search(query);
      expect([...rankedNumbers(index, query)], query).toEqual(theirs.map((result) => result.id));
      ties += theirs.filter((result, at) => at > 0 && result.score === theirs[at - 1]!.score).length;
    }
    expect(ties).toBeGreaterThan(100);
  });
});
