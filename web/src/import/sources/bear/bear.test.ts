import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_COLORS } from '../../../editor/colorPalette';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { bearBody, bearTitle, readBear, readBearTags } from './bear';

const noProgress = () => {};
const zipFile = (entries: FixtureEntry[], name = 'Backup.bear2bk') => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name);
const info = (fields: Record<string, unknown>) => JSON.stringify({ type: 'net.daringfireball.markdown', 'net.shinyfrog.bear': fields });

describe('Bear tags', () => {
  it.each([
    ['a plain and a nested tag, the deepest path the folder', 'Call #clients and #work/clients/acme today', ['clients', 'work/clients/acme'], ['work', 'clients', 'acme']],
    ['a multi-word tag, ended by its closing hash', 'see #two words# here', ['two words'], []],
    ['ties between paths of one depth go by name', '#b/x #a/y', ['b/x', 'a/y'], ['a', 'y']],
    ['repeats in another case count once', '#Work #work', ['Work'], []],
    ['no tags in code, headings, links or numbers', '`#code`\n## Heading #no\n[x](#anchor) https://e.com/#frag <a#b> #123\nC# too\n```\n#fenced\n```', [], []],
    ['trailing punctuation is not part of a tag', 'done #home.', ['home'], []],
  ])('%s', (_, body, tags, folder) => {
    const result = readBearTags(body);
    expect(result.tags).toEqual(tags);
    expect(result.folder).toEqual(folder);
  });

  it('tags a path longer than a tag can hold by its last segment and counts it', () => {
    const result = readBearTags('#projects/customers/very-long-client-name');
    expect(result).toMatchObject({ tags: ['very-long-client-name'], folder: ['projects', 'customers', 'very-long-client-name'], shortened: 1 });
  });

  it('drops the closing hash of multi-word tags from the body', () => {
    expect(readBearTags('a #two words# b').body).toBe('a #two words b');
  });
});

describe('Bear text', () => {
  it.each([
    ['the first line, without its marks and state', '\n# Trip <!-- {"collapsed":true} -->\n\nbody\nmore', 'Trip', 'body\nmore'],
    ['a plain first line', 'Groceries\nmilk', 'Groceries', 'milk'],
    ['nothing at all', '\n\n', '', ''],
  ])('titles by %s', (_, text, title, body) => {
    expect(bearTitle(text)).toEqual({ title, body });
  });

  it('converts highlights, underlines and state, and sets tables and maths apart', () => {
    const counts = { highlights: 0, underlines: 0, headingLinks: 0, state: 0 };
    const body = bearBody('==🟢go== ==🟡plain== ==x== ~under~ ~~strike~~\n![](a.png)<!-- {"width":120} -->\ntext\n| a |\n| - |\ntext\n$$x$$\n`~code~`', counts);
    expect(body).toBe(`<mark style="background-color: ${HIGHLIGHT_COLORS.green}">go</mark> ==plain== ==x== <u>under</u> ~~strike~~\n![](a.png)\ntext\n\n| a |\n| - |\ntext\n\n$$x$$\n\`~code~\``);
    expect(counts).toEqual({ highlights: 1, underlines: 1, headingLinks: 0, state: 1 });
  });
});

describe('readBear', () => {
  it('reads a backup of TextBundles with their state, dates, tags as folders, links and attachments', async () => {
    const entries: FixtureEntry[] = [
      { name: 'Backup/Plan.textbundle/text.md', data: '# Plan\n\nFor #work/clients/acme with ![](assets/scan.png) and [gone](assets/gone.pdf)\nSee [[Notes/Budget|the budget]] and [other](bear://x-callback-url/open-note?id=B-2)' },
      { name: 'Backup/Plan.textbundle/info.json', data: info({ uniqueIdentifier: 'A-1', creationDate: '2024-05-01T10:00:00Z', modificationDate: '2024-05-02T10:00:00Z', pinned: 1, archived: false }) },
      { name: 'Backup/Plan.textbundle/assets/scan.png', data: 'PNG' },
      { name: 'Backup/Plan.textbundle/assets/unused.png', data: 'X' },
      { name: 'Backup/Notes.textbundle/text.md', data: 'Notes\n\n## Budget\n#two words#' },
      { name: 'Backup/Notes.textbundle/info.json', data: info({ uniqueIdentifier: 'B-2', trashed: 1, locked: true }) },
    ];
    const parsed = await readBear(zipFile(entries), noProgress);
    expect(parsed.source).toBe('bear');
    const [plan, notes] = parsed.notes;
    expect(plan).toMatchObject({ title: 'Plan', tags: ['work/clients/acme'], folderPath: ['work', 'clients', 'acme'], starred: 1, archived: 0, createdAt: '2024-05-01T10:00:00.000Z', updatedAt: '2024-05-02T10:00:00.000Z' });
    expect(plan!.body).toBe('For #work/clients/acme with ![](bearatt:000001) and [gone](assets/gone.pdf)\nSee [[Notes#Budget|the budget]] and [[Notes|other]]');
    expect(notes).toMatchObject({ title: 'Notes', tags: ['two words'], trashed: 1, locked: 1, folderPath: [] });
    expect(notes!.body).toBe('## Budget\n#two words');
    expect([...parsed.blobs!.keys()]).toEqual(['bearatt:000001']);
    expect(parsed.folders?.map((folder) => folder.name)).toEqual(['work', 'clients', 'acme']);
    expect(parsed.transforms).toEqual([
      "Read Bear's #tags in 2 notes, nested tags included.",
      'Rebuilt your nested tags as 3 folders, and kept them as tags too.',
      'Pointed 1 note-link at its heading.',
      'Imported 1 attachment.',
    ]);
    expect(parsed.warnings).toEqual(['1 link points at a file that is not in the export. It stays as a link.']);
  });

  it('reads loose Markdown files, but not those in a folder named after a note', async () => {
    const parsed = await readBear(
      zipFile([
        { name: 'Trip.md', data: '---\ntags: [travel]\n---\nTrip\n\n![](Trip/photo.jpg) #Travel', modified: new Date(Date.UTC(2023, 0, 2)) },
        { name: 'Trip/photo.jpg', data: 'JPG' },
        { name: 'Trip/inner.md', data: 'not a note' },
      ], 'export.zip'),
      noProgress,
    );
    expect(parsed.notes).toHaveLength(1);
    expect(parsed.notes[0]).toMatchObject({ title: 'Trip', tags: ['travel'], createdAt: '2023-01-02T00:00:00.000Z', body: '![](bearatt:000001) #Travel' });
  });

  it('fails without notes with its how-to', async () => {
    await expect(readBear(zipFile([{ name: 'a.png', data: 'x' }]), noProgress)).rejects.toThrow('No Bear notes found. In Bear, pick File > Backup Notes..., then drop the .bear2bk file here.');
  });
});
