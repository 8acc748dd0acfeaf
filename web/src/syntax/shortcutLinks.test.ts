import { describe, expect, it } from 'vitest';
import { isHeadingAnchor, isNoteId, noteNativeLink, parseNoteLink, PENDING_SHORTCUT_MS, readPendingShortcut, type NoteLinkPlace } from './shortcutLinks';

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

describe('reading a note link', () => {
  const origins = { webApp: 'https://app.example.net', current: 'http://localhost:5173' };
  const UPPER = ID.toUpperCase();

  it.each<[string, string, NoteLinkPlace | null]>([
    ['native, a note', `tessellarium://note/${ID}`, { id: ID }],
    ['native, a heading', `tessellarium://note/${ID}/h-1e8e3ad5-2`, { id: ID, heading: 'h-1e8e3ad5-2' }],
    ['native, the scheme and id in capitals', `TESSELLARIUM://note/${UPPER}`, { id: ID }],
    ['web, the web-app host', `https://app.example.net/note#${ID}/h-00c0ffee`, { id: ID, heading: 'h-00c0ffee' }],
    ['web, this page in demo mode', `http://localhost:5173/note?demo=1#${UPPER}`, { id: ID }],
    ['native with a query', `tessellarium://note/${ID}?x=1`, null],
    ['native with an empty query', `tessellarium://note/${ID}?`, null],
    ['native with a fragment', `tessellarium://note/${ID}#h-1e8e3ad5`, null],
    ['native with a port', `tessellarium://note:80/${ID}`, null],
    ['native with a user', `tessellarium://me@note/${ID}`, null],
    ['native, another host', `tessellarium://burn/${ID}`, null],
    ['native, a heading text', `tessellarium://note/${ID}/Intro`, null],
    ['native, a path past the anchor', `tessellarium://note/${ID}/h-1e8e3ad5/x`, null],
    ['native, no id', 'tessellarium://note/', null],
    ['web on a foreign origin', `https://evil.example/note#${ID}`, null],
    ['web over another scheme', `ftp://app.example.net/note#${ID}`, null],
    ['web with a password', `https://a:b@app.example.net/note#${ID}`, null],
    ['web on another path', `https://app.example.net/notes#${ID}`, null],
    ['web with another query', `https://app.example.net/note?demo=2#${ID}`, null],
    ['web without a fragment', 'https://app.example.net/note', null],
    ['not a URL', 'note', null],
  ])('%s', (_case, url, expected) => {
    expect(parseNoteLink(url, origins)).toEqual(expected);
  });
});

describe('the pending shortcut', () => {
  const at = 1_700_000_000_000;
  it.each<[string, string | null, number, unknown]>([
    ['fresh, with a heading', JSON.stringify({ id: ID, heading: 'h-1e8e3ad5', at }), at + 1, { id: ID, heading: 'h-1e8e3ad5', at }],
    ['at the last valid moment', JSON.stringify({ id: ID.toUpperCase(), at }), at + PENDING_SHORTCUT_MS, { id: ID, at }],
    ['too old', JSON.stringify({ id: ID, at }), at + PENDING_SHORTCUT_MS + 1, null],
    ['from the future', JSON.stringify({ id: ID, at }), at - 1, null],
    ['a heading that is no anchor', JSON.stringify({ id: ID, heading: '../x', at }), at, null],
    ['an id that is no UUID', JSON.stringify({ id: 'x', at }), at, null],
    ['no time', JSON.stringify({ id: ID }), at, null],
    ['broken JSON', '{"id":', at, null],
    ['nothing', null, at, null],
  ])('%s', (_case, raw, now, expected) => {
    expect(readPendingShortcut(raw, now)).toEqual(expected);
  });
});
