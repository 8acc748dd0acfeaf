import { describe, expect, it } from 'vitest';
import { keepBlankLines, renderNoteBody } from './bodyLayout';

describe('keepBlankLines', () => {
  it.each([
    ['a\n\nb', 'a\n\nb'],
    ['a\n\n\n\nb', 'a\n\n&nbsp;\n\n&nbsp;\n\nb'],
    ['- a\n\n\n- b', '- a\n\n\n- b'],
    ['a\n\n\n    code', 'a\n\n\n    code'],
    ['```\n\n\n\n```', '```\n\n\n\n```'],
  ])('%j', (text, kept) => {
    expect(keepBlankLines(text)).toBe(kept);
  });
});

describe('renderNoteBody', () => {
  it('joins sibling paragraphs with equal attributes outside list items and cells', () => {
    const html = '<p dir="ltr">a</p>\n<p dir="ltr" data-slice="2">b</p><p dir="rtl">c</p><ul><li><p>x</p><p>y</p></li></ul>';
    expect(renderNoteBody(html, 'normal')).toBe(html);
    expect(renderNoteBody(html, 'compact')).toBe('<p dir="ltr">a<br>b</p>\n<p dir="rtl">c</p><ul><li><p>x</p><p>y</p></li></ul>');
  });
});
