import { describe, expect, it } from 'vitest';
import {
  allTermsIn,
  allTermsInFields,
  foldForSearch,
  foldText,
  parseQueryTerms,
  stripArabicPrefix,
  substringMatcher,
  termsMatcher,
} from './textMatching';

describe('foldText', () => {
  it.each([
    ['ASCII is only lower-cased', 'Hello World', 'hello world'],
    ['accents are stripped', 'Résumé', 'resume'],
    ['letters without a plain decomposition', 'Straße Łódź œuvre', 'strasse lodz oeuvre'],
    ['dotless i and final sigma', 'Iı λόγος', 'ii λογοσ'],
    ['full-width letters and digits', 'ＡＢＣ１２', 'abc12'],
    ['ligatures through NFKC', 'ﬁne', 'fine'],
    ['Greek extended range', 'ἀλήθεια', 'αληθεια'],
    ['Cyrillic diaeresis', 'Ёлка', 'елка'],
    ['katakana becomes hiragana', 'カタカナ ヽヾ', 'かたかな ゝゞ'],
    ['Arabic harakat and tatweel removed', 'مُحَمَّـد', 'محمد'],
    ['Arabic alef forms, alef maqsura and teh marbuta', 'أحمد إسلام آمن ٱلله مستشفى مدرسة', 'احمد اسلام امن الله مستشفي مدرسه'],
    ['Arabic-Indic and Eastern digits', 'رقم ١٢٣ و ۴۵۶', 'رقم 123 و 456'],
  ])('%s', (_name, input, expected) => {
    expect(foldText(input)).toBe(expected);
  });

  it('collapses white space runs in the search form, also in cached long texts', () => {
    expect(foldForSearch('A \t\n  B')).toBe('a b');
    const long = 'Élan  '.repeat(300);
    expect(foldForSearch(long)).toBe('elan '.repeat(300));
    expect(foldForSearch(long)).toBe('elan '.repeat(300));
  });
});

describe('substringMatcher', () => {
  it.each([
    ['resume', 'Résumé', 3, 'Résumé'],
    ['resume', ' Résumé', 3, 'Résumé'],
    ['strasse', 'Hauptstraße 5', 1, 'straße'],
    ['strasse', 'Die Straße', 2, 'Straße'],
    ['ab', 'cab abc', 2, 'ab'],
    ['ab', 'cab', 1, 'ab'],
    ['かたかな', 'ノート カタカナ', 2, 'カタカナ'],
    ['مدرسة', 'المدرسه الكبيرة', 2, 'المدرسه'],
    ['كتاب', 'والكتاب', 2, 'والكتاب'],
  ])('%s in %s has rank %i and highlights %s', (query, text, rank, highlighted) => {
    const match = substringMatcher(query)(text);
    expect(match).not.toBeNull();
    expect(match?.rank).toBe(rank);
    expect(text.slice(match?.start, match?.end)).toBe(highlighted);
  });

  it('maps positions back across expanding folds and collapsed white space', () => {
    const text = 'Maß  und   Straße';
    const match = substringMatcher('und strasse')(text);
    expect(match?.rank).toBe(2);
    expect(text.slice(match?.start, match?.end)).toBe('und   Straße');
  });

  it('keeps a combining mark with its letter when mapping back', () => {
    const text = 'cafe\u0301 noir';
    const match = substringMatcher('noir')(text);
    expect(text.slice(match?.start, match?.end)).toBe('noir');
    const accented = substringMatcher('cafe')(text);
    expect(text.slice(accented?.start, accented?.end)).toBe('cafe\u0301');
  });

  it('finds nothing for an absent or empty query', () => {
    expect(substringMatcher('xyz')('abc')).toBeNull();
    expect(substringMatcher('   ')('abc')).toBeNull();
  });

  it('does not treat a short Arabic word starting like a prefix as prefixed', () => {
    // "الب" is too short to hold the prefix ال plus two letters.
    expect(substringMatcher('ب')('الب')?.rank).toBe(1);
    expect(stripArabicPrefix('الب')).toBeUndefined();
    expect(stripArabicPrefix('البيت')).toBe('بيت');
    expect(stripArabicPrefix('والبيت')).toBe('بيت');
  });
});

describe('parseQueryTerms', () => {
  it('reads quoted phrases standing alone, plain runs, and drops repeats', () => {
    expect(parseQueryTerms('  "New York" «café» “two words” York york "New York" ')).toEqual([
      { raw: 'New York', folded: 'new york', quoted: true },
      { raw: 'café', folded: 'cafe', quoted: true },
      { raw: 'two words', folded: 'two words', quoted: true },
      { raw: 'York', folded: 'york', quoted: false },
    ]);
  });

  it('treats a quote that does not close before white space as part of a word', () => {
    expect(parseQueryTerms('"a"b c')).toEqual([
      { raw: '"a"b', folded: '"a"b', quoted: false },
      { raw: 'c', folded: 'c', quoted: false },
    ]);
    expect(parseQueryTerms('""')).toEqual([]);
  });
});

describe('termsMatcher', () => {
  it.each([
    ['to do', 'todo list', 1, false],
    ['to do', 'things to do', 2, true],
    ['notebook', 'my note-book', 2, false],
    ['notebook', 'note_book', 3, false],
    ['notebook', 'note   book here', 3, false],
    ['notebook', 'notebooks', 3, true],
    ['"new york"', 'I love New York', 2, true],
  ])('%s in %s: rank %i, exact phrase %s', (query, text, rank, exactPhrase) => {
    const match = termsMatcher(query)(text);
    expect(match).not.toBeNull();
    expect(match?.rank).toBe(rank);
    expect(match?.exactPhrase).toBe(exactPhrase);
  });

  it.each([
    ['"new york"', 'york new'],
    ['"notebook"', 'note book'],
    ['notebook', 'anote book'],
    ['notebook', 'note-bookish'],
    ['abc', 'a bc'],
    ['apple pear', 'apple only'],
  ])('%s does not match %s', (query, text) => {
    expect(termsMatcher(query)(text)).toBeNull();
  });

  it('gives merged, sorted ranges in the input text for several terms', () => {
    const text = 'Über alles, über Straße';
    const match = termsMatcher('strasse all uber ber')(text);
    expect(match?.rank).toBe(1);
    expect(match?.exactPhrase).toBe(false);
    expect(match?.ranges.map((range) => text.slice(range.start, range.end))).toEqual(['Über', 'all', 'Straße']);
    expect(text.slice(match?.start, match?.end)).toBe('Über');
  });

  it('widens a right-to-left match to whole letters', () => {
    const text = 'في المدرسة';
    const match = termsMatcher('مدرس')(text);
    expect(match?.rank).toBe(2);
    expect(text.slice(match?.start, match?.end)).toBe('المدرسة');
  });
});

describe('allTermsIn and allTermsInFields', () => {
  it('needs every term, directly or as a compound, in one folded text', () => {
    const test = allTermsIn('notebook "red pen"');
    expect(test(foldForSearch('A red pen and a note-book'))).toBe(true);
    expect(test(foldForSearch('A red pen'))).toBe(false);
    expect(test(foldForSearch('pen red notebook'))).toBe(false);
  });

  it('lets each term be found in a different non-empty field', () => {
    const test = allTermsInFields('résumé draft');
    expect(test(['Resume', null, 'first Draft'])).toBe(true);
    expect(test(['Resume', '', undefined])).toBe(false);
  });
});
