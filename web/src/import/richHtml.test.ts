import { describe, expect, it, vi } from 'vitest';
import { paletteColorOf, richHtmlToMarkdown, type RichHtmlCounts } from './richHtml';

const md = (html: string) => richHtmlToMarkdown(html).markdown;
const counted = (html: string, key: keyof RichHtmlCounts) => richHtmlToMarkdown(html).counts[key];

describe('richHtmlToMarkdown', () => {
  it.each([
    ['autolinks bare addresses, punctuation and unbalanced brackets outside', '<p>see https://e.com/a_(b)). or http://x.org/p,</p>', 'see <https://e.com/a_(b)>). or <http://x.org/p>,'],
    ['escapes text that would start syntax, also after a break', '<p># no</p><p>1. no<br>- no<br>&gt; no<br>--- <br>C# and 2.5 stay</p>', '\\# no\n\n1\\. no\n\\- no\n\\> no\n\\---\nC# and 2.5 stay'],
    ['escapes inline syntax inside text', '<p>*a* _b_ [c](d) &lt;b&gt; `e` $5 ==f== ~~g~~</p>', '\\*a\\* \\_b\\_ \\[c\\](d) \\<b> \\`e\\` \\$5 \\=\\=f\\=\\= \\~\\~g\\~\\~'],
    ['skips head matter and scripts', '<head><title>T</title><style>p{}</style></head><script>x()</script><p>kept</p><table><colgroup><col></colgroup><tr><td>c</td></tr></table>', 'kept\n\n|  |\n| --- |\n| c |'],
    ['headings, rules and breaks', '<h1>One</h1><h3>Three <b>bold</b></h3><hr><p>a<br>b</p>', '# One\n\n### Three **bold**\n\n---\n\na\nb'],
    ['joins a single-spaced paragraph to the one before', '<p>first</p><p data-spacing="single">second</p><p data-spacing="single">third</p><p>apart</p>', 'first\nsecond\nthird\n\napart'],
    ['marks, with spaces outside and nothing around punctuation', '<p><b>bold </b><em>em</em> <u>under</u> <s>gone</s> x<sup>2</sup> H<sub>2</sub>O <b>!!</b><i> </i></p>', '**bold** *em* <u>under</u> ~~gone~~ x<sup>2</sup> H<sub>2</sub>O !!'],
    ['inline code with a longer fence than its backticks', '<p><code>a`b</code> <kbd>Ctrl</kbd></p>', '``a`b`` `Ctrl`'],
    ['fenced code with its language, none for plain text', '<pre data-language="TypeScript">let a = 1;\n```</pre><pre><code class="language-plaintext">x</code></pre>', '````typescript\nlet a = 1;\n```\n````\n\n```\nx\n```'],
    ['checklists by class, data-checked and check box', '<ul class="checklist"><li class="checked">a</li><li data-checked="true">b</li><li><input type="checkbox" checked>c</li><li>d</li></ul>', '- [x] a\n- [x] b\n- [x] c\n- [ ] d'],
    ['ordered lists from start, nested and block content indented by the marker', '<ol start="9"><li>nine<ul><li>sub</li></ul></li><li><p>ten</p><p>more</p></li></ol>', '9. nine\n   - sub\n10. ten\n\n    more'],
    ['lists that follow each other keep apart', '<ul><li>a</li></ul><ul><li>b</li></ul><ul><li>c</li></ul><ol><li>x</li></ol><ol><li>y</li></ol>', '- a\n\n* b\n\n- c\n\n1. x\n\n1) y'],
    ['a list title before the list', '<ul data-title="Groceries"><li>milk</li></ul>', 'Groceries\n\n- milk'],
    ['quotes', '<blockquote><p>one</p><p>two</p></blockquote>', '> one\n>\n> two'],
    ['a heading of a callout inside is not the outer one\'s title', '<div class="callout" data-callout-type="note"><p>x</p><div class="callout" data-callout-type="tip"><h4>Inner</h4><p>y</p></div></div>', '> [!note]+\n> x\n>\n> > [!tip]+ Inner\n> > y'],
    ['callouts with type, title and fold', '<div class="callout collapsed" data-callout-type="Warning"><h4>Mind</h4><p>body</p></div><div class="callout" data-callout-type="not a word"><p>x</p></div>', '> [!warning]- Mind\n> body\n\n> [!info]+\n> x'],
    ['maths, the TeX annotation first', '<div class="math-block">a\nb</div><div class="math-block"><math><annotation encoding="application/x-tex">\\frac12</annotation></math>½</div><p>so <span class="math-inline">x^2</span> and <span class="math-block">y</span></p>', '$$\na\nb\n$$\n\n$$\\frac12$$\n\nso $x^2$ and $y$'],
    ['simple tables as Markdown, pipes escaped, header from th', '<table><tr><th>A</th><th>B|C</th></tr><tr><td><b>1</b></td><td>2<br>3</td></tr></table><table><tr><td>x</td></tr></table>', '| A | B\\|C |\n| --- | --- |\n| **1** | 2<br>3 |\n\n|  |\n| --- |\n| x |'],
    ['spanned or block cells as an HTML table, else Markdown', '<table><tr><td colspan="2">wide &amp; <b>b</b></td></tr><tr><td><ul><li>a</li><li>b</li></ul></td><td>c</td></tr></table><table><tr><td rowspan="2"><img src="https://e.com/p.png"></td></tr></table>', '<table><tr><td colspan="2">wide &amp; b</td></tr><tr><td>• a<br>• b</td><td>c</td></tr></table>\n\n|  |\n| --- |\n| ![](https://e.com/p.png) |'],
    ['pictures with width and alignment, unsafe ones gone', '<img src="https://e.com/a.png" alt="A" width="395" data-align="right"><img src="http://e.com/b.png" width="800"><img src="javascript:x"><img src="file:///etc/x.png">', '![A](https://e.com/a.png){width=50 align=right}![](http://e.com/b.png)'],
    ['links: safe kept in any case, unsafe keep their text, empty ones autolinks', '<a href="HTTPS://e.com">E</a> <a href="MailTo:a@b.c">mail</a> <a href=" java\tscript:x">js</a> <a href="data:text/html,x">data</a> <a href="https://e.com/x"></a> <a href="https://e.com/a b">sp</a>', '[E](HTTPS://e.com) [mail](MailTo:a@b.c) js data <https://e.com/x> [sp](https://e.com/a%20b)'],
    ['relative note addresses not exported become note-links by their text', '<a href="Other%20note.html">Other note</a> <a href="sub/x.md#top">X</a> <a href="notes.txt">plain</a>', '[[Other note]] [[X]] plain'],
    ['frames: an address a link, the inner text read as HTML', '<iframe src="https://v.com/e">&lt;p&gt;&lt;b&gt;inner&lt;/b&gt;&lt;/p&gt;</iframe><embed src="javascript:x">', '<https://v.com/e>\n\n**inner**'],
    ['other elements read as their content', '<section><article><span>a</span> <custom-tag>b</custom-tag></article></section>', 'a b'],
  ])('%s', (_case, html, expected) => {
    expect(md(html)).toBe(expected);
  });

  it('maps export attachments and exported notes through the converter', () => {
    const options = {
      attachment: (path: string) => (path === 'res/0123456789abcdef-report.pdf' || path === 'res/p.png' ? `blob:${path}` : null),
      noteTitle: (path: string) => (path === '../Other.html' ? 'The [other] note' : null),
    };
    const { markdown, counts } = richHtmlToMarkdown(
      '<p><img src="res/p.png" width="79"> <a href="res/0123456789abcdef-report.pdf">Report</a> <a href="../Other.html">see</a></p><iframe src="res/0123456789abcdef-report.pdf"></iframe>',
      options,
    );
    expect(markdown).toBe('![](blob:res/p.png){width=10} [Report](blob:res/0123456789abcdef-report.pdf) [[The other note]]\n\n[report.pdf](blob:res/0123456789abcdef-report.pdf)');
    expect(counts.noteLinks).toBe(1);
  });

  it.each([
    ['text-align on plain text is kept', '<p style="text-align: center">Mid</p><h2 style="TEXT-ALIGN:right">Right</h2>', '<p style="text-align: center">Mid</p>\n\n<h2 style="text-align: right">Right</h2>', 'alignmentKept', 2],
    ['text-align on formatted content is dropped', '<p style="text-align:center">a <b>b</b></p>', 'a **b**', 'alignmentDropped', 1],
    ['text colours named by hue from the palette', '<span style="color: #f00">r</span><span style="color: rgb(0, 0, 255)">b</span><span style="color:#808080">g</span>', '<span style="color: #e03131">r</span><span style="color: #4263eb">b</span><span style="color: #868e96">g</span>', 'colorsKept', 3],
    ['black, white and faint text colours dropped', '<span style="color:#000">k</span><span style="color: white">w</span><span style="color: rgba(255,0,0,0.05)">f</span><span style="color: #ffffff">w</span>', 'kwfw', 'colorsDropped', 4],
    ['highlights: a palette value or the plain highlight', '<mark>m</mark> <span style="background-color: #339af0">b</span> <span style="background-color:#fff">w</span> <span style="background-color: rgb(250, 224, 108)">y</span>', '==m== <mark style="background-color: rgba(51, 154, 240, 0.35)">b</mark> w ==y==', 'highlights', 3],
    ['px and pt sizes named, others dropped', '<span style="font-size: 11px">s</span><span style="font-size:16px">l</span><span style="font-size: 18pt">h</span><span style="font-size: 14px">n</span><span style="font-size: 2em">e</span>', '<span style="font-size: 0.85em">s</span><span style="font-size: 1.25em">l</span><span style="font-size: 1.6em">h</span>ne', 'fontSizesKept', 3],
    ['colour and size share one span; families dropped', '<span style="color:#e03131;font-size:24px;font-family:Comic Sans">x</span><span style="font-family: serif">y</span>', '<span style="color: #e03131; font-size: 1.6em">x</span>y', 'fontsDropped', 2],
    ['styling over a blank line is dropped', '<span style="color: red"><p>a</p><p>b</p></span>', 'a\n\nb', 'colorsKept', 0],
    ['underline counted', '<u>a</u><u> </u>', '<u>a</u>', 'underline', 1],
    ['checklists counted per item', '<ul class="checklist"><li>a</li><li>b</li></ul>', '- [ ] a\n- [ ] b', 'checklists', 2],
    ['code blocks counted', '<pre>x</pre>', '```\nx\n```', 'codeBlocks', 1],
    ['callouts counted', '<div class="callout"><p>x</p></div>', '> [!info]+\n> x', 'callouts', 1],
    ['maths counted', '<span class="math-inline">x</span>', '$x$', 'math', 1],
    ['tables counted', '<table><tr><td>x</td></tr></table>', '|  |\n| --- |\n| x |', 'tables', 1],
    ['autolinks counted, not inside links', '<p>https://a.com <a href="https://b.com">https://b.com</a></p>', '<https://a.com> [https://b.com](https://b.com)', 'autolinks', 1],
  ])('%s', (_case, html, expected, key, count) => {
    expect(md(html)).toBe(expected);
    expect(counted(html, key as keyof RichHtmlCounts)).toBe(count);
  });

  it('trims line ends and keeps at most one blank line', () => {
    expect(md('<p>a   </p><div></div><p></p><br><br><br><p>b</p>')).toBe('a\n\nb');
  });

  it('reads an already parsed tree as its HTML, texts side by side as one, and leaves the tree as it was', () => {
    const root = document.createElement('div');
    const paragraph = document.createElement('p');
    // Split where a rewrite would leave them: inside "==", inside a run of spaces, before an address's end.
    paragraph.append('a =', '= b  ', '  see https://e.', 'com/x', document.createElement('br'), '#', ' no');
    root.append(paragraph);
    const before = root.outerHTML;
    const nodes = paragraph.childNodes.length;
    expect(richHtmlToMarkdown(root).markdown).toBe(md(before));
    expect(md(before)).toBe('a \\=\\= b see <https://e.com/x>\n\\# no');
    expect(root.outerHTML).toBe(before);
    expect(paragraph.childNodes.length).toBe(nodes);
  });

  it('never hands the HTML to a live element', () => {
    const inner = vi.spyOn(Element.prototype, 'innerHTML', 'set');
    richHtmlToMarkdown('<img src=x onerror="window.__ran=1"><p>t</p>');
    expect(inner).not.toHaveBeenCalled();
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    inner.mockRestore();
  });
});

describe('paletteColorOf', () => {
  // Hue boundaries: each name from its lower bound, the next name at its upper bound.
  it.each([
    ['hsl 0', '#ff0000', 'red'], ['just under 12°', 'rgb(255, 50, 0)', 'red'], ['12°', 'rgb(255, 51, 0)', 'orange'],
    ['32°', 'rgb(255, 136, 0)', 'yellow'], ['70°', 'rgb(212, 255, 0)', 'lime'], ['108°', 'rgb(51, 255, 0)', 'green'],
    ['155°', 'rgb(0, 255, 149)', 'teal'], ['195°', 'rgb(0, 191, 255)', 'blue'], ['218°', 'rgb(0, 93, 255)', 'indigo'],
    ['242°', 'rgb(34, 0, 255)', 'purple'], ['272°', 'rgb(161, 0, 255)', 'grape'], ['315°', 'rgb(255, 0, 191)', 'pink'],
    ['just under 345°', 'rgb(255, 0, 64)', 'pink'], ['just past 345°', 'rgb(255, 0, 63)', 'red'], ['low saturation', '#8a7f7f', 'gray'], ['8-digit hex', '#0000ff80', 'indigo'],
  ])('%s', (_case, value, name) => {
    expect(paletteColorOf(value, 'text')).toBe(name);
  });

  it.each([
    ['dark text', '#222', 'text', null], ['light text', '#eee', 'text', null], ['faint text', 'rgba(255, 0, 0, 0.09)', 'text', null],
    ['dark background kept', '#222', 'background', 'gray'], ['near-white background', '#f0f0f0', 'background', null],
    ['faint background', '#ff000019', 'background', null], ['named colours unread', 'red', 'text', null],
  ] as const)('%s', (_case, value, kind, name) => {
    expect(paletteColorOf(value, kind)).toBe(name);
  });
});
