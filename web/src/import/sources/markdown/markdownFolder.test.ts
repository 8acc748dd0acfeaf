import { describe, expect, it } from 'vitest';
import { TESSELLARIUM_BACKUP_REFUSAL } from '../../zipReader';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readMarkdownFolder } from './markdownFolder';

const zipFile = (entries: FixtureEntry[], name = 'notes.zip'): File => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name, { type: 'application/zip' });
const localNoon = (year: number, month: number, day: number): string => new Date(year, month - 1, day, 12, 0, 0).toISOString();

describe('a single Markdown file', () => {
  it.each([
    ['a dated file name', '2024-05-01-trip_notes.md', 'Body', '2024 05 01 trip notes'],
    ['an untitled name', 'Untitled 3.md', 'Body', ''],
    ['an empty name', '.md', 'Body', ''],
    ['a front matter title over the name', 'x.md', '---\ntitle: "The \\"real\\" one"\n---\nBody', 'The "real" one'],
  ])('%s', async (_label, name, text, title) => {
    const result = await readMarkdownFolder(new File([text], name, { lastModified: Date.UTC(2023, 0, 2) }), () => {});
    expect(result.notes.map((note) => note.title)).toEqual([title]);
    expect(result.source).toBe('markdown-folder');
    expect(result.transforms.includes('1 note had no title. A title will be derived from the first line.')).toBe(title === '');
  });

  it('reads front matter dates, tags and inline tags, folds disclosure blocks, and dates the rest by the file', async () => {
    const text = '---\ncreated: 2024-05-01\ntags: [a, b]\nfolder: Work/Plans\n---\n\n<details><summary>More</summary>\nx #inline\n</details>\n\n';
    const result = await readMarkdownFolder(new File([text], 'n.md', { lastModified: Date.UTC(2023, 0, 2) }), () => {});
    const [note] = result.notes;
    expect(note!.createdAt).toBe(localNoon(2024, 5, 1));
    expect(note!.updatedAt).toBe(new Date(Date.UTC(2023, 0, 2)).toISOString());
    expect(note!.tags).toEqual(['a', 'b', 'inline']);
    expect(note!.body).toBe('> [!fold]- More\n> x #inline');
    expect(note!.folderPath).toEqual(['Work', 'Plans']);
    expect(result.transforms).toEqual([
      'Restored titles, tags, and timestamps from front-matter.',
      'Read tags written as #hashtags in 1 note.',
      'Rebuilt 2 folders from your files (1 note filed).',
    ]);
  });
});

describe('a zip of Markdown files', () => {
  it('drops the shared top folder, files notes by zip folder over front matter, and links attachments', async () => {
    const entered = new Date(2022, 2, 3, 10, 0, 0);
    const result = await readMarkdownFolder(zipFile([
      { name: 'Export/Root note.md', data: '---\nfolder: Inbox\n---\nSee ![p](images/p.png) and [doc](<docs/a b.pdf>)', modified: entered },
      { name: 'Export/Work/Deep/plan.md', data: '---\nfolder: Elsewhere\n---\nUses ![p](../../images/p.png) and [big](../../big.mp4)' },
      { name: 'Export/images/p.png', data: 'PNG' },
      { name: 'Export/docs/a b.pdf', data: 'PDF' },
      { name: 'Export/big.mp4', data: 'x', declaredSize: 100_000_001 },
      { name: 'Export/unused.csv', data: 'a,b' },
      { name: 'Export/.obsidian/app.json', data: '{}' },
    ]), () => {});
    const byTitle = new Map(result.notes.map((note) => [note.title, note]));
    expect([...byTitle.keys()].sort()).toEqual(['Root note', 'plan']);
    expect(byTitle.get('Root note')!.folderPath).toEqual(['Inbox']);
    expect(byTitle.get('plan')!.folderPath).toEqual(['Work', 'Deep']);
    // Folders come from below the shared top folder only.
    expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Deep', 'Inbox', 'Work']);
    expect(byTitle.get('Root note')!.createdAt).toBe(entered.toISOString());
    expect(byTitle.get('Root note')!.body).toBe('See ![p](mdfile:000001) and [doc](mdfile:000002)');
    expect(byTitle.get('plan')!.body).toBe('Uses ![p](mdfile:000001) and [big](big.mp4)');
    expect(new TextDecoder().decode(result.blobs!.get('mdfile:000002')!.data)).toBe('PDF');
    expect(result.blobs!.get('mdfile:000002')!.file).toBe(true);
    expect(result.blobs!.get('mdfile:000001')!.file).toBeUndefined();
    expect(result.warnings).toEqual([
      'Skipped 1 attachment that none of your notes link to.',
      'Skipped 1 file larger than 100 MB, the largest file any plan can sync.',
    ]);
    expect(result.transforms).toContain('Brought 1 image and 1 file across from your folder.');
    expect(result.transforms).toContain('Rebuilt 3 folders from your files (2 notes filed).');
  });

  it('reports its progress texts', async () => {
    const steps: string[] = [];
    await readMarkdownFolder(zipFile([{ name: 'a.md', data: '![x](x.png)' }, { name: 'x.png', data: 'P' }]), (text) => steps.push(text));
    expect(steps).toEqual(['Reading zip...', 'Found 1 markdown file...', 'Reading attachments... 1 of 1']);
  });

  it('refuses the full backup', async () => {
    const backup = zipFile([{ name: 'manifest.json', data: JSON.stringify({ format: 'tessellarium-backup' }) }, { name: 'notes/a.md', data: 'x' }]);
    await expect(readMarkdownFolder(backup, () => {})).rejects.toThrow(TESSELLARIUM_BACKUP_REFUSAL);
  });
});
