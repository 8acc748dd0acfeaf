import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parseQuickAdd } from '../quickAdd/parseQuickAdd';
import { engineWords, readWords } from '../quickAdd/quickAddWords';
import { appendLines, asWebAddress, bodySnippet, dayOfQuery, quotePart, readSwitcherQuery, spanOfQuery, splitAppend } from './switcherQuery';

const words = { tagsAndFolders: true, createWords: ['add', 'new'], helpWords: ['help'] };

describe('switcher queries', () => {
  it.each([
    ['+Dentist fri', { mode: 'create', text: 'Dentist fri' }],
    ['Add milk', { mode: 'create', text: 'milk' }],
    ['>sync', { mode: 'commands', text: 'sync' }],
    ['>> groceries', { mode: 'jump', text: '>> groceries' }],
    ['?shortcuts', { mode: 'help', text: 'shortcuts' }],
    ['HELP me', { mode: 'help', text: 'me' }],
    ['#work', { mode: 'tags', text: 'work' }],
    ['/Travel', { mode: 'folders', text: 'Travel' }],
    ['  oct 31 ', { mode: 'jump', text: 'oct 31' }],
    ['address book', { mode: 'jump', text: 'address book' }],
  ])('%s', (input, expected) => {
    expect(readSwitcherQuery(input, words)).toEqual(expected);
  });

  it('leaves "#" and "/" to search when tags and folders are off', () => {
    expect(readSwitcherQuery('#work', { ...words, tagsAndFolders: false })).toEqual({ mode: 'jump', text: '#work' });
  });

  it.each([
    ['milk, eggs >> groc', { add: 'milk, eggs', target: 'groc' }, ['milk', 'eggs']],
    ['"salt, pepper", oil >> packing', { add: '"salt, pepper", oil', target: 'packing' }, ['salt, pepper', 'oil']],
    ['«a >> b», c >> list', { add: '«a >> b», c', target: 'list' }, ['a >> b', 'c']],
    ['“x,  y”，z、w >> l', { add: '“x,  y”，z、w', target: 'l' }, ['x, y', 'z', 'w']],
    ['a >> b >> c', { add: 'a >> b', target: 'c' }, ['a >> b']],
    ['"only >> quoted"', null, []],
    ['>> target', null, []],
  ])('appends %s', (text, split, lines) => {
    expect(splitAppend(text)).toEqual(split);
    if (split) expect(appendLines(split.add)).toEqual(lines);
  });

  it('keeps quotes when asked, and quotes a whole word first', () => {
    expect(appendLines('"a, b", c', true)).toEqual(['"a, b"', 'c']);
    expect(quotePart('carton of cart', 'cart')).toBe('carton of "cart"');
    expect(quotePart('carton', 'cart')).toBe('"cart"on');
    expect(quotePart('none', 'x')).toBe('none');
  });

  it.each([
    ['Intro\n| Name | **Price** |\n|---|---|\n| tea | 3 |', 'price', 'Name · Price'],
    ['# A *bold* heading', 'bold', 'A bold heading'],
    ['secret ||hidden|| word', 'word', 'secret ••• word'],
    [`${'x'.repeat(60)} needle ${'y'.repeat(60)}`, 'needle', `...${'x'.repeat(39)} needle ${'y'.repeat(39)}...`],
  ])('snippet of %j for %s', (body, query, text) => {
    const snippet = bodySnippet(body, query)!;
    expect(snippet.text).toBe(text);
    expect(snippet.text.slice(snippet.match.start, snippet.match.end).toLowerCase()).toBe(query);
  });

  it('has no snippet without a matching line', () => {
    expect(bodySnippet('nothing here', 'absent')).toBeNull();
  });

  it.each([
    ['https://example.com/a?b', 'https://example.com/a?b'],
    ['example.co.uk/path', 'https://example.co.uk/path'],
    ['localhost:8080', null],
    ['docs.example.org:8443/x', 'https://docs.example.org:8443/x'],
    ['notes.txt is here', null],
    ['https://', null],
    ['javascript:alert(1)', null],
    ['v1.2', null],
  ])('web address %s', (text, address) => {
    expect(asWebAddress(text)).toBe(address);
  });

  const context = { words: readWords(JSON.parse(readFileSync(resolve(process.cwd(), 'src/i18n/bundles/en/quickAdd.json'), 'utf8'))), engine: engineWords('en'), today: '2026-12-15' };
  it.each<[string, string | null]>([
    ['oct 31', '2026-10-31'],
    ['2027-01-02', '2027-01-02'],
    ['jan 2', '2027-01-02'],
    ['oct 1 to oct 25', null],
    ['dentist oct 31', null],
  ])('day or span of %s', (text, day) => {
    expect(dayOfQuery(parseQuickAdd(text, context), context.today)).toBe(day);
  });

  it('reads a span only when the query is nothing else', () => {
    expect(spanOfQuery(parseQuickAdd('oct 1 to oct 25', context))).toEqual({ from: '2027-10-01', to: '2027-10-25' });
    expect(spanOfQuery(parseQuickAdd('trip oct 1 to oct 25', context))).toBeNull();
  });
});
