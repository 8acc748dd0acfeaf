import { describe, expect, it } from 'vitest';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readCraft } from './craft';

const noProgress = () => {};
const zipFile = (entries: FixtureEntry[], name = 'craft.zip') => new File([buildZip(entries) as Uint8Array<ArrayBuffer>], name);
const single = async (text: string) => (await readCraft(new File([text], 'Doc.md'), noProgress)).notes[0]!.body;

describe('Craft Markdown forms', () => {
  it.each([
    ['highlights, but not word::word pairs', 'a ::bright:: b and std::vector', 'a ==bright== b and std::vector'],
    ['a maths block, its blank edge lines trimmed', 'x\n\n$$\n\na^2\n\n$$', 'x\n\n$$\na^2\n$$'],
    ['a maths line and inline maths', '$$E=mc^2$$\nso $$x$$ holds', '$$E=mc^2$$\nso $x$ holds'],
    ['a toggle as a closed fold callout', '+ Details\n\n  first\n    nested\nafter', '> [!fold]- Details\n> first\n>  nested\nafter'],
    ['a block decoration typed by its emoji', '> > 💡 Try it\n> > more\n\ntext', '> [!tip]+\n> Try it\n> more\n\ntext'],
    ['a decoration without emoji is a note', '> > plain', '> [!note]+\n> plain'],
    ['entities in links decoded, unsafe addresses dropped', '[Tom &amp; Jerry](https://e.com/?a=1&amp;b=2) [x](javascript:alert&#40;1&#41;)', '[Tom & Jerry](https://e.com/?a=1&b=2) x'],
    ['nothing inside code', '`::keep::`\n```\n> > fenced\n```', '`::keep::`\n```\n> > fenced\n```'],
  ])('%s', async (_, text, expected) => {
    expect(await single(text)).toBe(expected);
  });
});

describe('readCraft', () => {
  it('reads a Markdown export: folders, links by name and path, dead links, daily notes and empty roots', async () => {
    const parsed = await readCraft(
      zipFile([
        { name: 'Space/Projects/Plan.md', data: 'See [[Budget]], [[Gone|old]], [the budget](Budget.md) and [[Budget#^abc|block]]\n\n- [ ] one\n- [x] two' },
        { name: 'Space/Projects/Budget.md', data: '::money::' },
        { name: 'Space/Task Inbox.md', data: '' },
        { name: 'Space/2024.05.01.md', data: 'a day' },
        { name: 'Space/2024.05.02.md', data: '  ' },
      ]),
      noProgress,
    );
    expect(parsed.notes.map((note) => [note.title, note.folderPath])).toEqual([
      ['Plan', ['Projects']],
      ['Budget', ['Projects']],
      ['2024.05.01', []],
    ]);
    expect(parsed.notes[0]!.body).toBe('See [[Budget]], [[Gone|old]], [[Budget|the budget]] and [[Budget|block]]\n\n- [ ] one\n- [x] two');
    expect(parsed.notes[2]!.createdAt).toBe(new Date(2024, 4, 1, 12, 0, 0).toISOString());
    expect(parsed.transforms).toEqual([
      'Rebuilt 1 folder from your Craft space.',
      'Imported 1 Craft task list.',
      'Converted 3 internal links into note-links.',
      'Preserved highlights.',
    ]);
    expect(parsed.warnings).toEqual(['1 internal link points to a Craft document outside this export and kept its title as a note-link.']);
  });

  it('reads TextBundles named after their bundle, with their pictures', async () => {
    const parsed = await readCraft(
      zipFile([
        { name: 'Work/Notes.textbundle/text.md', data: 'Hello ![](assets/p.png)' },
        { name: 'Work/Notes.textbundle/assets/p.png', data: 'PNG' },
        { name: 'Work/Stray.md', data: 'not a bundle' },
      ], 'export.textpack'),
      noProgress,
    );
    expect(parsed.notes).toHaveLength(1);
    expect(parsed.notes[0]).toMatchObject({ title: 'Notes', body: 'Hello ![](crfile:000001)' });
    expect(parsed.blobs?.size).toBe(1);
  });

  it.each([
    ['a file that is no zip', new File(['nope'], 'x.zip')],
    ['a zip without documents', zipFile([{ name: 'a.png', data: 'x' }])],
  ])('fails on %s with its how-to', async (_, file) => {
    await expect(readCraft(file, noProgress)).rejects.toThrow('No Craft documents found in this file.');
  });
});
