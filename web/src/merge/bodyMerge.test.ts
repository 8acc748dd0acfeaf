import { diff3Merge } from 'node-diff3';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mergeBodyThreeWay, splitLines } from './bodyMerge';

const text = (...lines: string[]) => lines.map((line) => `${line}\n`).join('');
const BASE = text('one', 'two', 'three', 'four', 'five', 'six');
// A tag alone on its line opens an HTML block only after a blank line: without it, it is paragraph text.
const HTML_BASE = text('top', 'intro', '', '<custom-tag>', 'inside', '', 'after', 'tail');

describe('mergeBodyThreeWay', () => {
  it.each<[string, string, string, string, string]>([
    ['a top line and an end line both survive', BASE, text('zero', 'one', 'two', 'three', 'four', 'five', 'six'), text('one', 'two', 'three', 'four', 'five', 'six', 'seven'),
      text('zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven')],
    ['the same edit on both sides is taken once', BASE, text('one', 'TWO', 'three', 'four', 'five', 'six'), text('one', 'TWO', 'three', 'four', 'FIVE', 'six'),
      text('one', 'TWO', 'three', 'four', 'FIVE', 'six')],
    ['distinct rows of one table', text('| a | b |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | 6 |'), text('| a | b |', '| - | - |', '| 1 | X |', '| 3 | 4 |', '| 5 | 6 |'),
      text('| a | b |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | Y |'), text('| a | b |', '| - | - |', '| 1 | X |', '| 3 | 4 |', '| 5 | Y |')],
    ['edits inside a fence and after it', text('```js', 'a', 'b', 'c', '```', 'x', 'y', 'z'), text('```js', 'A', 'b', 'c', '```', 'x', 'y', 'z'), text('```js', 'a', 'b', 'c', '```', 'x', 'y', 'Z'),
      text('```js', 'A', 'b', 'c', '```', 'x', 'y', 'Z')],
    ['one side equal to the base', BASE, BASE, text('other'), text('other')],
    ['an HTML block read as text on one side, the other side editing only above it', HTML_BASE, HTML_BASE.replace('intro\n\n', 'intro\n'),
      HTML_BASE.replace('top', 'TOP'), HTML_BASE.replace('top', 'TOP').replace('intro\n\n', 'intro\n')],
  ])('%s', (_name, base, local, server, body) => expect(mergeBodyThreeWay(base, local, server)).toEqual({ ok: true, body }));

  it.each<[string, string, string, string]>([
    ['both append at the end', BASE, BASE + 'L\n', BASE + 'S\n'],
    ['both change the same line', BASE, BASE.replace('two', 'L'), BASE.replace('two', 'S')],
    ['both insert at the same place', BASE, BASE.replace('two\n', 'two\nL\n'), BASE.replace('two\n', 'two\nS\n')],
  ])('overlap: %s', (_name, base, local, server) => expect(mergeBodyThreeWay(base, local, server)).toEqual({ ok: false, reason: 'overlap' }));

  it.each<[string, string, string, string, string]>([
    ['adjacent', 'local edits line 3, server line 4', BASE, BASE.replace('three', 'L'), BASE.replace('four', 'S')],
    ['line-ending-mismatch', 'a base in LF, a local side in CRLF', BASE, BASE.replace(/\n/g, '\r\n').replace('one', 'L'), BASE.replace('six', 'S')],
    ['line-ending-mismatch', 'a lone carriage return', BASE, BASE.replace('one', 'L\rx'), BASE.replace('six', 'S')],
    ['markdown-fence', 'a fence opened in the middle before a later edit', BASE, BASE.replace('two\n', 'two\n```\n'), BASE.replace('five', 'S')],
    ['markdown-fence', 'a removed fence leaves the next one open', text('a', 'b', 'c', 'd', '```', 'x', '```'), text('a', 'b', 'c', 'd', 'x', '```'), text('A', 'b', 'c', 'd', '```', 'x', '```')],
    ['markdown-frontmatter', 'front matter changed while the body is edited', text('---', 'tags: a', '---', 'one', 'two', 'three'), text('---', 'tags: b', '---', 'one', 'two', 'three'), text('---', 'tags: a', '---', 'one', 'two', 'THREE')],
    ['markdown-frontmatter', 'front matter added on one side', BASE, text('---', 'x: 1', '---', ...BASE.trim().split('\n')), BASE.replace('six', 'S')],
    ['markdown-math', 'both sides change one display-math block', text('$$', 'a', 'b', 'c', '$$', 'x'), text('$$', 'A', 'b', 'c', '$$', 'x'), text('$$', 'a', 'b', 'C', '$$', 'x')],
    ['markdown-math', 'math opened before a later edit', BASE, text('one', 'two', '$$', 'three', 'four', 'five', 'six'), BASE.replace('five', 'S')],
    ['markdown-table', 'both add rows to the middle of one table', text('| a | b |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | 6 |', '| 7 | 8 |'),
      text('| a | b |', '| - | - |', '| 1 | 2 |', '| L | L |', '| 3 | 4 |', '| 5 | 6 |', '| 7 | 8 |'), text('| a | b |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | 6 |', '| S | S |', '| 7 | 8 |')],
    ['markdown-table', 'one side edits the header while the other edits a row', text('| a | b |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | 6 |'),
      text('| a | c |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | 6 |'), text('| a | b |', '| - | - |', '| 1 | 2 |', '| 3 | 4 |', '| 5 | X |')],
    ['markdown-html', 'both sides change one HTML block', text('<div>', 'a', 'b', 'c', '</div>', '', 'x'), text('<div>', 'A', 'b', 'c', '</div>', '', 'x'), text('<div>', 'a', 'b', 'C', '</div>', '', 'x')],
    ['markdown-html', 'an HTML comment opened before a later edit', BASE, BASE.replace('two\n', '<!-- two\n'), BASE.replace('five', 'S')],
    ['markdown-html', 'an HTML block read as text on one side before a later edit', HTML_BASE, HTML_BASE.replace('intro\n\n', 'intro\n'), HTML_BASE.replace('tail', 'TAIL')],
    ['markdown-container', 'a callout edge moved while the other side edits inside', text('> [!note]', '> a', '> b', '', 'x', 'y', 'z'), text('> [!note]', '', '> a', '> b', '', 'x', 'y', 'z'), text('> [!note]', '> a', '> b', '', 'x', 'y', 'Z')],
    ['markdown-container', 'a fence inside a list item', text('- item', '  ```', '  code', '  ```', 'a', 'b', 'c'), text('- item', '  ```', '  code', '  ```', 'A', 'b', 'c'), text('- item', '  ```', '  code', '  ```', 'a', 'b', 'C')],
  ])('%s: %s', (reason, _name, base, local, server) => expect(mergeBodyThreeWay(base, local, server)).toEqual({ ok: false, reason }));

  it('refuses texts over the size and line caps', () => {
    const big = 'x'.repeat(256_001);
    expect(mergeBodyThreeWay('a', 'b', big)).toEqual({ ok: false, reason: 'size-cap' });
    const many = 'x\n'.repeat(10_001);
    expect(mergeBodyThreeWay('a\n', many, 'b\n')).toEqual({ ok: false, reason: 'line-cap' });
  });

  it('refuses when a diff needs more than 4,000 edits', () => {
    const base = Array.from({ length: 4_200 }, (_, index) => `b${index}\n`).join('');
    const local = Array.from({ length: 4_200 }, (_, index) => `l${index}\n`).join('');
    expect(mergeBodyThreeWay(base, local, base + 'end\n')).toEqual({ ok: false, reason: 'edit-cap' });
  });
});

describe('mergeBodyThreeWay on the time cap', () => {
  afterEach(() => vi.restoreAllMocks());

  it('gives up with edit-cap once a diff runs past 150 ms', () => {
    let now = 1_000_000;
    // Every reading of the clock moves it 10 ms, so a diff of a few hundred steps passes 150 ms.
    vi.spyOn(Date, 'now').mockImplementation(() => (now += 10));
    const base = Array.from({ length: 600 }, (_, index) => `b${index}\n`).join('');
    const local = Array.from({ length: 600 }, (_, index) => (index % 2 ? `l${index}\n` : `b${index}\n`)).join('');
    expect(mergeBodyThreeWay(base, local, base + 'end\n')).toEqual({ ok: false, reason: 'edit-cap' });
  });
});

// A small deterministic generator, so a failing case can be replayed from its seed.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state ^ (state >>> 15), 2246822507) + 0x9e3779b9) >>> 0;
    state ^= state >>> 13;
    return (state >>> 0) / 4294967296;
  };
}

function plainLines(next: () => number, count: number): string[] {
  return Array.from({ length: count }, (_, index) => `line ${index} ${Math.floor(next() * 1e6).toString(36)}`);
}

/** Edits of one side confined to its own slots of the base, so the two sides never overlap or touch. */
function editSlots(next: () => number, base: string[], slots: number[], tag: string): string[] {
  const out: string[] = [];
  base.forEach((line, index) => {
    if (!slots.includes(index)) {
      out.push(line);
      return;
    }
    const kind = Math.floor(next() * 3);
    if (kind === 0) out.push(`${tag} changed ${index}`);
    else if (kind === 1) out.push(line, `${tag} added ${index}`);
    // kind 2 removes the line
  });
  return out;
}

describe('mergeBodyThreeWay against node-diff3', () => {
  it.each(Array.from({ length: 40 }, (_, seed) => seed + 1))('plain text, seed %i: both merge the same', (seed) => {
    const next = random(seed);
    const base = plainLines(next, 30 + Math.floor(next() * 40));
    // Slots four apart: local takes slots 0, 8, 16..., server 4, 12, 20..., with untouched lines between.
    const localSlots = base.map((_, index) => index).filter((index) => index % 8 === 1 && next() < 0.7);
    const serverSlots = base.map((_, index) => index).filter((index) => index % 8 === 5 && next() < 0.7);
    const local = editSlots(next, base, localSlots, 'L');
    const server = editSlots(next, base, serverSlots, 'S');
    const join = (lines: string[]) => lines.map((line) => `${line}\n`).join('');
    const ours = mergeBodyThreeWay(join(base), join(local), join(server));
    const regions = diff3Merge(local, base, server);
    expect(regions.every((region) => region.ok)).toBe(true);
    const theirs = join(regions.flatMap((region) => region.ok ?? []));
    expect(ours).toEqual({ ok: true, body: theirs });
  });

  it('never throws on random Markdown-ish inputs', () => {
    const pieces = ['```', '~~~', '$$', '---', '| a | b |', '| - | - |', '> [!note]', '> x', '- item', '  nested', '<div>', '</div>', '<!--', '-->', '', 'text', '\ttab', '1. one', '[^1]: note', 'a <span', 'b>'];
    const next = random(99);
    const pick = (count: number) => Array.from({ length: count }, () => pieces[Math.floor(next() * pieces.length)]).join('\n');
    for (let round = 0; round < 300; round += 1) {
      const base = pick(12);
      const local = next() < 0.5 ? base + '\n' + pick(2) : pick(2) + '\n' + base;
      const server = pick(12);
      const result = mergeBodyThreeWay(base, local, server);
      expect(typeof result.ok).toBe('boolean');
      if (result.ok) expect(typeof result.body).toBe('string');
    }
  });

  it('splits text into lines keeping their ends', () => {
    expect(splitLines('a\nb\n\nc')).toEqual(['a\n', 'b\n', '\n', 'c']);
    expect(splitLines('')).toEqual([]);
  });
});
