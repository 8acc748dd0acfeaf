import { afterAll, describe, expect, it } from 'vitest';
import { tests } from 'commonmark-spec';
import { createNoteEditor } from './noteEditor';
import { fullMarkdown, incrementalMarkdown } from './incrementalMarkdown';
import { elementDocument, markdownElement } from './markdownDocument';
import { tokenDocument } from './tokenDocument';
import { renderMarkdown } from '../markdown/render';

// A note keeps its meaning through the editor: opened and saved twice, the second save changes nothing,
// and the read-only view shows the saved text as it showed the original. Run over the CommonMark
// examples and over notes of the kind people keep here.

type Example = { markdown: string; number: number; section: string };

// The examples' tabs are written as arrows.
const EXAMPLES = (tests as Example[]).map((example) => ({ ...example, markdown: example.markdown.replace(/\u2192/g, '\t') }));

// Where the read-only view reads Markdown by rules of its own, an example the editor reads the CommonMark way
// (and writes back in its own spelling) shows differently in the view: why, by group.
const VIEW_RULES = {
  tabs: "the view reads a tab as one column of indentation, not as a tab stop",
  lines: "the view's blocks are line-based: every line break shows, indented code has its own rule, a paragraph ends at a line that starts a block",
  setext: "the view reads no underlined headings; the editor reads them and writes '#' headings",
  fences: "the view's fence rule: a fence runs to its closing line or the end of the note, also past the end of a quote",
  html: "raw HTML: the view cleans only its listed blocks and inline tags and shows other HTML as text",
  references: "the view reads no reference links or their definitions",
  quotes: "a quote in the view is its run of lines starting with '>', without lazy continuation lines",
  lists: "the view's list rules: '-', '*', '+' or digits and '.' plus white space and text start an item, ')' does not, items continue by indentation",
  escapes: "the view takes a backslash as an escape only before its listed characters",
  entities: "the view decodes only &nbsp;, &amp;, &lt;, &gt;, &quot; and &apos;",
  codeSpans: "code spans in the view stay on one line and keep their inner spaces",
  emphasis: "emphasis in the view follows its pattern rules, not the delimiter-run algorithm",
  links: "links in the view need text and an inline web, mail, telephone or '#' target: relative and reference targets stay text",
  pictures: "pictures in the view need an inline allowed source, and their alt text is shown as written",
  autolinks: "autolinks in the view are http(s) and e-mail addresses only",
} as const;

const VIEW_DIFFERS: Record<keyof typeof VIEW_RULES, number[]> = {
  tabs: [1, 2, 3, 4, 5, 6, 7, 8, 9],
  escapes: [12, 13, 14, 18, 20, 23],
  entities: [25, 26, 27, 30, 32, 33, 36, 37, 38, 39, 40],
  lines: [48, 49, 56, 59, 60, 69, 70, 107, 108, 110, 111, 112, 113, 114, 115, 116, 117, 118, 222, 223, 224, 225, 636, 637, 640, 641, 649, 652],
  setext: [80, 81, 82, 83, 84, 85, 86, 87, 89, 90, 91, 93, 95, 96, 100, 102, 103, 300],
  fences: [121, 127, 128, 134, 137, 139, 141],
  html: [148, 150, 155, 156, 157, 158, 169, 170, 172, 176, 177, 179, 180, 182, 183, 184, 191, 632],
  references: [192, 193, 194, 195, 196, 198, 200, 202, 203, 204, 205, 206, 207, 208, 210, 211, 214, 215, 216, 217, 218, 567],
  quotes: [231, 232, 233, 236, 237, 238, 239, 240, 247, 250, 251, 252],
  lists: [253, 254, 255, 257, 258, 263, 264, 270, 271, 272, 273, 274, 275, 276, 278, 279, 280, 281, 283, 284, 286, 287, 288, 289, 290, 291, 292, 293, 295, 296, 297, 304, 306, 309, 310, 311, 312, 313, 314, 315, 317],
  codeSpans: [335, 336, 337, 344, 346, 349],
  emphasis: [352, 354, 368, 369, 373, 376, 380, 389, 392, 402, 407, 408, 409, 412, 413, 417, 418, 419, 424, 425, 426, 427, 432, 442, 443, 445, 447, 454, 455, 456, 457, 458, 459, 461, 463, 464, 465, 466, 468, 469, 470, 473, 474, 475, 476, 477],
  links: [489, 492, 499, 500, 502, 503, 504, 505, 506, 507, 509, 510, 521, 522, 526, 527, 528, 529, 530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 540, 541, 542, 543, 544, 545, 549, 550, 552, 553, 554, 555, 556, 557, 558, 559, 560, 561, 562, 563, 564, 565, 566, 568, 569, 570, 571],
  pictures: [520, 573, 574, 575, 576, 577, 579, 580, 582, 583, 584, 585, 586, 587, 588, 589, 591, 592, 593],
  autolinks: [596, 598, 599, 601, 603],
};

const differing = new Map<number, string>();
for (const [rule, numbers] of Object.entries(VIEW_DIFFERS)) for (const number of numbers) differing.set(number, VIEW_RULES[rule as keyof typeof VIEW_RULES]);

// Footnote ids carry a page-wide count of renders.
const view = (markdown: string) => renderMarkdown(markdown).replace(/fn\d+-/g, 'fn-');

const reader = createNoteEditor({ markdown: '', editable: false });
afterAll(() => reader.destroy());

/**
 * The note opened and saved once. Read from its tokens, it is the document read through the element;
 * written block by block, it is the whole serialiser's text.
 */
function save(markdown: string): string {
  const fromTokens = tokenDocument(reader, markdown);
  if (fromTokens) expect(fromTokens.toJSON(), 'read from the tokens').toEqual(elementDocument(reader, markdownElement(reader, markdown)).toJSON());
  const editor = createNoteEditor({ markdown, editable: false });
  try {
    const whole = fullMarkdown(editor);
    expect(incrementalMarkdown(editor), 'written block by block').toBe(whole);
    return whole;
  } finally {
    editor.destroy();
  }
}

/** The text after one and two saves, and the view of the original and of the saved text. */
function openAndSave(markdown: string) {
  const once = save(markdown);
  return { once, twice: save(once), original: view(markdown), saved: view(once) };
}

describe('CommonMark examples through the editor', () => {
  it.each(EXAMPLES)('example $number ($section)', ({ markdown, number }) => {
    const { once, twice, original, saved } = openAndSave(markdown);
    expect(twice).toBe(once);
    // A listed example must still differ, so the list never hides a fault that was mended or a new one.
    if (differing.has(number)) expect(saved, differing.get(number)).not.toBe(original);
    else expect(saved).toBe(original);
  });
}, 900_000);

// Notes as people write them here, each saved unchanged in meaning and stable.
const NOTES: [string, string][] = [
  ['meeting notes', '---\ntitle: Weekly sync\ntags: [team]\n---\n\n# Weekly sync\n\nPresent: Ana, **Bo** and *Chen*.\n\n## Decisions\n\n1. Ship the **new *importer*** on Friday\n2. Move the `export()` call behind [`Exporter.run()`](https://example.com/docs/exporter_(v2))\n\n## Actions\n\n- [ ] Ana: write the release note :p[1]\n- [x] Bo: fix the flaky test :done[2024-05-01 10:00]\n\n> [!warning]+ Careful\n> The old exporter stays until **June\\\n> 2024**.'],
  ['a recipe', '# Learning C#\n\nServes 4.\n\n- 200 g flour\n- 2 eggs\\\n  (or 3 small ones)\n- a pinch of salt\n\n1. Mix.\n2. Rest\n3. Bake\n   - 20 min at 180 °C\n   - 5 min more if needed'],
  ['code snippets', 'Python keeps its indentation:\n\n```python\ndef total(items):\n    return sum(i.price for i in items)\n```\n\nAnd YAML too:\n\n```yaml\nserver:\n  port: 8080\n  hosts:\n    - a.example\n```\n\n~~~sh `deploy`\n./deploy.sh --all\n~~~\n\nInline: ``a`b`` and `c`.'],
  ['escaped block starts', 'Version 2\\\n\\# is not a heading here\\\n1\\. nor a list\\\n\\- nor this\\\n\\> nor a quote\n\nfoo***bar***baz and snake_case_name and 2 \\* 3.'],
  ['links', 'See <https://example.com/a_b> and [the docs](https://example.com/a_(b)) or [](https://example.com/empty).\n\nMail <me@example.com>, footnote^[written in line] and another[^1].\n\n[^1]: With a [link](https://example.com).'],
  ['a table with formulas', '| Item | Price |\n| --- | --- |\n| Tea | 3.50 |\n| Cake | 4 |\n| Total | =SUM(B2:B3) |\n| Far | =SUM(A1:ZZZZZZ1) |\n| Small | =ROUND(0.0000001) |'],
  ['nested lists and quotes', '- one\n  - one a\n  - one b\n- two\n\n> A quote with a list:\n> - x\n> - y'],
  ['a quote in a tight list item', '1. Mix.\n2. Rest:\n   > covered, at room temperature\n3. Bake'],
  ['a paragraph after a sub-list', '- one\n  - one a\n\n  back in one\n- two'],
];

describe('notes through the editor', () => {
  it.each(NOTES)('%s keeps its meaning and saves stably', (_name, markdown) => {
    const { once, twice, original, saved } = openAndSave(markdown);
    expect(twice).toBe(once);
    expect(saved).toBe(original);
  });
});
