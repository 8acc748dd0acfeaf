import { describe, expect, it } from 'vitest';
import { TESSELLARIUM_BACKUP_REFUSAL } from '../../zipReader';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readObsidianCanvas } from '../drawings/obsidianCanvas';
import { obsidianFrontMatter, readObsidian } from './obsidian';

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9]);
const vault = (entries: FixtureEntry[]): File => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], 'vault.zip', { type: 'application/zip' });
const read = (file: File) => readObsidian(file, () => {});
const canvas = (nodes: unknown[]) => JSON.stringify({ nodes, edges: [] });
const scene = JSON.stringify({ type: 'excalidraw', version: 2, elements: [{ id: 'r1', type: 'rectangle', x: 1, y: 2, width: 30, height: 40 }], appState: {}, files: {} });

describe('Obsidian note bodies', () => {
  async function body(text: string, extra: FixtureEntry[] = []): Promise<string> {
    const result = await read(vault([{ name: 'V/Projects/Note.md', data: text }, { name: 'V/Projects/Plan.md', data: 'x' }, ...extra]));
    return result.notes.find((note) => note.title === 'Note')!.body;
  }

  it.each([
    ['a note-link keeps its last segment, heading and label', 'See [[Projects/Plan#Goals|the plan]]', 'See [[Plan#Goals|the plan]]'],
    ['a block reference is dropped', 'See [[Plan#^abc123]]', 'See [[Plan]]'],
    ['a link to a heading only becomes its label', 'Up to [[#Intro|the intro]]', 'Up to the intro'],
    ['a link to a heading only without a label becomes its text', 'Up to [[#Intro]]', 'Up to Intro'],
    ['comments are removed, code keeps them', 'a %%hidden%% b `%%kept%%`', 'a  b `%%kept%%`'],
    ['a comment over lines is removed', 'a\n%%\nhidden\n%%\nb', 'a\n\nb'],
    ['links in code stay', '```\n[[Projects/Plan|x]]\n```', '```\n[[Projects/Plan|x]]\n```'],
    ['runs of blank lines collapse', 'a\n\n\n\nb', 'a\n\nb'],
    ['a note embed stays an embed, as written', 'Embed ![[Projects/Plan#Goals]] and ![[Plan]]', 'Embed ![[Projects/Plan#Goals]] and ![[Plan]]'],
    ['an embed of a file not in the vault stays as written', 'Lost ![[gone.png]]', 'Lost ![[gone.png]]'],
  ])('%s', async (_label, text, expected) => {
    expect(await body(text)).toBe(expected);
  });

  it('points embeds and links of vault files at their stored files', async () => {
    const text = 'Scan: ![[scan.pdf]] pic: ![[Attachments/p.png|200]] link: [[Attachments/p.png]]';
    const result = await read(vault([
      { name: 'V/Projects/Note.md', data: text },
      { name: 'V/Attachments/scan.pdf', data: 'PDF' },
      { name: 'V/Attachments/p.png', data: PNG },
    ]));
    expect(result.notes[0]!.body).toBe('Scan: ![scan.pdf](obsfile:000001) pic: ![p.png](obsfile:000002) link: [p.png](obsfile:000002)');
    expect(new TextDecoder().decode(result.blobs!.get('obsfile:000001')!.data)).toBe('PDF');
    expect(result.transforms).toContain('Brought 1 image and 1 file across from your vault.');
    expect(result.warnings).toEqual([]);
  });
});

describe('Obsidian front matter', () => {
  it('reads inline values, quoted values and hyphen lists, keys in any case', () => {
    const { keys, body } = obsidianFrontMatter('---\nTitle: "A \\"q\\""\naliases:\n  - First\n  - Second\nTags: [a, "b c"]\n---\nBody');
    expect(keys!.get('title')).toBe('A "q"');
    expect(keys!.get('aliases')).toEqual(['First', 'Second']);
    expect(keys!.get('tags')).toEqual(['a', 'b c']);
    expect(body).toBe('Body');
  });

  it('sets titles, dates, tags and places from front matter', async () => {
    const result = await read(vault([
      { name: 'a.md', data: '---\naliases:\n  - Alias title\ndate created: 2024-05-01\ntags:\n  - work\nlocation: 48.85, 2.35\nlocation_name: Paris\n---\nText #inline %%#hidden%%' },
      { name: 'Untitled 2.md', data: 'Body' },
    ]));
    const note = result.notes.find((item) => item.body.startsWith('Text'));
    const untitled = result.notes.find((item) => item.body === 'Body');
    expect(note!.title).toBe('Alias title');
    expect(note!.createdAt).toBe(new Date(2024, 4, 1, 12).toISOString());
    expect(note!.updatedAt).toBe(note!.createdAt);
    expect(note!.tags).toEqual(['work', 'inline']);
    expect((note!.trackers as { location: { lat: number; label?: string } }).location).toMatchObject({ lat: 48.85, label: 'Paris' });
    expect(untitled!.title).toBe('');
    expect(result.transforms).toContain('Extracted tags from 1 note (frontmatter and inline #tags).');
    expect(result.transforms).toContain('1 note had no title. A title will be derived from the first line.');
  });
});

describe('Obsidian vaults', () => {
  it('ignores settings and trash, makes drawings of canvases and Excalidraw notes, and builds folders from all', async () => {
    const result = await read(vault([
      { name: 'V/.obsidian/app.json', data: '{}' },
      { name: 'V/.trash/old.md', data: 'gone' },
      { name: 'V/Sub/.obsidian/x.md', data: 'gone too' },
      { name: 'V/Notes/a.md', data: 'Links [[b]]' },
      { name: 'V/Notes/c.md', data: 'Only an embed ![[a]]' },
      { name: 'V/Boards/board.canvas', data: canvas([{ id: 'n', type: 'file', file: 'Pics/p.png', x: 0, y: 0, width: 10, height: 10 }, { id: 'g', type: 'file', file: 'gone.png', x: 20, y: 0, width: 10, height: 10 }]) },
      { name: 'V/Boards/broken.canvas', data: 'not json' },
      { name: 'V/Sketches/s.excalidraw.md', data: `# Excalidraw Data\n## Drawing\n\`\`\`json\n${scene}\n\`\`\`\n` },
      { name: 'V/Pics/p.png', data: PNG },
      { name: 'V/Pics/unused.pdf', data: 'x' },
    ]));
    expect(result.notes.map((note) => [note.title, note.type, note.folderPath])).toEqual([
      ['a', 'note', ['Notes']],
      ['c', 'note', ['Notes']],
      ['board', 'drawing', ['Boards']],
      ['s', 'drawing', ['Sketches']],
    ]);
    expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Boards', 'Notes', 'Sketches']);
    expect([...result.blobs!.keys()].filter((key) => key.startsWith('canvasimg:'))).toHaveLength(1);
    expect(result.transforms).toEqual([
      'Made 2 drawings from your canvases and Excalidraw drawings.',
      'Rebuilt 3 folders from your vault (4 notes filed).',
      'Preserved [[note links]] in 1 note.',
    ]);
    expect(result.warnings).toEqual([
      'Skipped 1 attachment that none of your notes link to.',
      '1 .canvas file could not be read and was skipped: broken.canvas.',
      '1 picture on a canvas is not in the import, so the drawing shows its file name in its place.',
    ]);
  });

  it('keeps a file over the media cap as a link to its path', async () => {
    const result = await read(vault([{ name: 'n.md', data: '![[big clip.mp4]]' }, { name: 'big clip.mp4', data: 'x', declaredSize: 100_000_001 }]));
    expect(result.notes[0]!.body).toBe('![big clip.mp4](<big clip.mp4>)');
    expect(result.warnings).toEqual(['Skipped 1 file larger than 100 MB, the largest file any plan can sync.']);
  });

  it.each([
    ['the full backup', vault([{ name: 'manifest.json', data: JSON.stringify({ format: 'tessellarium-backup' }) }]), TESSELLARIUM_BACKUP_REFUSAL],
    ['a file that is neither a zip nor a canvas', new File(['hello'], 'notes.txt'), 'This file is not an Obsidian vault. Pick the vault as a .zip, or one .canvas file.'],
  ])('refuses %s', async (_label, file, message) => {
    await expect(read(file)).rejects.toThrow(message);
  });

  it('reads one canvas file as one drawing', async () => {
    const result = await read(new File([canvas([{ id: 'a', type: 'text', text: 'hi', x: 0, y: 0, width: 10, height: 10 }])], 'Board.canvas'));
    expect(result.notes.map((note) => [note.title, note.type])).toEqual([['Board', 'drawing']]);
    expect(result.source).toBe('obsidian');
  });
});

describe('the canvas card', () => {
  it.each([
    ['a vault zip without canvases', [{ name: 'a.md', data: 'x' }], 'This .zip holds no .canvas file. To bring in the notes of a vault, use the Obsidian card under Notes.'],
    ['a zip whose canvases all fail', [{ name: 'a.canvas', data: 'nope' }, { name: 'b.canvas', data: '{"nodes": 3}' }], 'No .canvas file in this .zip could be read.'],
  ])('refuses %s', async (_label, entries, message) => {
    await expect(readObsidianCanvas(vault(entries), () => {})).rejects.toThrow(message);
  });

  it('reads only the canvases of a vault, no notes', async () => {
    const result = await readObsidianCanvas(vault([{ name: 'a.md', data: 'x' }, { name: 'B.canvas', data: canvas([]) }]), () => {});
    expect(result.notes.map((note) => [note.title, note.type])).toEqual([['B', 'drawing']]);
  });
});
