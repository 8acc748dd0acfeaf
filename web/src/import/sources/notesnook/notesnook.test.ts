import { describe, expect, it } from 'vitest';
import type { ParsedImport } from '../../importTypes';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { notesnookTexts, readNotesnook } from './notesnook';

const page = (title: string, meta: Record<string, string>, body: string): string =>
  `<!doctype html><html><head><title>${title}</title>${Object.entries(meta)
    .map(([name, content]) => `<meta name="${name}" content="${content}">`)
    .join('')}</head><body><h1>${title}</h1>${body}</body></html>`;

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9, 9]);
const zipFile = (entries: FixtureEntry[], name = 'notesnook-export.zip') => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name);
const byTitle = (result: ParsedImport, title: string) => result.notes.find((note) => note.title === title)!;

describe('readNotesnook', () => {
  it('reads an HTML export with notebooks, head metadata, attachments, links and rich formatting', async () => {
    const steps: string[] = [];
    const result = await readNotesnook(
      zipFile(
        [
          {
            name: 'notesnook-export/Work/Plan.html',
            data: page('Plan', { 'created-at': '2023-04-05T06:07:08.000Z', 'updated-at': '2023-05-06T07:08:09.000Z', tags: 'alpha, beta', pinned: 'true' }, [
              '<p><span style="color: #e03131">red</span> <span style="color: #000000">black</span> <span style="font-size: 30px">big</span> <span style="font-family: Comic Sans MS">odd</span></p>',
              '<div class="callout collapsed" data-callout-type="warning"><h3>Careful</h3><p>Hot</p></div>',
              '<p><img src="attachments/chart.png" alt="chart"> <a href="../Ideas.html">ideas</a></p>',
            ].join('')),
          },
          { name: 'notesnook-export/Work/attachments/chart.png', data: PNG },
          { name: 'notesnook-export/Work/attachments/unused.pdf', data: '%PDF' },
          { name: 'notesnook-export/Ideas.html', data: page('Ideas', { favorite: 'true' }, '<ul><li><u>one</u></li></ul>') },
        ],
        'notesnook-export (2).zip',
      ),
      (step) => steps.push(step),
    );
    expect(steps).toEqual(['Reading 1 of 2...', 'Extracting 1 attachment...']);
    expect(result.source).toBe('notesnook');
    expect(result.folders!.map((folder) => folder.name)).toEqual(['Work']);

    const plan = byTitle(result, 'Plan');
    expect(plan).toMatchObject({ tags: ['alpha', 'beta'], starred: 1, createdAt: '2023-04-05T06:07:08.000Z', updatedAt: '2023-05-06T07:08:09.000Z', folderId: result.folders![0]!.id });
    expect(plan.body).not.toMatch(/^# Plan/);
    expect(plan.body).toContain('> [!warning]- Careful');
    expect(plan.body).toContain('![chart](nnatt:000001)');
    expect(plan.body).toContain('[[Ideas]]');
    expect(plan.body).toContain('black');
    expect([...result.blobs!.keys()]).toEqual(['nnatt:000001']);
    expect(byTitle(result, 'Ideas')).toMatchObject({ starred: 1, body: '- <u>one</u>' });

    expect(result.transforms).toEqual([
      'Rebuilt 1 folder from your notebooks (1 note filed).',
      'Kept the tags on 1 note.',
      'Marked 2 pinned or favorited notes as Pinned.',
      'Converted 1 internal link into a note-link.',
      'Converted 1 callout, keeping its type, title and fold state.',
      'Preserved underline formatting.',
      "Kept 1 text color, matched to the editor's colors.",
      'Dropped colors the editor cannot show, such as black or white text, keeping the text.',
      "Kept 1 font size, matched to the editor's Small, Large and Huge.",
      'Dropped custom fonts, keeping the text.',
    ]);
    expect(result.warnings).toEqual(['Skipped 1 attachment that none of your notes link to.']);
  });

  it('points Markdown links at the attachments they name and at the notes beside them', async () => {
    const result = await readNotesnook(
      zipFile([
        { name: 'Trips/Plan.md', data: '---\ntitle: Plan\n---\n\n![map](files/map.png) see [packing](../Packing.md)\n' },
        { name: 'Trips/files/map.png', data: PNG },
        { name: 'Packing.md', data: '---\ntitle: Packing\n---\n\ntent\n' },
      ]),
      () => undefined,
    );
    expect(byTitle(result, 'Plan').body).toBe('![map](nnatt:000001) see [[Packing]]');
    expect(result.blobs!.get('nnatt:000001')!.data).toEqual(PNG);
    expect(result.transforms).toContain('Converted 1 internal link into a note-link.');
  });

  it.each([
    ['front matter', '---\ntitle: "Shopping"\ntags: [food, home]\ncreated_at: 2022-01-01T00:00:00.000Z\npinned: true\n---\n\n- [ ] milk\n', notesnookTexts.frontMatterExport(), { title: 'Shopping', tags: ['food', 'home'], starred: 1, createdAt: '2022-01-01T00:00:00.000Z' }],
    ['no front matter', '- [ ] milk\n', notesnookTexts.markdownExport(), { title: 'Shopping', tags: [] }],
  ])('reads a Markdown export with %s and says what it lacks', async (_label, text, warning, expected) => {
    const result = await readNotesnook(zipFile([{ name: 'Shopping.md', data: text }]), () => undefined);
    expect(result.notes[0]).toMatchObject({ ...expected, body: '- [ ] milk' });
    expect(result.warnings).toEqual([warning]);
  });

  it.each([
    ['a backup by its name', new File(['{}'], 'notes.nnbackupz'), notesnookTexts.backup()],
    ['a JSON backup under another name', new File(['{"version":5.9,"type":"web","data":"…"}'], 'notes.zip'), notesnookTexts.backup()],
    ['a backup inside a zip', zipFile([{ name: 'backup.nnbackup', data: '{}' }]), notesnookTexts.backup()],
    ['a file that is no zip', new File(['plain words, not an archive'], 'export.zip'), notesnookTexts.unreadable()],
    ['an empty zip', zipFile([]), notesnookTexts.empty()],
    ['a Text export', zipFile([{ name: 'note.txt', data: 'hello' }]), notesnookTexts.noNotes()],
  ])('fails on %s', async (_label, file, message) => {
    await expect(readNotesnook(file, () => undefined)).rejects.toThrow(message);
  });
});
