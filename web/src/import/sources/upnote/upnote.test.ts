import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { TEXT_COLORS } from '../../../editor/colorPalette';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readUpnote, upnoteHtmlToMarkdown, type UpnoteCounts } from './upnote';

const noProgress = () => {};
const zipFile = (entries: FixtureEntry[], name = 'backup.zip') => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name);
const snapshot = (records: { type: string; data: Record<string, unknown> }[]) => new Uint8Array(gzipSync(records.map((record) => JSON.stringify(record)).join('\n')));

describe('UpNote note HTML', () => {
  const convert = (html: string, title = '') => {
    const counts: UpnoteCounts = { sections: 0, colors: 0, missing: 0, tags: [] };
    const links = {
      file: (name: string) => (name === 'a.png' ? 'upfile:000001' : null),
      note: (id: string) => (id === 'n2' ? 'Other' : null),
      fileName: (id: string) => (id === 'f1' ? 'a.png' : null),
    };
    return { markdown: upnoteHtmlToMarkdown(html, title, links, counts), counts };
  };

  it.each([
    ['drops the title repeated at the top', '<p>My note</p><p>body</p>', 'My note', 'body'],
    ['checklists from data-checked', '<ul><li data-checked="true">done</li><li data-checked="false">open</li></ul>', '', '- [x] done\n- [ ] open'],
    ['a formula alone a block, inline ones wrapped', '<p><span data-upnote-formula="x^2">x2</span></p><p>so <span data-upnote-formula="y">y</span> holds</p>', '', '$$x^2$$\n\nso $y$ holds'],
    ['text colours from the palette', '<p><span class="shine-text-red">warm</span></p>', '', `<span style="color: ${TEXT_COLORS.red}">warm</span>`],
    ['note-links by id, keeping another text as alias', '<p><a data-note-id="n2">see</a> <a href="upnote://x-callback-url/openNote?noteId=n2">Other</a> <a data-note-id="gone">gone</a></p>', '', '[[Other|see]] [[Other]] gone'],
    ['local files to attachments, missing ones as text', '<p><img src="http://localhost:3000/images/a.png"><a href="files/b.pdf">b</a></p>', '', '![](upfile:000001)b'],
    ['collapsible sections as fold callouts', '<details><summary>More</summary><p>inside</p></details>', '', '> [!fold]- More\n> inside'],
    ['files by their id through the backup\'s file records', '<p><a data-file-id="f1">shown name</a> <img data-file-id="f1" src="blob:x"> <a data-file-id="f9">lost</a><img data-file-id="f9" src="blob:y"></p>', '', '[shown name](upfile:000001) ![](upfile:000001) lost'],
    ['a first row of only bold cells as the header', '<table><tr><td><b>A</b></td><td><strong>B</strong> </td><td></td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>', '', '| **A** | **B** |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |'],
    ['a first row with plain text stays a row', '<table><tr><td><b>A</b></td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>', '', '|  |  |\n| --- | --- |\n| **A** | b |\n| 1 | 2 |'],
  ])('%s', (_, html, title, expected) => {
    expect(convert(html, title).markdown).toBe(expected);
  });

  it('counts the files it cannot find', () => {
    expect(convert('<p><a data-file-id="f9">lost</a><img data-file-id="f9" src="blob:y"><img src="files/zz.png"><img src="https://e.com/p.png"></p>').counts.missing).toBe(3);
  });

  it('reads tag links as tags and keeps their text', () => {
    const { markdown, counts } = convert('<p><a href="upnote://x-callback-url/tag/view?tag=work">#work</a> x</p>');
    expect(markdown).toBe('#work x');
    expect(counts.tags).toEqual(['work']);
  });
});

describe('readUpnote', () => {
  it('reads the newest snapshot of the newest backup: notebooks, pins, trash, templates and files', async () => {
    const records = [
      { type: 'notebooks', data: { id: 'b1', title: 'Work' } },
      { type: 'notebooks', data: { id: 'b2', title: 'Clients', parent: 'b1' } },
      { type: 'notebooks', data: { id: 'b3', title: 'Home' } },
      { type: 'lists', data: { id: 'notebooks_b2', content: '["n1"]' } },
      { type: 'lists', data: { id: 'notebooks_b3', content: '["n1","n2"]' } },
      { type: 'files', data: { id: 'f7', name: 'r.pdf' } },
      { type: 'notes', data: { id: 'n1', title: 'Plan', html: '<p>Plan</p><p>See <img src="files/a.png"> and <a data-note-id="n2">n2</a>, <a data-file-id="f7">the report</a></p>', createdAt: Date.UTC(2024, 0, 1), updatedAt: Date.UTC(2024, 0, 2), pinned: true } },
      { type: 'notes', data: { id: 'n2', title: 'Shopping', html: '<p>milk</p>', trashed: true, template: true } },
      { type: 'notes', data: { id: 'n3', title: 'Gone', html: '<p>x</p>', deleted: true } },
    ];
    const parsed = await readUpnote(
      zipFile([
        { name: 'UpNote/1700000000/data/1700000000.upnx', data: snapshot([{ type: 'notes', data: { id: 'old', title: 'Old' } }]) },
        { name: 'UpNote/1800000000/data/1800000001.upnx', data: 'not gzip' },
        { name: 'UpNote/1800000000/data/1800000000.upnx', data: snapshot(records) },
        { name: 'UpNote/1800000000/files/a.png', data: 'PNG' },
        { name: 'UpNote/1800000000/files/r.pdf', data: 'PDF' },
      ]),
      noProgress,
    );
    expect(parsed.notes.map((note) => note.title)).toEqual(['Plan', 'Shopping']);
    expect(parsed.notes[0]).toMatchObject({ folderPath: ['Work', 'Clients'], tags: ['Home'], starred: 1, createdAt: '2024-01-01T00:00:00.000Z', updatedAt: '2024-01-02T00:00:00.000Z', body: 'See ![](upfile:000002) and [[Shopping|n2]], [the report](upfile:000001)' });
    expect(parsed.notes[1]).toMatchObject({ folderPath: ['Home'], tags: ['template'], trashed: 1 });
    expect([...(parsed.blobs?.entries() ?? [])].map(([key, blob]) => [key, blob.name])).toEqual([['upfile:000001', 'r.pdf'], ['upfile:000002', 'a.png']]);
    expect(parsed.transforms).toEqual([
      'Rebuilt 3 notebooks as folders (2 notes filed).',
      '1 note lived in more than one notebook; kept the first as the folder and the others as tags.',
      'Marked 1 pinned or bookmarked note as Pinned.',
      'Moved 1 trashed note to the trash.',
      'Imported 1 template as a note tagged #template.',
    ]);
  });

  it.each([
    ['a file that is no zip', new File(['nope'], 'x.zip'), 'Could not read that file as a zip.'],
    ['an empty zip', zipFile([]), 'That zip is empty.'],
    ['a zip without snapshots or notes', zipFile([{ name: 'a.txt', data: 'x' }]), 'No UpNote snapshot found in that zip.'],
    ['snapshots that do not read', zipFile([{ name: 'data/1.upnx', data: 'x' }]), "The backup's data snapshots could not be read."],
  ])('fails on %s', async (_, file, text) => {
    await expect(readUpnote(file, noProgress)).rejects.toThrow(text);
  });

  it('reads per-note exports from zips inside the zip, Markdown only where no HTML of its name exists', async () => {
    const inner = buildZip([
      { name: 'Trip.html', data: '<html><head><title>Trip</title></head><body><p>Trip</p><p>Go <a href="upnote://x-callback-url/tag/view?tag=travel">#travel</a></p></body></html>' },
      { name: 'Trip.md', data: '# Trip\nshadowed' },
      { name: 'Plan.md', data: '# Plan\n|  |  |\n| --- | --- |\n| **A** | **B** |\n\n![](files/p.png) ![](files/gone.png) [doc](files/gone.pdf)' },
      { name: 'p.png', data: 'PNG' },
    ]);
    const parsed = await readUpnote(zipFile([{ name: 'export.zip', data: inner }]), noProgress);
    expect(parsed.notes.map((note) => note.title)).toEqual(['Trip', 'Plan']);
    expect(parsed.notes[0]).toMatchObject({ body: 'Go #travel', tags: ['travel'] });
    expect(parsed.notes[1]!.body).toBe('| **A** | **B** |\n| --- | --- |\n\n![](upfile:000001)  [doc](files/gone.pdf)');
    expect(parsed.warnings[0]).toMatch(/^These are UpNote's per-note HTML exports/);
    expect(parsed.warnings[1]).toBe('2 files were referenced by the notes but not in the zip. Export the note again and share the whole zip UpNote produces, without unpacking it.');
    expect(parsed.transforms).toEqual(["Repaired UpNote's markdown quirks (spacer tags, escaped math).", 'Kept the inline #tags on 1 note.']);
  });

  it('does not take Markdown files named by a UUID for per-note exports', async () => {
    await expect(readUpnote(zipFile([{ name: '0f8fad5b-d9cb-469f-a165-70867728950e.md', data: 'x' }]), noProgress)).rejects.toThrow('No UpNote snapshot found in that zip.');
  });

  it('reads a per-note Markdown export with its repairs and warning', async () => {
    const parsed = await readUpnote(new File(['# Formula\n\n## <br>\nSee $$\\\\frac{1}{2}$$<br>'], 'note.md'), noProgress);
    expect(parsed.notes[0]).toMatchObject({ title: 'Formula', body: 'See $$\\frac{1}{2}$$' });
    expect(parsed.warnings[0]).toMatch(/^This is UpNote's per-note Markdown export/);
  });
});
