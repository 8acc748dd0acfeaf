import { describe, expect, it } from 'vitest';
import { addItemNoteLink, appendFootnoteNoteLink, appendInlineNoteLink, canStoreNoteLinks, removeItemNoteLink, removeNoteLink } from './noteLinkEdit';

describe('adding links', () => {
  it.each([
    ['', '[^1]\n\n[^1]: [[T]]'],
    ['Hello  ', 'Hello[^1]\n\n[^1]: [[T]]'],
    ['text\n```\ncode\n```', 'text\n```\ncode\n```\n\n[^1]\n\n[^1]: [[T]]'],
    ['a\n\n---', 'a\n\n---\n\n[^1]\n\n[^1]: [[T]]'],
    ['a[^2]\n\n[^2]: note\n  more', 'a[^2][^3]\n\n[^2]: note\n  more\n\n[^3]: [[T]]'],
    ['linked [[t#Head]]', 'linked [[t#Head]]'],
  ])('footnote link into %j', (body, expected) => {
    expect(appendFootnoteNoteLink(body, 'T')).toBe(expected);
  });

  it('adds inline links for form bodies and refuses types without links', () => {
    expect(appendInlineNoteLink('a\r\nb\n\n', 'T', true)).toBe('a\nb\n[[T]]<!--suggested-->');
    expect(addItemNoteLink({ type: 'link', body: '{"url":"x","notes":"n"}' }, 'T')).toBe('{"url":"x","notes":"n\\n[[T]]"}');
    expect(addItemNoteLink({ type: 'login', body: '{}' }, 'T')).toBeNull();
    expect(addItemNoteLink({ type: 'note', body: '[[T]]' }, 'T')).toBeNull();
    expect(canStoreNoteLinks('contact')).toBe(true);
    expect(canStoreNoteLinks('card')).toBe(false);
  });
});

describe('removing links', () => {
  it.each([
    ['See [[T]], then go.', 'See, then go.'],
    ['See [[T|the plan]] now', 'See the plan now'],
    ['Text[^1] end\n\n[^1]: [[T]]<!--suggested-->', 'Text end'],
    ['a\n\n[[T]]\n\nb', 'a\n\nb'],
    ['keep `[[T]]` and [[T]]', 'keep `[[T]]` and'],
    ['```\n[[T]]\n```', '```\n[[T]]\n```'],
    ['- [ ] [[T]] call', '- [ ] call'],
    ['[[Other]]', '[[Other]]'],
  ])('from %j', (body, expected) => {
    expect(removeNoteLink(body, 't')).toBe(expected);
  });

  it('reports no change for items without the link', () => {
    expect(removeItemNoteLink({ type: 'note', body: 'nothing' }, 'T')).toBeNull();
    expect(removeItemNoteLink({ type: 'contact', body: '{"notes":"[[T]]"}' }, 'T')).toBe('{"notes":""}');
  });
});
