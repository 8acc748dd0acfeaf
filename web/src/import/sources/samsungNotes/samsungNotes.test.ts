import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { convertText, nameParts, readSamsungNotes } from './samsungNotes';

const NONE = 'No .txt or .docx files found. Expected a .zip containing Samsung Notes exports, or a single .txt/.docx file.';
const INVALID_DOCX = 'Invalid .docx: missing word/document.xml';
const NO_TAGS = 'Samsung Notes exports do not include tags or folders. You can tag imported notes after import.';
const TEXT_ONLY = 'Text exports lose formatting (bold, italic, etc.). For richer imports, export as Word (.docx) instead.';

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const docx = (body: string, extra: FixtureEntry[] = []): Uint8Array =>
  buildZip([{ name: 'word/document.xml', data: `<?xml version="1.0"?><w:document ${W}><w:body>${body}</w:body></w:document>` }, ...extra]);
const para = (text: string, runProperties = '') => `<w:p><w:r><w:rPr>${runProperties}</w:rPr><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
const asFile = (data: Uint8Array | string, name: string) => new File([typeof data === 'string' ? data : new Uint8Array(data)], name);
const read = (data: Uint8Array | string, name: string) => readSamsungNotes(asFile(data, name), () => {});

describe('Samsung Notes text', () => {
  it.each([
    ['bullets become list items', '• one\n• two', '- one\n- two'],
    ['an empty box becomes an open task', '[  ] buy milk', '- [ ] buy milk'],
    ['ticked boxes in any case become done tasks', '[✓] a\n[X] b\n[v] c', '- [x] a\n- [x] b\n- [x] c'],
    ['four or more line breaks shrink to three', 'a\n\n\n\n\nb', 'a\n\n\nb'],
    ['a bullet without its space stays text', '•tight', '•tight'],
  ])('%s', (_name, input, expected) => {
    expect(convertText(input).body).toBe(expected);
  });

  it.each([
    ['Shopping_240501_123000.txt', 'Shopping', new Date(2024, 4, 1, 12, 30, 0).getTime()],
    ['Plain name.txt', 'Plain name', null],
    ['Bad date_241341_123000.txt', 'Bad date', null],
    ['folder/Trip_230102_080910.docx', 'Trip', new Date(2023, 0, 2, 8, 9, 10).getTime()],
  ])('%s gives its title and time', (name, title, time) => {
    expect(nameParts(name)).toEqual({ title, time });
  });
});

describe('Samsung Notes import', () => {
  it('reads a zip of text and Word notes with their dates, titles and pictures', async () => {
    const rels = { name: 'word/_rels/document.xml.rels', data: '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="p1" Type="image" Target="media/dot.png"/></Relationships>' };
    const picture = '<w:p><w:r><w:drawing><a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" r:embed="p1"/></w:drawing></w:r></w:p>';
    const entryDate = new Date(2022, 5, 7, 10, 0, 0);
    const zip = buildZip([
      { name: 'Groceries_240501_123000.txt', data: 'Groceries\n• eggs\n[  ] bread\n\n\n\n\nend' },
      { name: 'Dated_240501_123000.txt', data: 'text', modified: entryDate },
      { name: 'Report_230102_080910.docx', data: docx(`${para('Report')}${para('Big', '<w:b/>')}${picture}`, [rels, { name: 'word/media/dot.png', data: 'PNG' }]) },
      { name: 'Broken.docx', data: 'not a zip' },
      { name: 'Empty.docx', data: buildZip([{ name: 'other.xml', data: '<x/>' }]) },
      { name: '_240501_123000.txt', data: '\n\n' },
    ]);
    const result = await read(zip, 'notes.zip');
    expect(result.source).toBe('samsung-notes');
    const byTitle = new Map(result.notes.map((note) => [note.title, note]));
    expect([...byTitle.keys()].sort()).toEqual(['Dated', 'Groceries', 'Report']);
    expect(byTitle.get('Groceries')!.body).toBe('- eggs\n- [ ] bread\n\n\nend');
    expect(byTitle.get('Groceries')!.createdAt).toBe(new Date(2024, 4, 1, 12, 30).toISOString());
    expect(byTitle.get('Dated')!.createdAt).toBe(entryDate.toISOString());
    expect(byTitle.get('Report')!.body).toBe('**Big**\n\n![](samsungimg:000001)');
    expect(new TextDecoder().decode(result.blobs!.get('samsungimg:000001')!.data)).toBe('PNG');
    expect(result.notes.every((note) => note.tags.length === 0 && note.folderPath === undefined)).toBe(true);
    expect(result.transforms).toEqual([
      'Parsed 1 Word document with rich formatting.',
      'Preserved bold, italic, underline, and strikethrough in 1 note.',
      'Converted list formatting in 1 note.',
      'Converted checkboxes to native task lists in 1 note.',
      'Found 1 image to import.',
      'Cleaned up excess whitespace in 1 note.',
    ]);
    expect(result.warnings).toEqual(['Skipped 1 empty note with no title and no body.', NO_TAGS]);
  });

  it('reads a Word note that LibreOffice wrote, with its title, marks, list and picture', async () => {
    // Written by tools/office-fixtures from the flat source beside it.
    const name = 'Packing_240501_123000.docx';
    const result = await read(new Uint8Array(readFileSync(resolve(process.cwd(), 'tests/fixtures/office', name))), name);
    expect(result.notes.map((note) => [note.title, note.createdAt])).toEqual([['Packing', new Date(2024, 4, 1, 12, 30).toISOString()]]);
    expect(result.notes[0]!.body).toBe('Do not forget the **passport** and the *charger*.\n\n- Boots\n- Rain jacket\n\n![](samsungimg:000001)');
    const picture = result.blobs!.get('samsungimg:000001')!.data;
    expect([...picture.subarray(1, 4)].map((code) => String.fromCharCode(code)).join('')).toBe('PNG');
  });

  it('reads a single text file and says what text exports lose', async () => {
    const result = await read('Hello\nworld', 'Hello.txt');
    expect(result.notes.map((note) => [note.title, note.body])).toEqual([['Hello', 'world']]);
    expect(result.warnings).toEqual([NO_TAGS, TEXT_ONLY]);
  });

  it.each([
    ['a zip without notes', buildZip([{ name: 'a.pdf', data: 'x' }]), 'a.zip', NONE],
    ['a zip whose only Word file is damaged', buildZip([{ name: 'a.docx', data: 'x' }]), 'a.zip', NONE],
    ['a single .docx without its main part', buildZip([{ name: 'other.xml', data: '<x/>' }]), 'a.docx', INVALID_DOCX],
    ['a single .docx that is not a zip', 'plain', 'a.docx', INVALID_DOCX],
    ['a text file with no title and no body', '  \n', '_240501_123000.txt', NONE],
  ])('%s fails with its text', async (_name, data, name, message) => {
    await expect(read(data, name)).rejects.toThrow(message);
  });
});
