import fnv1a from '@sindresorhus/fnv1a';
import { describe, expect, it } from 'vitest';
import { fnv1a32Utf8, headingAnchors } from './headingAnchors';

const NOTE_ID = '0a0a0a0a-1111-2222-3333-444444444444';

describe('heading anchors', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
    // Two UTF-8 bytes, not one UTF-16 unit.
    ['é', '1e9de8c1'],
  ])('hashes %j as %s', (text, hex) => {
    expect(fnv1a32Utf8(text).toString(16).padStart(8, '0')).toBe(hex);
  });

  it('agrees with a published FNV-1a on every anchor, whatever the heading holds', () => {
    const headings = ['Intro', 'Résumé', '日本語の見出し', 'emoji 🦄 and ZWJ 👩‍👩‍👧', 'tab\there', '', ' spaced ', 'x'.repeat(500)];
    const anchors = headingAnchors(NOTE_ID.toUpperCase(), headings);
    headings.forEach((text, index) => {
      const expected = fnv1a(`${NOTE_ID}\n${text}`, { size: 32 }).toString(16).padStart(8, '0');
      expect(anchors[index]).toBe(`h-${expected}`);
    });
  });

  it('numbers repeated headings in document order and keeps the leading zeros', () => {
    expect(headingAnchors(NOTE_ID, ['Intro', 'Résumé', 'Intro', '', 'Intro'])).toEqual(['h-1e8e3ad5', 'h-a2687690', 'h-1e8e3ad5-2', 'h-0f7e16c9', 'h-1e8e3ad5-3']);
  });

  it('reads the note id without regard to case', () => {
    expect(headingAnchors(NOTE_ID.toUpperCase(), ['Intro'])).toEqual(['h-1e8e3ad5']);
  });

  it('gives no anchor past the 99th repeat, which the form cannot write', () => {
    const anchors = headingAnchors(NOTE_ID, Array.from({ length: 100 }, () => 'Intro'));
    expect(anchors[98]).toBe('h-1e8e3ad5-99');
    expect(anchors[99]).toBeNull();
  });
});
