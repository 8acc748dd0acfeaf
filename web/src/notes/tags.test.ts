import { describe, expect, it } from 'vitest';
import { cleanTag, tagsFromFrontMatter } from './tags';

describe('cleanTag', () => {
  it.each([
    ['  #Work ', 'Work'],
    ['a,b，c、d،e#f', 'abcdef'],
    ['two   spaced\u00a0 words', 'two spaced words'],
    ['bell\u0007', 'bell'],
    ['x'.repeat(40), 'x'.repeat(30)],
    ['#', ''],
  ])('%j gives %j', (input, output) => expect(cleanTag(input)).toBe(output));
});

describe('tagsFromFrontMatter', () => {
  it('reads inline lists, single values and blocks, dropping quotes and empty tags', () => {
    const text = ['title: x', 'Tags: [one, "two", , #three]', 'tag: single', 'tags:', '  - block one', "  - 'block two'", 'other: y', '- not a tag'].join('\n');
    expect(tagsFromFrontMatter(text)).toEqual(['one', 'two', 'three', 'single', 'block one', 'block two']);
  });
});
