import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_COLORS, TEXT_COLORS } from '../../../editor/colorPalette';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readAnytype } from './anytype';

const NOT_ANYTYPE = 'This is not an Anytype export. In Anytype, open the space settings, pick Export, choose Any-Block with the JSON format, and drop the zip here.';
const BINARY = "This is Anytype's binary Any-Block export, which only Anytype can read. Export the space again with the JSON format and drop that zip here.";
const NO_PAGES = 'No pages found in this Anytype export.';

type Block = Record<string, unknown> & { id: string };

/** One object snapshot as the Any-Block JSON export writes it. */
function snapshot(details: Record<string, unknown>, blocks: Block[] = [], extra: Record<string, unknown> = {}, sbType = 'Page'): string {
  return JSON.stringify({ sbType, snapshot: { data: { blocks, details, ...extra } } });
}

/** A page whose root holds the given blocks in order, after the title block it always has. */
function page(id: string, name: string, blocks: Block[], details: Record<string, unknown> = {}): FixtureEntry {
  const top = blocks.filter((block) => !blocks.some((other) => (other.childrenIds as string[] | undefined)?.includes(block.id)));
  const root: Block = { id, smartblock: {}, childrenIds: ['title', ...top.map((block) => block.id)] };
  const title: Block = { id: 'title', text: { text: name, style: 'Title' } };
  return { name: `objects/${id}.pb.json`, data: snapshot({ id, name, layout: 0, createdDate: 1714566600, lastModifiedDate: 1714570200, ...details }, [root, title, ...blocks]) };
}

const text = (id: string, body: string, style = 'Paragraph', more: Record<string, unknown> = {}): Block => {
  const { marks, checked, color, ...rest } = more;
  return { id, text: { text: body, style, ...(marks ? { marks: { marks } } : {}), ...(checked !== undefined ? { checked } : {}), ...(color ? { color } : {}) }, ...rest };
};
const mark = (type: string, from: number, to: number, param?: string) => ({ type, range: { from, to }, ...(param ? { param } : {}) });

const zipFile = (entries: FixtureEntry[]) => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], 'export.zip');
const read = (entries: FixtureEntry[]) => readAnytype(zipFile(entries), () => {});
const bodyOf = async (blocks: Block[], extra: FixtureEntry[] = []) => (await read([page('p1', 'Page', blocks), ...extra])).notes[0]!.body;

describe('Anytype pages', () => {
  it.each([
    ['an empty paragraph keeps its line', [text('a', '')], '\u00a0'],
    ['headings by level', [text('a', 'One', 'Header1'), text('b', 'Four', 'Header4')], '# One\n\n#### Four'],
    ['an aligned heading becomes an HTML heading', [text('a', 'Mid <x>', 'Header2', { align: 'AlignCenter' })], '<h2 style="text-align: center">Mid &lt;x&gt;</h2>'],
    ['numbered items restart after another block', [text('a', 'x', 'Numbered'), text('b', 'y', 'Numbered'), text('c', 'z'), text('d', 'w', 'Numbered')], '1. x\n2. y\n\nz\n\n1. w'],
    ['checkboxes by their state', [text('a', 'done', 'Checkbox', { checked: true }), text('b', 'open', 'Checkbox')], '- [x] done\n- [ ] open'],
    ['list children indent under their item', [text('a', 'top', 'Marked', { childrenIds: ['b'] }), text('b', 'under', 'Marked')], '- top\n  - under'],
    ['a toggle becomes a fold with its children quoted', [text('a', 'More', 'Toggle', { childrenIds: ['b'] }), text('b', 'hidden')], '> [!fold]- More\n> hidden'],
    ['a callout takes its kind from its colour', [text('a', 'Careful', 'Callout', { backgroundColor: 'orange' })], '> [!warning]+\n> Careful'],
    ['a code fence outgrows the backticks inside', [text('a', 'a ```` b', 'Code', { fields: { lang: 'python' } })], '`````python\na ```` b\n`````'],
    ['a plain code language is left off', [text('a', 'x', 'Code', { fields: { lang: 'plaintext' } })], '```\nx\n```'],
    ['a divider', [{ id: 'a', div: { style: 'Line' } }], '---'],
    ['columns are read through', [{ id: 'r', layout: { style: 'Row' }, childrenIds: ['c'] }, { id: 'c', layout: { style: 'Column' }, childrenIds: ['a'] }, text('a', 'inside')], 'inside'],
    ['Mermaid stays a diagram', [{ id: 'a', latex: { text: 'graph TD;A-->B', processor: 'Mermaid' } }], '```mermaid\ngraph TD;A-->B\n```'],
    ['a formula', [{ id: 'a', latex: { text: 'x^2' } }], '$$x^2$$'],
    ['a bookmark links with its title', [{ id: 'a', bookmark: { url: 'https://example.org/a b', title: 'Example' } }], '[Example](https://example.org/a%20b)'],
    ['an emoji mark writes its emoji', [text('a', 'go x now', 'Paragraph', { marks: [mark('Emoji', 3, 4, '🚀')] })], 'go 🚀 now'],
    ['header blocks and unknown blocks leave nothing', [{ id: 'f', featuredRelations: {} }, { id: 'a', tableOfContents: {} }, text('b', 'kept')], 'kept'],
    ['a bookmark to an unsafe address keeps its title only', [{ id: 'a', bookmark: { url: 'javascript:alert(1)', title: 'Bad' } }], 'Bad'],
  ])('%s', async (_name, blocks, expected) => {
    expect(await bodyOf(blocks)).toBe(expected);
  });

  it('nests overlapping marks and trims emphasis to the text inside spaces', async () => {
    const body = await bodyOf([text('a', 'bold both italic', 'Paragraph', { marks: [mark('Bold', 0, 10), mark('Italic', 5, 16), mark('Keyboard', 11, 16)] })]);
    expect(body).toBe('**bold *both*** *i`talic`*');
  });

  it.each([
    ['emphasis, strike, underline and keys as tags', 'Header1', [mark('Bold', 0, 4), mark('Italic', 5, 7), mark('Strikethrough', 8, 11), mark('Underscored', 12, 15), mark('Keyboard', 16, 19)], 'bold it del und key <&>', '<h1 style="text-align: right"><strong>bold</strong> <em>it</em> <s>del</s> <u>und</u> <code>key</code> &lt;&amp;&gt;</h1>'],
    ['a safe link as an anchor, an unsafe one as its text', 'Paragraph', [mark('Link', 0, 4, 'https://e.com/a b'), mark('Link', 5, 8, 'javascript:x')], 'site bad', '<p style="text-align: right"><a href="https://e.com/a%20b">site</a> bad</p>'],
    ['colours and a plain highlight', 'Paragraph', [mark('TextColor', 0, 3, 'red'), mark('BackgroundColor', 4, 6, 'yellow')], 'red hi', `<p style="text-align: right"><span style="color: ${TEXT_COLORS.red}">red</span> ${HIGHLIGHT_COLORS.yellow ? `<mark style="background-color: ${HIGHLIGHT_COLORS.yellow}">hi</mark>` : '<mark>hi</mark>'}</p>`],
    ['overlapping marks nest', 'Paragraph', [mark('Bold', 0, 9), mark('Italic', 5, 9)], 'bold both', '<p style="text-align: right"><strong>bold <em>both</em></strong></p>'],
  ])('an aligned block keeps its marks as HTML: %s', async (_name, style, marks, body, expected) => {
    expect(await bodyOf([text('a', body, style, { align: 'AlignRight', marks })])).toBe(expected);
  });

  it('keeps palette colours and drops the others with a count', async () => {
    const result = await read([page('p1', 'Page', [text('a', 'red hi odd', 'Paragraph', { marks: [mark('TextColor', 0, 3, 'red'), mark('BackgroundColor', 4, 6, 'blue'), mark('TextColor', 7, 10, 'chartreuse')] })])]);
    expect(result.notes[0]!.body).toBe(`<span style="color: ${TEXT_COLORS.red}">red</span> <mark style="background-color: ${HIGHLIGHT_COLORS.blue}">hi</mark> odd`);
    expect(result.transforms).toContain('Kept text colors and highlights.');
  });

  it('counts the blocks and colours it drops, but not the page header', async () => {
    const result = await read([
      page('p1', 'Page', [{ id: 'f', featuredRelations: {} }, { id: 'a', tableOfContents: {} }, { id: 'd', div: { style: 'Line' }, backgroundColor: 'red' }, text('c', 'x', 'Code', { backgroundColor: 'blue' })]),
    ]);
    expect(result.warnings).toEqual([
      'Dropped 1 block that has no counterpart here, such as a table of contents, a property block or an inline set.',
      'Dropped the colors of 2 blocks that cannot hold one, such as code blocks, images or dividers.',
    ]);
  });

  it('turns mentions into note-links and keeps the text of pages outside the export', async () => {
    const result = await read([
      page('p1', 'Home', [text('a', 'see Other and Gone', 'Paragraph', { marks: [mark('Mention', 4, 9, 'p2'), mark('Object', 14, 18, 'p9')] })]),
      page('p2', 'Other Page', []),
    ]);
    expect(result.notes[0]!.body).toBe('see [[Other Page|Other]] and Gone');
    expect(result.warnings).toContain('1 link points at a page that is not in the export. Its text is kept.');
  });

  it('keeps a mention in an aligned paragraph as a bracketed note-link, counted once', async () => {
    const result = await read([
      page('p1', 'Home', [text('a', 'see Other and Gone', 'Paragraph', { align: 'AlignCenter', marks: [mark('Mention', 4, 9, 'p2'), mark('Object', 14, 18, 'p9')] })]),
      page('p2', 'Other Page', []),
    ]);
    expect(result.notes[0]!.body).toBe('<p style="text-align: center">see [[Other Page|Other]] and Gone</p>');
    expect(result.transforms).toContain('Converted 1 internal link into a note-link.');
    expect(result.warnings).toContain('1 link points at a page that is not in the export. Its text is kept.');
  });

  it('writes a header row when the first row is marked, else an empty header', async () => {
    const table = (header: boolean): Block[] => [
      { id: 't', table: {}, childrenIds: ['cols', 'rows'] },
      { id: 'cols', layout: { style: 'TableColumns' }, childrenIds: ['c1', 'c2'] },
      { id: 'rows', layout: { style: 'TableRows' }, childrenIds: ['r1', 'r2'] },
      { id: 'r1', tableRow: { isHeader: header }, childrenIds: ['r1-c1', 'r1-c2'] },
      { id: 'r2', tableRow: {}, childrenIds: ['r2-c1', 'r2-c2'] },
      text('r1-c1', 'A'), text('r1-c2', 'B|C'), text('r2-c1', '1'), text('r2-c2', '2'),
    ];
    expect(await bodyOf(table(true))).toBe('| A | B\\|C |\n| --- | --- |\n| 1 | 2 |');
    expect(await bodyOf(table(false))).toBe('|   |   |\n| --- | --- |\n| A | B\\|C |\n| 1 | 2 |');
  });

  it('brings files along under their keys and marks the missing ones', async () => {
    const result = await read([
      page('p1', 'Page', [{ id: 'a', file: { name: 'cat.png', type: 'Image', targetObjectId: 'f1' } }, { id: 'b', file: { name: 'gone.pdf', type: 'File', targetObjectId: 'f2' } }]),
      { name: 'filesObjects/f1.pb.json', data: snapshot({ id: 'f1', name: 'cat', fileExt: 'png', source: 'files/cat.png' }, [], {}, 'FileObject') },
      { name: 'files/cat.png', data: new Uint8Array([1, 2, 3]) },
    ]);
    expect(result.notes[0]!.body).toBe('![cat.png](anyfile:000001)\n\n`[file: gone.pdf - not in the Anytype export]`');
    expect([...result.blobs!.get('anyfile:000001')!.data]).toEqual([1, 2, 3]);
    expect(result.warnings).toContain('1 file is not in the export. A marker line stands in its place. Export with "Include files" to bring it along.');
  });
});

describe('Anytype objects', () => {
  it('files pages by their first collection, ticks tasks and skips sets and templates', async () => {
    const result = await read([
      page('p1', 'Shared', [text('a', 'body')]),
      page('p2', 'Chore', [], { layout: 2, done: true, iconEmoji: '🧹' }),
      { name: 'objects/c1.pb.json', data: snapshot({ id: 'c1', name: 'Work', layout: 14 }, [], { collection: { objects: ['p1'] } }) },
      { name: 'objects/c2.pb.json', data: snapshot({ id: 'c2', name: 'Home', layout: 14 }, [], { collection: { objects: ['p1', 'p2'] } }) },
      { name: 'objects/s1.pb.json', data: snapshot({ id: 's1', name: 'All tasks', layout: 3 }) },
      { name: 'templates/t1.pb.json', data: snapshot({ id: 't1', name: 'Meeting' }, [], {}, 'Template') },
      { name: 'objects/broken.pb.json', data: '{not json' },
    ]);
    expect(result.source).toBe('anytype');
    const byTitle = new Map(result.notes.map((note) => [note.title, note]));
    expect([...byTitle.keys()]).toEqual(['Shared', 'Chore']);
    expect(byTitle.get('Shared')!.folderPath).toEqual(['Work']);
    expect(byTitle.get('Chore')!.folderPath).toEqual(['Home']);
    expect(byTitle.get('Chore')!.body).toBe('- [x] Chore');
    expect(byTitle.get('Shared')!.createdAt).toBe('2024-05-01T12:30:00.000Z');
    expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Home', 'Work']);
    expect(result.transforms).toEqual(expect.arrayContaining(['Rebuilt 2 collections as folders.', 'Turned 1 task into a task you can tick off.']));
    expect(result.warnings).toEqual(
      expect.arrayContaining([
        '1 page is in more than one collection. It went into the folder of the first one.',
        'Skipped 1 set. A set is a saved search, and its pages are imported on their own.',
        'Skipped 1 template. A template is not a note.',
        'Dropped the icon of 1 page.',
        'Skipped 1 file in the export that could not be read.',
      ]),
    );
  });

  it('writes properties on top, options and relations by name', async () => {
    const result = await read([
      page('p1', 'Trip', [text('a', 'Notes')], { status: 'o1', due: new Date(2024, 4, 2, 9, 15).getTime() / 1000, tag: ['o2'] }),
      { name: 'relations/r1.pb.json', data: snapshot({ id: 'r1', relationKey: 'status', name: 'Status' }, [], {}, 'STRelation') },
      { name: 'relations/r2.pb.json', data: snapshot({ id: 'r2', relationKey: 'due', name: 'Due', relationFormat: 4 }, [], {}, 'STRelation') },
      { name: 'relationsOptions/o1.pb.json', data: snapshot({ id: 'o1', name: 'Planned' }, [], {}, 'STRelationOption') },
      { name: 'relationsOptions/o2.pb.json', data: snapshot({ id: 'o2', name: 'travel' }, [], {}, 'STRelationOption') },
    ]);
    expect(result.notes[0]!.body).toBe('- Status: Planned\n- Due: 2024-05-02 09:15\n\nNotes');
    expect(result.notes[0]!.tags).toEqual(['travel']);
  });

  it('drops a single wrapping folder but reads an export folder at the top as is', async () => {
    const wrapped = await read([{ ...page('p1', 'Wrapped', []), name: 'Anytype-2024/objects/p1.pb.json' }]);
    expect(wrapped.notes.map((note) => note.title)).toEqual(['Wrapped']);
  });
});

describe('Anytype Markdown export', () => {
  it('is read as Markdown files with word of what it lost', async () => {
    const result = await read([
      { name: 'Trip.md', data: '---\n# yaml-language-server: $schema=./schemas/page.schema.json\ntitle: Trip\n---\n\nPack the **bags**.\n' },
      { name: 'schemas/page.schema.json', data: '{}' },
    ]);
    expect(result.source).toBe('anytype');
    expect(result.notes.map((note) => note.body.trim())).toEqual(['Pack the **bags**.']);
    expect(result.warnings).toContain(
      "This is Anytype's Markdown export, which has already lost underline, colors, callouts, alignment, code languages and collections. The Any-Block export with the JSON format keeps them.",
    );
  });
});

describe('Anytype failures', () => {
  it.each([
    ['not a zip', new File(['plain text'], 'a.zip'), NOT_ANYTYPE],
    ['an empty zip', zipFile([]), 'That zip is empty.'],
    ['the binary export', zipFile([{ name: 'objects/p1.pb', data: new Uint8Array([8, 1]) }]), BINARY],
    ['a zip of something else', zipFile([{ name: 'notes/a.txt', data: 'hi' }]), NOT_ANYTYPE],
    ['only sets and templates', zipFile([{ name: 'objects/s1.pb.json', data: snapshot({ id: 's1', name: 'S', layout: 3 }) }]), NO_PAGES],
  ])('%s', async (_name, file, message) => {
    await expect(readAnytype(file, () => {})).rejects.toThrow(message);
  });
});
