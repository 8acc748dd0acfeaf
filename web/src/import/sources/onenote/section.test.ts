import { describe, expect, it } from 'vitest';
import { richHtmlToMarkdown } from '../../richHtml';
import { readRevisionStore, StoreError, type StoreFailure } from './revisionStore';
import { type LinkTarget, sectionPages } from './section';
import { PAGE_ONE, PAGE_ONE_CREATED, PAGE_ONE_MODIFIED, PAGE_TWO, PICTURE_BYTES, sectionFixture } from './sectionFixture';
import { guidBytes, type RevisionStart } from './storeTesting';

const toPage = (address: string): LinkTarget => (address.includes(`page-id=${PAGE_TWO}`) ? { kind: 'page', path: 'page-2.html' } : { kind: 'text' });

describe('sectionPages', () => {
  it('reads pages in page series order with titles, levels, dates, tags, files and counts', () => {
    const pages = sectionPages(readRevisionStore(sectionFixture()));
    expect(pages.map((page) => [page.id.split('#')[0], page.title, page.level])).toEqual([
      [PAGE_ONE, 'Trip plans', 1],
      [PAGE_TWO, 'Packing list', 2],
    ]);
    const [first, second] = pages;
    expect([first!.created, first!.modified]).toEqual([PAGE_ONE_CREATED.getTime(), PAGE_ONE_MODIFIED.getTime()]);
    expect([second!.created, second!.modified]).toEqual([null, null]);
    expect(first!.tags).toEqual(['Important']);
    // The ink, the equation (two runs in a row, one equation) and the recorded clip.
    expect(first!.noForm).toBe(3);
    expect(first!.files.map((file) => [file.name, file.picture, file.data])).toEqual([
      ['map.png', true, PICTURE_BYTES],
      ['tickets.pdf', false, null],
    ]);
  });

  it('assembles the content as HTML the rich HTML conversion turns into Markdown', () => {
    const [first, second] = sectionPages(readRevisionStore(sectionFixture()));
    const paths = new Map(first!.files.map((file) => [file.path, `key:${file.name}`]));
    const markdown = richHtmlToMarkdown(first!.html(toPage), {
      attachment: (path) => paths.get(path) ?? null,
      noteTitle: (path) => (path === 'page-2.html' ? 'Packing list' : null),
    }).markdown;
    expect(markdown.split('\n\n')).toEqual([
      'Pack the **bold** bag and see [[Packing list]]',
      '- [x] Book the train\n- [ ] Renew passport',
      // A list right after another takes the second marker, so the two stay apart.
      '* Snacks\n  - Apples',
      // Two lines in a monospaced font, one after the other, make one code block.
      '```\nlet seats = 2\nbook(seats)\n```',
      '|  |  |\n| --- | --- |\n| Day | Place |',
      '![Route](key:map.png)',
      '[tickets.pdf](key:tickets.pdf)',
      // The equation is left out, its words around it kept.
      'Cost: per seat',
    ]);
    expect(markdown).not.toContain('Trip plans');
    expect(richHtmlToMarkdown(second!.html(toPage)).markdown).toBe('Socks');
  });

  it('keeps only the text of a link its caller settles as text', () => {
    const [first] = sectionPages(readRevisionStore(sectionFixture({ link: 'onenote:https://elsewhere.example/Notebook/Other.one#Page' })));
    expect(richHtmlToMarkdown(first!.html(toPage)).markdown.split('\n\n')[0]).toBe('Pack the **bold** bag and see Packing list');
  });

  // Sections begin their revisions with the newer starts and id tables, tables of contents with the
  // older ones; each ends here with a later revision of another role that holds nothing.
  it.each<[RevisionStart, 'older' | 'newer']>([
    ['start4', 'older'],
    ['start6', 'newer'],
    ['start7', 'newer'],
    ['start6', 'older'],
  ])('finds the content revision begun with %s and the %s id table', (revisionStart, idTableStart) => {
    const store = readRevisionStore(sectionFixture({ layout: { revisionStart, idTableStart, laterRevision: true } }));
    expect(sectionPages(store).map((page) => page.title)).toEqual(['Trip plans', 'Packing list']);
  });

  it('answers a password-protected section as encrypted, with no pages', () => {
    const store = readRevisionStore(sectionFixture({ encrypted: true }));
    expect(store.encrypted).toBe(true);
    expect(sectionPages(store)).toEqual([]);
  });
});

describe('readRevisionStore', () => {
  const failure = (bytes: Uint8Array): StoreFailure => {
    try {
      readRevisionStore(bytes);
    } catch (error) {
      if (error instanceof StoreError) return error.kind;
      throw error;
    }
    throw new Error('expected a store error');
  };
  const withBytes = (change: (bytes: Uint8Array) => void): Uint8Array => {
    const bytes = sectionFixture();
    change(bytes);
    return bytes;
  };
  // The root list's offset, from the header.
  const rootList = (bytes: Uint8Array): number => new DataView(bytes.buffer).getUint32(172, true);

  it.each<[string, Uint8Array, StoreFailure]>([
    ['a file shorter than a header', new Uint8Array(100), 'not-onenote'],
    ['another file type', withBytes((bytes) => bytes.set(guidBytes('{00000000-1111-2222-3333-444444444444}'), 0)), 'not-onenote'],
    ['the online packaging', sectionFixture({ online: true }), 'online'],
    ['a list without its header', withBytes((bytes) => (bytes[rootList(bytes)] = 0)), 'damaged'],
    ['a root list past the end', withBytes((bytes) => bytes.set([0xff, 0xff, 0xff, 0x7f], 172)), 'damaged'],
    ['a node larger than its list', withBytes((bytes) => (bytes[rootList(bytes) + 18] = 0xff)), 'damaged'],
  ])('refuses %s', (_, bytes, kind) => {
    expect(failure(bytes)).toBe(kind);
  });
});
