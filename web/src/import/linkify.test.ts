import { describe, expect, it } from 'vitest';
import { linkifyBody, linkifyImport } from './linkify';
import type { ParsedImport } from './importTypes';

describe('linkifyBody', () => {
  it.each([
    ['a bare address', 'see https://example.org/a today', 'see <https://example.org/a> today'],
    ['an e-mail address', 'write to ann@example.co.uk.', 'write to <ann@example.co.uk>.'],
    ['mailto', 'mailto:bo@example.org', '<mailto:bo@example.org>'],
    ['trailing punctuation stays out', 'Go to https://a.example/x?!', 'Go to <https://a.example/x>?!'],
    ['quotes, braces, emphasis marks stay out', '"https://a.example/q" {https://b.example} *https://c.example*', '"<https://a.example/q>" {<https://b.example>} *<https://c.example>*'],
    ['an unbalanced closing bracket stays out', '(see https://a.example/wiki/X)', '(see <https://a.example/wiki/X>)'],
    ['balanced brackets stay in', 'https://a.example/wiki/Y_(z).', '<https://a.example/wiki/Y_(z)>.'],
    ['a square bracket it did not open stays out', '[https://a.example]', '[<https://a.example>]'],
    ['an existing Markdown link', '[site](https://a.example) and ![p](https://a.example/p.png)', '[site](https://a.example) and ![p](https://a.example/p.png)'],
    ['an existing autolink', '<https://a.example> <ann@example.org>', '<https://a.example> <ann@example.org>'],
    ['inline code', 'run `curl https://a.example` now', 'run `curl https://a.example` now'],
    ['after a slash, an at sign or a colon', 'x/https://a.example y:https://b.example', 'x/https://a.example y:https://b.example'],
    ['a scheme alone', 'https:// is a prefix', 'https:// is a prefix'],
  ])('%s', (_name, input, expected) => {
    expect(linkifyBody(input)).toBe(expected);
  });

  it('leaves fenced code of either fence alone and links again after it', () => {
    const body = ['```', 'https://in.example', '```', '~~~~ sh', 'ann@in.example', '~~~~', 'https://out.example'].join('\n');
    expect(linkifyBody(body).split('\n')).toEqual(['```', 'https://in.example', '```', '~~~~ sh', 'ann@in.example', '~~~~', '<https://out.example>']);
  });
});

describe('linkifyImport', () => {
  const parsed = (): ParsedImport => ({
    source: 'test',
    warnings: [],
    transforms: ['kept'],
    notes: [
      { title: 'a', body: 'https://a.example', tags: [], createdAt: '', updatedAt: '' },
      { title: 'b', body: 'https://b.example', tags: [], createdAt: '', updatedAt: '', type: 'link' },
      { title: 'c', body: 'nothing', tags: [], createdAt: '', updatedAt: '', type: 'journal' },
      { title: 'd', body: 'x ann@d.example', tags: [], createdAt: '', updatedAt: '', type: 'event' },
    ],
  });

  it('links writing only, and tells how many bodies changed', async () => {
    const wrapped = linkifyImport(async () => parsed(), (count) => `clickable ${count}`);
    const result = await wrapped(new File([], 'x'), () => {});
    expect(result.notes.map((note) => note.body)).toEqual(['<https://a.example>', 'https://b.example', 'nothing', 'x <ann@d.example>']);
    expect(result.transforms).toEqual(['kept', 'clickable 2']);
  });

  it('adds no transform when nothing changed', async () => {
    const wrapped = linkifyImport(async () => ({ ...parsed(), notes: [] }), () => 'never');
    expect((await wrapped(new File([], 'x'), () => {})).transforms).toEqual(['kept']);
  });
});
