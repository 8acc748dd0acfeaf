import { describe, expect, it } from 'vitest';
import { OpenedFileError } from '../notesView/pendingOpens';
import { adaptText, composeSave, decodeFile, FILE_MAX_BYTES, isListedFile, isWalkedFolder, pictureInFolder, safePicturePath } from './fileText';

describe('adapting a file', () => {
  it.each([
    ['a level-1 heading', 'plan.md', '\n# Trip plan ##\nbody', 'Trip plan'],
    ['an indented heading', 'plan.md', '   # Indented\n', 'Indented'],
    ['a level-2 heading is no title', 'plan.md', '## Sub\n', 'plan'],
    ['four spaces make code, not a heading', 'plan.md', '    # Code\n', 'plan'],
    ['the heading must come first', 'notes.markdown', 'intro\n# Later\n', 'notes'],
    ['a heading below front matter', 'x.md', '---\ntitle: t\n---\n# Real\n', 'Real'],
  ])('title: %s', (_case, name, text, title) => {
    expect(adaptText(text, name).title).toBe(title);
  });

  it('keeps the front matter byte for byte through an edit of the body', () => {
    const raw = '---\r\ntags: [a, b]\r\nodd:   "spacing"  \r\n---\r\n# Title\r\nold body\r\n';
    const adapted = adaptText(raw, 'a.md');
    expect(adapted.frontMatterRaw).toBe('---\r\ntags: [a, b]\r\nodd:   "spacing"  \r\n---\r\n');
    const saved = composeSave(raw, adapted.frontMatterRaw, '# Title\nnew body\n\n\n');
    expect(saved.startsWith(adapted.frontMatterRaw)).toBe(true);
    expect(saved).toBe('---\r\ntags: [a, b]\r\nodd:   "spacing"  \r\n---\r\n# Title\r\nnew body\r\n');
  });

  it('takes tags from the front matter, then the body, once each', () => {
    expect(adaptText('---\ntags: [work, Home]\n---\nSee #home and #later\n', 'a.md').tags).toEqual(['work', 'Home', 'later']);
  });

  it.each([
    ['a .txt file', 'n.txt', 'plain', 'source'],
    ['details', 'n.md', '<details><summary>x</summary>y</details>', 'source'],
    ['a comment', 'n.md', 'a <!-- hidden --> b', 'source'],
    ['an embed', 'n.md', '![[pic.png]]', 'source'],
    ['a reference definition', 'n.md', 'see [x]\n\n[x]: https://a.example', 'source'],
    ['a footnote definition stays rich', 'n.md', 'a[^1]\n\n[^1]: note', 'rich'],
    ['details inside fenced code stay rich', 'n.md', '```\n<details>\n```\n', 'rich'],
    ['details inside inline code stay rich', 'n.md', 'use `<details>` here', 'rich'],
    ['the suggested-link marker stays rich', 'n.md', '[[Other]]<!--suggested--> text', 'rich'],
    ['plain Markdown', 'n.md', '# T\n\n- a\n- b', 'rich'],
  ])('editor mode: %s', (_case, name, text, mode) => {
    expect(adaptText(text, name).editorMode).toBe(mode);
  });
});

describe('composing the saved text', () => {
  it.each([
    ['keeps a single trailing newline', 'a\n', 'b\n\n\n', 'b\n'],
    ['adds none when the file had none', 'a', 'b\n', 'b'],
    ['drops the editor\'s trailing &nbsp;', 'a\n', 'b&nbsp;\n', 'b\n'],
    ['keeps a trailing &nbsp; the file had', 'a&nbsp;\n', 'b&nbsp;\n', 'b&nbsp;\n'],
    ['keeps CRLF endings of a CRLF file', 'a\r\nb\r\n', 'c\nd\n', 'c\r\nd\r\n'],
    ['leaves a mixed file in the editor\'s endings', 'a\r\nb\n', 'c\nd\n', 'c\nd\n'],
  ])('%s', (_case, raw, body, saved) => {
    expect(composeSave(raw, '', body)).toBe(saved);
  });
});

describe('picture paths', () => {
  it.each([
    ['pics/a.png', 'pics/a.png'],
    ['./a.png', 'a.png'],
    ['my%20pic.png', 'my pic.png'],
    ['../secret.png', null],
    ['a/../../secret.png', null],
    ['%2E%2E/secret.png', null],
    ['C:/x.png', null],
    ['c:\\x.png', null],
    ['/etc/x.png', null],
    ['\\\\server\\x.png', null],
    ['file:///etc/x.png', null],
    ['', null],
  ])('%j', (path, expected) => {
    expect(safePicturePath(path)).toBe(expected);
  });

  it('resolves against the file\'s folder', () => {
    expect(pictureInFolder('notes/day.md', 'img/a.png')).toBe('notes/img/a.png');
    expect(pictureInFolder('notes/day.md', '../a.png')).toBeNull();
  });
});

describe('names and bytes', () => {
  it.each([
    ['a.md', true], ['A.MARKDOWN', true], ['b.mdown', true], ['c.mkd', true], ['d.txt', true],
    ['.hidden.md', false], ['e.pdf', false], ['f.md.zq-tmp', false],
  ])('lists %s: %s', (name, listed) => {
    expect(isListedFile(name)).toBe(listed);
  });

  it.each([['.git', false], ['node_modules', false], ['.trash', false], ['notes', true]])('walks into %s: %s', (name, walked) => {
    expect(isWalkedFolder(name)).toBe(walked);
  });

  it('refuses more than 8 MiB and text that is not UTF-8', () => {
    expect(() => decodeFile(new Uint8Array(FILE_MAX_BYTES + 1))).toThrow(OpenedFileError);
    expect(() => decodeFile(new Uint8Array(FILE_MAX_BYTES + 1))).toThrow('tooLarge');
    expect(() => decodeFile(new Uint8Array([0x61, 0xff, 0x62]))).toThrow('notText');
    expect(decodeFile(new TextEncoder().encode('héllo'))).toBe('héllo');
  });
});
