import { describe, expect, it } from 'vitest';
import { appendKeeps, attachKeeps, editKeeps, extractLiveImages, inboxNoteBody, isSafeMarkdown } from './contentGuards';

const A = '0123abcd-0000-4000-8000-00000000000a';
const B = '0123abcd-0000-4000-8000-00000000000b';
const BASE = `# Plan\n\nSee ![chart](zq:img/${A}) and [the file](zq:file/${B}).\n\n[docs]: https://example.org/docs\n\n<b>kept</b>`;

describe('editKeeps', () => {
  it.each([
    ['a text change', BASE.replace('See', 'Look at'), true],
    ['a new https link', `${BASE}\n\nMore at [site](https://example.com/x).`, true],
    ['a new mailto link', `${BASE}\n\n[mail](mailto:me@example.com)`, true],
    ['new raw HTML', `${BASE}\n\n<b>bold</b> again`, false],
    ['a second copy of existing raw HTML', `${BASE}\n\n<b>kept</b>`, false],
    ['a new picture from the web', `${BASE}\n\n![x](https://example.com/a.png)`, false],
    ['a new relative link', `${BASE}\n\n[x](../secret)`, false],
    ['a dropped picture reference', BASE.replace(`![chart](zq:img/${A})`, 'chart'), false],
    ['a picture reference turned into a link', BASE.replace(`![chart](zq:img/${A})`, `[chart](zq:img/${A})`), false],
    ['a picture reference moved into plain text', BASE.replace(`![chart](zq:img/${A})`, `zq:img/${A}`), false],
    ['a changed reference definition', BASE.replace('https://example.org/docs', 'https://evil.example/docs'), false],
    ['a reference hidden in a callout', `${BASE}\n\n> [!note] zq:img/${A}`, false],
    ['an image inside a file link', BASE.replace(`[the file](zq:file/${B})`, `[![i](zq:img/${A})](zq:file/${B})`), false],
  ])('%s', (_name, next, keeps) => {
    expect(editKeeps(BASE, next)).toBe(keeps);
  });

  it('refuses a body over 716,800 bytes', () => {
    expect(editKeeps('a', 'é'.repeat(358_400))).toBe(true);
    expect(editKeeps('a', 'é'.repeat(358_400) + 'x')).toBe(false);
  });

  it('reads maths as the editor does, not as links, and looks inside spoilers', () => {
    expect(editKeeps('', 'Sum $[a](b)$ and [[Other note]]')).toBe(true);
    expect(editKeeps('', 'Sum [a](b)')).toBe(false);
    expect(editKeeps('', 'Hidden ||[c](d)||')).toBe(false);
  });
});

describe('appendKeeps', () => {
  it.each([
    ['plain text', 'Done today.', `${BASE}\n\nDone today.`],
    ['a web link', 'See [x](https://a.example)', `${BASE}\n\nSee [x](https://a.example)`],
    ['raw HTML', '<i>x</i>', null],
    ['any picture', `![x](zq:img/${A})`, null],
    ['a relative link', '[x](notes/other)', null],
    ['a reference definition', '[y]: https://a.example', null],
  ])('%s', (_name, added, joined) => {
    expect(appendKeeps(BASE, added)).toBe(joined);
  });

  it('gives the added text alone for an empty note', () => {
    expect(appendKeeps('', 'first')).toBe('first');
  });
});

describe('attachKeeps', () => {
  const ref = `zq:img/${B.replace('b', 'c')}`;
  it.each([
    ['the picture appended', `${BASE}\n\n![alt](${ref})`, true],
    ['a second picture', `${BASE}\n\n![alt](${ref})\n\n![x](https://example.com/x.png)`, false],
    ['a new web link beside it', `${BASE}\n\n![alt](${ref}) [x](https://example.com)`, false],
    ['an existing picture dropped', `${BASE.replace(`![chart](zq:img/${A})`, '')}\n\n![alt](${ref})`, false],
  ])('%s', (_name, next, keeps) => {
    expect(attachKeeps(BASE, next, ref)).toBe(keeps);
  });

  it('refuses an upper-case reference', () => {
    expect(attachKeeps('', `![a](${ref.toUpperCase()})`, ref.toUpperCase())).toBe(false);
  });
});

describe('isSafeMarkdown and inboxNoteBody', () => {
  it.each([
    ['plain text', 'Hello *there*', true],
    ['a web link', '[a](HTTPS://example.com)', true],
    ['a clip picture', '![a](zq-clip:3)', true],
    ['raw HTML', 'a <script>x</script>', false],
    ['a web picture', '![a](https://example.com/a.png)', false],
    ['a relative link', '[a](b)', false],
  ])('%s is safe: %s', (_name, text, safe) => {
    expect(isSafeMarkdown(text)).toBe(safe);
  });

  it('keeps safe text, escapes unsafe text and fences what cannot be escaped in size', () => {
    expect(inboxNoteBody('# Hello\n\nworld')).toBe('# Hello\n\nworld');
    expect(inboxNoteBody('<b>x</b>\n\n\nnext   line')).toBe('\\<b\\>x\\<\\/b\\>\n\nnext line');
    expect(inboxNoteBody(`![a](zq:img/${A})`)).toBe(`\\!\\[a\\]\\(zq\\:img\\/${A.replace(/-/g, '\\-')}\\)`);
    const large = `<${'x'.repeat(700_000)}>`.padEnd(716_000, '!');
    expect(inboxNoteBody(large)).toBe(`\`\`\`\n${large}\n\`\`\``);
    expect(inboxNoteBody('x'.repeat(716_801))).toBeNull();
  });
});

describe('extractLiveImages', () => {
  it('lists each stored picture once, in order, with its alt text', () => {
    const body = `![one](zq:img/${B}) ![two](zq:img/${A}) ![again](zq:img/${B}) [link](zq:img/${A}) ![web](https://x.example/a.png) \`![code](zq:img/${A})\``;
    expect(extractLiveImages(body)).toEqual([{ id: B, alt: 'one' }, { id: A, alt: 'two' }]);
  });
});
