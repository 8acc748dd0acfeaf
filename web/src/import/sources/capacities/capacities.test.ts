import { describe, expect, it } from 'vitest';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readCapacities } from './capacities';

const NOT_EXPORT = 'This is not a Capacities export. In Capacities, open Settings > Full Export, run Manual Full Export with media included, and drop the zip here.';
const NO_TEXT = 'No pages or other objects with text found in this Capacities export.';
const ZIP_DATE = new Date('2024-06-01T10:00:00Z');

/** One object as the export writes it: front matter lines, a blank line, the body. */
const object = (name: string, front: string[], body = ''): FixtureEntry => ({ name, data: `---\n${front.join('\n')}\n---\n\n${body}` });
const page = (title: string, body: string, more: string[] = [], folder = 'Space/Pages'): FixtureEntry =>
  object(`${folder}/${title}.md`, ['type: Page', `title: ${title}`, ...more], body);
const bytes = (name: string, size = 8): FixtureEntry => ({ name, data: new Uint8Array(size).fill(7) });

const zipFile = (entries: FixtureEntry[]) => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], 'capacities.zip', { lastModified: ZIP_DATE.getTime() });
const read = (entries: FixtureEntry[]) => readCapacities(zipFile(entries), () => {});
const noteNamed = async (entries: FixtureEntry[], title: string) => (await read(entries)).notes.find((note) => note.title === title)!;

describe('Capacities objects', () => {
  it('reads the Markdown files at least two folders deep as objects, and only those', async () => {
    const result = await read([
      page('Kept', 'Text'),
      page('Wrapped', 'Text', [], 'Capacities Export/Space/Pages'),
      object('Pages/Shallow.md', ['type: Page', 'title: Shallow'], 'Text'),
      object('README.md', ['title: Readme'], 'Text'),
    ]);
    expect(result.notes.map((note) => note.title).sort()).toEqual(['Kept', 'Wrapped']);
    expect(result.source).toBe('capacities');
  });

  it.each([
    ['a zip without objects two folders deep', () => zipFile([object('Pages/Shallow.md', ['title: x'], 'Text'), bytes('Space/Images/a.png')])],
    ['a file that is not a zip', () => new File(['just some text'], 'notes.zip')],
  ])('refuses %s as not an export', async (_name, file) => {
    await expect(readCapacities(file(), () => {})).rejects.toThrow(NOT_EXPORT);
  });

  it('fails with the no-text message when no object that becomes a note has text', async () => {
    await expect(
      read([
        page('Only a title', ''),
        object('Space/Queries/Open tasks.md', ['type: Query', 'title: Open tasks'], 'Some query text'),
        object('Space/Images/Photo.md', ['type: Image', 'title: Photo'], '![](Photo.png)'),
        bytes('Space/Images/Photo.png'),
      ]),
    ).rejects.toThrow(NO_TEXT);
  });

  it('takes the title, tags and description from the front matter and lists the other properties', async () => {
    const note = await noteNamed(
      [
        page('Trip', '# Trip\n\nPacking #travel', [
          'aliases: [Journey]', 'icon: 🧳', 'coverImage: cover.png', 'description: Summer plans',
          'tags: [Holiday, travel]',
          'Status: Planned', 'Companions:', '  - Ann', '  - Bo', 'Empty:',
        ]),
      ],
      'Trip',
    );
    expect(note.body).toBe('- Status: Planned\n- Companions: Ann, Bo\n\nSummer plans\n\nPacking #travel');
    expect(note.tags).toEqual(['Holiday', 'travel']);
  });

  it.each([
    ['a block list of links', ['tags:', '  - "[[Tags/Holiday.md|Holiday]]"', '  - "[[Tags/Family.md]]"'], ['Holiday', 'Family']],
    ['an inline list', ['tags: [Holiday, "Family"]'], ['Holiday', 'Family']],
    ['one value holding several links', ['tags: "[[Tags/Holiday.md|Holiday]], [Family](../Tags/Family.md)"'], ['Holiday', 'Family']],
    ['Markdown links', ['tags:', '  - "[Family](../Tags/Family.md)"'], ['Family']],
  ])('reads tags written as %s', async (_name, front, tags) => {
    expect((await noteNamed([page('Tagged', 'Text', front)], 'Tagged')).tags).toEqual(tags);
  });

  it.each([
    ['a title heading repeated in the body is removed', 'Plan', '# Plan\n\nBody', 'Body'],
    ['a different first heading stays', 'Plan', '# Goals\n\nBody', '# Goals\n\nBody'],
    ['only the first heading is compared', 'Plan', 'Intro\n\n# Plan', 'Intro\n\n# Plan'],
  ])('%s', async (_name, title, body, expected) => {
    expect((await noteNamed([page(title, body)], title)).body).toBe(expected);
  });

  it.each([
    ['createdAt and lastUpdated', ['createdAt: 2024-01-02T08:00:00Z', 'lastUpdated: 2024-01-03T08:00:00Z'], '2024-01-02T08:00:00.000Z', '2024-01-03T08:00:00.000Z'],
    ['the date when createdAt is missing', ['date: 2024-02-10T09:30:00Z'], '2024-02-10T09:30:00.000Z', '2024-02-10T09:30:00.000Z'],
    ['the zip date when neither is given', [], ZIP_DATE.toISOString(), ZIP_DATE.toISOString()],
    ['an update before the creation moves up to it', ['createdAt: 2024-01-05T00:00:00Z', 'lastUpdated: 2023-12-01T00:00:00Z'], '2024-01-05T00:00:00.000Z', '2024-01-05T00:00:00.000Z'],
    ['a date far in the future becomes the zip date', ['createdAt: 2999-01-01T00:00:00Z'], ZIP_DATE.toISOString(), ZIP_DATE.toISOString()],
  ])('dates: %s', async (_name, front, createdAt, updatedAt) => {
    const note = await noteNamed([page('Dated', 'Text', front)], 'Dated');
    expect([note.createdAt, note.updatedAt]).toEqual([createdAt, updatedAt]);
  });

  it('makes object types folders, under the space folder only when the export holds several spaces', async () => {
    const one = await read([page('A', 'x'), object('Space/DailyNotes/2024-05-01.md', ['type: DailyNote', 'title: 2024-05-01'], 'y')]);
    expect(one.notes.map((note) => note.folderPath)).toEqual([['DailyNotes'], ['Pages']]);
    expect(one.transforms).toContain('Rebuilt 2 object types as folders.');
    const folderNames = (result: typeof one) => result.folders!.map((folder) => folder.name).sort();
    expect(folderNames(one)).toEqual(['DailyNotes', 'Pages']);

    const two = await read([page('A', 'x', [], 'Work/Pages'), page('B', 'y', [], 'Home/Pages')]);
    expect(two.notes.map((note) => note.folderPath)).toEqual([['Home', 'Pages'], ['Work', 'Pages']]);
    expect(folderNames(two)).toEqual(['Home', 'Pages', 'Pages', 'Work']);
    expect(two.transforms).toContain('Rebuilt 2 object types as folders.');
  });

  it('reports the objects whose properties became a list', async () => {
    const result = await read([page('A', 'x', ['Status: Done']), page('B', 'y', ['Status: Open']), page('C', 'z')]);
    expect(result.transforms).toContain('Kept the properties of 2 objects as a list at the top of their notes.');
  });
});

describe('Capacities links and media', () => {
  const pages = [
    page('Plan', 'See [Goals](Goals.md), [the goals](<Goals.md#Top>) and [[Pages/Goals.md|our goals]].\n\n`[code](Goals.md)`'),
    page('Goals', 'Aims'),
  ];

  it('turns links between objects into note-links and leaves code alone', async () => {
    const note = await noteNamed(pages, 'Plan');
    expect(note.body).toBe('See [[Goals]], [[Goals|the goals]] and [[Goals|our goals]].\n\n`[code](Goals.md)`');
    expect((await read(pages)).transforms).toContain('Converted 3 internal links into note-links.');
  });

  it('keeps only the text of links to objects outside the export, and of unsafe addresses', async () => {
    const result = await read([
      page('Plan', 'Old [idea](../Pages/Trashed%20idea.md), [[Pages/Gone.md|gone page]], [](Lost.md) and [click](javascript:alert(1)) but [web](https://example.org)'),
    ]);
    expect(result.notes[0]!.body).toBe('Old idea, gone page, Lost and click but [web](https://example.org)');
    expect(result.warnings).toContain('3 links point to objects that are not in the export, such as ones in the trash, and keep only their text.');
  });

  it('shows media objects inside the notes that link them, with no note of their own', async () => {
    const result = await read([
      page('Trip', 'Look: [](../Images/Sunset.md)\n\nManual: [the manual](../PDFs/Manual.md)\n\nDirect ![map](../Images/files/map.png)'),
      object('Space/Images/Sunset.md', ['type: Image', 'title: Sunset'], '# Sunset\n\n![Sunset](files/sunset.jpg)'),
      bytes('Space/Images/files/sunset.jpg'),
      object('Space/PDFs/Manual.md', ['type: PDF', 'title: Manual'], '[Manual.pdf](Manual.pdf)'),
      bytes('Space/PDFs/Manual.pdf'),
      bytes('Space/Images/files/map.png'),
    ]);
    expect(result.notes.map((note) => note.title)).toEqual(['Trip']);
    expect(result.notes[0]!.body).toBe('Look: ![Sunset](capfile:000001)\n\nManual: [the manual](capfile:000002)\n\nDirect ![map](capfile:000003)');
    const blobs = result.blobs!;
    expect([...blobs].map(([key, blob]) => [key, blob.name, blob.file ?? false])).toEqual([
      ['capfile:000001', 'sunset.jpg', false],
      ['capfile:000002', 'Manual.pdf', true],
      ['capfile:000003', 'map.png', false],
    ]);
    expect(result.transforms).toContain('Kept 2 images and files inside the notes that show them, with no note of their own.');
    expect(result.warnings).toEqual([]);
  });

  it('keeps a media object with text of its own as a note with its picture, and counts files nobody shows', async () => {
    const result = await read([
      object('Space/Images/Whiteboard.md', ['type: Image', 'title: Whiteboard'], '![](board.png)\n\nNotes from the meeting'),
      bytes('Space/Images/board.png'),
      object('Space/Images/Unused.md', ['type: Image', 'title: Unused'], '![](unused.png)'),
      bytes('Space/Images/unused.png'),
    ]);
    expect(result.notes.map((note) => [note.title, note.body])).toEqual([['Whiteboard', '![](capfile:000001)\n\nNotes from the meeting']]);
    expect(result.warnings).toEqual(['Skipped 1 attachment that none of your notes link to.']);
  });

  it('leaves out queries and collection lists, and links to them keep their text', async () => {
    const result = await read([
      page('Home', 'Open [my queue](../Queries/Queue.md)'),
      object('Space/Queries/Queue.md', ['type: Query', 'title: Queue'], 'query text'),
      object('Space/Collections/Reading.md', ['type: Collection', 'title: Reading'], '- [Home](../Pages/Home.md)'),
      object('Space/Pages/Collections/Travel.md', ['type: Collection', 'title: Travel'], ''),
    ]);
    expect(result.notes.map((note) => [note.title, note.body])).toEqual([['Home', 'Open my queue']]);
    expect(result.warnings).toEqual([
      'Left out 1 query. A query is a saved search in Capacities, with no text of its own.',
      'Left out 2 collection lists. The objects in them come along, without the collections.',
    ]);
  });
});
