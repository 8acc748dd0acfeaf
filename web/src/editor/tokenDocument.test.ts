import { afterAll, describe, expect, it } from 'vitest';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { corpus } from '../../../bench/editor/corpus';
import { createNoteEditor } from './noteEditor';
import { elementDocument, markdownDocument, markdownElement } from './markdownDocument';
import { tokenDocument } from './tokenDocument';
import { EXTRA, NORMALISED, UNCHANGED } from './markdownCases';

const editor = createNoteEditor({ markdown: '', editable: false });
afterAll(() => editor.destroy());

const throughElement = (body: string) => elementDocument(editor, markdownElement(editor, body));

function expectSame(built: ProseNode, body: string): void {
  const expected = throughElement(body);
  expect(built.toJSON(), body).toEqual(expected.toJSON());
  expect(built.eq(expected), body).toBe(true);
}

// Constructs the token builder reads itself; each also mixes into the random notes below.
const INLINE = [
  'plain words',
  '**bold**',
  '*italic*',
  '~~struck~~',
  '`code`',
  '`  spaced  code  `',
  '**bold *and italic* inside**',
  '*a **b***',
  '[[Linked note]]',
  '[[Trip#Day 1|day one]]',
  '[[Other]]<!--suggested-->',
  ':icon[star]',
  ':p[2]',
  '#tag',
  '&amp; &lt;b&gt; &nbsp; x',
  'a  \nb',
  'line\\\nnext',
  'one\ntwo',
  '**x**\n**y**',
  '**x**\ny',
  'trailing ',
  ' **spaced ** words',
  'tab\there',
  '\\*escaped\\*',
];

const BLOCKS: ((inline: () => string) => string)[] = [
  (inline) => `${inline()} ${inline()}`,
  (inline) => `## ${inline()}`,
  (inline) => `- ${inline()}\n- ${inline()}\n  - ${inline()}`,
  (inline) => `3. ${inline()}\n4. ${inline()}`,
  (inline) => `- [ ] ${inline()} :p[1] :remind[2026-05-06 weekly]\n- [x] ${inline()} :done[2026-05-01 10:00]`,
  (inline) => `> [!tip]+ ${inline()}\n> ${inline()}`,
  (inline) => `> [!columns|frame]-\n> > [!col|40]+\n> > ${inline()}`,
  (inline) => `> ${inline()}\n> ${inline()}`,
  (inline) => `| ${inline().replace(/\n/g, ' ')} | b |\n| :---: | ---: |\n| ${inline().replace(/\n/g, ' ')} |  |`,
  () => '```js title="x.js" fold\nconst a = 1;\n\n  indented\n```',
  () => '```\n```',
  () => '```fold\nx\n```\n\n```title=x.js\ny\n```',
  () => '---',
  () => '&nbsp;',
  () => '- [ ] &nbsp;\n- [ ] x&nbsp;',
];

// Ones it leaves to the element path.
const FALLING_BACK = [
  'a [web link](https://example.com "T")',
  'an image ![a](zq:img/1){width=50}',
  'under <u>line</u>',
  'a ==highlight==',
  'math $x^2$',
  'a note[^1]\n\n[^1]: The note.',
  '<div>\n<b>raw</b>\n</div>',
  '- loose\n\n- list',
  '- [ ] task\n- plain',
  '```map\n{"lat":1}\n```',
  '<!-- table-width: 50% -->\n| a |\n| --- |\n| b |',
  '| a |\n| --- |\n| one<br>two |',
  '> [!note]+ Title with *an italic\nline break*',
  '[report.pdf|1 MB|application/pdf](zq:file/0a0a0a0a-1111-2222-3333-444444444444)',
];

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(state ^ (state >>> 15), state | 1);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4294967296;
  };
}

// Blocks are kept apart by rules, as two lists next to each other would make one loose list.
function randomNote(seed: number, extra: string[], between: string): string {
  const next = random(seed);
  const pick = <T,>(items: T[]): T => items[Math.floor(next() * items.length)]!;
  const inlinePool = [...INLINE, ...extra];
  const inline = () => Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(inlinePool)).join(pick([' ', '', ', ']));
  return Array.from({ length: 2 + Math.floor(next() * 5) }, () => pick(BLOCKS)(inline)).join(between);
}

describe('reading a note from its tokens', () => {
  it('builds the bench note itself, to the element path\'s document', () => {
    const body = corpus(20_000);
    const built = tokenDocument(editor, body);
    expect(built).not.toBeNull();
    expectSame(built!, body);
  });

  it('builds each common construct itself, to the same document', () => {
    for (const text of INLINE) {
      const body = `${text}\n\n- [ ] ${text}`;
      const built = tokenDocument(editor, body);
      expect(built, body).not.toBeNull();
      expectSame(built!, body);
    }
  });

  it('gives the same document for every round-trip body it reads, and leaves the rest to the element path', () => {
    let built = 0;
    for (const body of [...UNCHANGED.map(([, text]) => text), ...NORMALISED.map(([, text]) => text), ...EXTRA]) {
      const document = tokenDocument(editor, body);
      if (document) {
        built += 1;
        expectSame(document, body);
      }
      expect(markdownDocument(editor, body).toJSON(), body).toEqual(throughElement(body).toJSON());
    }
    // Most of the note syntax is read from the tokens; the rest is checked above through the element path.
    expect(built).toBeGreaterThan(10);
  });

  it.each(FALLING_BACK)('leaves %j to the element path', (body) => {
    expect(tokenDocument(editor, body)).toBeNull();
    expect(markdownDocument(editor, body).toJSON()).toEqual(throughElement(body).toJSON());
  });

  it('gives the same document for random mixes of the constructs it reads', () => {
    for (let seed = 1; seed <= 150; seed += 1) {
      const body = randomNote(seed, [], '\n\n---\n\n');
      const built = tokenDocument(editor, body);
      expect(built, body).not.toBeNull();
      expectSame(built!, body);
    }
  });

  it('gives the same document for random mixes that include constructs it leaves', () => {
    for (let seed = 1000; seed <= 1100; seed += 1) {
      const body = randomNote(seed, FALLING_BACK.filter((text) => !text.includes('\n')), '\n\n');
      const built = tokenDocument(editor, body);
      if (built) expectSame(built, body);
      expect(markdownDocument(editor, body).toJSON(), body).toEqual(throughElement(body).toJSON());
    }
  });
});
