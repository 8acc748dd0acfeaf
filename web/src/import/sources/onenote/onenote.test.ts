import { zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { gcabCabinet } from '../../cabTesting';
import { readOneNote } from './onenote';
import { PICTURE_BYTES, plainSection, sectionFixture, tableOfContents } from './sectionFixture';

// Even seconds: cabinets and zips keep MS-DOS times, in two-second steps.
const FILE_DATE = Date.UTC(2024, 0, 2, 3, 4, 6);

/**
 * A notebook folder: its table of contents orders "Trip" after "Later" by their ordering numbers,
 * unlike the order it stores them in and the file order.
 */
const notebook = (): Record<string, Uint8Array> => ({
  'Travel.onetoc2': tableOfContents(['Trip.one', 'Later.one'], [20, 10]),
  'Trip.one': sectionFixture(),
  'Later.one': plainSection([{ title: 'Someday', body: 'Iceland' }], 0x10),
  'Plans/Budget.one': plainSection([{ title: 'Costs', body: 'Trains' }], 0x20),
  'Plans/Locked.one': plainSection([{ title: 'Secret', body: 'hidden' }], 0x30, true),
  'Broken.one': new Uint8Array(2_000).fill(7),
  'OneNote_RecycleBin/Old.one': plainSection([{ title: 'Gone', body: 'x' }, { title: 'Gone too', body: 'y' }], 0x40),
});

const file = (data: Uint8Array, name: string): File => new File([data as Uint8Array<ArrayBuffer>], name, { lastModified: FILE_DATE });

async function failure(data: Uint8Array, name: string): Promise<string> {
  try {
    await readOneNote(file(data, name), () => undefined);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('expected the import to fail');
}

async function expectNotebook(data: Uint8Array, name: string): Promise<void> {
  const progress: string[] = [];
  const result = await readOneNote(file(data, name), (text) => progress.push(text));
  expect(progress).toEqual(['Reading the OneNote notebook…']);
  expect(result.source).toBe('onenote');
  expect(result.notes.map((note) => [note.title, note.folderPath?.join('/')])).toEqual([
    ['Someday', 'Travel/Later'],
    ['Trip plans', 'Travel/Trip'],
    ['Packing list', 'Travel/Trip'],
    // A section group its table of contents does not name comes last.
    ['Costs', 'Travel/Plans/Budget'],
  ]);
  const trip = result.notes[1]!;
  expect(trip.tags).toEqual(['Important']);
  expect(trip.body).toContain('see [[Packing list]]');
  expect(trip.createdAt).toBe('2023-03-04T10:00:00.000Z');
  expect(trip.updatedAt).toBe('2023-06-06T08:30:00.000Z');
  // A page without dates takes its section file's.
  expect(result.notes[2]!.createdAt).toBe(new Date(FILE_DATE).toISOString());
  const [key, blob] = [...result.blobs!.entries()][0]!;
  expect(trip.body).toContain(`![Route](${key})`);
  expect(blob.data).toEqual(PICTURE_BYTES);
  expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Budget', 'Later', 'Plans', 'Travel', 'Trip']);
  expect(result.transforms).toEqual([
    'Rebuilt 5 folders from your notebooks (4 notes filed).',
    'Kept 1 subpage as a note next to its page.',
    'Converted 1 internal link into a note-link.',
    'Converted 2 checklists into native task lists.',
    'Preserved 1 table.',
    'Preserved 1 code block.',
    'Imported 1 attachment.',
    'Kept the note tags of 1 page as tags.',
  ]);
  expect(result.warnings).toEqual([
    'Left out 1 password-protected section. Remove its password in OneNote and export again to bring it along.',
    'Left out 1 section that could not be read.',
    'Left out 3 drawings, audio clips and equations that have no form here.',
    '1 picture or file was not in the package and is left out.',
    "Left out 2 pages from the notebook's recycle bin.",
  ]);
}

describe('readOneNote', () => {
  it('reads a zipped notebook folder in table of contents order, filed by notebook, group and section', async () => {
    const zip = zipSync(Object.fromEntries(Object.entries(notebook()).map(([path, data]) => [`Travel/${path}`, data])), { mtime: new Date(FILE_DATE) });
    await expectNotebook(zip, 'Travel.zip');
  });

  it('reads the same notebook from a OneNote package', async () => {
    await expectNotebook(gcabCabinet(notebook(), FILE_DATE), 'Travel.onepkg');
  });

  it('reads one section with no notebook level, links to pages elsewhere keeping their text', async () => {
    const result = await readOneNote(file(sectionFixture({ link: 'onenote:Other.one#Far&section-id={0}&page-id={99999999-0000-4000-8000-000000000000}&end' }), 'Trip.one'), () => undefined);
    expect(result.notes.map((note) => note.folderPath)).toEqual([['Trip'], ['Trip']]);
    expect(result.notes[0]!.body.split('\n\n')[0]).toBe('Pack the **bold** bag and see Packing list');
    expect(result.warnings).toContain('1 OneNote link points outside this notebook and keeps only its text.');
  });

  const split = (() => {
    const bytes = new Uint8Array(40);
    bytes.set([0x4d, 0x53, 0x43, 0x46]);
    bytes[25] = 1;
    bytes[30] = 2;
    return bytes;
  })();

  it.each<[string, () => Uint8Array, string, string]>([
    ['a package split over files', () => split, 'Travel.onepkg', 'This OneNote package is split over several files. Export the notebook again as one OneNote Package and drop that file here.'],
    ['a damaged package', () => split.map((byte, index) => (index === 30 ? 0 : index === 26 ? 9 : byte)), 'Travel.onepkg', 'This OneNote file is damaged and cannot be read. Export the notebook again from OneNote and try that file.'],
    [
      'a section kept online',
      () => sectionFixture({ online: true }),
      'Trip.one',
      'This section is in the format OneNote keeps online, which only OneNote reads. Open the notebook in OneNote for Windows, pick File > Export > Notebook > OneNote Package, and drop that .onepkg file here.',
    ],
    ['a file that is no notebook', () => new TextEncoder().encode('just text'), 'notes.txt', 'This is not a OneNote notebook. In OneNote for Windows, pick File > Export > Notebook > OneNote Package, and drop the .onepkg file here.'],
    ['a zip without sections', () => zipSync({ 'a.md': new TextEncoder().encode('# a') }), 'export.zip', 'This is not a OneNote notebook. In OneNote for Windows, pick File > Export > Notebook > OneNote Package, and drop the .onepkg file here.'],
    [
      'a notebook whose every section is locked',
      () => zipSync({ 'A.one': plainSection([{ title: 'a', body: 'b' }], 0x10, true) }),
      'Locked.zip',
      'Every section in this notebook is password protected. Unlock the sections in OneNote, remove their passwords, export again and drop the new file here.',
    ],
    ['a notebook without pages', () => zipSync({ 'A.one': plainSection([], 0x10) }), 'Empty.zip', 'No pages found in this OneNote notebook.'],
  ])('fails on %s with its text', async (_, data, name, text) => {
    expect(await failure(data(), name)).toBe(text);
  });
});
