import { describe, expect, it } from 'vitest';
import { TEXT_COLORS } from '../../../editor/colorPalette';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { idTime, readSiyuan } from './siyuan';

const NOT_SIYUAN = 'This is not a SiYuan export. In SiYuan, right-click a notebook and pick Export > SiYuan .sy.zip, or export the whole workspace as Data.zip, then drop that zip here.';
const ALL_ENCRYPTED = 'Every notebook in this export is encrypted. Unlock the notebook in SiYuan, right-click it and pick Export > SiYuan .sy.zip, then drop that zip here.';
const NO_DOCUMENTS = 'No SiYuan documents found in this zip.';

type Node = Record<string, unknown>;

const BOX = '20240101090000-notebk1';
const DOC = '20240501123000-abcdefg';

const text = (data: string): Node => ({ Type: 'NodeText', Data: data });
const mark = (type: string, content: string, more: Node = {}): Node => ({ Type: 'NodeTextMark', TextMarkType: type, TextMarkTextContent: content, ...more });
const p = (...inline: Node[]): Node => ({ Type: 'NodeParagraph', Children: inline });
const styled = (style: string, node: Node): Node => ({ ...node, Properties: { style } });
const item = (blocks: Node[], listData: Node = {}, checked?: boolean): Node => ({
  Type: 'NodeListItem', ListData: listData,
  Children: [...(checked === undefined ? [] : [{ Type: 'NodeTaskListItemMarker', TaskListItemChecked: checked }]), ...blocks],
});
const list = (typ: number, items: Node[]): Node => ({ Type: 'NodeList', ListData: { Typ: typ }, Children: items });
const code = (info: string, body: string): Node => ({
  Type: 'NodeCodeBlock',
  Children: [{ Type: 'NodeCodeBlockFenceInfoMarker', CodeBlockInfo: info }, { Type: 'NodeCodeBlockCode', Data: body }],
});
const cell = (...inline: Node[]): Node => ({ Type: 'NodeTableCell', Children: inline });
const image = (dest: string, alt = 'image'): Node => ({
  Type: 'NodeImage', Children: [{ Type: 'NodeBang' }, { Type: 'NodeLinkText', Data: alt }, { Type: 'NodeLinkDest', Data: dest }],
});

/** A document as SiYuan writes it to its ".sy" file. */
const sy = (id: string, title: string, children: Node[], properties: Node = {}): string =>
  JSON.stringify({ ID: id, Spec: '1', Type: 'NodeDocument', Properties: { id, title, type: 'doc', ...properties }, Children: children });

/** A workspace's Data.zip: one notebook folder named by its id, its settings and the given documents. */
const workspace = (docs: FixtureEntry[], extra: FixtureEntry[] = [], name = 'Journal'): FixtureEntry[] => [
  { name: `data/${BOX}/.siyuan/conf.json`, data: JSON.stringify({ name, sort: 0, closed: false }) },
  ...docs.map((doc) => ({ ...doc, name: `data/${BOX}/${doc.name}` })),
  ...extra,
];

const zipFile = (entries: FixtureEntry[], name = 'Data.zip') => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name);
const read = (entries: FixtureEntry[], name?: string) => readSiyuan(zipFile(entries, name), () => {});
const bodyOf = async (children: Node[]) => (await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Doc', children) }]))).notes[0]!.body;

describe('SiYuan blocks', () => {
  it.each([
    ['an empty paragraph keeps its line', [p()], '\u00a0'],
    ['paragraph lines are trimmed and kept apart', [p(text(' one \n two '))], 'one\\\ntwo'],
    ['plain text that reads as Markdown is escaped', [p(text('2*3 [x] #not-a-tag'))], '2\\*3 \\[x\\] \\#not-a-tag'],
    ['an aligned plain paragraph keeps its alignment', [styled('text-align: center;', p(text('a <b>')))], '<p style="text-align: center">a &lt;b&gt;</p>'],
    ['headings by level', [{ Type: 'NodeHeading', HeadingLevel: 3, Children: [text('Three')] }], '### Three'],
    ['an ordered list counts from its first item', [list(1, [item([p(text('a'))], { Num: 3 }), item([p(text('b'))])])], '3. a\n4. b'],
    ['task items by their marker', [list(3, [item([p(text('done'))], {}, true), item([p(text('open'))], {}, false)])], '- [x] done\n- [ ] open'],
    ['nested items indent under bullets by two spaces', [list(0, [item([p(text('top')), list(0, [item([p(text('under'))])])])])], '- top\n  - under'],
    ['quotes', [{ Type: 'NodeBlockquote', Children: [{ Type: 'NodeBlockquoteMarker' }, p(text('said'))] }], '> said'],
    ['super blocks are read through', [{ Type: 'NodeSuperBlock', Children: [{ Type: 'NodeSuperBlockOpenMarker' }, p(text('a')), p(text('b'))] }], 'a\n\nb'],
    ['a code language stored as base64', [code('amF2YXNjcmlwdA==', 'let a = 1;')], '```javascript\nlet a = 1;\n```'],
    ['a fence outgrows the backticks inside', [code('py', 'x = "```"')], '````py\nx = "```"\n````'],
    ['a mind map becomes its list', [code('mindmap', '- root\n  - leaf\n')], '- root\n  - leaf'],
    ['a maths block', [{ Type: 'NodeMathBlock', Children: [{ Type: 'NodeMathBlockContent', Data: 'x^2' }] }], '$$x^2$$'],
    ['a thematic break', [{ Type: 'NodeThematicBreak' }], '---'],
    [
      'a table keeps its alignments and cell line breaks',
      [{ Type: 'NodeTable', TableAligns: [1, 2, 3], Children: [
        { Type: 'NodeTableHead', Children: [{ Type: 'NodeTableRow', Children: [cell(text('L')), cell(text('C')), cell(text('R'))] }] },
        { Type: 'NodeTableRow', Children: [cell(text('a'), { Type: 'NodeBr' }, text('b')), cell(), cell(text('x|y'))] },
      ] }],
      '| L | C | R |\n| :-- | :-: | --: |\n| a<br>b |   | x\\|y |',
    ],
    ['a callout with its title', [{ Type: 'NodeCallout', CalloutType: 'WARNING', CalloutTitle: 'Careful', Children: [p(text('hot'))] }], '> [!warning]+ Careful\n> hot'],
    ['a callout whose title is its type', [{ Type: 'NodeCallout', CalloutType: 'tip', CalloutTitle: 'Tip', Children: [p(text('x'))] }], '> [!tip]+\n> x'],
    ['a callout of an odd type is a note', [{ Type: 'NodeCallout', CalloutType: 'no such!', Children: [p(text('x'))] }], '> [!note]+\n> x'],
    [
      'tabs become one fold each, in order',
      [{ Type: 'NodeTabs', Children: [{ Type: 'NodeTab', TabTitle: 'One', Children: [p(text('first'))] }, { Type: 'NodeTab', TabTitle: 'Two', Children: [p(text('second'))] }] }],
      '> [!fold]+ One\n> first\n\n> [!fold]+ Two\n> second',
    ],
    ['an HTML block is fenced', [{ Type: 'NodeHTMLBlock', Data: '<div>hi</div>' }], '```html\n<div>hi</div>\n```'],
    ['a frame of a web page becomes an autolink', [{ Type: 'NodeIFrame', Data: '<iframe src="https://example.org/v" border="0"></iframe>' }], '<https://example.org/v>'],
    ['a frame of a script address stays fenced', [{ Type: 'NodeIFrame', Data: '<iframe src="javascript:alert(1)"></iframe>' }], '```html\n<iframe src="javascript:alert(1)"></iframe>\n```'],
    ['an embedded query keeps its SQL', [{ Type: 'NodeBlockQueryEmbed', Children: [{ Type: 'NodeBlockQueryEmbedScript', Data: "select * from blocks where content like '%x%'" }] }], "```sql\nselect * from blocks where content like '%x%'\n```"],
    ['front matter and attribute lists leave nothing', [{ Type: 'NodeYamlFrontMatter', Data: 'a: 1' }, { Type: 'NodeKramdownBlockIAL', Data: '{: id="x"}' }, p(text('kept'))], 'kept'],
  ])('%s', async (_name, children, expected) => {
    expect(await bodyOf(children as Node[])).toBe(expected);
  });

  it('drops what nests deeper than it reads, and says so once', async () => {
    let deep: Node = p(text('bottom'));
    for (let level = 0; level < 70; level += 1) deep = { Type: 'NodeBlockquote', Children: [deep] };
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Deep', [p(text('top')), deep]) }]));
    expect(result.notes[0]!.body).not.toContain('bottom');
    expect(result.notes[0]!.body).toContain('top');
    expect(result.warnings).toContain('Some blocks were nested too deep to read and were left out.');
  });

  it('stops at inline runs nested past the same depth', async () => {
    let deep: Node = text('core');
    for (let level = 0; level < 5_000; level += 1) deep = { Type: 'NodeStrong', Children: [deep] };
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Deep', [p(text('top ')), p(deep)]) }]));
    expect(result.notes[0]!.body).toBe('top\n\n\u00a0');
    expect(result.warnings).toContain('Some blocks were nested too deep to read and were left out.');
  });

  it('keeps the text of a flashcard and says the card itself is left', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Cards', [{ ...p(text('Capital of Peru? Lima')), Properties: { 'custom-riff-decks': '20230101000000-deck001' } }]) }]));
    expect(result.notes[0]!.body).toBe('Capital of Peru? Lima');
    expect(result.warnings).toContain('1 block was a flashcard. Its text is kept; the card and its review history are not.');
  });
});

describe('SiYuan inline marks', () => {
  it.each([
    ['bold and italic together', [mark('strong em', 'both')], '***both***'],
    ['marks leave edge spaces outside', [text('a'), mark('strong', ' b '), text('c')], 'a **b** c'],
    ['underline, strike-through and highlight', [mark('u', 'u'), text(' '), mark('s', 's'), text(' '), mark('mark', 'm')], '<u>u</u> ~~s~~ ==m=='],
    ['sub, sup and keys', [mark('sub', '2'), mark('sup', 'n'), text(' '), mark('kbd', 'Ctrl')], '<sub>2</sub><sup>n</sup> `Ctrl`'],
    ['inline code holding a backtick', [mark('code', 'a`b')], '``a`b``'],
    ['inline maths', [mark('inline-math', '', { TextMarkInlineMathContent: 'e=mc^2' })], '$e=mc^2$'],
    ['a link with a title', [mark('a', 'site', { TextMarkAHref: 'https://example.org', TextMarkATitle: 'Home' })], '[site](https://example.org "Home")'],
    ['a bare address is an autolink', [mark('a', 'https://example.org', { TextMarkAHref: 'https://example.org' })], '<https://example.org>'],
    ['a link to an unsafe address keeps its text', [mark('a', 'click', { TextMarkAHref: 'javascript:alert(1)' })], 'click'],
    ['an inline memo follows its text', [mark('inline-memo', 'term', { TextMarkInlineMemoContent: 'a note' })], 'term (a note)'],
    ['a palette colour slot', [styled('color: var(--b3-font-color2);', mark('text', 'red'))], `<span style="color: ${TEXT_COLORS.red}">red</span>`],
    ['a colour outside the palette is dropped', [styled('color: #000000;', mark('text', 'ink'))], 'ink'],
    ['zero-width spaces at run edges go', [text('\u200bword\u200b')], 'word'],
  ])('%s', async (_name, inline, expected) => {
    expect(await bodyOf([p(...(inline as Node[]))])).toBe(expected);
  });

  it('collects tags and counts memos, dropped colours and formatting', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Doc', [p(mark('tag', 'work/plans'), text(' '), mark('strong', 'b'), mark('inline-memo', 'x', { TextMarkInlineMemoContent: 'm' }), styled('background-color: #ffffff;', mark('text', 'w')))]) }]));
    expect(result.notes[0]!.tags).toEqual(['work/plans']);
    expect(result.notes[0]!.body.startsWith('#work/plans **b**')).toBe(true);
    expect(result.transforms).toEqual(expect.arrayContaining(['Wrote 1 inline memo in parentheses after its text.', 'Preserved bold, italic, underline, and strikethrough in 1 note.', 'Kept the tags on 1 note.']));
    expect(result.warnings).toContain("Dropped 1 color the editor's palette cannot show. The text is kept.");
  });
});

describe('SiYuan documents', () => {
  const CHILD = '20240502080000-child01';
  const OTHER = '20240503080000-other01';

  it('files documents in their notebook and under their parents, and pins bookmarked ones', async () => {
    const result = await read(workspace([
      { name: `${DOC}.sy`, data: sy(DOC, 'Trips', [p(text('parent'))], { bookmark: '★' }) },
      { name: `${DOC}/${CHILD}.sy`, data: sy(CHILD, 'Rome', [p(text('child'))], { updated: '20240601101500' }) },
    ]));
    const byTitle = new Map(result.notes.map((note) => [note.title, note]));
    expect(byTitle.get('Trips')!.folderPath).toEqual(['Journal']);
    expect(byTitle.get('Rome')!.folderPath).toEqual(['Journal', 'Trips']);
    expect(byTitle.get('Trips')!.starred).toBe(1);
    expect(byTitle.get('Rome')!.updatedAt).toBe(new Date(2024, 5, 1, 10, 15, 0).toISOString());
    const rome = result.folders!.find((folder) => folder.name === 'Trips')!;
    expect(byTitle.get('Rome')!.folderId).toBe(rome.id);
    expect(result.transforms).toEqual(expect.arrayContaining(['Rebuilt 2 notebooks and parent documents as folders.', 'Pinned 1 bookmarked document.']));
    expect(result.source).toBe('siyuan');
  });

  it('takes a notebook export\'s top folder as the notebook', async () => {
    const result = await read([{ name: `Recipes/${DOC}.sy`, data: sy(DOC, 'Soup', [p(text('x'))]) }], 'Recipes.sy.zip');
    expect(result.notes[0]!.folderPath).toEqual(['Recipes']);
  });

  it('reports documents with icons, aliases, memos or custom attributes', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Doc', [p(text('x'))], { icon: '1f4d4', 'custom-mood': 'fine' }) }]));
    expect(result.warnings).toContain('1 document had icons, aliases, memos or custom attributes. Notes have no place for them, so they were left out.');
  });

  it('turns block references into note-links to the document holding the block', async () => {
    const body = (await read(workspace([
      { name: `${DOC}.sy`, data: sy(DOC, 'Index', [p(mark('block-ref', 'see here', { TextMarkBlockRefID: 'b-in-other' }), text(' '), mark('block-ref', 'Other', { TextMarkBlockRefID: OTHER }))]) },
      { name: `${OTHER}.sy`, data: sy(OTHER, 'Other', [{ ...p(text('target')), ID: 'b-in-other' }]) },
    ]))).notes.find((note) => note.title === 'Index')!.body;
    expect(body).toBe('[[Other|see here]] [[Other]]');
  });

  it('keeps the anchor text of a reference whose block is not in the export', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Doc', [p(mark('block-ref', 'gone', { TextMarkBlockRefID: '20200101000000-zzzzzzz' }))]) }]));
    expect(result.notes[0]!.body).toBe('gone');
    expect(result.warnings).toContain('1 block reference points at a block that is not in the export. Its anchor text is kept.');
  });

  it('carries the assets it finds and leaves a marker for the ones it does not', async () => {
    const result = await read(workspace(
      [{ name: `${DOC}.sy`, data: sy(DOC, 'Pics', [p(image('assets/photo-20240501123000-abcdefg.png')), p(image('assets/lost-20240501123000-hijklmn.jpg')), { Type: 'NodeVideo', Data: '<video controls="controls" src="assets/clip-20240501123000-opqrstu.mp4"></video>' }]) }],
      [{ name: 'data/assets/photo-20240501123000-abcdefg.png', data: 'PNG' }, { name: 'data/assets/clip-20240501123000-opqrstu.mp4', data: 'MP4' }],
    ));
    const [picture, marker, clip] = result.notes[0]!.body.split('\n\n');
    expect(picture).toMatch(/^!\[image\]\((syfile:\d{6})\)$/);
    expect(marker).toBe('`[image: lost.jpg - not in the SiYuan export]`');
    expect(clip).toMatch(/^\[clip\.mp4\]\(syfile:\d{6}\)$/);
    const blobs = [...result.blobs!.entries()];
    expect(blobs.map(([, blob]) => [blob.name, blob.file ?? false])).toEqual([['photo.png', false], ['clip.mp4', true]]);
    expect(blobs[0]![0]).toBe(/\((syfile:\d{6})\)/.exec(picture!)![1]);
    expect(result.warnings).toContain('1 image or file is not in the export. A marker line stands in its place.');
  });

  it('turns a database into its name over a table of its columns and rows', async () => {
    const view = {
      id: 'av1', name: 'Reading list', viewID: 'v1',
      keyValues: [
        { key: { id: 'k1', name: 'Book', type: 'block' }, values: [{ blockID: 'r1', type: 'block', block: { content: 'Dune' } }, { blockID: 'r2', type: 'block', block: { content: 'Emma' } }] },
        { key: { id: 'k2', name: 'Tags', type: 'mSelect' }, values: [{ blockID: 'r1', type: 'mSelect', mSelect: [{ content: 'sf' }, { content: 'classic' }] }] },
        { key: { id: 'k3', name: 'Pages', type: 'number' }, values: [{ blockID: 'r1', type: 'number', number: { content: 412, isNotEmpty: true, formattedContent: '412.00' } }] },
        { key: { id: 'k4', name: 'Read', type: 'checkbox' }, values: [{ blockID: 'r2', type: 'checkbox', checkbox: { checked: true } }] },
        { key: { id: 'k5', name: 'Started', type: 'date' }, values: [{ blockID: 'r2', type: 'date', date: { content: new Date(2024, 4, 1).getTime(), isNotEmpty: true, isNotTime: true } }] },
      ],
      views: [{ id: 'v1', type: 'table', table: { columns: [{ id: 'k1' }, { id: 'k2' }, { id: 'k3' }, { id: 'k4' }, { id: 'k5' }, { id: 'k9', hidden: true }], rowIds: ['r1', 'r2'] } }],
    };
    const result = await read(workspace(
      [{ name: `${DOC}.sy`, data: sy(DOC, 'Books', [{ Type: 'NodeAttributeView', AttributeViewID: 'av1' }, { Type: 'NodeAttributeView', AttributeViewID: 'av-gone' }]) }],
      [{ name: 'data/storage/av/av1.json', data: JSON.stringify(view) }],
    ));
    expect(result.notes[0]!.body).toBe([
      '**Reading list**', '',
      '| Book | Tags | Pages | Read | Started |', '| --- | --- | --- | --- | --- |',
      '| Dune | sf, classic | 412.00 |   |   |', '| Emma |   |   | ✓ | 2024-05-01 |',
    ].join('\n'));
    expect(result.transforms).toContain('Turned 1 database into a table.');
    expect(result.warnings).toContain('1 database could not be read from the export and was left out.');
  });
});

describe('SiYuan ids as creation times', () => {
  const now = new Date(2025, 0, 1).getTime();
  it.each([
    ['a valid id', '20240501123000-abcdefg', new Date(2024, 4, 1, 12, 30, 0)],
    ['a month that does not exist', '20241301123000-abcdefg', null],
    ['the thirty-first of a short month', '20240431123000-abcdefg', null],
    ['a year before 1900', '18991231235959-abcdefg', null],
    ['more than a day ahead', '20250103000000-abcdefg', null],
    ['no digits', 'not-an-id', null],
  ])('%s', (_name, id, expected) => {
    expect(idTime(id, now)).toEqual(expected);
  });

  it('dates a document by its id, and by the zip entry when the id says nothing', async () => {
    const odd = '20241399000000-abcdefg';
    const entryDate = new Date(2023, 2, 4, 5, 6, 8);
    const result = await read(workspace([
      { name: `${DOC}.sy`, data: sy(DOC, 'Dated', [p(text('x'))]) },
      { name: `${odd}.sy`, data: sy(odd, 'Undated', [p(text('y'))]), modified: entryDate },
    ]));
    const byTitle = new Map(result.notes.map((note) => [note.title, note]));
    expect(byTitle.get('Dated')!.createdAt).toBe(new Date(2024, 4, 1, 12, 30, 0).toISOString());
    expect(byTitle.get('Undated')!.createdAt).toBe(entryDate.toISOString());
  });
});

describe('SiYuan encrypted notebooks and failures', () => {
  const SECRET = '20240101090000-secret1';
  const sealed = new Uint8Array([0x53, 0x45, 0x4e, 0x43, 1, 2, 3, 4]);

  it('skips an encrypted notebook by name and the other notebooks still import', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Open', [p(text('x'))]) }], [
      { name: `data/${SECRET}/.siyuan/conf.json`, data: JSON.stringify({ name: 'Diary' }) },
      { name: `data/${SECRET}/20240101100000-aaaaaaa.sy`, data: sealed },
      { name: `data/${SECRET}/20240101110000-bbbbbbb.sy`, data: sealed },
    ]));
    expect(result.notes.map((note) => note.title)).toEqual(['Open']);
    expect(result.warnings).toContain('Skipped the encrypted notebook "Diary". Unlock it in SiYuan, right-click it and pick Export > SiYuan .sy.zip, then import that zip.');
  });

  it('counts encrypted documents of a notebook that is otherwise readable', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Open', [p(text('x'))]) }, { name: '20240101100000-aaaaaaa.sy', data: sealed }]));
    expect(result.warnings).toContain('Skipped 1 encrypted document. Unlock its notebook in SiYuan and export it as a .sy.zip.');
  });

  it.each([
    ['a file that is not a zip', new File(['plain text'], 'notes.zip'), NOT_SIYUAN],
    ['a zip of something else', zipFile([{ name: 'readme.md', data: '# Hi' }]), NOT_SIYUAN],
    ['a workspace without documents', zipFile([{ name: `data/${BOX}/.siyuan/conf.json`, data: '{}' }]), NO_DOCUMENTS],
    ['documents that cannot be read', zipFile(workspace([{ name: `${DOC}.sy`, data: '{ broken' }])), NO_DOCUMENTS],
    ['only encrypted notebooks', zipFile([{ name: `data/${SECRET}/20240101100000-aaaaaaa.sy`, data: sealed }]), ALL_ENCRYPTED],
  ])('fails on %s', async (_name, file, message) => {
    await expect(readSiyuan(file, () => {})).rejects.toThrow(message);
  });

  it('skips a damaged document and reports it', async () => {
    const result = await read(workspace([{ name: `${DOC}.sy`, data: sy(DOC, 'Fine', [p(text('x'))]) }, { name: '20240101100000-aaaaaaa.sy', data: '{ broken' }]));
    expect(result.notes).toHaveLength(1);
    expect(result.warnings).toContain('Skipped 1 document that could not be read.');
  });
});

describe('SiYuan Markdown export', () => {
  const ASSET = 'image-20240501123000-abcdefg.png';

  it('goes through the Markdown files reader with titles, folders, note-links and asset names tidied', async () => {
    const progress: string[] = [];
    const result = await readSiyuan(zipFile([
      { name: 'Travel/Trips.md', data: '# Trips 2024\n\nSee [Rome](Trips/Rome.md) and [the plan](siyuan://blocks/20240501123000-abcdefg).\n[gone](siyuan://blocks/20200101000000-zzzzzzz)' },
      { name: 'Travel/Trips/Rome.md', data: `# Rome\n\n![${ASSET}](../assets/${ASSET})\n<video controls="controls" src="https://media.example/r.mp4"></video>\n<div class="x">\nraw\n</div>\n\n[list-20240501123000-abcdefg.txt](assets/list-20240501123000-abcdefg.txt)` },
      { name: `Travel/assets/${ASSET}`, data: 'PNG' },
      { name: 'Travel/assets/list-20240501123000-abcdefg.txt', data: 'a list' },
    ], 'Travel.zip'), (text) => progress.push(text));
    expect(result.source).toBe('siyuan');
    expect(progress[0]).toBe('Reading documents…');
    const byTitle = new Map(result.notes.map((note) => [note.title, note]));
    expect([...byTitle.keys()].sort()).toEqual(['Rome', 'Trips 2024']);
    expect(byTitle.get('Trips 2024')!.body).toBe('See [[Rome]] and the plan.\ngone');
    expect(byTitle.get('Rome')!.folderPath).toEqual(['Trips']);
    const rome = byTitle.get('Rome')!.body;
    expect(rome).toMatch(/^!\[image\.png\]\(mdfile:\d{6}\)\n<https:\/\/media\.example\/r\.mp4>\n```html\n<div class="x">\nraw\n<\/div>\n```\n\n\[list\.txt\]\(assets\/list-20240501123000-abcdefg\.txt\)$/);
    expect([...result.blobs!.values()].map((blob) => blob.name)).toEqual(['image.png']);
    expect(result.transforms).toContain('Turned 2 HTML blocks, frames, audio, video or widgets into links or code blocks.');
    expect(result.warnings).toEqual(expect.arrayContaining([
      '2 block references point at blocks that are not in the export. Their anchor text is kept.',
      '1 linked file is a type a Markdown import cannot carry across, such as .txt files. Its name is kept. The SiYuan .sy.zip export brings it along.',
    ]));
  });
});
