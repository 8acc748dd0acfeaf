import type { JSONContent } from '@tiptap/core';

// Note bodies covering every construct of the note syntax, shared by the tests that read Markdown.

/** Bodies written back byte for byte. */
export const UNCHANGED: [string, string][] = [
  ['headings and inline marks', '# Title\n\nSome **bold**, *italic*, ~~struck~~ and <u>underlined</u> text.\n\n###### Six'],
  ['a heading ending in an escaped hash', '## Issue \\#'],
  ['bullet lists, nested', '- a\n- b\n  - c'],
  ['ordered list starting at three', '3. three\n4. four'],
  ['ordered list starting at zero', '0. zero\n1. one'],
  ['empty code block in a quote', '> ```\n> ```'],
  ['loose list', '- loose\n\n- list'],
  ['task lines with chips', '- [ ] open :p[1] :remind[2024-05-06 weekly]\n- [x] done :done[2024-05-01 10:00]'],
  ['note links with labels and the suggested marker', 'See [[Trip]] and [[Trip#Day 1|day one]] and [[Other]]<!--suggested-->.'],
  ['callout with title and two paragraphs', '> [!warning]+ Careful\n> body line\n>\n> second para'],
  ['collapsed callout keeps an alias keyword', '> [!hint]- Collapsed'],
  ['nested callouts', '> [!tip]+\n> > [!note]+ Inner\n> > nested'],
  ['column layout', '> [!columns|frame]+\n> > [!col|40]+\n> > left\n>\n> > [!col|60]+\n> > right'],
  ['kanban board', '> [!kanban]+ Board\n> > [!column|blue]+ To do\n> > - [ ] card'],
  ['fence with title and fold', '```js title="x.js" fold\nconst a = 1;\n```'],
  ['fence holding a fence line grows longer', '````\n```\ninner\n```\n````'],
  ['place fence', '```map\n{"lat":1}\n```'],
  ['table with alignment and an escaped bar', '| a | b |\n| --- | :---: |\n| x \\| y | z |'],
  ['table with an empty cell', '| a | b |\n| --- | --- |\n|  | y |'],
  ['table width comment right above the table', '<!-- table-width: 50% -->\n| a |\n| --- |\n| b |'],
  ['footnotes with their labels', 'Text[^1] and more[^note].\n\n[^1]: First.\n\n[^note]: Second.'],
  ['highlight, spoiler, superscript, subscript', 'A ==highlight== and ||spoiler|| and <sup>up</sup> <sub>down</sub>.'],
  ['hard break as backslash', 'line one\\\nline two'],
  ['blank line kept as no-break space', 'para\n\n&nbsp;\n\nafter'],
  ['picture reference with caption and options', '![alt](zq:img/abc "cap"){width=50 align=center}'],
  ['attachment reference', '[report.pdf|1 MB|application/pdf](zq:file/0a0a0a0a-1111-2222-3333-444444444444)'],
  ['inline icon and web link', 'An :icon[star] icon and a [link](https://example.com "Title").'],
  ['inline tag and code', '#tag in text and `code`'],
  ['unknown inline HTML and comments', 'Press <kbd>K</kbd> <!-- note -->'],
  ['HTML block', '<details><summary>S</summary>\n\nbody\n\n</details>'],
  ['block mathematics', 'Math $x^2$ and\n\n$$\ny\n$$\n\n$$z$$'],
  ['coloured span', 'Word <span style="color: #e03131">red</span> and <mark style="background-color: rgba(255, 107, 107, 0.35)">hl</mark>'],
  ['horizontal rule', 'a\n\n---\n\nb'],
  ['line break inside a table cell', '| a |\n| --- |\n| one<br>two |'],
  ['marks after an escaped bar in a table cell', '| a | b |\n| --- | --- |\n| x \\| **b** | \\|\\|spoiler\\|\\| and *c* |\n\nnext'],
  ['completed-tasks fold', '> [!fold|completed]- Completed\n> - [x] done'],
  ['table formula and colours', '<!-- table-fill: r1c0=red -->\n| n | sum |\n| --- | --- |\n| 2 | =SUM(A1:A2) |'],
  ['inline mathematics and a spoiler with marks', 'Area $\\pi r^2$ and ||**bold** secret||'],
  ['plain text that needs no escaping', 'snake_case, #hashtag, \\_escaped, https://example.com/a_b_c and C:\\path\\to'],
  ['links whose text is or holds code', '[`foo()`](https://x.y) and [call `f` now](https://x.y) and **`bold code`**'],
  ['escaped block starts on the lines after breaks', 'a\\\n\\# not a heading\\\n1\\. not a list\\\n1\\) nor this\\\n\\- nor this\\\n\\> no quote\\\n\\=== no heading above'],
  ['a paragraph starting like an ordered item or a table row', '1\\) not a list\n\n\\| not a table |'],
  ['list items starting with a block', '1. ```\n   code\n   ```\n2. # heading\n3. - sub\n   - sub two\n\n- > quote'],
  ['front matter', '---\ntitle: Trip\ntags: [a, b]\n---\n\nbody'],
  ['strong emphasis inside a word', 'foo***bar***baz and a**b**c'],
  ['a tilde fence whose info holds a backtick', '~~~js `x`\ncode\n~~~'],
  ['an autolink with Markdown characters', '<https://example.com/a_b*c~d>'],
  ['links without text', '[](https://x.y) and []() beside [text](https://x.y)'],
  ['code spans keep their spaces', 'x `a ` b, ` a`, `  b  `, `c\t`, ` ` and `  ` then ends in `d `'],
  ['code ending a tight item before its sub-list keeps its space', '- item `c `\n  - sub\n* [ ] task `e `'],
  ['a task list right before a bullet list and after one', '- plain\n* [ ] task\n- [x] done\n* plain again'],
];

/** Bodies the serialiser writes in a normal form: the body, then that form. */
export const NORMALISED: [string, string, string][] = [
  ['a single line break is written as a backslash break', '> plain quote\n> more', '> plain quote\\\n> more'],
  ['tilde fences are written with backticks', '~~~python\nx = 1\n~~~', '```python\nx = 1\n```'],
  ['indented code becomes a fence, in an item too', '    top\n\n- foo\n\n      bar', '```\ntop\n```\n\n- foo\n\n  ```\n  bar\n  ```'],
  ['a callout header without "+" gets one', '> [!note] Title\n> body', '> [!note]+ Title\n> body'],
  ['a list mixing tasks and plain items becomes two tight lists', '- [ ] task\n- plain', '- [ ] task\n* plain'],
  ['a link with an empty target is text, as the view shows it', '[link]() and [b](<> "t") and [c]( )', '\\[link\\]() and \\[b\\](<> "t") and \\[c\\]( )'],
  ['line ends in a code span are spaces', '``\nfoo \n``\n\n`a\nb`', '`foo `\n\n`a b`'],
  ['"*" bullets become "-"', '* a\n* b', '- a\n- b'],
  ['underscore emphasis becomes stars', 'under_score_ and _x_', 'under_score\\_ and *x*'],
  ['literal star, brackets and tilde are escaped', 'a * b [c] ~', 'a \\* b \\[c\\] \\~'],
  ['entities of plain characters are written as the characters', 'x < y and &amp; z', 'x < y and & z'],
  ['code spans with backticks are padded', '``x`y``', '`` x`y ``'],
  ['a span style keeps only colour, size and family', 'a <span style="color: red; position: fixed">x</span>', 'a <span style="color: red">x</span>'],
  ['the last empty line of a note is the editor\'s own', 'Text\n\n&nbsp;', 'Text'],
  ['an empty line right before the footnotes is not written', 'A[^a]\n\n&nbsp;\n\n[^a]: Def', 'A[^a]\n\n[^a]: Def'],
  ['bold and strike closing together inside an underline keep both closings, the brackets moved out', 'x<u>**~~(b)~~**</u>y', 'x(**~~<u>b</u>~~**)y'],
  ['bold and italic closing together inside a superscript', 'x<sup>***(b)***</sup>y', 'x(***<sup>b</sup>***)y'],
  ['a footnote written in line gets the next free number', 'A^[in line] and B[^1]\n\n[^1]: One', 'A[^2] and B[^1]\n\n[^2]: in line\n\n[^1]: One'],
  ['unreferenced footnotes are kept after the referenced ones', 'X[^b]\n\n[^a]: Unused\n\n[^b]: Used', 'X[^b]\n\n[^b]: Used\n\n[^a]: Unused'],
];

// Markup whose element fixes edit text nodes or whose HTML form is special when read back.
export const EXTRA = [
  'A code block starting with a blank line:\n\n```\n\nx\n```',
  '![a](zq:img/1){width=50} and text after the picture',
  '- [ ] task\n- plain\n- [x] done',
  'para\n\n&nbsp;\n\n&nbsp;\n\nafter',
  '<div>\n<b>raw</b>\n</div>\n\ntext <b>bold tag</b> &lt;b&gt; &amp; &nbsp; end',
  '> [!note]+ Title with **bold**<br>and a second line\n> body',
  '| a |\n| --- |\n| <u>x</u> |',
];

const paragraph = (text?: string): JSONContent => ({ type: 'paragraph', ...(text ? { content: [{ type: 'text', text }] } : {}) });
const text = (value: string): JSONContent => ({ type: 'text', text: value });
const hardBreak: JSONContent = { type: 'hardBreak' };
const footnotes = (label: string, text: string): JSONContent => ({ type: 'footnotes', content: [{ type: 'footnote', attrs: { label }, content: [paragraph(text)] }] });

/** Documents made in the editor that no body reads into, each with the body written for it. */
export const DOCUMENTS: [string, JSONContent[], string][] = [
  ['an empty first line right before footnotes and text after them', [paragraph(), footnotes('a', 'Def'), paragraph('after')], '[^a]: Def\n\nafter'],
  ['two empty first lines, the second right before footnotes', [paragraph(), paragraph(), footnotes('a', 'Def'), paragraph('after')], '&nbsp;\n\n[^a]: Def\n\nafter'],
  ['block starts typed after line breaks', [{ type: 'paragraph', content: [text('a'), hardBreak, text('# b'), hardBreak, text('1. c'), hardBreak, text('- d'), hardBreak, text('> e'), hardBreak, text('==='), hardBreak, text('2) f')] }], 'a\\\n\\# b\\\n1\\. c\\\n\\- d\\\n\\> e\\\n\\===\\\n2\\) f'],
  ['a line break in a heading and a callout title', [
    { type: 'heading', attrs: { level: 2 }, content: [text('a'), hardBreak, text('b')] },
    { type: 'callout', attrs: { keyword: 'note', meta: null, collapsed: false }, content: [{ type: 'calloutTitle', content: [text('t'), hardBreak, text('u')] }, paragraph('body')] },
  ], '## a<br>b\n\n> [!note]+ t<br>u\n> body'],
];
