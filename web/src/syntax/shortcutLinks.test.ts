import { describe, expect, it } from 'vitest';
import { isHeadingAnchor, isNoteId, noteNativeLink, type NoteLinkPlace } from './shortcutLinks';

const ID = '0a0a0a0a-1111-2222-3333-44444444abcd';

describe('the native note link', () => {
  it.each<[string, NoteLinkPlace, string | null]>([
    ['a note', { id: ID }, `tessellarium://note/${ID}`],
    ['a heading', { id: ID, heading: 'h-1e8e3ad5' }, `tessellarium://note/${ID}/h-1e8e3ad5`],
    ['a repeated heading', { id: ID, heading: 'h-1e8e3ad5-2' }, `tessellarium://note/${ID}/h-1e8e3ad5-2`],
    ['the 99th repeat', { id: ID, heading: 'h-1e8e3ad5-99' }, `tessellarium://note/${ID}/h-1e8e3ad5-99`],
    ['an upper-case id, written lower-case', { id: ID.toUpperCase(), heading: 'h-00c0ffee' }, `tessellarium://note/${ID}/h-00c0ffee`],
    ['a local id that is no UUID', { id: 'local-17' }, null],
    ['a UUID in braces', { id: `{${ID}}` }, null],
    ['a UUID with a trailing line feed', { id: `${ID}\n` }, null],
    ['a UUID without hyphens', { id: ID.replaceAll('-', '') }, null],
    ['an empty id', { id: '' }, null],
    ['a heading text instead of an anchor', { id: ID, heading: 'Intro' }, null],
    ['a path smuggled in as the heading', { id: ID, heading: 'h-1e8e3ad5/../x' }, null],
    ['an upper-case anchor', { id: ID, heading: 'h-1E8E3AD5' }, null],
    ['the never-written first repeat', { id: ID, heading: 'h-1e8e3ad5-1' }, null],
    ['an empty heading', { id: ID, heading: '' }, null],
  ])('%s', (_case, place, expected) => {
    expect(noteNativeLink(place)).toBe(expected);
  });

  it('takes ids of either case and only the 8-4-4-4-12 shape', () => {
    expect(isNoteId(ID)).toBe(true);
    expect(isNoteId('0A0A0A0A-1111-2222-3333-44444444ABCD')).toBe(true);
    expect(isNoteId('0a0a0a0a-1111-2222-3333-44444444abc')).toBe(false);
    expect(isNoteId('0a0a0a0a-1111-2222-3333-44444444abcg')).toBe(false);
    expect(isNoteId('0a0a0a0a1-111-2222-3333-44444444abcd')).toBe(false);
  });

  it.each([
    ['h-1e8e3ad5', true],
    ['h-1e8e3ad5-2', true],
    ['h-1e8e3ad5-99', true],
    ['h-1e8e3ad5-1', false],
    ['h-1e8e3ad5-100', false],
    ['h-1E8E3AD5', false],
    ['h-1e8e3ad', false],
    ['Intro', false],
  ])('tells %j is an anchor: %s', (text, expected) => {
    expect(isHeadingAnchor(text)).toBe(expected);
  });
});
