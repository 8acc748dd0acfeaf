// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { utf8Text } from './encoding';
import { encryptJson } from './seal';
import {
  bindStamp,
  checkNoteBind,
  decryptNote,
  encryptNote,
  NOTE_BIND_REQUIRED_FROM,
  notePlaintext,
  readBind,
  type NoteContent,
} from './sealedNote';

const key = Uint8Array.from({ length: 32 }, (_, index) => index * 7);
const ROW = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const UPDATED = '2024-05-01T08:00:00.000Z';

const note: NoteContent = {
  title: 'Plan',
  body: '# Plan\n- [ ] call',
  tags: ['work'],
  trashed: 0,
  starred: 1,
  locked: false,
  pinProtected: true,
  type: 'task',
};

describe('note plaintext', () => {
  it('writes the fixed keys in order, then only the optional ones present', () => {
    expect(utf8Text(notePlaintext(note))).toBe(
      '{"title":"Plan","body":"# Plan\\n- [ ] call","tags":["work"],"trashed":false,"starred":true,"locked":false,"pinProtected":true,"type":"task"}',
    );
    const full = { ...note, trackers: { due: '2024-05-02' }, folderId: 'f1', archived: 1, editedAt: UPDATED };
    expect(Object.keys(JSON.parse(utf8Text(notePlaintext(full, { id: ROW.toUpperCase(), kind: 'note', at: UPDATED })))))
      .toEqual(['title', 'body', 'tags', 'trashed', 'starred', 'locked', 'pinProtected', 'type', 'trackers', 'folderId', 'archived', 'editedAt', 'bind']);
    expect(JSON.parse(utf8Text(notePlaintext(full, { id: ROW.toUpperCase(), kind: 'note', at: UPDATED }))).bind).toEqual({
      id: ROW,
      kind: 'note',
      at: UPDATED,
    });
  });

  it.each([
    ['an empty folder', { folderId: '' }, 'folderId', undefined],
    ['no folder', { folderId: null }, 'folderId', undefined],
    ['archived 0', { archived: 0 }, 'archived', false],
    ['archived true', { archived: true }, 'archived', true],
    ['no archive state', { archived: null }, 'archived', undefined],
  ])('writes %s as %s', (_, change, field, expected) => {
    expect(JSON.parse(utf8Text(notePlaintext({ ...note, ...change })))[field]).toBe(expected);
  });
});

describe('sealed notes', () => {
  it('round-trip with their binding', () => {
    const bind = { id: ROW, kind: 'note', at: UPDATED };
    const { ciphertext, nonce } = encryptNote({ ...note, folderId: 'f1', editedAt: UPDATED }, key, bind);
    const opened = decryptNote(ciphertext, nonce, key);
    expect(opened).toEqual({
      title: 'Plan',
      body: '# Plan\n- [ ] call',
      tags: ['work'],
      trashed: false,
      starred: true,
      locked: false,
      pinProtected: true,
      type: 'task',
      folderId: 'f1',
      editedAt: UPDATED,
      bind,
    });
    expect(checkNoteBind(opened.bind, { id: ROW, kind: 'note', updatedAt: UPDATED }, UPDATED)).toBe('ok');
  });

  it('fail closed on one flipped bit', () => {
    const { ciphertext, nonce } = encryptNote(note, key, { id: ROW, kind: 'note', at: UPDATED });
    const flipped = ciphertext.slice();
    flipped[10]! ^= 0x80;
    expect(() => decryptNote(flipped, nonce, key)).toThrow('invalid tag');
  });

  it('fill what a sparse writer left out', () => {
    const { ciphertext, nonce } = encryptJson({ archived: 'yes', editedAt: '2024-05-01' }, key);
    expect(decryptNote(ciphertext, nonce, key)).toEqual({
      title: '',
      body: '',
      tags: [],
      trashed: false,
      starred: false,
      locked: false,
      pinProtected: false,
      type: 'note',
      folderId: null,
    });
  });

  it.each([
    ['2024-05-01T10:00+02:00', '2024-05-01T08:00:00.000Z'],
    ['2024-05-01T08:00:00Z', '2024-05-01T08:00:00.000Z'],
    ['2024-05-01T08:00:00.123456789-01:30', '2024-05-01T09:30:00.123Z'],
    ['2024-05-01', undefined],
    ['2024-05-01T08:00:00', undefined],
    ['2024-05-01 08:00:00Z', undefined],
    ['2024-02-30T08:00Z', undefined],
    [1714550400000, undefined],
  ])('reads editedAt %j as %j', (editedAt, expected) => {
    const { ciphertext, nonce } = encryptJson({ title: 't', editedAt }, key);
    expect(decryptNote(ciphertext, nonce, key).editedAt).toBe(expected);
  });

  it('takes a binding only when the plaintext has it as its own key', () => {
    const inherited = Object.create({ bind: { id: ROW, kind: 'note' } }) as object;
    expect(readBind(inherited)).toBeUndefined();
    expect(readBind({ bind: { id: ROW } })).toEqual({ id: ROW });
    expect(readBind(JSON.parse('{"__proto__":{"bind":1}}'))).toBeUndefined();
    expect(readBind(null)).toBeUndefined();
  });

  it('refuse a plaintext that is not an object', () => {
    const { ciphertext, nonce } = encryptJson(['title'], key);
    expect(() => decryptNote(ciphertext, nonce, key)).toThrow('not a sealed note');
  });
});

describe('bind stamps', () => {
  it.each([
    ['2024-05-01T10:00:00+02:00', '2024-05-01T08:00:00.000Z'],
    [' 2024-05-01 08:00:00.123456+00 ', '2024-05-01T08:00:00.123Z'],
    ['2024-05-01 08:00:00 utc', '2024-05-01T08:00:00.000Z'],
    ['2024-05-01T08:00:00', '2024-05-01T08:00:00.000Z'],
    ['2024-05-01T03:00:00-05', '2024-05-01T08:00:00.000Z'],
    ['2024-05-01', '2024-05-01T00:00:00.000Z'],
    ['yesterday', 'yesterday'],
    ['2024-13-01T00:00:00Z', '2024-13-01T00:00:00Z'],
  ])('%j reads as %j', (text, expected) => {
    expect(bindStamp(text)).toBe(expected);
  });
});

describe('row binding check', () => {
  const expected = { id: ROW, kind: 'note', updatedAt: UPDATED };

  it.each([
    ['the row it was sealed for', { id: ROW, kind: 'note', at: UPDATED }, 'ok'],
    ['the same instant in another zone', { id: ROW, kind: 'note', at: '2024-05-01T10:00:00+02:00' }, 'ok'],
    ['the row id in capitals', { id: ROW.toUpperCase(), kind: 'note', at: UPDATED }, 'ok'],
    ['another row', { id: '00000000-0000-4000-8000-000000000000', kind: 'note', at: UPDATED }, 'moved'],
    ['an older write of this row', { id: ROW, kind: 'note', at: '2024-04-30T08:00:00.000Z' }, 'moved'],
    ['another kind of row', { id: ROW, kind: 'version', at: UPDATED }, 'moved'],
    ['a binding without its time', { id: ROW, kind: 'note' }, 'moved'],
    ['a binding that is text', 'bind', 'moved'],
    ['a binding that is a list', [ROW, 'note'], 'moved'],
  ])('accepts %s as %s', (_, bind, verdict) => {
    expect(checkNoteBind(bind, expected, UPDATED)).toBe(verdict);
  });

  it('needs the row update time to check a note binding', () => {
    expect(checkNoteBind({ id: ROW, kind: 'note', at: UPDATED }, { id: ROW, kind: 'note' }, UPDATED)).toBe('moved');
  });

  it('checks id and kind only for other kinds', () => {
    expect(checkNoteBind({ id: ROW, kind: 'version' }, { id: ROW, kind: 'version' }, null)).toBe('ok');
  });

  // There are no rows from before bindings, so an unbound note can only be a moved or replayed one.
  it.each([[UPDATED], ['0001-01-01T00:00:00Z'], ['not a time'], [null], [undefined]])(
    'refuses an unbound note ciphertext as moved, whatever the row time (%j)',
    (rowTime) => {
      expect(NOTE_BIND_REQUIRED_FROM).not.toBeNull();
      expect(checkNoteBind(undefined, expected, rowTime)).toBe('moved');
      expect(checkNoteBind(null, expected, rowTime, NOTE_BIND_REQUIRED_FROM)).toBe('moved');
    },
  );

  it('still honours an explicit cut-off or none for callers that pass one', () => {
    expect(checkNoteBind(undefined, expected, UPDATED, null)).toBe('legacy');
    expect(checkNoteBind(undefined, expected, '2023-12-31T23:59:59Z', '2024-01-01T00:00:00Z')).toBe('legacy');
    expect(checkNoteBind(undefined, expected, '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')).toBe('moved');
    expect(checkNoteBind(undefined, expected, 'garbage', '2024-01-01T00:00:00Z')).toBe('moved');
  });

  it('binds through the whole seal: a ciphertext moved to another row is caught', () => {
    const sealed = encryptNote(note, key, { id: ROW, kind: 'note', at: UPDATED });
    const opened = decryptNote(sealed.ciphertext, sealed.nonce, key);
    const otherRow = { id: '11111111-2222-4333-8444-555555555555', kind: 'note', updatedAt: UPDATED };
    expect(checkNoteBind(opened.bind, otherRow, UPDATED)).toBe('moved');
    const unbound = encryptNote(note, key);
    expect(checkNoteBind(decryptNote(unbound.ciphertext, unbound.nonce, key).bind, expected, UPDATED)).toBe('moved');
  });
});
