/* eslint-disable no-control-regex -- placeholder marks and address cleaning match control characters on purpose */
import { describe, expect, it } from 'vitest';
import { prepareRender, renderMarkdown, renderMarkdownSafe, renderMarkdownWithNoteLinks } from './render';
import { cleanStyle } from './sanitize';
import { isOwnIcon } from './ownIcons.testing';

const parse = (html: string): HTMLElement => {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host;
};

describe('blocks', () => {
  it('renders headings without tags and paragraphs with them', () => {
    const host = parse(renderMarkdown('# #idea\n\n**#idea** and (#next) a#no #fff'));
    expect(host.querySelector('h1')!.textContent).toBe('#idea');
    expect(host.querySelector('h1 .zq-inline-tag')).toBeNull();
    expect([...host.querySelectorAll('p .zq-inline-tag')].map((tag) => tag.textContent)).toEqual(['#idea', '#next']);
    expect(host.querySelector('strong .zq-inline-tag')).not.toBeNull();
  });

  it('turns line ends into breaks and drops a single trailing backslash', () => {
    expect(renderMarkdown('a\\\nb\nc')).toBe('<p dir="ltr">a<br>b<br>c</p>');
  });

  it('renders a fenced block inside a numbered list item', () => {
    const host = parse(renderMarkdown('1. step\n   ```js\n   let x = 1;\n   ```\n2. next'));
    expect(host.querySelector('ol pre code')?.textContent).toBe('let x = 1;');
    expect(host.querySelectorAll('ol > li')).toHaveLength(2);
  });

  it('renders task items, chips and nested lists', () => {
    const host = parse(renderMarkdown('- [x] done :p[1] :done[2025-01-02]\n- [ ] open :remind[2025-01-03 09:00]\n  - [ ] child'));
    expect(host.querySelector('.zq-task-done')).not.toBeNull();
    expect(host.querySelector('.zq-task-priority-1')!.textContent).toContain('P1');
    expect(host.querySelector('.zq-task-done-stamp')).not.toBeNull();
    expect(host.querySelector('.zq-task-reminder')!.textContent).toContain('2025-01-03 09:00');
    expect(host.querySelectorAll('ul ul li')).toHaveLength(1);
  });

  it('renders callouts with titles, folding and task counts', () => {
    const host = parse(renderMarkdown('> [!WARN] Careful\n> body\n\n> [!fold|completed]-\n> - [x] a\n> - [x] b\n> - [x] c'));
    const [warning, fold] = [...host.querySelectorAll('details')];
    expect(warning!.className).toBe('zq-callout zq-callout-warning');
    expect(warning!.hasAttribute('open')).toBe(true);
    expect(warning!.querySelector('summary')!.textContent).toBe('Careful');
    expect(fold!.hasAttribute('open')).toBe(false);
    expect(fold!.querySelector('summary')!.textContent).toBe('Fold (3)');
  });

  it('evaluates table formulas and keeps stored widths', () => {
    const host = parse(renderMarkdown('| a | b |\n| ------ | --- |\n| 1 | 2 |\n| =SUM(A2:A) | =1/0 |\n<!-- table-width: 50% -->', 'en-US'));
    expect(host.querySelector('.zq-formula-value')!.textContent).toBe('1');
    expect(host.querySelectorAll('td')[3]!.textContent).toBe('=1/0');
    expect(host.querySelector('table')!.getAttribute('style')).toContain('width:50%');
    expect([...host.querySelectorAll('col')].map((col) => col.getAttribute('style'))).toEqual(['width:67%', 'width:33%']);
  });

  it('renders a table of runaway formulas at once, only their own cells failing', () => {
    const deep = `=${'('.repeat(20_000)}1${')'.repeat(20_000)}`;
    const note = `# Budget\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | =SUM(A1:ZZZZZZ2) |\n| ${deep} | =ROUND(0.0000001) | =B2*2 |\n\nAfter the table.`;
    // The best of three renders, so a busy machine does not fail the check; the faults it guards cost seconds.
    const times = [0, 1, 2].map(() => {
      const started = performance.now();
      renderMarkdown(note, 'en-US');
      return performance.now() - started;
    });
    expect(Math.min(...times)).toBeLessThan(50);
    const host = parse(renderMarkdown(note, 'en-US'));
    expect([...host.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['1', '2', '3', deep, '0', '4']);
    expect(host.querySelectorAll('.zq-formula-value')).toHaveLength(3);
    expect(host.querySelector('h1')!.textContent).toBe('Budget');
    expect(host.querySelector('p')!.textContent).toBe('After the table.');
  });

  // What the editor writes, shown with the structure and marks the editor shows.
  it.each([
    ['a top-level fence keeps its lines\' indentation', '```python\ndef f():\n    return 1\n  # two\n```', 'pre code', 'def f():\n    return 1\n  # two'],
    ['an indented fence loses only its own indentation', '  ```\n    x\n  y\n  ```', 'pre code', '  x\ny'],
    ['a closing fence indented four spaces is content', '```\na\n    ```\nb\n```', 'pre code', 'a\n    ```\nb'],
    ['a fence in a list item loses the item\'s indentation', '- item\n  ```\n  x\n    y\n  ```', 'li pre code', 'x\n  y'],
    ['a heading ending in an attached "#"', '# Learning C#', 'h1', 'Learning C#'],
    ['a heading ending in an escaped "#"', '# Learning C\\#', 'h1', 'Learning C#'],
    ['a heading with a closing run', '## Title ##', 'h2', 'Title'],
  ])('%s', (_name, markdown, selector, text) => {
    expect(parse(renderMarkdown(markdown)).querySelector(selector)?.textContent).toBe(text);
  });

  it.each([
    ['strong holding emphasis', '**a *b* c**', '<strong>a <em>b</em> c</strong>'],
    ['emphasis holding strong', '*a **b** c*', '<em>a <strong>b</strong> c</em>'],
    ['strong across the editor\'s line break', '**a\\\nb**', '<strong>a<br>b</strong>'],
    ['emphasis inside a word', 'foo*bar*baz and foo***bar***baz', 'foo<em>bar</em>baz and foo<strong><em>bar</em></strong>baz'],
    ['no emphasis closing after a space', '*foo bar *', '*foo bar *'],
    ['no emphasis inside a word with underscores', 'snake_case_name', 'snake_case_name'],
    ['a link target holding parentheses', '[x](https://example.com/a_(b))', '<a href="https://example.com/a_(b)" target="_blank" rel="noopener noreferrer">x</a>'],
    ['a code span of two backticks', '`` a`b `` and ``c``', '<code>a`b</code> and <code>c</code>'],
  ])('%s', (_name, markdown, html) => {
    const host = parse(renderMarkdown(markdown));
    host.querySelectorAll('img.zq-favicon').forEach((icon) => icon.remove());
    expect(host.querySelector('p')!.innerHTML).toBe(html);
  });

  it('keeps list items\' line breaks, quotes and later paragraphs in place', () => {
    const host = parse(renderMarkdown('- a\\\n  b\n- item\n  > quoted\n- parent\n  - child\n\n  after the child'));
    const items = host.querySelectorAll(':scope > ul > li');
    expect(items[0]!.innerHTML).toBe('a<br>b');
    expect(items[1]!.querySelector('blockquote')!.textContent).toBe('quoted');
    expect(items[1]!.textContent).not.toContain('>');
    expect([...items[2]!.children].map((child) => `${child.tagName}:${child.textContent}`)).toEqual(['UL:child', 'P:after the child']);
  });

  it('renders note links as text or as anchors in note-link mode', () => {
    expect(parse(renderMarkdown('[[Trip#Day 2|plan]] [[#Summary]]')).textContent).toBe('plan Summary');
    const anchor = parse(renderMarkdownWithNoteLinks('[[Trip]]')).querySelector('a[data-note-link]');
    expect(anchor!.getAttribute('data-note-link')).toBe('Trip');
    expect(parse(renderMarkdown('[[Trip]]')).querySelector('a')).toBeNull();
  });

  it('renders a map block with a readable place as a card linking to the map page', () => {
    const card = parse(renderMarkdown('```map\n38.72235, -9.1393\nOld <b>town</b>\n```')).querySelector('p.zq-map-card a.zq-map-link')!;
    expect(card.getAttribute('href')).toBe('https://www.openstreetmap.org/?mlat=38.72235&mlon=-9.1393#map=17/38.72235/-9.1393');
    expect(card.getAttribute('target')).toBe('_blank');
    expect(card.textContent).toBe('Old <b>town</b> (38.7224, -9.1393)');
    expect(card.firstElementChild!.matches('svg.zq-icon-pin')).toBe(true);
    expect(parse(renderMarkdown('```map\n-33.5, 151.25\n```')).querySelector('.zq-map-link')!.textContent).toBe('-33.5000, 151.2500');
    const track = 'track: {"p":[[38.7,-9.1],[38.71,-9.11]],"d":5400,"mt":1800}';
    const cards = ['```map\n38.7, -9.1\nRiver walk\n' + track + '\n```', '```map\n38.7, -9.1\n' + track + '\n```', '```map\n38.7, -9.1\nRiver walk\ntrack: {"p":[]}\n```']
      .map((text) => parse(renderMarkdown(text)).querySelector('.zq-map-link')!.textContent);
    expect(cards).toEqual(['River walk (5.4 km · 30m · 5:33 /km)', '38.7000, -9.1000 (5.4 km · 30m · 5:33 /km)', 'River walk (38.7000, -9.1000)']);
    const unreadable = parse(renderMarkdown('```map\nsomewhere\n```'));
    expect(unreadable.querySelector('.zq-map-card')).toBeNull();
    expect(unreadable.querySelector('pre code')!.textContent).toBe('somewhere');
  });

  describe('track summaries in the unit the caller passes', () => {
    const walk = '```map\n38.7, -9.1\nRiver walk\ntrack: {"p":[[38.7,-9.1],[38.71,-9.11]],"d":5400,"g":120,"mt":1800}\n```';
    const metric = 'River walk (5.4 km · +120 m · 30m · 5:33 /km)';
    const imperial = 'River walk (3.4 mi · +394 ft · 30m · 8:56 /mi)';
    const cardText = (html: string) => [...parse(html).querySelectorAll('.zq-map-link')].map((link) => link.textContent);

    it.each([
      ['no options', () => renderMarkdown(walk), [metric]],
      ['imperial', () => renderMarkdown(walk, undefined, { units: 'imperial' }), [imperial]],
      ['imperial inside a quote and a callout', () => renderMarkdown(`> quoted\n>\n> ${walk.split('\n').join('\n> ')}\n\n> [!note]\n> ${walk.split('\n').join('\n> ')}`, 'en', { units: 'imperial' }), [imperial, imperial]],
      ['imperial through the safe render', () => renderMarkdownSafe(walk, 'en', { units: 'imperial' }), [imperial]],
      ['imperial with note links', () => renderMarkdownWithNoteLinks(walk, undefined, { units: 'imperial' }), [imperial]],
      ['metric named outright', () => renderMarkdown(walk, undefined, { units: 'metric' }), [metric]],
    ])('%s', (_case, render, expected) => {
      expect(cardText(render())).toEqual(expected);
    });

    it('does not carry one call\'s unit into the next', () => {
      renderMarkdown(walk, undefined, { units: 'imperial' });
      expect(cardText(renderMarkdown(walk))).toEqual([metric]);
    });
  });

  it('shows a drawing block as its placeholder until the drawing renderer is there, and anything else in it as code', () => {
    const drawing = parse(renderMarkdown('```doodle height=200\n{"v":1,"strokes":[]}\n```'));
    expect(drawing.querySelector('p > em')!.textContent).toBe('Doodle');
    expect(drawing.querySelector('pre')).toBeNull();
    for (const content of ['{"v":2,"strokes":[]}', '{"v":1}', 'not json']) {
      expect(parse(renderMarkdown(`\`\`\`doodle\n${content}\n\`\`\``)).querySelector('pre code')!.textContent).toBe(content);
    }
  });

  it('draws a doodle block as a picture once its renderer has loaded, through the sanitiser', async () => {
    const fence = '```doodle height=200\n{"v":1,"paper":"#fff9db","strokes":[{"f":"#e91e63","s":"#000000","p":0,"d":[100,100,50,10,50,10,50,-5]}]}\n```';
    await prepareRender(fence);
    const figure = parse(renderMarkdownSafe(fence)).querySelector('figure.doodle')!;
    expect(figure.querySelector('svg')!.getAttribute('viewBox')).toBe('0 0 800 200');
    expect(figure.querySelector('rect')!.getAttribute('fill')).toBe('#fff9db');
    expect(figure.querySelector('path')!.getAttribute('fill')).toBe('#e91e63');
    expect(parse(renderMarkdown('```doodle\n{"v":1}\n```')).querySelector('pre code')).not.toBeNull();
  });

  it('renders spoilers, highlights and struck text', () => {
    const host = parse(renderMarkdown('||secret|| |||x||| ==mark== ~~gone~~'));
    expect(host.querySelectorAll('.zq-spoiler')).toHaveLength(1);
    expect(host.querySelector('mark')!.textContent).toBe('mark');
    expect(host.querySelector('del')!.textContent).toBe('gone');
  });
});

describe('column layouts', () => {
  const styles = (element: Element | null | undefined): Record<string, string> =>
    Object.fromEntries(
      (element?.getAttribute('style') ?? '')
        .split(';')
        .filter((declaration) => declaration.includes(':'))
        .map((declaration) => [declaration.slice(0, declaration.indexOf(':')).trim(), declaration.slice(declaration.indexOf(':') + 1).trim()]),
    );
  const layout = (style: string) => parse(renderMarkdown(`> [!columns${style}]\n>> [!col|30] left\n>> [!col|70] right`));
  const line = 'var(--zq-columns-border-width) var(--zq-columns-border-style) var(--zq-columns-border-color)';

  it.each([
    ['|boxes-dashed-thick-blue-tint', 'boxes', '0.75rem', { width: '2px', style: 'dashed', color: 'rgb(25 113 194 / 0.62)', bg: 'rgb(25 113 194 / 0.12)' }],
    ['|frame-tint', 'frame', '0', { width: '1px', style: 'solid', color: 'rgb(134 142 150 / 0.45)', bg: 'rgb(134 142 150 / 0.06)' }],
    ['|dotted-red-frame', 'frame', '0', { width: '1px', style: 'dotted', color: 'rgb(224 49 49 / 0.62)', bg: 'transparent' }],
    ['|divider-green-tint', 'divider', '1.25rem', { width: '1px', style: 'solid', color: 'rgb(47 158 68 / 0.62)', bg: 'transparent' }],
  ])('carries the line and tint of %s as variables', (style, border, gap, expected) => {
    const grid = layout(style).querySelector('.zq-columns');
    expect(grid?.getAttribute('data-border-style')).toBe(border);
    const look = styles(grid);
    expect(look).toMatchObject({ gap, 'grid-template-columns': 'minmax(0,30fr) minmax(0,70fr)' });
    expect({
      width: look['--zq-columns-border-width'],
      style: look['--zq-columns-border-style'],
      color: look['--zq-columns-border-color'],
      bg: look['--zq-columns-bg'],
    }).toEqual(expected);
  });

  it('draws boxes around each column, one rounded frame around the grid, and dividers between columns', () => {
    const boxes = layout('|boxes-tint').querySelectorAll('.zq-columns-col');
    for (const column of boxes) expect(styles(column)).toMatchObject({ border: line, background: 'var(--zq-columns-bg)' });

    const frame = layout('|frame');
    expect(styles(frame.querySelector('.zq-columns'))).toMatchObject({ border: line, 'border-radius': '7px', background: 'var(--zq-columns-bg)' });
    const [first, second] = frame.querySelectorAll('.zq-columns-col');
    expect(styles(first)['border-inline-start']).toBeUndefined();
    expect(styles(second)['border-inline-start']).toBe(line);

    const [left, right] = layout('|divider').querySelectorAll('.zq-columns-col');
    expect(styles(left).border ?? styles(left)['border-inline-start']).toBeUndefined();
    expect(styles(right)['border-inline-start']).toBe(line);
  });

  it('has no border, variables or border attribute without a style token', () => {
    const host = layout('|blue-tint-thick');
    const grid = host.querySelector('.zq-columns');
    expect(grid?.hasAttribute('data-border-style')).toBe(false);
    expect(grid?.getAttribute('style')).not.toContain('--zq-columns');
    expect(host.innerHTML).not.toContain('border');
    expect(styles(grid).gap).toBe('1.25rem');
  });
});

describe('footnotes', () => {
  it('numbers references, keeps unknown labels literal and separates ids per render', () => {
    const first = parse(renderMarkdown('a[^x] b[^nope] \\[^1]\n\n[^x]: note'));
    expect(first.querySelector('sup.footnote-ref a')!.textContent).toBe('1');
    expect(first.textContent).toContain('[^nope]');
    expect(first.textContent).toContain('[^1]');
    const firstId = first.querySelector('section.footnotes li')!.id;
    const second = parse(renderMarkdown('c[^y]\n\n[^y]: other'));
    expect(second.querySelector('section.footnotes li')!.id).not.toBe(firstId);
    expect(first.querySelector('.footnote-backref')!.getAttribute('href')).toMatch(/^#fn\d+-ref-1-1$/);
  });

  it('turns inline footnotes into numbered ones in order', () => {
    const host = parse(renderMarkdown('x^[see page 4] y^[see page 4]'));
    expect([...host.querySelectorAll('sup.footnote-ref')].map((ref) => ref.textContent)).toEqual(['1', '2']);
    expect(host.querySelectorAll('section.footnotes li')).toHaveLength(2);
  });
});

// Every output is parsed in a DOM and walked: nothing may run script or leave the allowed schemes.
const HOSTILE = [
  '<script>alert(1)</script>',
  '<div><script>alert(1)</script></div>',
  '<div onclick="alert(1)">x</div>',
  '<div><a href="javascript:alert(1)">x</a></div>',
  '<div><a href=" jav&#x09;ascript:alert(1)">x</a></div>',
  '<div><img src=x onerror=alert(1)></div>',
  '<div><img src="data:text/html,<script>alert(1)</script>"></div>',
  '<div><svg><script>alert(1)</script></svg></div>',
  '<div><svg onload=alert(1)><a xlink:href="javascript:alert(1)">x</a></svg></div>',
  '<div><math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
  '<div><math href="javascript:alert(1)">x</math></div>',
  '<div><iframe src="javascript:alert(1)"></iframe></div>',
  '<div><object data="javascript:alert(1)"></object><embed src="javascript:alert(1)"></div>',
  '<div><form action="javascript:alert(1)"><button formaction="javascript:alert(1)">x</button></form></div>',
  '<div style="background:url(javascript:alert(1));position:fixed;color:red">x</div>',
  '<div style="background-image:\\75rl(x)">x</div>',
  '<div style="x:{}</style><script>alert(1)</script>">x</div>',
  '<p><style>*{display:none}</style>x</p>',
  '<table><tr><td background="javascript:alert(1)">x</td></tr></table>',
  '<div><a href="vbscript:msgbox(1)">x</a><a href="data:text/html,x">y</a></div>',
  '<div><noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript></div>',
  '<div><template><script>alert(1)</script></template></div>',
  '<details open ontoggle=alert(1)><summary>x</summary></details>',
  '<div><input type="image" src="x"></div>',
  '<div><img srcset="javascript:alert(1) 1x, x 2x"></div>',
  '<div id="x" name="y" class="evil zq-spoiler">x</div>',
  '<div><div><div></div>unclosed <b>x<i>y</b>',
  '<p>x</p><script>alert(1)</script>',
  '<x onclick=alert(1)>x</x>',
  '<span onmouseover="alert(1)">x</span>',
  '<u onclick=alert(1)>x</u>',
  '<span style="color: red" onclick=alert(1)>x</span>',
  '[x](javascript:alert(1))',
  '[x]( javascript:alert(1))',
  '[x](JaVaScRiPt:alert(1))',
  '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)',
  '![x](javascript:alert(1))',
  '![x](data:text/html,<script>alert(1)</script>)',
  '![x](x" onerror="alert(1))',
  '[![x](x.png)](javascript:alert(1))',
  '<javascript:alert(1)>',
  '[a"onmouseover="alert(1)](https://example.com)',
  '[x](https://example.com" onclick="alert(1))',
  '`<script>alert(1)</script>`',
  '```html\n<script>alert(1)</script>\n```',
  '> <img src=x onerror=alert(1)>',
  '| <script>alert(1)</script> | =1 |\n|---|---|',
  '[[<img src=x onerror=alert(1)>]]',
  '[^a]\n\n[^a]: <script>alert(1)</script>',
  '\u0001 0 \u0002 <b>x</b>',
  '> [!info] <svg onload=alert(1)><script>alert(1)</script></svg>\n> <img src=x onerror=alert(1)>',
  '> [!kanban] <svg><a href="javascript:alert(1)">x</a></svg>\n> > [!column] [x](javascript:alert(1))',
  '- [ ] <svg onload=alert(1)> :p[1] :remind[2025-01-03 09:00] :done[2025-01-02]',
];

const ALLOWED_SCHEMES = /^(?:https?:|mailto:|tel:|#|zq:img\/|data:image\/|[^:]*$)/i;

function assertSafe(html: string): void {
  const host = parse(html);
  for (const element of host.querySelectorAll('*')) {
    const tag = element.tagName.toLowerCase();
    // The renderer's own icons are the one SVG allowed, and only in their exact fixed form.
    if (tag === 'svg' && isOwnIcon(element)) continue;
    if (tag === 'path' && element.parentElement && isOwnIcon(element.parentElement)) continue;
    expect(['script', 'iframe', 'object', 'embed', 'style', 'svg', 'math', 'form', 'template', 'noscript']).not.toContain(tag);
    for (const attribute of element.attributes) {
      expect(attribute.name.toLowerCase().startsWith('on'), `${tag} ${attribute.name}`).toBe(false);
      if (['href', 'src', 'xlink:href', 'action', 'formaction', 'background', 'poster', 'data'].includes(attribute.name.toLowerCase())) {
        expect(attribute.value.replace(/[\u0000-\u0020]/g, ''), `${tag} ${attribute.name}`).toMatch(ALLOWED_SCHEMES);
      }
      if (attribute.name === 'srcset') expect(attribute.value).not.toMatch(/javascript:/i);
      if (attribute.name === 'style') expect(attribute.value).not.toMatch(/url\(|position|expression/i);
    }
  }
}

describe('hostile input', () => {
  it.each(HOSTILE)('%j renders safely', (input) => {
    assertSafe(renderMarkdownSafe(input));
    assertSafe(renderMarkdownWithNoteLinks(input));
  });

  // The test DOM runs DOMPurify only partly, so what a raw block keeps is checked in Chromium
  // (tests/browser/render.test.mjs); here the style filter on its own, and the fallback to text.
  it('filters styles and shows a block that cannot be cleaned as text', () => {
    const host = parse(renderMarkdown('<div onclick="alert(1)"><style>p{}</style>kept</div>'));
    expect(host.querySelector('[onclick]')).toBeNull();
    expect(host.textContent).toContain('kept');
    expect(cleanStyle('position:fixed;color:red')).toBe('color: red');
    expect(cleanStyle('-webkit-transform:none;color:/* x */blue;background:u\\72l(x);top:0')).toBe('color: blue');
    expect(cleanStyle('color:red}body{color:blue')).toBe('color: red');
  });

  it('leaves refused links as text and allows picture data and same-page links', () => {
    expect(parse(renderMarkdown('[link](javascript:alert(1))')).querySelector('a')).toBeNull();
    expect(parse(renderMarkdown('[x](#top)')).querySelector('a')!.getAttribute('href')).toBe('#top');
    const picture = parse(renderMarkdown('![dot](data:image/png;base64,iVBORw0KGgo=)')).querySelector('img');
    expect(picture!.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
  });
});

describe('ordered lists in Arabic script', () => {
  it.each([
    ['1. کتاب\n2. دو', true],
    ['1. كتاب\n2. اثنان', false],
    ['1. سلام\n2. دو\n\nمتن با پ', true],
    ['1. سلام\n2. دو', false],
    ['1. one\n2. پ', false],
  ])('%j uses Persian numbering: %s', (text, persian) => {
    const list = parse(renderMarkdown(text)).querySelector('ol')!;
    expect((list.getAttribute('style') ?? '').includes('list-style-type:persian')).toBe(persian);
  });
});

describe('paragraph direction', () => {
  it.each([
    ['plain words', 'ltr'],
    ['שלום עולם', 'rtl'],
    ['\u{1E900}\u{1E901} Adlam', 'rtl'],
    ['12, 34 مرحبا', 'rtl'],
    // What comes before the first letter and is no text of its own does not decide.
    ['`code` שלום', 'rtl'],
    ['#tag שלום', 'rtl'],
    ['&amp; שלום', 'rtl'],
    ['`קוד` words', 'ltr'],
    ['12 + 34', null],
  ])('%j reads %s', (text, direction) => {
    expect(parse(renderMarkdown(text)).querySelector('p')!.getAttribute('dir')).toBe(direction);
  });
});

describe('pictures in paragraphs', () => {
  it('lets a paragraph that is one captioned picture be the figure, and keeps any other in its paragraph', () => {
    const alone = parse(renderMarkdown('![dot](https://example.com/a.png "A caption")'));
    expect(alone.firstElementChild!.tagName).toBe('FIGURE');
    expect(alone.querySelector('figcaption')!.textContent).toBe('A caption');
    for (const text of ['see ![dot](https://example.com/a.png "A caption")', '![a](https://example.com/a.png "one") ![b](https://example.com/b.png "two")', '![dot](https://example.com/a.png)']) {
      expect(parse(renderMarkdown(text)).firstElementChild!.tagName, text).toBe('P');
    }
  });
});

describe('site icons before links', () => {
  const icons = (text: string) => [...parse(renderMarkdown(text)).querySelectorAll('img.zq-favicon')].map((icon) => icon.getAttribute('src'));

  it('gives each public host its icon, however many links share it, and none to private hosts', () => {
    expect(icons('[a](https://www.Example.com/1) [b](https://www.Example.com/2?q) <https://example.org/x> [c](http://127.0.0.1/a) [d](http://0x7f.0.0.1/b) [e](https://2130706433/c)'))
      .toEqual(['/favicon?domain=example.com', '/favicon?domain=example.com', '/favicon?domain=example.org']);
  });

  it('follows the setting from one render to the next', () => {
    try {
      localStorage.setItem('tessellarium.favicons', '0');
      expect(icons('[a](https://example.com/1)')).toEqual([]);
    } finally {
      localStorage.removeItem('tessellarium.favicons');
    }
    expect(icons('[a](https://example.com/1)')).toEqual(['/favicon?domain=example.com']);
  });
});
