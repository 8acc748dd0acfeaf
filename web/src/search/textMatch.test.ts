import { describe, expect, it } from 'vitest';
import { foldForSearch, foldText } from './textMatch';

describe('folding', () => {
  it.each([
    ['Hello World', 'hello world'],
    ['Crème Brûlée', 'creme brulee'],
    ['Łódź Straße', 'lodz strasse'],
    ['ＦＵＬＬ width', 'full width'],
    ['Œuvre', 'oeuvre'],
    ['ΟΔΟΣ', 'οδοσ'],
    ['İstanbul ıslak', 'istanbul islak'],
    ['أحمد مُحَمَّد ١٢ ۳', 'احمد محمد 12 3'],
    ['مدرسة', 'مدرسه'],
    ['カタカナ', 'かたかな'],
    ['Ёлка', 'елка'],
  ])('%j folds to %j', (text, folded) => {
    expect(foldText(text)).toBe(folded);
  });

  it('joins white space runs in the search form', () => {
    expect(foldForSearch('  Morning \t\n Walk ')).toBe(' morning walk ');
    const long = `${'Ä'.repeat(1000)}  x`;
    expect(foldForSearch(long)).toBe(`${'a'.repeat(1000)} x`);
    expect(foldForSearch(long)).toBe(`${'a'.repeat(1000)} x`);
  });
});
