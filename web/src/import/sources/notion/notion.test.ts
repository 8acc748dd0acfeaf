import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_COLORS, TEXT_COLORS } from '../../../editor/colorPalette';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readNotion, withoutId } from './notion';
import { notionHtmlToMarkdown, type NotionHtmlLinks } from './notionHtml';
import { notionMarkdownBody, notionMarkdownTitle, readRowProperties } from './notionMarkdown';

const ID = '0123456789abcdef0123456789abcdef';
const ID2 = 'fedcba9876543210fedcba9876543210';
const noProgress = () => {};
const zipFile = (entries: FixtureEntry[], name = 'export.zip', lastModified?: number) => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name, lastModified === undefined ? {} : { lastModified });
const page = (title: string, body: string, header = '') =>
  `<html><head><title>${title}</title><style>p{}</style></head><body><article class="page sans"><header><div class="page-header-icon"><span class="icon">📄</span></div><h1 class="page-title">${title}</h1>${header}</header><div class="page-body">${body}</div></article></body></html>`;

const noLinks: NotionHtmlLinks = { attachment: () => null, page: () => null };
const html = (body: string, links: NotionHtmlLinks = noLinks) => notionHtmlToMarkdown(page('T', body), links).markdown;

describe('Notion HTML pages', () => {
  it.each([
    ['to-do lists by their check box', '<ul class="to-do-list"><li><div class="checkbox checkbox-on"></div> <span class="to-do-children-checked">done</span></li></ul><ul class="to-do-list"><li><div class="checkbox checkbox-off"></div> <span>open</span></li></ul>', '- [x] done\n- [ ] open'],
    ['one list per item joined back into one list', '<ul class="bulleted-list"><li>a</li></ul><ul class="bulleted-list"><li>b</li></ul><ol class="numbered-list" start="1"><li>x</li></ol><ol class="numbered-list" start="2"><li>y</li></ol>', '- a\n- b\n\n1. x\n2. y'],
    ['a toggle as a fold callout, closed or open', '<ul class="toggle"><li><details><summary>More</summary><p>inside</p></details></li></ul><ul class="toggle"><li><details open=""><summary>Open</summary><p>shown</p></details></li></ul>', '> [!fold]- More\n> inside\n\n> [!fold]+ Open\n> shown'],
    ['a toggle heading keeps its heading and content', '<details open=""><summary><h2>Section</h2></summary><p>body</p></details>', '## Section\n\nbody'],
    ['callouts typed by their emoji', '<figure class="callout"><div style="font-size:1.5em"><span class="icon">💡</span></div><div style="width:100%">Try this</div></figure><aside><span class="icon">🔥</span>Hot</aside><aside><span class="icon">🦊</span>Fox</aside>', '> [!tip]+\n> Try this\n\n> [!danger]+\n> Hot\n\n> [!note]+\n> Fox'],
    ['equations from their TeX, block and inline', '<figure class="equation"><div class="equation-container"><span class="katex-display"><math><semantics><annotation encoding="application/x-tex">E=mc^2</annotation></semantics></math>E=mc2</span></div></figure><p>so <span class="notion-text-equation-token"><math><annotation encoding="application/x-tex">x_1</annotation></math>x1</span> holds</p>', '$$E=mc^2$$\n\nso $x_1$ holds'],
    ['code with Notion\'s language, none for plain text, caption after', '<figure><pre class="code"><code class="language-JavaScript">let a = 1;</code></pre><figcaption>setup</figcaption></figure><pre class="code"><code class="language-Plain Text">x</code></pre>', '```javascript\nlet a = 1;\n```\n\nsetup\n\n```\nx\n```'],
    ['underlines from a bottom border', '<p>an <span style="border-bottom:0.05em solid">under</span> line</p>', 'an <u>under</u> line'],
    ['colours by palette name, default ones plain', '<p><mark class="highlight-red">red</mark> <span class="highlight-blue_background">bg</span> <mark class="highlight-default">plain</mark></p>', `<span style="color: ${TEXT_COLORS.red}">red</span> <mark style="background-color: ${HIGHLIGHT_COLORS.blue}">bg</mark> plain`],
    ['a yellow background is the plain highlight', '<p><span class="highlight-yellow_background">hi</span></p>', '==hi=='],
    ['bookmarks as links with their title, pictures with their caption', '<figure class="bookmark source"><a href="https://e.com/a"><div class="bookmark-info"><div class="bookmark-text"><div class="bookmark-title">Example</div></div></div></a></figure><figure class="image"><a href="https://e.com/p.png"><img src="https://e.com/p.png"></a><figcaption>A view</figcaption></figure>', '[Example](https://e.com/a)\n\n![A view](https://e.com/p.png)'],
    ['tables with a head, check boxes and selects as values', '<table class="collection-content"><thead><tr><td>Name</td><td>Done</td><td>Kind</td></tr></thead><tbody><tr><td>a</td><td><div class="checkbox checkbox-on"></div></td><td><span class="selected-value">x</span><span class="selected-value">y</span></td></tr></tbody></table>', '| Name | Done | Kind |\n| --- | --- | --- |\n| a | Yes | x, y |'],
    ['unsafe addresses keep their text', '<p><a href="javascript:alert(1)">click</a></p>', 'click'],
    ['a bullet\'s continuation blocks and nested list by four spaces', '<ul class="bulleted-list"><li>a<ul class="bulleted-list"><li>sub</li></ul><p>more</p></li></ul>', '- a\n    - sub\n\n    more'],
    ['a to-do\'s continuation by four spaces, not its box\'s width', '<ul class="to-do-list"><li><div class="checkbox checkbox-off"></div> <span>task</span><p>note</p></li></ul>', '- [ ] task\n\n    note'],
    ['ordered items by their marker width, at least four', '<ol class="numbered-list" start="9"><li>nine<p>more</p></li><li>ten<p>more</p></li></ol><p>—</p><ol class="numbered-list" start="100"><li>hundred<p>more</p></li></ol>', '9. nine\n\n    more\n10. ten\n\n    more\n\n—\n\n100. hundred\n\n     more'],
    ['a heading inside a callout stays in its body', '<aside><span class="icon">💡</span><h3>Heads up</h3><p>text</p></aside>', '> [!tip]+\n> ### Heads up\n>\n> text'],
    ['a toggle titled by its summary, a heading in its content kept there', '<details><summary></summary><h3>Inside</h3><p>x</p></details><details open=""><summary>Sum</summary><h2>Inner</h2></details>', '> [!fold]-\n> ### Inside\n>\n> x\n\n> [!fold]+ Sum\n> ## Inner'],
  ])('%s', (_, body, expected) => {
    expect(html(body)).toBe(expected);
  });

  it('builds column layouts from the ratios, at most five, the rest joined into the fifth', () => {
    const column = (ratio: number, text: string) => `<div class="column" style="width:calc((100% - (min(32px, 4vw) * 1)) * ${ratio})"><p>${text}</p></div>`;
    const two = notionHtmlToMarkdown(page('T', `<div class="column-list">${column(0.25, 'left')}${column(0.75, 'right')}</div>`), noLinks);
    expect(two.markdown).toBe('> [!columns]+\n> > [!col|25]+\n> > left\n>\n> > [!col|75]+\n> > right');
    expect(two.counts.columns).toBe(1);
    const six = notionHtmlToMarkdown(page('T', `<div class="column-list">${[1, 2, 3, 4, 5, 6].map((n) => column(1 / 6, `c${n}`)).join('')}</div>`), noLinks).markdown;
    expect(six.match(/\[!col\|/g)).toHaveLength(5);
    expect(six).toContain('> > c5\n> >\n> > c6');
    expect(html('<div class="column-list"><div class="column"><p>a</p></div><div class="column"><p>b</p></div></div>')).toBe('> [!columns]+\n> > [!col]+\n> > a\n>\n> > [!col]+\n> > b');
  });

  it('reads the title, the properties and their tags, and the description', () => {
    const header =
      '<p class="page-description">About it</p><table class="properties"><tbody>' +
      '<tr class="property-row"><th><span class="icon property-icon"></span>Tags</th><td><span class="selected-value">work</span><span class="selected-value">home</span></td></tr>' +
      '<tr class="property-row"><th>Done</th><td><div class="checkbox checkbox-off"></div></td></tr>' +
      '<tr class="property-row"><th>Site</th><td>https://e.com</td></tr></tbody></table>';
    const result = notionHtmlToMarkdown(page('Plan &amp; goals', '<p>Body</p>', header), noLinks);
    expect(result.title).toBe('Plan & goals');
    expect(result.tags).toEqual(['work', 'home']);
    expect(result.markdown).toBe('Tags: work, home\nDone: No\nSite: <https://e.com>\n\nAbout it\n\nBody');
  });

  it('turns page links into note-links, dead ones, untitled ones and tables into text, and counts them', () => {
    const links: NotionHtmlLinks = {
      attachment: (path) => (path === 'Plan/scan.pdf' ? 'ntfile:000001' : null),
      page: (href) => (href.startsWith('Other') ? { title: 'Other page' } : href.startsWith('Blank') ? { title: '' } : href.startsWith('Gone') ? 'dead' : href.endsWith('.csv') ? 'table' : null),
    };
    const result = notionHtmlToMarkdown(
      page('T', `<p><a href="Other%20${ID}.html">Other</a>, <a href="Gone%20${ID2}.html">Gone</a>, <a href="Tasks%20${ID}.csv">Tasks</a>, <a href="Plan/scan.pdf">scan</a>, <a href="Blank%20${ID2}.html">Blank</a></p><figure class="link-to-page"><a href="Other%20${ID}.html"><span class="icon">📄</span>Other</a></figure>`),
      links,
    );
    expect(result.markdown).toBe('[[Other page]], Gone, Tasks, [scan](ntfile:000001), Blank\n\n[[Other page]]');
    expect(result.counts).toMatchObject({ noteLinks: 2, deadLinks: 1 });
  });

  it('keeps only the text of elements nested past 64 levels', () => {
    const deep = `${'<div>'.repeat(80)}<b>deep</b>${'</div>'.repeat(80)}`;
    expect(html(deep)).toBe('deep');
  });
});

describe('Notion Markdown pages', () => {
  it.each([
    ['drops a title line that repeats the file title', '# Plan: goals?\n\nBody', 'Plan goals', 'Plan goals', 'Body'],
    ['keeps a heading that differs', '# Something else\n\nBody', 'Plan', 'Plan', '# Something else\n\nBody'],
    ['a long title cut in the file name still matches', '# A rather long page title that Notion cut\n\nBody', 'A rather long page title', 'A rather long page title', 'Body'],
    ['an untitled file takes its title from the line', '# Real title\nBody', '', 'Real title', 'Body'],
  ])('%s', (_, text, fileTitle, title, body) => {
    const result = notionMarkdownTitle(text, fileTitle);
    expect(result.title).toBe(title);
    expect(result.body.trim()).toBe(body);
  });

  it('reads row properties up to the first blank line, Tags as tags', () => {
    expect(readRowProperties('Status: Done\nTags: a, b ,c\nNot a property line\n\nx: y')).toEqual({ properties: [['Status', 'Done'], ['Tags', 'a, b ,c']], tags: ['a', 'b', 'c'] });
    expect(readRowProperties('Status: Done\n\nTag: late').tags).toEqual([]);
  });

  it('converts asides, task boxes and page links, leaving code alone', () => {
    const links = {
      page: (href: string) => (href.startsWith('Other') ? { title: 'Other' } : href.startsWith('Gone') ? ('dead' as const) : null),
      calloutKind: (text: string) => (text === '⚠️' ? 'warning' : 'note'),
    };
    const body = `<aside>\n⚠️ Mind the gap\nsecond line\n</aside>\n\n- [ ]   task\n\n[Other](Other%20${ID}.md#part) [Gone](Gone%20${ID2}.md) [site](https://e.com)\n\n\`[Other](Other%20${ID}.md)\`\n\n\`\`\`\n[Gone](Gone.md)\n\`\`\``;
    const result = notionMarkdownBody(body, links);
    expect(result.markdown).toBe(`> [!warning]+\n> Mind the gap\n> second line\n\n- [ ] task\n\n[[Other]] Gone [site](https://e.com)\n\n\`[Other](Other%20${ID}.md)\`\n\n\`\`\`\n[Gone](Gone.md)\n\`\`\``);
    expect(result).toMatchObject({ callouts: 1, noteLinks: 1, deadLinks: 1 });
  });
});

describe('readNotion', () => {
  it.each([
    [`Plan ${ID}`, 'Plan'],
    [`Plan_${ID}`, 'Plan'],
    [ID, ''],
    ['Plain name', 'Plain name'],
  ])('the id leaves the name %s', (name, expected) => {
    expect(withoutId(name)).toBe(expected);
  });

  it('reads a Markdown export: folders without ids, database rows and their tags, links, attachments and warnings', async () => {
    const entries: FixtureEntry[] = [
      { name: `Export-1/Home ${ID}.md`, data: `# Home\n\n[Row](Home%20${ID}/Tasks%20${ID2}/Row%20${ID2}.md) [Missing](Gone%20${ID}.md) [table](Home%20${ID}/Tasks%20${ID2}.csv)\n\n![pic](Home%20${ID}/pic.png)` },
      { name: `Export-1/Home ${ID}/Tasks ${ID2}.csv`, data: 'Name,Tags\nRow,urgent' },
      { name: `Export-1/Home ${ID}/Tasks ${ID2}_all.csv`, data: 'Name,Tags\nRow,urgent' },
      { name: `Export-1/Home ${ID}/Tasks ${ID2}/Row ${ID2}.md`, data: '# Row\n\nTags: urgent, later\nStatus: Open\n\nText' },
      { name: `Export-1/Home ${ID}/Untitled ${ID2}.md`, data: 'no heading here' },
      { name: `Export-1/Home ${ID}/pic.png`, data: 'PNG' },
      { name: `Export-1/Home ${ID}/stray.pdf`, data: 'PDF' },
      { name: 'Export-1/readme.md', data: 'not a page: no id' },
    ];
    const parsed = await readNotion(zipFile(entries), noProgress);
    expect(parsed.source).toBe('notion');
    expect(parsed.notes.map((note) => [note.title, note.folderPath])).toEqual([
      ['Home', []],
      ['Row', ['Home', 'Tasks']],
      ['', ['Home']],
    ]);
    const home = parsed.notes[0]!;
    expect(home.body).toBe('[[Row]] Missing table\n\n![pic](ntfile:000001)');
    expect(parsed.blobs?.get('ntfile:000001')?.data).toEqual(new TextEncoder().encode('PNG'));
    expect(parsed.notes[1]!.tags).toEqual(['urgent', 'later']);
    expect(parsed.folders?.map((folder) => folder.name)).toEqual(['Home', 'Tasks']);
    expect(parsed.transforms).toEqual([
      'Rebuilt 2 subpage groups as folders.',
      'Converted 1 internal link into a note-link.',
      'Imported 1 attachment.',
      'Kept the tags on 1 note.',
    ]);
    expect(parsed.warnings).toEqual([
      'Skipped 2 database CSV tables. Their row pages came in as notes inside their folders.',
      '1 link points to a page that is not in the export and kept only its text.',
      '1 note had no title. A title will be derived from the first line.',
      'Skipped 1 attachment that none of your notes link to.',
    ]);
  });

  it('reads an HTML export, its colours and callouts reported', async () => {
    const parsed = await readNotion(
      zipFile([
        { name: `A ${ID}.html`, data: page('A', `<aside><span class="icon">💡</span>Idea</aside><p><mark class="highlight-red">red</mark> <a href="B%20${ID2}.html">B</a></p>`) },
        { name: `B ${ID2}.html`, data: page('Bee', '<p>b</p>') },
      ]),
      noProgress,
    );
    expect(parsed.notes.map((note) => note.title)).toEqual(['A', 'Bee']);
    expect(parsed.notes[0]!.body).toBe(`> [!tip]+\n> Idea\n\n<span style="color: ${TEXT_COLORS.red}">red</span> [[Bee]]`);
    expect(parsed.transforms).toEqual(['Converted 1 internal link into a note-link.', 'Converted 1 Notion callout into a callout block.', 'Preserved Notion text colors and highlights.']);
  });

  it('links to an untitled Markdown page by the title its first heading gives; one to a page with no title at all keeps its text', async () => {
    const parsed = await readNotion(
      zipFile([
        { name: `A ${ID}.md`, data: `[to it](Untitled%20${ID2}.md) and [bare](Untitled%20${ID.slice(0, 31)}9.md)` },
        { name: `Untitled ${ID2}.md`, data: '# Real title\n\nbody' },
        { name: `Untitled ${ID.slice(0, 31)}9.md`, data: 'no heading' },
      ]),
      noProgress,
    );
    expect(parsed.notes.map((note) => note.title)).toEqual(['A', '', 'Real title']);
    expect(parsed.notes[0]!.body).toBe('[[Real title]] and bare');
    expect(parsed.transforms).toEqual(['Converted 1 internal link into a note-link.']);
    expect(parsed.warnings).toEqual(['1 note had no title. A title will be derived from the first line.']);
  });

  it('reads through up to 20 inner zips, and says so when there are more', async () => {
    const inner = (index: number) => ({ name: `Part-${String(index).padStart(2, '0')}.zip`, data: buildZip([{ name: `P${index} ${ID.slice(0, 30)}${String(index).padStart(2, '0')}.md`, data: `page ${index}` }]) });
    const three = await readNotion(zipFile([1, 2, 3].map(inner)), noProgress);
    expect(three.notes.map((note) => note.body)).toEqual(['page 1', 'page 2', 'page 3']);
    expect(three.warnings).toEqual([]);
    const many = await readNotion(zipFile(Array.from({ length: 22 }, (_, index) => inner(index + 1)), 'Big export.zip'), noProgress);
    expect(many.notes).toHaveLength(20);
    expect(many.warnings).toEqual(['Big export.zip was larger than an import can take, so part of it was left out.']);
  });

  it('dates pages by their entry, falling back to the zip file when an entry lies in the future', async () => {
    const past = new Date(2024, 4, 1, 10, 0, 0);
    const fileTime = new Date(2024, 5, 1).getTime();
    const parsed = await readNotion(
      zipFile([
        { name: `A ${ID}.md`, data: 'a', modified: past },
        { name: `B ${ID2}.md`, data: 'b', modified: new Date(Date.now() + 3 * 86_400_000) },
      ], 'n.zip', fileTime),
      noProgress,
    );
    expect(parsed.notes.map((note) => note.createdAt)).toEqual([past.toISOString(), new Date(fileTime).toISOString()]);
    expect(parsed.notes[0]!.updatedAt).toBe(parsed.notes[0]!.createdAt);
  });

  it.each([
    ['a zip without pages', zipFile([{ name: 'a.txt', data: 'x' }])],
    ['a zip of inner zips without pages', zipFile([{ name: 'p.zip', data: buildZip([{ name: 'a.csv', data: 'x' }]) }])],
  ])('fails on %s with the export how-to', async (_, file) => {
    await expect(readNotion(file, noProgress)).rejects.toThrow('No Notion pages found in this zip.');
  });

  it('refuses our own backup and a file that is no zip with the archive texts', async () => {
    await expect(readNotion(zipFile([{ name: 'manifest.json', data: '{"format":"tessellarium-backup"}' }, { name: `A ${ID}.md`, data: 'a' }]), noProgress)).rejects.toThrow('This is a Tessellarium backup.');
    await expect(readNotion(new File(['not a zip'], 'x.zip'), noProgress)).rejects.toThrow();
  });
});
