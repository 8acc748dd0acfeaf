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
