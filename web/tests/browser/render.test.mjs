/* eslint-disable no-control-regex -- addresses are checked with control characters removed, as the renderer does */
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { build } from 'vite';
import { launchBrowser, openPage } from './harness.mjs';
import { serveDirectory } from './testBuild.mjs';

// Raw HTML blocks in Chromium: the test DOM of the unit tests runs DOMPurify only partly, so what a block
// keeps, loses and how it is restyled is checked here, in the browser the program runs in.

const pageDir = resolve(fileURLToPath(new URL('./renderPage', import.meta.url)));

const HOSTILE_BLOCKS = [
  '<div><script>alert(1)</script>text</div>',
  '<div onclick="alert(1)" onmouseover="alert(2)">x</div>',
  '<div><a href="javascript:alert(1)">x</a><a href=" jav&#x09;ascript:alert(1)">y</a></div>',
  '<div><img src=x onerror=alert(1)><img src="data:text/html,<script>alert(1)</script>"></div>',
  '<div><svg><script>alert(1)</script></svg><svg onload=alert(1)><a xlink:href="javascript:alert(1)">x</a></svg></div>',
  '<div><math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
  '<div><iframe src="javascript:alert(1)"></iframe><object data="javascript:alert(1)"></object><embed src="javascript:alert(1)"></div>',
  '<div><form action="javascript:alert(1)"><button formaction="javascript:alert(1)">x</button></form></div>',
  '<div style="background:url(javascript:alert(1));position:fixed;color:red">x</div>',
  '<div style="background-image:\\75rl(x)">x</div>',
  '<div style="x:{}</style><script>alert(1)</script>">x</div>',
  '<table><tr><td background="javascript:alert(1)">x</td></tr></table>',
  '<div><noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript></div>',
  '<div><template><script>alert(1)</script></template></div>',
  '<details open ontoggle=alert(1)><summary>x</summary></details>',
  '<div><input type="image" src="x"><img srcset="javascript:alert(1) 1x, x 2x"></div>',
  // A block that tries to close the element it is parsed into and act on its neighbours.
  '<div></div></div></div><script>alert(1)</script><img src=x onerror=alert(1)>',
  '<p>a</p></div><div onclick="alert(1)">b</div>\n\n<div>after</div>',
  '<div><a href="https://example.com" target="_blank">ok</a><img src="data:image/png;base64,iVBORw0KGgo="></div>',
];

/**
 * Raw blocks built at random from pieces that are plain, nearly plain and hostile: tags the plain way takes and
 * tags it must leave to the full cleaning, attributes it keeps, rewrites or drops, text with and without the
 * characters that parsing rewrites, and now and then a misnested, unclosed or stray tag. Seeded, so a failure
 * repeats.
 */
function randomBlocks(count, seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state ^ (state >>> 15), 0x2c1b3c6d) + 0x6d2b79f5) >>> 0;
    state = (state ^ (state >>> 12)) >>> 0;
    return state / 0x100000000;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  const PLAIN_TAGS = ['div', 'p', 'span', 'b', 'i', 'a', 'a', 'em', 'strong', 'u', 's', 'code', 'mark', 'ul', 'ol', 'li', 'h2', 'blockquote', 'br', 'hr', 'sub', 'q', 'DIV', 'B',
    'img', 'img', 'figure', 'figcaption', 'details', 'summary'];
  const OTHER_TAGS = ['table', 'td', 'pre', 'script', 'style', 'svg', 'font', 'nobr', 'button', 'label', 'input', 'textarea', 'video', 'picture'];
  const PLAIN_ATTRIBUTES = [
    'style="color: red"', 'style="color:red;position:fixed"', "style='font-size: 2em; top: 0'", 'style=" color: blue "', 'style="background:url(x)"',
    'style="b\\61 ckground: u\\72l(x)"', 'style="color:red}x{"', 'style="position:absolute"', 'style="/* c */color:green"', 'style=""',
    'class="zq-spoiler"', 'class="evil zq-spoiler-text"', 'class="evil"', 'class=" zq-spoiler  zq-spoiler-text "',
    'href="https://example.com/a?b=c"', 'href="#top"', 'href="mailto:a@example.com"', 'href="javascript:alert(1)"', 'href=" java\tscript:alert(1)"',
    'href="ftp://example.com"', 'href=""', 'href="/relative"', 'href="data:text/html,x"', 'HREF="tel:123"',
    'title="a title"', "title='it is'", 'title=" padded "', 'href=" https://example.com "', 'title="javascript:x"', 'title="a &amp; b"', "title='say \"hi\"'", 'title="&#x41;&nbsp;"', 'onmouseover="x>y"', 'href="https://example.com/?a=1&amp;b=2"', 'onclick="alert(1)"', 'id="x"', 'dir="rtl"', 'dir="x:y"', 'lang="en-US"', 'target="_blank"', 'target="x:y"', 'dir', 'title = "spaced"',
  ];
  const PICTURE_ATTRIBUTES = [
    'src="https://example.com/p.png"', 'src="p.png"', 'src="data:image/png;base64,iVBORw0KGgo="', 'src="data:text/html,x"', 'src="javascript:alert(1)"',
    'src=" data:image/png;base64,AA"', 'src="DATA:image/png,x"', 'src="asset://localhost/x.png"', 'src="https://asset.localhost/x.png"', 'src="/favicon?domain=a.com"',
    'src="vbscript:x"', 'alt="a picture"', 'alt="javascript:x"', 'width="100"', 'height="50%"', 'width="x:y"', 'open', 'open=""',
  ];
  const OTHER_ATTRIBUTES = [
    'srcset="a.png 1x, javascript:alert(1) 2x"', 'poster="x.png"',
    'data-type="taskList"', 'rel="opener"', 'align="center"', 'open', 'title=unquoted', 'title="a>b"', 'title="&lt;b"', 'title="&copy;"', 'title="a&b"',
  ];
  const PLAIN_TEXTS = ['x', 'text', ' ', '\n', 'two words', '"quoted"', "it's", 'tab\there', '\u2003', 'é ü 日本', 'a & b', '&amp;', '&nbsp;', '&lt;b&gt;', '&#60;i&#x3E;', '&quot;&apos;', 'a > b', '\u00a0', '&'];
  const OTHER_TEXTS = ['a < b', '\u0007', 'AT&T', '&copy;', '&amp', '&#128;', '&#0;', '&#xD800;'];
  const CELL_ATTRIBUTES = ['colspan="2"', 'rowspan="2"', 'colwidth="120"', 'data-fill="yellow"', 'style="background:#fef08a"', 'style="text-align:right"', 'style="position:fixed"', 'rowspan="x:y"'];
  const SPACES = ['', '', '\n', ' '];
  let plainish = true;
  const choose = (plain, other) => pick(next() < (plainish ? 0.97 : 0.6) ? plain : other);
  const cellAttributes = () => (next() < 0.5 ? '' : ` ${next() < 0.9 ? pick(CELL_ATTRIBUTES) : choose(PLAIN_ATTRIBUTES, OTHER_ATTRIBUTES)}`);
  // Tables, mostly well formed: rows straight in the table or in its sections, an optional column group, and
  // now and then text where the parser moves it out, a missing end tag or a part the plain way does not know.
  const table = (depth) => {
    const rows = () => {
      let html = '';
      for (let row = Math.floor(next() * 3) + 1; row > 0; row -= 1) {
        html += `<tr${next() < 0.8 ? '' : ` ${choose(PLAIN_ATTRIBUTES, OTHER_ATTRIBUTES)}`}>${pick(SPACES)}`;
        for (let cell = Math.floor(next() * 3) + 1; cell > 0; cell -= 1) {
          const tag = pick(['td', 'td', 'th']);
          const content = next() < 0.7 ? choose(PLAIN_TEXTS, OTHER_TEXTS) : node(depth + 1);
          html += `<${tag}${cellAttributes()}>${content}${next() < 0.03 ? '' : `</${tag}>`}${pick(SPACES)}`;
        }
        html += `</tr>${pick(SPACES)}`;
      }
      return html;
    };
    let html = `<table${next() < 0.3 ? ` ${choose(PLAIN_ATTRIBUTES, OTHER_ATTRIBUTES)}` : ''}>${pick(SPACES)}`;
    if (next() < 0.2) html += `<colgroup><col style="width: 40%"><col span="2"/></colgroup>`;
    if (next() < 0.05) html += pick(['<caption>c</caption>', 'stray text', '<div>x</div>']);
    html += next() < 0.5 ? rows() : `<thead>${rows()}</thead><tbody>${rows()}</tbody>`;
    if (next() < 0.2) html += rows();
    return `${html}</table>`;
  };
  const node = (depth) => {
    if (depth > 3 || next() < 0.35) return choose(PLAIN_TEXTS, OTHER_TEXTS);
    if (depth < 2 && next() < 0.06) return table(depth);
    const tag = choose(PLAIN_TAGS, OTHER_TAGS);
    const attributes = [];
    for (let n = Math.floor(next() * 3); n > 0; n -= 1) {
      attributes.push(['img', 'details'].includes(tag) && next() < 0.6 ? pick(PICTURE_ATTRIBUTES) : choose(PLAIN_ATTRIBUTES, OTHER_ATTRIBUTES));
    }
    const space = pick([' ', ' ', '  ', '\n']);
    const open = `<${tag}${attributes.map((attribute) => `${space}${attribute}`).join('')}${next() < 0.03 ? ' /' : ''}>`;
    if (['br', 'hr', 'img', 'input'].includes(tag.toLowerCase())) return open;
    const children = [];
    for (let n = Math.floor(next() * 4); n > 0; n -= 1) children.push(node(depth + 1));
    const roll = next();
    const close = roll < 0.02 ? '' : roll < 0.04 ? `</${pick(PLAIN_TAGS)}>` : `</${tag}>`;
    return `${open}${children.join('')}${close}`;
  };
  const blocks = [];
  for (let n = 0; n < count; n += 1) {
    plainish = next() < 0.7;
    const outer = pick(['div', 'div', 'p', 'ul', 'h3', 'DIV', 'table', 'figure', 'details']);
    if (outer === 'table') {
      blocks.push(table(1));
      continue;
    }
    const inline = outer === 'div' || outer === 'DIV' ? [node(0), node(0)] : [node(3)];
    blocks.push(`<${outer}>${inline.join('')}</${outer}>${next() < 0.1 ? ' tail' : ''}`);
  }
  return blocks;
}

/** Runs in the page: every element of the HTML, as tag and attributes, parsed by the page itself. */
function describeElements(html) {
  const host = document.createElement('div');
  host.innerHTML = html;
  return [...host.querySelectorAll('*')].map((element) => ({
    tag: element.tagName.toLowerCase(),
    attributes: [...element.attributes].map((attribute) => [attribute.name, attribute.value]),
  }));
}

const ALLOWED_SCHEMES = /^(?:https?:|mailto:|tel:|#|zq:img\/|data:image\/|[^:]*$)/i;

describe('raw HTML blocks in Chromium', () => {
  let outDir;
  let server;
  let browser;
  let page;
  let errors;
  before(async () => {
    outDir = await mkdtemp(join(tmpdir(), 'zq-render-page-'));
    await build({ configFile: false, root: pageDir, base: './', logLevel: 'error', build: { outDir, emptyOutDir: true, target: 'es2022' } });
    server = await serveDirectory(outDir);
    browser = await launchBrowser();
    ({ page, errors } = await openPage(browser.context));
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => window.zqRender !== undefined);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    if (outDir) await rm(outDir, { recursive: true, force: true });
  });

  const render = (text) => page.evaluate((source) => window.zqRender.renderMarkdown(source), text);
  const elements = (html) => page.evaluate(describeElements, html);
  const query = (html, selector, read) => page.evaluate(({ html, selector, read }) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    return [...host.querySelectorAll(selector)].map((element) => (read === 'text' ? element.textContent : element.getAttribute(read)));
  }, { html, selector, read });

  it('leaves no script, no handler and no scheme outside the allow-list', async () => {
    for (const block of HOSTILE_BLOCKS) {
      const html = await render(block);
      for (const { tag, attributes } of await elements(html)) {
        assert.ok(!['script', 'iframe', 'object', 'embed', 'style', 'svg', 'math', 'form', 'template', 'noscript'].includes(tag), `${block}: ${tag}`);
        for (const [name, value] of attributes) {
          assert.ok(!name.startsWith('on'), `${block}: ${tag} ${name}`);
          if (['href', 'src', 'xlink:href', 'action', 'formaction', 'background', 'poster', 'data'].includes(name)) {
            assert.match(value.replace(/[\u0000-\u0020]/g, ''), ALLOWED_SCHEMES, `${block}: ${tag} ${name}`);
          }
          if (name === 'srcset') assert.doesNotMatch(value, /javascript:/i);
          if (name === 'style') assert.doesNotMatch(value, /url\(|position|expression/i, `${block}: ${value}`);
        }
      }
    }
    assert.deepEqual(errors, []);
  });

  // Pictures, code spans, mathematics, note links and chips are finished before links are read; none of them
  // may end up inside a link target, a picture source or an alt text, in any block that runs the inline pass.
  const NESTED = [
    '[x](https://a![y](onmouseover=alert``//))',
    '[x](#![y](style=position:fixed;inset:0;z-index:9999))',
    '[x](https://a`q`)',
    '[x](https://a$x$)',
    '[x](https://a[[n|y]])',
    '[x](https://a[[![y](onmouseover=alert``//)]])',
    '[x](https://a:p[1])',
    '[x](https://a:done[2025-01-02])',
    '![y](p`q`.png)',
    '![y](https://a![z](onerror=alert``//))',
    '![y](p$x$.png "caption")',
    '[![y](p.png)](https://a`q`)',
    '[![y](p.png "cap")](https://a![z](onmouseover=alert``//))',
    '![`q` and $x$](p.png)',
    '![$x$](p.png "a `b` ![z](onerror=alert``//) c")',
    '[[![y](onmouseover=alert``//)]]',
    '[[n`q`|label]]',
    '<https://a`q`>',
    '<https://a![y](onmouseover=alert``//)>',
  ];
  const CONTAINERS = [
    (text) => text,
    (text) => `# ${text}`,
    (text) => `| ${text} |\n|---|`,
    (text) => `> [!note] ${text}\n> body`,
    (text) => `- ${text}`,
  ];
  // A scheme the renderer allows, or none at all (a relative address, whatever it spells).
  const SAFE_ADDRESS = /^(?:(?:https?|mailto|tel):|zq:img\/|data:image\/|#|(?![a-z][a-z0-9+.-]*:))/i;
  const FORBIDDEN_STYLE = /(?:^|;)\s*(?:-[a-z]+-)?(?:position|z-index|inset|top|right|bottom|left|transform|translate|rotate|scale|pointer-events|offset[a-z-]*)\s*:|url\(|expression/i;

  it('keeps parked parts out of link targets, picture sources and alt texts', async () => {
    await page.evaluate(() => window.zqRender.prepareRender('$x$'));
    for (const nested of NESTED) {
      for (const container of CONTAINERS) {
        const text = container(nested);
        for (const mode of ['renderMarkdown', 'renderMarkdownWithNoteLinks']) {
          const html = await page.evaluate(([name, source]) => window.zqRender[name](source), [mode, text]);
          for (const { tag, attributes } of await elements(html)) {
            for (const [name, value] of attributes) {
              const where = `${mode} ${JSON.stringify(text)}: ${tag} ${name}=${JSON.stringify(value)}`;
              assert.ok(!name.startsWith('on'), where);
              if (name === 'style') assert.doesNotMatch(value, FORBIDDEN_STYLE, where);
              if (['href', 'src', 'alt', 'data-note-link'].includes(name)) assert.ok(!value.includes('<'), where);
              if (name === 'href' || name === 'src') assert.match(value.replace(/[\u0000-\u0020]/g, ''), SAFE_ADDRESS, where);
            }
          }
        }
      }
    }
    assert.deepEqual(errors, []);
  });

  it('still reads escaped characters in targets and shows a refused target as its text', async () => {
    const escaped = await render('[wiki](https://example.com/Foo_\\(bar\\)) ![dot](p\\_q.png) [[Note\\_one]]');
    assert.deepEqual(await query(escaped, 'a', 'href'), ['https://example.com/Foo_(bar)']);
    assert.deepEqual(await query(escaped, 'img:not(.zq-favicon)', 'src'), ['p_q.png']);
    assert.deepEqual(await query(escaped, '.zq-note-link', 'text'), ['Note_one']);
    const refused = await render('[x](https://a`q`) and [y](https://b![z](p.png))');
    assert.deepEqual(await query(refused, 'a', 'href'), []);
    assert.deepEqual(await query(refused, 'p', 'text'), ['[x](https://aq) and [y](https://b)']);
    assert.deepEqual(await query(refused, 'code', 'text'), ['q']);
    assert.deepEqual(await query(refused, 'img', 'src'), ['p.png']);
  });

  it('keeps the elements of a block and only their safe parts', async () => {
    const html = await render('<div onclick="alert(1)" style="position:fixed;color:red" class="evil zq-spoiler"><style>p{}</style>kept <a href="javascript:alert(1)">x</a> <a href="https://example.com">y</a></div>');
    assert.deepEqual(await elements(html), [
      { tag: 'div', attributes: [['style', 'color: red'], ['class', 'zq-spoiler']] },
      { tag: 'a', attributes: [['rel', 'noopener noreferrer']] },
      { tag: 'a', attributes: [['href', 'https://example.com'], ['rel', 'noopener noreferrer']] },
    ]);
    assert.deepEqual(await query(html, 'div', 'text'), ['kept x y']);
  });

  it('cleans every block of a note on its own, however many there are', async () => {
    const html = await render('<div>one <b>1</b></div>\n\ntext between\n\n<p onclick="x()">two</p>\n\n> <div>three</div>\n\n<div><div>four');
    assert.deepEqual(await query(html, 'b', 'text'), ['1']);
    assert.deepEqual(await query(html, 'p', 'text'), ['text between', 'two']);
    assert.deepEqual(await query(html, 'blockquote div', 'text'), ['three']);
    assert.deepEqual(await query(html, ':scope > div > div', 'text'), ['four']);
    assert.deepEqual(await query(html, '[onclick]', 'onclick'), []);

    // Blocks inside callouts and footnotes are cleaned in the same pass as the body's.
    const nested = await render('> [!note] Title\n> <div onclick="x()"><b>in callout</b></div>\n\nSee[^1].\n\n[^1]: <div onmouseover="x()"><i>in footnote</i></div>');
    assert.deepEqual(await query(nested, '.zq-callout-body b', 'text'), ['in callout']);
    assert.deepEqual(await query(nested, 'section.footnotes i', 'text'), ['in footnote']);
    assert.deepEqual([...await query(nested, '[onclick]', 'onclick'), ...await query(nested, '[onmouseover]', 'onmouseover')], []);
  });

  it('cleans plain blocks without a DOM to exactly what the full cleaning gives', async () => {
    const compare = (blocks) => page.evaluate((list) => window.zqSanitize.comparePlainAndFull(list), blocks);
    const plainLooking = [
      '<div style="color: red; position: fixed">Raw block 9 <b>bold</b> <a href="https://example.com">link</a></div>',
      '<div class="evil zq-spoiler" title="t" dir="rtl"><span class="zq-spoiler-text">hidden</span></div>',
      '<p>one<br>two<br />three</p>',
      '<ul>\n  <li>a <em>b</em></li>\n  <li><ul><li>nested</li></ul></li>\n</ul>',
      '<div><a href="javascript:alert(1)" target="_blank">x</a><a href="#top">y</a></div>',
      '<h2 style="background:url(x);color:blue">Head</h2>',
      '<DIV><B>upper</B></DIV>',
      '<table>\n<tr><th>h</th><th style="text-align:right">r</th></tr>\n<tr><td data-fill="yellow" style="background:#fef08a">f</td><td colspan="2"><p>c</p></td></tr>\n</table>',
      '<p><img src="data:text/html,x" alt="a"><img src="data:image/png;base64,iVBORw0KGgo=" width="10"><img src=" javascript:alert(1)"><img src="https://example.com/p.png" alt="p"/></p>',
      '<figure><img src="p.png"><figcaption>A <i>caption</i></figcaption></figure>',
      '<details open><summary>More</summary><p>hidden</p></details>',
      '<table style="width:50%"><colgroup><col style="width: 30%"><col></colgroup><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>',
    ];
    const hostile = await compare(HOSTILE_BLOCKS);
    assert.deepEqual(hostile.differences, []);
    const chosen = await compare(plainLooking);
    assert.deepEqual(chosen.differences, []);
    assert.equal(chosen.taken, plainLooking.length, 'every one of these is plain');

    const benchBlocks = await page.evaluate(() => window.zqSanitize.benchCorpusBlocks());
    const bench = await compare(benchBlocks);
    assert.deepEqual(bench.differences, []);
    assert.equal(bench.taken, benchBlocks.filter((block) => block.endsWith('</div>')).length, 'the bench corpus blocks are plain');

    const randomBlocksList = randomBlocks(4000, 7);
    const random = await compare(randomBlocksList);
    assert.deepEqual(random.differences.slice(0, 5), []);
    assert.ok(random.taken > 1000, `the random blocks reach the plain way (${random.taken} taken)`);
    const randomTables = await compare(randomBlocksList.filter((block) => block.includes('<table')));
    assert.ok(randomTables.taken > 50, `random tables reach the plain way (${randomTables.taken} taken)`);
  });

  it('puts plain and fully cleaned blocks of one render back in their places', async () => {
    const blocks = ['<div>plain <b>one</b></div>', '<div>not &amp; plain</div>', '<p onclick="x()">two</p>', '<div><script>x</script>three</div>', '<ul><li>four</li></ul>'];
    const [mixed, full] = await page.evaluate((list) => [window.zqSanitize.sanitizeHtmlBlocks(list), window.zqSanitize.sanitizeHtmlBlocksThoroughly(list)], blocks);
    assert.deepEqual(mixed, full);
  });

  it('keeps the leading new line of pre text through the cleaning and the reader', async () => {
    const html = await render('<div><pre>\n\n  indented\n</pre></div>');
    assert.deepEqual(await query(html, 'pre', 'text'), ['\n  indented\n']);
  });

  it('gives tables the default styles, in front of the style of filled cells', async () => {
    const html = await render('<table><tr><th>h</th><th style="text-align:right">r</th></tr><tr><td data-fill="yellow" style="background:#fef08a">f</td><td>c</td></tr></table>');
    const [table] = await query(html, 'table', 'style');
    assert.match(table, /border-collapse:\s*collapse/);
    const headers = await query(html, 'th', 'style');
    assert.match(headers[0], /border:\s*1px solid/);
    assert.match(headers[0], /font-weight:\s*bold/);
    assert.equal(headers[1], 'text-align: right');
    const cells = await query(html, 'td', 'style');
    assert.match(cells[0], /^border:\s*1px solid.*padding:\s*6px 10px;\s*background:\s*(?:#fef08a|rgb\(254, 240, 138\))/);
    assert.match(cells[1], /border:\s*1px solid/);
  });

  it('redraws an editor task list with check boxes, chips and the done-task style', async () => {
    const list = '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked><span></span></label><div><p>paid <span data-type="taskPriority" data-level="1"></span></p></div></li>'
      + '<li data-type="taskItem" data-checked="false"><label><input type="checkbox"></label><div><p style="text-align:center">call <span data-type="taskReminder" data-spec="2025-03-04 09:30"></span> <span data-type="taskPriority" data-level="9"></span></p>'
      + '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><div><p>nested</p></div></li></ul></div></li></ul>';
    const html = await render(list);
    assert.deepEqual(await query(html, 'input', 'type'), []);
    assert.deepEqual(await query(html, 'ul', 'style'), ['list-style:none;padding-inline-start:0', 'list-style:none;padding-inline-start:0']);
    assert.deepEqual(await query(html, '.zq-task-done', 'text'), ['paid P1', 'nested']);
    assert.deepEqual(await query(html, '.zq-task-done', 'style'), ['text-decoration:line-through;opacity:0.6', 'text-decoration:line-through;opacity:0.6']);
    assert.deepEqual(await query(html, '.zq-task-reminder', 'text'), ['2025-03-04 09:30']);
    assert.deepEqual(await query(html, 'p[style]', 'style'), ['text-align: center']);
    assert.equal((await query(html, '[class^="zq-task-priority"]', 'class')).length, 1, 'a priority outside 1-3 gives no chip');

    for (const [style, expected] of [['fade', ['opacity:0.6']], ['strike', ['text-decoration:line-through']], ['none', [null]], ['unknown', ['text-decoration:line-through;opacity:0.6']]]) {
      const styled = await page.evaluate(([chosen, text]) => {
        document.documentElement.dataset.checkedTaskStyle = chosen;
        try {
          return window.zqRender.renderMarkdown(text);
        } finally {
          delete document.documentElement.dataset.checkedTaskStyle;
        }
      }, [style, '- [x] done\n\n<ul data-type="taskList"><li data-checked="true"><div><p>done</p></div></li></ul>']);
      assert.deepEqual(await query(styled, '.zq-task-done', 'style'), [...expected, ...expected], style);
    }
  });

  it('loads callout type icons on their own when a text has callouts, and turns the caret with the open state', async () => {
    const requested = [];
    const onRequest = (request) => requested.push(new URL(request.url()).pathname);
    page.on('request', onRequest);
    try {
      await page.evaluate(() => window.zqRender.prepareRender('no callout here [x](#y) !'));
      assert.deepEqual(requested.filter((path) => path.includes('calloutIcons')), []);
      const text = '> [!warning]- Closed\n> body\n\n> [!tip] Open\n> body';
      const seen = await page.evaluate(async (source) => {
        await window.zqRender.prepareRender(source);
        document.body.innerHTML = window.zqRender.renderMarkdown(source);
        const carets = () => [...document.querySelectorAll('details')].map((details) => [...details.querySelectorAll('.zq-callout-caret')]
          .filter((caret) => getComputedStyle(caret).display !== 'none')
          .map((caret) => caret.classList[2]));
        const before = carets();
        const title = document.querySelector('details summary > span').getBoundingClientRect();
        const caret = document.querySelector('details[open] .zq-callout-caret-down').getBoundingClientRect();
        document.querySelector('details:not([open]) summary').click();
        const classes = [...document.querySelectorAll('details')].map((details) => details.className);
        const icons = document.querySelectorAll('details summary > svg.zq-callout-icon').length;
        return { before, after: carets(), caretAfterTitle: caret.left > title.right, classes, icons };
      }, text);
      assert.deepEqual(seen.before, [['zq-callout-caret-right'], ['zq-callout-caret-down']]);
      assert.deepEqual(seen.after, [['zq-callout-caret-down'], ['zq-callout-caret-down']]);
      assert.equal(seen.caretAfterTitle, true, 'the caret sits at the end of the title bar');
      assert.deepEqual(seen.classes, ['zq-callout zq-callout-warning zq-callout-typed', 'zq-callout zq-callout-tip zq-callout-typed']);
      assert.equal(seen.icons, 2);
      assert.equal(requested.filter((path) => /\/calloutIcons-[^/]*\.js$/.test(path)).length, 1, requested.join(' '));
    } finally {
      page.off('request', onRequest);
      await page.evaluate(() => { document.body.innerHTML = ''; });
    }
    assert.deepEqual(errors, []);
  });

  it('draws abc blocks as sheet music once the music module is loaded, held to plain shapes and text', async () => {
    const tune = 'X:1\nT:<img src=x onerror=alert(1)>\n%%titlefont Arial} body{display:none\nM:4/4\nK:C\nCDEF GABc|';
    const text = `\`\`\`abc\n${tune}\n\`\`\``;
    const before = await render(text);
    assert.deepEqual(await query(before, 'svg', 'class'), [], 'without the module the block stays code');
    assert.equal((await query(before, 'pre code', 'text'))[0], tune);
    const html = await page.evaluate(async (source) => {
      await window.zqRender.prepareRender(source);
      return window.zqRender.renderMarkdown(source);
    }, text);
    assert.equal((await query(html, 'div.zq-abc > svg', 'class')).length, 1);
    assert.ok((await query(html, 'svg path', 'd')).length > 5, 'notes are drawn');
    assert.ok((await query(html, 'text', 'text')).some((title) => title.includes('<img src=x onerror=alert(1)>')), 'the title is text');
    for (const { tag, attributes } of await elements(html)) {
      assert.ok(!['style', 'script', 'img', 'a', 'foreignobject'].includes(tag), tag);
      for (const [name] of attributes) assert.ok(!name.startsWith('on') && !name.endsWith('href'), `${tag} ${name}`);
    }
    const tab = await page.evaluate((source) => window.zqRender.renderMarkdown(source), '```ABC tab\nX:1\nK:C\nCDEF|\n```');
    assert.equal((await query(tab, 'div.zq-abc svg', 'class')).length >= 1, true);
    assert.deepEqual(errors, []);
  });
});
