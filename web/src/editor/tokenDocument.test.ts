import { afterAll, describe, expect, it } from 'vitest';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { corpus, richCorpus } from '../../../bench/editor/corpus';
import { createNoteEditor } from './noteEditor';
import { elementDocument, markdownDocument, markdownDocumentThroughHtml, markdownElement } from './markdownDocument';
import { tokenDocument } from './tokenDocument';
import { EXTRA, NORMALISED, UNCHANGED } from './markdownCases';
import { seededRandom as random } from '../testing/seededRandom';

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
  'a <kbd>key</kbd> <!-- note -->',
  'under <u>line</u>',
  '<sup>up</sup><sub>down</sub>',
  'raw <mark>mark *it*</mark>',
  '[web link](https://example.com "Title")',
  '[**bold** in *a ~~link~~* `c`](https://example.com/a_(b))',
  '[n](https://example.com "42")',
  '<https://example.com/auto>',
  '<someone@example.com>',
  '[ref link][r1]',
  'see [r1]',
  '[empty]()',
  '==highlight **bold**==',
  '||spoiler *it*||',
  '$x^2$',
  '($a+b$).',
  '$5 and $6',
  'note[^n1]',
  'again[^n1]',
  'x[^n2]',
];

// Definitions the notes' references point at (the second footnote only in some notes).
const DEFINITIONS = '[^n1]: Defined **once**.\n\n[r1]: https://ref.example/a_b "Ref title"';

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
  () => '- &nbsp;\n- b',
  () => '<div class="x">\n<b>raw</b>\n</div>',
  (inline) => `- [ ] ${inline()}\n- ${inline()}\n- [x] ${inline()}`,
  (inline) => `- [ ] ${inline()}\n  - [x] ${inline()}\n\n- [ ] ${inline()}`,
  () => '```map\n{"lat":1,"lon":2}\n```\n\n```abc\nX:1\n```',
  // Plain words before the picture: a mark opened there could close after it and hold the picture.
  (inline) => `Words before ![pic *alt*](zq:img/1 "Caption"){width=40 align=center} ${inline()}`,
  () => '![plain](zq:img/2)\n![sized](zq:img/3){width=30 caption-align=right}',
  (inline) => `[![linked](zq:img/4)](https://example.com/go "Go"){align=right}\n${inline()}`,
  (inline) => `${inline()}\n[report.pdf|1 MB|application/pdf](zq:file/0a0a0a0a-1111-2222-3333-444444444444)`,
  (inline) => `- ${inline()}\n\n  ![in list](zq:img/5)\n- ${inline()}`,
  (inline) => `- ${inline()}\n  - ${inline()}\n  - ${inline()}\n\n- ${inline()}`,
  (inline) => `1. ${inline()}\n   - ${inline()}\n\n   - ${inline()}\n2. ${inline()}`,
  (inline) => `-\n- ${inline()}\n-`,
  (inline) => `> ${inline()} ![quoted](zq:img/6)`,
  () => '$$\n\\frac{a}{b}\n$$\n\n$$x^2$$',
  (inline) => `[^n2]: ${inline()}\n\n    ${inline()}`,
];

// Hard cases of the constructs it reads, each built by it to the element path's document.
const HARD = [
  'a [b](https://x.example "T") c and [b](https://x.example \'single\')',
  '*a [b **c**](u) d* and [**b *i* ~~s~~** `c`](u)',
  '[a\nb](u) and [a  \nb](u)',
  '<https://e.example/x> <me@e.example> and https://bare.example/a_b',
  '[ref][r] and [r] and [R][]\n\n[r]: http://r.example "Ref T"',
  '[x]() and [y](javascript:alert(1)) and [z](<>)',
  '![a](zq:img/1)',
  '![a *b* `c`](zq:img/1 "cap"){width=50 align=center caption-align=right} tail',
  '![a](zq:img/1){width=abc} and ![](zq:img/2){} and ![12](zq:img/3 "4")',
  'before ![a](zq:img/1) after\n![c](zq:img/2)\nlast',
  '&nbsp; ![a](zq:img/1) ',
  '[![a](zq:img/1)](https://h.example "t"){width=30}',
  '[![a](zq:img/1)](https://h.example) and [![b](zq:img/2)]()',
  'x ($x^2$), $y$. "$a$" and $5 and $6; $$',
  '$$\n\\sum_{i}\n$$\n\n$$z$$\n\n> $$\n> q\n> $$',
  'a[^1] b[^1]\n\n[^1]: referenced twice',
  '[^u]: never referenced\n\nplain',
  'X[^b]\n\n[^a]: Unused\n\n[^b]: Used\n\n    - with\n    - a list',
  '- a\n  - b\n\n  - c\n- d',
  '1. a\n\n   para\n2. b',
  '- a\n- b\n\n  > quoted\n- c',
  '-\n- a\n-\n\n1.\n2. b',
  '==a **b**== ||**b** s|| ==x== ||y||',
  '[report.pdf|1 MB|application/pdf](zq:file/0a0a0a0a-1111-2222-3333-444444444444) in text',
  '> ![a](zq:img/1) q\n\n- a\n\n  ![p](zq:img/2)',
  '- &nbsp;\n\n1. &nbsp;',
  '> [!note]+ A [link](u "x") title\n> body with [another](v)',
  '- [ ] task\n- plain\n- [x] done\n  more\n- a\n  - nested',
  '- [ ] loose\n\n- [x] tasks *with* [a link](u)',
  '- [ ] a\n  - [ ] sub\n  - plain sub\n- [ ] b\n\n  more\n\n  > quoted',
  '- [ ] parent\n  ```js\n  x\n  ```\n- [x] and $m$',
  '<div>\n<b>raw</b>\n</div>\n\n<details><summary>S</summary>\n\nbody\n\n</details>',
  'Press <kbd>K</kbd> and <b>x</b> <!-- c --> &lt;b&gt; <a href="u">y</a>',
  '<!-- table-width: 50% -->\n| a |\n| --- |\n| b |',
  '> [!note]+ Press <kbd>K</kbd> now\n> body <i>raw</i>',
  '<u>a <sup>b</sup></u> <sub>c</sub><br/>d<br />e and <sup><sub>x</sub></sup>',
  '| a |\n| --- |\n| one<br>two |\n| <u>x</u><br> |\n\nx<br>y and end<br>\n\n- [ ] a<br>b',
  '- item\n  <div>\n  in a list\n  </div>\n\n> <!-- in a quote -->',
  '```map\n{"lat":1}\n```\n\n```ABC title=x\nX:1\n\n```\n\n> ~~~doodle\n> {}\n> ~~~',
  'an inline note^[written here] and^[another *one*] beside[^2]\n\n[^2]: Two',
  '1. ```js\n   code\n   ```\n2. # heading\n3. > quote\n4. - sub\n\n- loose\n\n- - sub',
  '---\ntitle: x\ntags: [a]\n---\n\nbody',
  '[](https://x.example) and [](<u> "t") and [`code`](https://x.example) and [a `b` c](u)',
];

// Ones it leaves to the element path.
const FALLING_BACK = [
  '# heading ![a](zq:img/1)',
  '| ![a](zq:img/1) |\n| --- |',
  '- ![a](zq:img/1) in a tight item',
  '[![a](zq:img/1) and text](https://h.example)',
  '**![a](zq:img/1)**',
  '1. [ ] numbered task',
  '<u>unclosed and <U>upper</U>',
  '<u>a **b</u> c**',
  '> [!note]+ Title with <!-- a <br> in a comment -->\n> body',
  'a <span style="color: red">coloured</span> word',
  '- [ ] &nbsp;\n\n- [ ] a loose list with an empty card',
  '> [!note]+ A [link](u "with <br> inside") title\n> body',
  '> [!note]+ Title with *an italic\nline break*',
];

// Blocks are kept apart by rules, as two lists next to each other would make one loose list.
function randomNote(seed: number, extra: string[], between: string): string {
  const next = random(seed);
  const pick = <T,>(items: T[]): T => items[Math.floor(next() * items.length)]!;
  const inlinePool = [...INLINE, ...extra];
  const inline = () => Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(inlinePool)).join(pick([' ', '', ', ']));
  const blocks = Array.from({ length: 2 + Math.floor(next() * 5) }, () => pick(BLOCKS)(inline));
  return [...blocks, DEFINITIONS].join(between);
}

describe('reading a note from its tokens', () => {
  it('builds the bench notes itself, to the element path\'s document', () => {
    for (const body of [corpus(20_000), richCorpus(20_000)]) {
      const built = tokenDocument(editor, body);
      expect(built).not.toBeNull();
      expectSame(built!, body);
    }
  });

  it('builds each common construct itself, to the same document', () => {
    for (const text of INLINE) {
      const body = `${text}\n\n- [ ] ${text}\n\n${DEFINITIONS}`;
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
      expect(markdownDocument(editor, body).toJSON(), body).toEqual(markdownDocumentThroughHtml(editor, body).toJSON());
    }
    // Most of the note syntax is read from the tokens; every body, built here or not, is checked
    // above against the library's own parse of the rendered HTML.
    expect(built).toBeGreaterThan(10);
  });

  it.each(HARD)('builds %j itself, to the same document', (body) => {
    const built = tokenDocument(editor, body);
    expect(built).not.toBeNull();
    expectSame(built!, body);
  });

  it.each(FALLING_BACK)('leaves %j to the element path', (body) => {
    expect(tokenDocument(editor, body)).toBeNull();
    expect(markdownDocument(editor, body).toJSON()).toEqual(markdownDocumentThroughHtml(editor, body).toJSON());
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
      expect(markdownDocument(editor, body).toJSON(), body).toEqual(markdownDocumentThroughHtml(editor, body).toJSON());
    }
  });
});
