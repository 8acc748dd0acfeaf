import { describe, expect, it } from 'vitest';
import {
  findNotesByTitle, linkDisplayLabel, listNoteLinks, noteLinkSegments, normalizeLinkTarget, renameNoteLinks,
  rewriteNoteLinks, singleLinkTarget, splitLinkTarget,
} from './noteLinks';

describe('listing note links', () => {
  it.each([
    ['![[Note]]', []],
    ['\\[[Note]]', ['Note']],
    ['see [[ A ]] and [[B|label]]', ['A', 'B']],
    ['`[[code]]` [[real]]', ['real']],
    ['```\n[[fenced]]\n```\n[[after]]', ['after']],
    ['[[unclosed then ] [[next]]', ['next']],
    ['[[  ]] [[x|]]', []],
  ])('%j', (body, targets) => {
    expect(listNoteLinks(body).map((link) => link.target)).toEqual(targets);
  });

  it('owns the suggested marker', () => {
    expect(listNoteLinks('[[A]]<!--suggested--> [[B]]')).toEqual([{ target: 'A', suggested: true }, { target: 'B', suggested: false }]);
  });

  it('segments text and honours backslash escapes there', () => {
    expect(noteLinkSegments('a [[T|l]] \\[[x]] b')).toEqual([
      { kind: 'text', text: 'a ' }, { kind: 'link', target: 'T', label: 'l' }, { kind: 'text', text: ' \\[[x]] b' },
    ]);
    expect(singleLinkTarget('  [[Only]] ')).toBe('Only');
    expect(singleLinkTarget('[[A]] [[B]]')).toBeNull();
  });
});

describe('targets and headings', () => {
  it.each([
    ['Trip#Day 2', { note: 'Trip', heading: 'Day 2' }],
    ['#Summary', { note: '', heading: 'Summary' }],
    ['C#', { note: 'C#', heading: null }],
    ['C# notes', { note: 'C# notes', heading: null }],
  ])('splits %s without a title test', (target, split) => {
    expect(splitLinkTarget(target)).toEqual(split);
  });

  it('prefers known titles', () => {
    const titles = new Set(['C#', 'C# tips#x']);
    expect(splitLinkTarget('C#', (text) => titles.has(text))).toEqual({ note: 'C#', heading: null });
    expect(splitLinkTarget('C##Intro', (text) => titles.has(text))).toEqual({ note: 'C#', heading: 'Intro' });
  });

  it.each([
    ['Trip#Day 2', 'Trip \u203A Day 2'],
    ['#Summary', 'Summary'],
    ['Plain', 'Plain'],
  ])('labels %s', (target, label) => {
    expect(linkDisplayLabel(target)).toBe(label);
  });

  it('normalises and finds by title', () => {
    expect(normalizeLinkTarget(' a [b] | c ')).toBe('a b c');
    const notes = [{ title: 'Plan' }, { title: 'plan' }, { title: 'a [b]' }];
    expect(findNotesByTitle(notes, 'PLAN', (note) => note.title)).toHaveLength(2);
    expect(findNotesByTitle(notes, 'a b', (note) => note.title)).toEqual([{ title: 'a [b]' }]);
  });
});

describe('renaming links', () => {
  it('keeps headings and labels and skips code and images', () => {
    const body = '[[Old]] [[old#H|lbl]] ![[Old]] `[[Old]]` [[Other]]';
    expect(renameNoteLinks(body, 'Old', 'New [x]', () => false)).toEqual({
      body: '[[New x]] [[New x#H|lbl]] ![[Old]] `[[Old]]` [[Other]]', count: 2,
    });
  });

  it('does nothing for equal or empty titles', () => {
    expect(renameNoteLinks('[[Old]]', 'Old', ' old ', () => false)).toBeNull();
    expect(renameNoteLinks('[[Old]]', 'Old', '[]', () => false)).toBeNull();
    expect(renameNoteLinks('[[Else]]', 'Old', 'New', () => false)).toBeNull();
  });

  it('rewrites through a callback and keeps the suggested marker', () => {
    expect(rewriteNoteLinks('[[A]]<!--suggested-->', () => '[[B]]')).toEqual({ body: '[[B]]<!--suggested-->', count: 1 });
  });
});
