import { describe, expect, it } from 'vitest';
import { scanFenceLine } from './fence';
import { inlineTagsOf, isInlineTag, renameInlineTag, scanInlineTags, untagInlineTag } from './inlineTags';

describe('scanFenceLine', () => {
  it('follows opening and closing rules', () => {
    expect(scanFenceLine(null, '```js `x`').isFence).toBe(false);
    const tilde = scanFenceLine(null, '~~~').fence;
    expect(scanFenceLine(tilde, '~~').isFence).toBe(false);
    expect(scanFenceLine(tilde, '~~~~')).toEqual({ fence: null, isFence: true });
    const backtick = scanFenceLine(null, '```').fence;
    expect(scanFenceLine(backtick, '``` text')).toEqual({ fence: backtick, isFence: false });
    expect(scanFenceLine(null, '    ```').isFence).toBe(false);
    expect(scanFenceLine(null, '    ```', Infinity).isFence).toBe(true);
  });
});

describe('inline tags', () => {
  it.each([
    ['#123', []],
    ['#fff and #add and #c0ffee', []],
    ['#ab', ['ab']],
    ['**#idea**', ['idea']],
    ['(#idea)', ['idea']],
    ['<strong>#bold</strong>', ['bold']],
    ['a#idea', []],
    ['# Heading #not', []],
    ['`#code` #real', ['real']],
    ['[link](http://x/#frag) [[Note#head]] [[open #no', []],
    ['#área/sub_1-x', ['área/sub_1-x']],
    ['#' + 'a'.repeat(40), ['a'.repeat(30)]],
  ])('%j reads %j', (text, tags) => {
    expect(scanInlineTags(text).map((found) => found.tag)).toEqual(tags);
  });

  it('skips fenced code and reads comments only when asked', () => {
    const body = '#one\n```\n#two\n```\n%% #three %% #four';
    expect(inlineTagsOf(body)).toEqual(['one', 'three', 'four']);
    expect(inlineTagsOf(body, { stripComments: true })).toEqual(['one', 'four']);
    expect(inlineTagsOf('#One #one #two')).toEqual(['One', 'two']);
  });

  it('knows what a valid name is', () => {
    expect(isInlineTag('work/deep')).toBe(true);
    expect(isInlineTag('fff')).toBe(false);
    expect(isInlineTag('two words')).toBe(false);
    expect(isInlineTag('x'.repeat(31))).toBe(false);
  });
});

describe('rewriting inline tags', () => {
  it('renames every mention ignoring case, outside code, keeping indentation', () => {
    const body = '  - #Work  item\n```\n#work\n```\nsee #work/sub and #workshop';
    expect(renameInlineTag(body, 'work', 'job')).toEqual({
      body: '  - #job item\n```\n#work\n```\nsee #work/sub and #workshop',
      changed: true,
      demotedToHeader: false,
    });
  });

  it('reports a name that cannot stand inline instead of writing it', () => {
    expect(renameInlineTag('about #work', 'work', 'two words')).toEqual({ body: 'about #work', changed: false, demotedToHeader: true });
    expect(renameInlineTag('nothing here', 'work', 'two words')).toEqual({ body: 'nothing here', changed: false, demotedToHeader: false });
  });

  it('untags by dropping the mark and keeping the word', () => {
    expect(untagInlineTag('do #Work now', 'work')).toEqual({ body: 'do Work now', changed: true });
    expect(untagInlineTag('do #home now', 'work')).toEqual({ body: 'do #home now', changed: false });
  });
});
