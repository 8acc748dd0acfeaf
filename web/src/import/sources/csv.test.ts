import { describe, expect, it } from 'vitest';
import { chooseDelimiter, csvRecords, readCsv } from './csv';

describe('CSV reader', () => {
  it.each([
    ['a,b;c', ','],
    ['a;b;c,d', ';'],
    ['a\tb\tc;d', '\t'],
    ['single', ','],
    ['a;b,c', ','],
  ])('splits %j with %j', (line, delimiter) => {
    expect(chooseDelimiter(`${line}\nx`)).toBe(delimiter);
  });

  it.each([
    ['doubled quotes, delimiters and line breaks inside quotes', 'a,"say ""hi"", then\r\nleave",c\n', [['a', 'say "hi", then\r\nleave', 'c']]],
    ['carriage returns outside quotes dropped', 'a,b\r\nc,d\r\n', [['a', 'b'], ['c', 'd']]],
    ['text after a closing quote kept', '"ab"c,d', [['abc', 'd']]],
    ['an empty last field', 'a,\n', [['a', '']]],
    ['a quote inside an unquoted field kept', 'a"b,c', [['a"b', 'c']]],
    ['an unclosed quote running to the end', '"ab\ncd', [['ab\ncd']]],
  ])('reads %s', (_case, text, records) => {
    expect(csvRecords(text, ',')).toEqual(records);
  });

  it('honours backslash escapes only when the header asks for them', () => {
    const text = '"Account","Login Name","Password","Web Site"\n"x","a","p\\"q\\\\r","w"\n';
    const keepass = readCsv(text, (header) => header.includes('login name'));
    expect(keepass.rows).toEqual([['x', 'a', 'p"q\\r', 'w']]);
    expect(readCsv('"a","b"\n"c\\\\","d"\n').rows).toEqual([['c\\\\', 'd']]);
  });

  it('drops the byte-order mark, trims and lower-cases the header, and skips blank records', () => {
    const table = readCsv('\uFEFF Name ;URL\n\n ; \nx;y\n');
    expect(table).toEqual({ header: ['name', 'url'], rows: [['x', 'y']], delimiter: ';' });
  });
});
