import { describe, expect, it } from 'vitest';
import type { FieldWords } from '../export/vaultFields';
import { burnableContent, canBurn } from './burnContent';

const words: FieldWords = {
  label: (key) => `[${key}]`, customField: 'Custom', notes: 'Notes', files: 'Files', yes: 'Yes', no: 'No',
  addressLines: (address) => [address.street], labelled: (group, label) => `${group} (${label})`, language: 'en',
};
const PICTURE = '0a0a0a0a-1111-2222-3333-444444444444';
const FILE = '0b0b0b0b-1111-2222-3333-444444444444';

describe('what a burn link carries', () => {
  it.each([
    { what: 'a picture alone', note: { type: 'note', body: `![photo](zq:img/${PICTURE})` } },
    { what: 'a picture and a file with hard breaks', note: { type: 'note', body: `![p](zq:img/${PICTURE} "t")\\\n\n\n[a.pdf|1 KB|application/pdf](zq:file/${FILE})\n` } },
    { what: 'a drawing', note: { type: 'drawing', body: 'strokes' } },
    { what: 'a canvas', note: { type: 'canvas', body: '{}' } },
    { what: 'a doodle', note: { type: 'doodle', body: 'x' } },
    { what: 'a template', note: { type: 'template', body: 'Some text' } },
  ])('nothing for $what', ({ note }) => {
    expect(burnableContent(note, words)).toBeNull();
    expect(canBurn(note)).toBe(false);
  });

  it('takes pictures and files out of a text and keeps the rest, with blank runs closed up', () => {
    const body = `Before\n\n![p](zq:img/${PICTURE})\\\n\n\n\n[a.pdf|1 KB|application/pdf](zq:file/${FILE})\nAfter <img src="zq:img/${PICTURE}">`;
    expect(burnableContent({ type: 'note', body }, words)).toEqual({ body: 'Before\n\nAfter', stripped: true, fields: [] });
  });

  it('leaves a text without embeds exactly as written', () => {
    const body = '  # Title\n\n\n\nText with [a link](https://example.org)\n';
    expect(burnableContent({ type: 'note', body }, words)).toEqual({ body, stripped: false, fields: [] });
  });

  it('shares a login by its fields even with empty notes, secrets flagged and in the form\'s order', () => {
    const body = JSON.stringify({ username: 'ana', password: 'hunter2', totp: 'JBSWY3DPEHPK3PXP', url: 'https://example.org', notes: '' });
    expect(burnableContent({ type: 'login', body }, words)).toEqual({
      body: '',
      stripped: false,
      fields: [
        { label: '[username]', value: 'ana' },
        { label: '[password]', value: 'hunter2', secret: true },
        { label: '[totp]', value: 'JBSWY3DPEHPK3PXP', mono: true, secret: true },
        { label: '[url]', value: 'https://example.org' },
      ],
    });
  });

  it('keeps a vault item whose notes hold only a picture, for its fields', () => {
    const body = JSON.stringify({ username: 'ana', notes: `![p](zq:img/${PICTURE})` });
    const content = burnableContent({ type: 'login', body }, words);
    expect(content).toMatchObject({ body: '', stripped: true });
    expect(content?.fields).toHaveLength(1);
  });

  it.each([
    { what: 'with notes', body: { url: 'https://example.org/a', notes: 'Read later' }, text: '<https://example.org/a>\n\nRead later' },
    { what: 'without notes', body: { url: 'https://example.org/a', notes: '' }, text: '<https://example.org/a>' },
    { what: 'without an address', body: { url: '', notes: 'Only notes' }, text: 'Only notes' },
  ])('shares a bookmark $what as its address and notes', ({ body, text }) => {
    expect(burnableContent({ type: 'link', body: JSON.stringify(body) }, words)).toEqual({ body: text, stripped: false, fields: [] });
  });
});
