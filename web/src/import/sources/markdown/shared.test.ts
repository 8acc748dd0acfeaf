import { describe, expect, it } from 'vitest';
import { ImportBudget, openZip } from '../../zipReader';
import { buildZip } from '../../zipTesting';
import {
  ArchiveAttachments, ArchiveFiles, calloutKind, detailsToFolds, isUntitledName, joinPath, PlaceholderKeys, restoreOverCap, rewriteLinks,
  unlinkedAttachmentsWarning,
} from './shared';

describe('archive link resolution', () => {
  const files = new ArchiveFiles([
    'notes/pics/a.png', 'pics/a.png', 'deep/x/y/b.pdf', 'other/b.pdf', 'my file.png', 'notes/c (1).png', 'notes/sub/d.png', 'e%20f.png',
  ]);
  it.each([
    ['relative to the note', 'pics/a.png', 'notes', 'notes/pics/a.png'],
    ['from the root when not beside the note', 'pics/a.png', 'elsewhere', 'pics/a.png'],
    ['".." steps applied', '../pics/a.png', 'notes/sub', 'notes/pics/a.png'],
    ['"./" steps applied', './sub/d.png', 'notes', 'notes/sub/d.png'],
    ['URI-decoded', 'my%20file.png', '', 'my file.png'],
    ['as written before decoding', 'e%20f.png', '', 'e%20f.png'],
    ['by name, nearest folder wins', 'b.pdf', 'deep/x/q', 'deep/x/y/b.pdf'],
    ['by name, the other nearest folder', 'b.pdf', 'other/z', 'other/b.pdf'],
    ['by name with a path tail that must match', 'y/b.pdf', 'other', 'deep/x/y/b.pdf'],
    ['climbing above the top: only the name is left', '../../../pics/a.png', 'notes/sub', 'notes/pics/a.png'],
    ['parentheses in the name', 'c (1).png', 'notes', 'notes/c (1).png'],
  ])('%s', (_label, target, dir, expected) => {
    expect(files.resolve(target, dir)).toBe(expected);
  });

  it.each([
    ['empty', ''],
    ['a heading', '#goals'],
    ['an address', 'https://example.com/a.png'],
    ['a mail address', 'mailto:a@b.c'],
    ['a tail no file has', 'z/b.pdf'],
    ['an unknown name', 'nothing.png'],
  ])('leaves %s alone', (_label, target) => {
    expect(files.resolve(target, 'notes/sub')).toBeNull();
  });

  it('refuses ".." above the top', () => {
    expect(joinPath('a', '../../b')).toBeNull();
    expect(joinPath('a/b', '../c')).toBe('a/c');
  });
});

describe('link rewriting', () => {
  const mark = (text: string) => rewriteLinks(text, (target, picture) => `${picture ? 'P' : 'L'}<${target}>`);
  it.each([
    ['a link', '[x](a.pdf)', '[x](L<a.pdf>)'],
    ['a picture', '![x](a.png)', '![x](P<a.png>)'],
    ['angle brackets', '[x](<my file.pdf>)', '[x](L<my file.pdf>)'],
    ['a quoted title dropped', '[x](a.pdf "Title")', '[x](L<a.pdf>)'],
    ['balanced parentheses one level', '[x](c(1).png)', '[x](L<c(1).png>)'],
    ['escaped brackets in the text', '[a\\]b](a.pdf)', '[a\\]b](L<a.pdf>)'],
    ['inline code untouched', '`[x](a.pdf)` and [y](b.pdf)', '`[x](a.pdf)` and [y](L<b.pdf>)'],
    ['double-backtick code untouched', '``a `[x](a.pdf)` b``', '``a `[x](a.pdf)` b``'],
    ['fenced code untouched', '```\n[x](a.pdf)\n```\n[y](b.pdf)', '```\n[x](a.pdf)\n```\n[y](L<b.pdf>)'],
    ['an unclosed backtick is text', 'a ` [x](a.pdf)', 'a ` [x](L<a.pdf>)'],
  ])('%s', (_label, input, expected) => {
    expect(mark(input)).toBe(expected);
  });

  it('leaves a target over 2,048 characters', () => {
    const long = `[x](${'a'.repeat(2_049)}.png)`;
    expect(mark(long)).toBe(long);
  });
});

describe('placeholder keys', () => {
  it('gives one six-digit key per file, counting from 000001', () => {
    const keys = new PlaceholderKeys('mdfile');
    expect(keys.keyFor('a.png')).toBe('mdfile:000001');
    expect(keys.keyFor('b.png')).toBe('mdfile:000002');
    expect(keys.keyFor('a.png')).toBe('mdfile:000001');
    expect([...keys.entries()]).toEqual([['a.png', 'mdfile:000001'], ['b.png', 'mdfile:000002']]);
  });
});

describe('reading linked files', () => {
  async function fixture() {
    const zip = buildZip([
      { name: 'a.png', data: 'PNGDATA' },
      { name: 'big file.mp4', data: 'tiny', declaredSize: 100_000_001 },
      { name: 'unused.pdf', data: 'x' },
      { name: 'also unused.csv', data: 'y' },
    ]);
    const archive = await openZip(zip, new ImportBudget());
    const attachments = new ArchiveAttachments('mdfile', new Map(archive.entries.map((entry) => [entry.path, entry])));
    return { archive, attachments };
  }

  it('reads each linked file once, keeps files over the media cap as links and counts the unlinked', async () => {
    const { archive, attachments } = await fixture();
    const first = attachments.link('![p](a.png) [v](<big file.mp4>)', '');
    const second = attachments.link('again ![q](./a.png)', '');
    expect(first).toBe('![p](mdfile:000001) [v](mdfile:000002)');
    expect(second).toBe('again ![q](mdfile:000001)');
    const steps: Array<[number, number]> = [];
    const read = await attachments.read(archive, (done, total) => steps.push([done, total]));
    expect([...read.blobs.keys()]).toEqual(['mdfile:000001']);
    expect(new TextDecoder().decode(read.blobs.get('mdfile:000001')!.data)).toBe('PNGDATA');
    expect(read.unlinked).toBe(2);
    expect(restoreOverCap(first, read.overCap)).toBe('![p](mdfile:000001) [v](<big file.mp4>)');
    expect(steps.at(-1)).toEqual([2, 2]);
  });

  it('words the unlinked warning by count', () => {
    expect(unlinkedAttachmentsWarning(1)).toBe('Skipped 1 attachment that none of your notes link to.');
    expect(unlinkedAttachmentsWarning(3)).toBe('Skipped 3 attachments that none of your notes link to.');
  });
});

describe('disclosure blocks', () => {
  it.each([
    ['closed', '<details><summary>More <b>info</b></summary>\nLine one\n\nLine two\n</details>', '> [!fold]- More info\n> Line one\n>\n> Line two'],
    ['open', 'Before\n<details open>\n<summary>Sum</summary>\nBody\n</details>\nAfter', 'Before\n\n> [!fold]+ Sum\n> Body\n\nAfter'],
    ['nested', '<details><summary>Outer</summary>\n<details><summary>Inner</summary>\nX\n</details>\n</details>', '> [!fold]- Outer\n> > [!fold]- Inner\n> > X'],
    ['inside a fence untouched', '```\n<details><summary>S</summary>\nX\n</details>\n```', '```\n<details><summary>S</summary>\nX\n</details>\n```'],
  ])('%s', (_label, input, expected) => {
    expect(detailsToFolds(input)).toBe(expected);
  });

  it('leaves blocks nested deeper than 16 as they are', () => {
    const deep = `${'<details><summary>s</summary>\n'.repeat(17)}x\n${'</details>\n'.repeat(17)}`;
    expect(detailsToFolds(deep)).toBe(deep);
    const sixteen = `${'<details><summary>s</summary>\n'.repeat(16)}x\n${'</details>\n'.repeat(16)}`;
    expect(detailsToFolds(sixteen)).not.toContain('<details');
  });

  it('converts at most 200 blocks in one run of text', () => {
    const many = Array.from({ length: 201 }, (_, index) => `<details><summary>s${index}</summary>\nx\n</details>`).join('\n\n');
    const out = detailsToFolds(many);
    expect(out.match(/\[!fold\]/g)).toHaveLength(200);
    expect(out.match(/<details>/g)).toHaveLength(1);
  });
});

describe('untitled names and emoji callouts', () => {
  it.each([
    ['', true], ['  ', true], ['Untitled', true], ['untitled 2', true], ['UNTITLED-3', true], ['Untitled_12', true],
    ['Untitled plan', false], ['My untitled', false], ['Notes', false],
  ])('%j untitled: %s', (name, expected) => {
    expect(isUntitledName(name)).toBe(expected);
  });

  it.each([
    ['💡 Idea', 'tip', 'Idea'], ['⚠️ Careful', 'warning', 'Careful'], ['⚠ Careful', 'warning', 'Careful'], ['ℹ️ FYI', 'info', 'FYI'],
    ['‼️ Now', 'important', 'Now'], ['🔥 Hot', 'danger', 'Hot'], ['✔️ Done', 'success', 'Done'], ['✔ Done', 'success', 'Done'],
    ['🚫 No', 'failure', 'No'], ['🐛 Bug', 'bug', 'Bug'], ['❔ Hm', 'question', 'Hm'], ['📌 Pin', 'note', 'Pin'], ['🙂 Smile', 'note', '🙂 Smile'],
  ])('%s is a %s', (text, kind, rest) => {
    expect(calloutKind(text)).toEqual({ kind, rest });
  });
});
