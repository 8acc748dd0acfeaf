// How typed queries are compared with titles, bodies, tags and names everywhere in the program.
// Both sides are folded (case, width, accents, Arabic spelling variants, katakana) so that a query
// typed without accents finds the accented word; positions of a match are mapped back to the
// unfolded text only when a caller wants to highlight it.

export type Rank = 1 | 2 | 3;

export type SubstringMatch = { rank: Rank; readonly start: number; readonly end: number };
export type TextRange = { start: number; end: number };
export type TermsMatch = {
  rank: Rank;
  exactPhrase: boolean;
  readonly start: number;
  readonly end: number;
  readonly ranges: TextRange[];
};
export type QueryTerm = { raw: string; folded: string; quoted: boolean };

// eslint-disable-next-line no-control-regex -- the whole ASCII range, control characters included
const ASCII = /^[\x00-\x7f]*$/;
const ARABIC_BLOCK = /[\u0600-\u06ff]/;
const HARAKAT_AND_TATWEEL = /[\u064b-\u0652\u0640]/g;
const WORD_CHARACTER = /[\p{L}\p{N}\p{M}]/u;
const COMBINING_MARK = /\p{M}/u;
const WHITE_SPACE_RUN = /\s+/g;
const RIGHT_TO_LEFT = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;
const LETTER_OR_MARK = /[\p{L}\p{M}]/u;

const ARABIC_LETTER_VARIANTS: Record<string, string> = {
  '\u0622': '\u0627',
  '\u0623': '\u0627',
  '\u0625': '\u0627',
  '\u0671': '\u0627',
  '\u0649': '\u064a',
  '\u0629': '\u0647',
};

// Letters whose decomposition does not reach a plain base letter.
const SPECIAL_LATIN: Record<string, string> = { ł: 'l', ß: 'ss', ı: 'i', œ: 'oe', ς: 'σ' };

// Longest first, so that "وال" is taken before "ال".
export const ARABIC_CLITIC_PREFIXES = ['وال', 'بال', 'كال', 'فال', 'لل', 'ال'] as const;

const characterFolds = new Map<string, string>();

function foldAccentedCharacter(character: string): string {
  const cached = characterFolds.get(character);
  if (cached !== undefined) return cached;
  const folded = SPECIAL_LATIN[character] ?? character.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  characterFolds.set(character, folded);
  return folded;
}

function isAccentRange(code: number): boolean {
  return (code >= 0xc0 && code <= 0x4ff) || (code >= 0x1e00 && code <= 0x1fff);
}

export function foldText(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  let folded = text.normalize('NFKC').toLowerCase();
  if (ARABIC_BLOCK.test(folded)) {
    folded = folded.replace(HARAKAT_AND_TATWEEL, '');
    folded = folded.replace(/[\u0622\u0623\u0625\u0671\u0649\u0629]/g, (letter) => ARABIC_LETTER_VARIANTS[letter] ?? letter);
    folded = folded.replace(/[\u0660-\u0669\u06f0-\u06f9]/g, (digit) => {
      const code = digit.charCodeAt(0);
      return String(code >= 0x6f0 ? code - 0x6f0 : code - 0x660);
    });
  }
  let result = '';
  for (const character of folded) {
    const code = character.codePointAt(0) ?? 0;
    if ((code >= 0x30a1 && code <= 0x30f6) || code === 0x30fd || code === 0x30fe) {
      result += String.fromCharCode(code - 0x60);
    } else if (isAccentRange(code)) {
      result += foldAccentedCharacter(character);
    } else {
      result += character;
    }
  }
  return result;
}

const LONG_TEXT = 1000;
const LONG_TEXT_CACHE_LIMIT = 500;
const searchForms = new Map<string, string>();

export function foldForSearch(text: string): string {
  const long = text.length >= LONG_TEXT;
  if (long) {
    const cached = searchForms.get(text);
    if (cached !== undefined) return cached;
  }
  const folded = foldText(text).replace(WHITE_SPACE_RUN, ' ');
  if (long) {
    if (searchForms.size >= LONG_TEXT_CACHE_LIMIT) searchForms.clear();
    searchForms.set(text, folded);
  }
  return folded;
}

function isWordCharacterAt(text: string, index: number): boolean {
  if (index < 0 || index >= text.length) return false;
  const code = text.codePointAt(index) ?? 0;
  // The low half of a surrogate pair belongs to the character before it.
  if (code >= 0xdc00 && code <= 0xdfff && index > 0) return isWordCharacterAt(text, index - 1);
  return WORD_CHARACTER.test(String.fromCodePoint(code));
}

export function stripArabicPrefix(word: string): string | undefined {
  for (const prefix of ARABIC_CLITIC_PREFIXES) {
    if (word.startsWith(prefix) && word.length >= prefix.length + 2) return word.slice(prefix.length);
  }
  return undefined;
}

function followsArabicPrefix(folded: string, start: number): boolean {
  for (const prefix of ARABIC_CLITIC_PREFIXES) {
    const prefixStart = start - prefix.length;
    if (prefixStart < 0 || folded.slice(prefixStart, start) !== prefix) continue;
    if (isWordCharacterAt(folded, prefixStart - 1)) continue;
    let wordEnd = start;
    while (isWordCharacterAt(folded, wordEnd)) wordEnd += 1;
    if (wordEnd - prefixStart >= prefix.length + 2) return true;
  }
  return false;
}

/** The rank of a match starting at `start` of an already folded text. */
export function matchRank(folded: string, start: number): Rank {
  if (start === 0 || (start === 1 && folded[0] === ' ')) return 3;
  if (!isWordCharacterAt(folded, start - 1)) return 2;
  if (followsArabicPrefix(folded, start)) return 2;
  return 1;
}

function graphemes(text: string): string[] {
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    return Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text), (part) => part.segment);
  }
  return Array.from(text);
}

/**
 * Maps a range of the search form of `text` back to a range of `text` itself. A range in
 * right-to-left text is widened to whole words (for highlights) unless `widenRightToLeft` is false
 * (for replacing exactly what matched).
 */
export function mapFoldedRange(text: string, folded: string, foldedStart: number, foldedEnd: number, options: { widenRightToLeft?: boolean } = {}): TextRange {
  if (folded.length === text.length && ASCII.test(text)) return { start: foldedStart, end: foldedEnd };
  let count = 0;
  let offset = 0;
  let previousEndedInSpace = false;
  let start = -1;
  let end = text.length;
  for (const cluster of graphemes(text)) {
    let piece = foldText(cluster).replace(WHITE_SPACE_RUN, ' ');
    if (previousEndedInSpace && piece.startsWith(' ')) piece = piece.slice(1);
    if (piece.length > 0) previousEndedInSpace = piece.endsWith(' ');
    const clusterStart = offset;
    offset += cluster.length;
    count += piece.length;
    if (start === -1 && count > foldedStart) start = clusterStart;
    if (start !== -1 && count >= foldedEnd) {
      end = offset;
      break;
    }
  }
  if (start === -1) start = text.length;
  if (options.widenRightToLeft !== false && RIGHT_TO_LEFT.test(text.slice(start, end))) {
    while (start > 0 && LETTER_OR_MARK.test(text[start - 1] ?? '')) start -= 1;
    while (end < text.length && LETTER_OR_MARK.test(text[end] ?? '')) end += 1;
  }
  return { start, end };
}

type FoldedHit = { rank: Rank; start: number; end: number };

function findDirect(folded: string, needle: string): FoldedHit | null {
  const first = folded.indexOf(needle);
  if (first === -1) return null;
  const rank = matchRank(folded, first);
  if (rank !== 1) return { rank, start: first, end: first + needle.length };
  for (let at = folded.indexOf(needle, first + 1); at !== -1; at = folded.indexOf(needle, at + 1)) {
    const later = matchRank(folded, at);
    if (later !== 1) return { rank: later, start: at, end: at + needle.length };
  }
  return { rank: 1, start: first, end: first + needle.length };
}

const compoundPatterns = new Map<string, RegExp | null>();

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
}

/** A term of 4 to 24 word characters also matches itself split once by spaces, hyphens or underscores. */
function compoundPattern(term: string): RegExp | null {
  const cached = compoundPatterns.get(term);
  if (cached !== undefined) return cached;
  let pattern: RegExp | null = null;
  if (/^[\p{L}\p{N}\p{M}]+$/u.test(term)) {
    const units: string[] = [];
    for (const character of term) {
      if (COMBINING_MARK.test(character) && units.length > 0) units[units.length - 1] += character;
      else units.push(character);
    }
    if (units.length >= 4 && units.length <= 24) {
      const splits: string[] = [];
      for (let cut = 1; cut < units.length; cut += 1) {
        splits.push(escapeForPattern(units.slice(0, cut).join('')) + '[ _-]+' + escapeForPattern(units.slice(cut).join('')));
      }
      pattern = new RegExp(`(?<![\\p{L}\\p{N}\\p{M}])(?:${splits.join('|')})(?![\\p{L}\\p{N}\\p{M}])`, 'u');
    }
  }
  if (compoundPatterns.size >= 500) compoundPatterns.clear();
  compoundPatterns.set(term, pattern);
  return pattern;
}

function findCompound(folded: string, term: string): FoldedHit | null {
  const pattern = compoundPattern(term);
  if (!pattern) return null;
  const found = pattern.exec(folded);
  if (!found) return null;
  return { rank: matchRank(folded, found.index), start: found.index, end: found.index + found[0].length };
}

function lazyRange(text: string, folded: string, hit: FoldedHit): () => TextRange {
  let range: TextRange | undefined;
  return () => (range ??= mapFoldedRange(text, folded, hit.start, hit.end));
}

export function substringMatcher(query: string): (text: string) => SubstringMatch | null {
  const needle = foldForSearch(query).trim();
  return (text: string) => {
    if (needle === '') return null;
    const folded = foldForSearch(text);
    const hit = findDirect(folded, needle);
    if (!hit) return null;
    const range = lazyRange(text, folded, hit);
    return {
      rank: hit.rank,
      get start() {
        return range().start;
      },
      get end() {
        return range().end;
      },
    };
  };
}

const QUOTE_PAIRS: Record<string, string> = { '"': '"', '\u201c': '\u201d', '\u00ab': '\u00bb' };

export function parseQueryTerms(query: string): QueryTerm[] {
  const terms: QueryTerm[] = [];
  const seen = new Set<string>();
  const add = (raw: string, quoted: boolean) => {
    const trimmed = raw.trim();
    const folded = foldForSearch(trimmed).trim();
    if (folded === '') return;
    const key = `${quoted ? 1 : 0}\u0000${folded}`;
    if (seen.has(key)) return;
    seen.add(key);
    terms.push({ raw: trimmed, folded, quoted });
  };
  let index = 0;
  while (index < query.length) {
    while (index < query.length && /\s/.test(query[index] ?? '')) index += 1;
    if (index >= query.length) break;
    const opener = query[index] ?? '';
    const closer = QUOTE_PAIRS[opener];
    if (closer !== undefined) {
      // A phrase counts only when its closing quote stands before white space or the end.
      let close = query.indexOf(closer, index + 1);
      while (close !== -1 && close + 1 < query.length && !/\s/.test(query[close + 1] ?? '')) {
        close = query.indexOf(closer, close + 1);
      }
      if (close !== -1) {
        add(query.slice(index + 1, close), true);
        index = close + 1;
        continue;
      }
    }
    let end = index;
    while (end < query.length && !/\s/.test(query[end] ?? '')) end += 1;
    add(query.slice(index, end), false);
    index = end;
  }
  return terms;
}

function findTerm(folded: string, term: QueryTerm): { hit: FoldedHit; direct: boolean } | null {
  const direct = findDirect(folded, term.folded);
  if (direct) return { hit: direct, direct: true };
  if (term.quoted) return null;
  const compound = findCompound(folded, term.folded);
  return compound ? { hit: compound, direct: false } : null;
}

/** Ranges in text order, with those that overlap or touch joined into one. */
export function mergeRanges(ranges: readonly TextRange[]): TextRange[] {
  const sorted = [...ranges].sort((a, b) => a.start - b.start || a.end - b.end);
  const merged: TextRange[] = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

function buildTermsMatch(rank: Rank, exactPhrase: boolean, computeRanges: () => TextRange[]): TermsMatch {
  let ranges: TextRange[] | undefined;
  const all = () => (ranges ??= computeRanges());
  return {
    rank,
    exactPhrase,
    get start() {
      return all()[0]?.start ?? 0;
    },
    get end() {
      return all()[0]?.end ?? 0;
    },
    get ranges() {
      return all();
    },
  };
}

export function termsMatcher(query: string): (text: string) => TermsMatch | null {
  const terms = parseQueryTerms(query);
  const wholePhrase = terms.length > 1 && terms.every((term) => !term.quoted) ? foldForSearch(query).trim() : null;
  return (text: string) => {
    if (terms.length === 0) return null;
    const folded = foldForSearch(text);
    if (wholePhrase !== null) {
      const hit = findDirect(folded, wholePhrase);
      if (hit) return buildTermsMatch(hit.rank, true, () => [mapFoldedRange(text, folded, hit.start, hit.end)]);
    }
    const hits: FoldedHit[] = [];
    let exact = true;
    for (const term of terms) {
      const found = findTerm(folded, term);
      if (!found) return null;
      hits.push(found.hit);
      if (!found.direct) exact = false;
    }
    const rank = hits.reduce<Rank>((lowest, hit) => (hit.rank < lowest ? hit.rank : lowest), 3);
    return buildTermsMatch(rank, terms.length === 1 && exact, () =>
      mergeRanges(hits.map((hit) => mapFoldedRange(text, folded, hit.start, hit.end))),
    );
  };
}

// Whole-list scans test every item's text for every query, mostly texts that lack the term, so the
// compound form is found without a regular expression: a split form keeps either the term's first
// half whole at its start or its second half whole at its end, and only the places where one of
// those halves stands are looked at. It finds exactly what the compound pattern finds.

/** A space, hyphen or underscore: what may stand between the halves of a split form. */
export function isSplitSeparator(code: number): boolean {
  return code === 0x20 || code === 0x5f || code === 0x2d;
}

// 0 not yet known, 1 a word character, 2 not, for the code points below 0x10000: scans ask about
// the same few characters millions of times.
const wordKinds = new Uint8Array(0x10000);

/** A letter, digit or mark, as the split form takes word characters; false for none (-1). */
export function isWordCodePoint(code: number | undefined): boolean {
  if (code === undefined || code < 0) return false;
  if (code < 0x80) return (code >= 0x30 && code <= 0x39) || ((code | 0x20) >= 0x61 && (code | 0x20) <= 0x7a);
  if (code >= 0x10000) return WORD_CHARACTER.test(String.fromCodePoint(code));
  let kind = wordKinds[code]!;
  if (kind === 0) wordKinds[code] = kind = WORD_CHARACTER.test(String.fromCharCode(code)) ? 1 : 2;
  return kind === 1;
}

/** The code point that ends just before `index`, a surrogate pair taken whole; -1 at the start. */
function codePointBefore(text: string, index: number): number {
  if (index <= 0) return -1;
  const last = text.charCodeAt(index - 1);
  if (last >= 0xdc00 && last <= 0xdfff && index >= 2) {
    const high = text.charCodeAt(index - 2);
    if (high >= 0xd800 && high <= 0xdbff) return (high - 0xd800) * 0x400 + (last - 0xdc00) + 0x10000;
  }
  return last;
}

class SplitForm {
  private readonly half: number;
  private readonly head: string;
  private readonly tail: string;

  /** `cutAt[offset]` is 1 where the term may be split: between two characters, marks kept with theirs. */
  constructor(
    private readonly term: string,
    private readonly cutAt: Uint8Array,
  ) {
    this.half = term.length >> 1;
    this.head = term.slice(0, this.half);
    this.tail = term.slice(this.half);
  }

  static of(term: string): SplitForm | null {
    if (!/^[\p{L}\p{N}\p{M}]+$/u.test(term)) return null;
    const cutAt = new Uint8Array(term.length + 1);
    let units = 0;
    let offset = 0;
    for (const character of term) {
      if (!(COMBINING_MARK.test(character) && units > 0)) {
        if (units > 0) cutAt[offset] = 1;
        units += 1;
      }
      offset += character.length;
    }
    return units >= 4 && units <= 24 ? new SplitForm(term, cutAt) : null;
  }

  offsets(): number[] {
    const out: number[] = [];
    this.cutAt.forEach((cut, offset) => {
      if (cut === 1) out.push(offset);
    });
    return out;
  }

  occursIn(text: string): boolean {
    const { term, cutAt, half, head, tail } = this;
    const length = term.length;
    // Splits at or after the middle: the head starts a word and the term runs on to the separators.
    for (let at = text.indexOf(head); at !== -1; at = text.indexOf(head, at + 1)) {
      if (isWordCodePoint(codePointBefore(text, at))) continue;
      let cut = half;
      while (cut < length && text.charCodeAt(at + cut) === term.charCodeAt(cut)) cut += 1;
      if (cut === length || cutAt[cut] !== 1 || !isSplitSeparator(text.charCodeAt(at + cut))) continue;
      let rest = at + cut + 1;
      while (isSplitSeparator(text.charCodeAt(rest))) rest += 1;
      let matched = cut;
      while (matched < length && text.charCodeAt(rest + matched - cut) === term.charCodeAt(matched)) matched += 1;
      if (matched === length && !isWordCodePoint(text.codePointAt(rest + length - cut))) return true;
    }
    // Splits before the middle: the tail ends a word and the term runs back to the separators.
    const tailLength = length - half;
    for (let at = text.indexOf(tail); at !== -1; at = text.indexOf(tail, at + 1)) {
      if (isWordCodePoint(text.codePointAt(at + tailLength))) continue;
      let cut = half;
      while (cut > 0 && text.charCodeAt(at - (half - cut) - 1) === term.charCodeAt(cut - 1)) cut -= 1;
      const second = at - (half - cut);
      if (cut === 0 || cutAt[cut] !== 1 || !isSplitSeparator(text.charCodeAt(second - 1))) continue;
      let separators = second - 1;
      while (separators > 0 && isSplitSeparator(text.charCodeAt(separators - 1))) separators -= 1;
      const first = separators - cut;
      if (first < 0) continue;
      let matched = 0;
      while (matched < cut && text.charCodeAt(first + matched) === term.charCodeAt(matched)) matched += 1;
      if (matched === cut && !isWordCodePoint(codePointBefore(text, first))) return true;
    }
    return false;
  }
}

/**
 * Where a text may hold the term split: offsets into its folded form (empty for a quoted term or
 * one without a split form). Everywhere else a text holding the term holds it character for
 * character, which lets a scan pass over texts known to lack its pairs of adjacent characters.
 */
export function termSplitOffsets(term: QueryTerm): number[] {
  const split = term.quoted ? null : SplitForm.of(term.folded);
  return split === null ? [] : split.offsets();
}

type TermTest = (folded: string) => boolean;

/**
 * The test for the term's split form alone, for a caller that already knows whether the text holds
 * the term character for character; null for a quoted term or one without a split form.
 */
export function splitFormTest(term: QueryTerm): TermTest | null {
  const split = term.quoted ? null : SplitForm.of(term.folded);
  return split === null ? null : (folded) => split.occursIn(folded);
}

function termTest(term: QueryTerm): TermTest {
  const needle = term.folded;
  const split = term.quoted ? null : SplitForm.of(needle);
  if (split === null) return (folded) => folded.includes(needle);
  return (folded) => folded.includes(needle) || split.occursIn(folded);
}

/** Terms in the order that rejects a text soonest: phrases and long terms first, as they are the rarest. */
export function rejectEarlyOrder(terms: readonly QueryTerm[]): QueryTerm[] {
  return [...terms].sort((a, b) => Number(b.quoted) - Number(a.quoted) || b.folded.length - a.folded.length);
}

/** A test of an already folded text: does every term of the query occur in it? */
export function allTermsIn(query: string): (foldedText: string) => boolean {
  const tests = rejectEarlyOrder(parseQueryTerms(query)).map(termTest);
  return (foldedText: string) => {
    for (const test of tests) if (!test(foldedText)) return false;
    return true;
  };
}

/** A test of several fields: every term occurs in at least one of the non-empty fields. */
export function allTermsInFields(query: string): (fields: readonly (string | null | undefined)[]) => boolean {
  const tests = rejectEarlyOrder(parseQueryTerms(query)).map(termTest);
  return (fields) => {
    const folded = fields.filter((field): field is string => typeof field === 'string' && field !== '').map(foldForSearch);
    return tests.every((test) => folded.some(test));
  };
}
