import { describe, expect, it } from 'vitest';
import { buildBookmarksHtml } from '../../../export/bookmarksNetscape';
import type { Folder } from '../../../folders/folders';
import { parseLinkBody } from '../../../vault/bodies';
import { buildZip } from '../../zipTesting';
import { NOT_BOOKMARKS, NO_BOOKMARKS, NO_PAGE_IN_ZIP, SEVERAL_PAGES_IN_ZIP, addDateTime, bookmarksImport, bookmarksText, decodeEntities } from './bookmarks';
import { NOT_RAINDROP, raindropImport } from './raindrop';

const NOW = new Date('2025-06-01T00:00:00Z');
const page = (inner: string) => `<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n${inner}\n</DL><p>\n`;

describe('browser bookmark files', () => {
  it('gives a Firefox bookmark with tags and a keyword the browser tags, the keyword in the body', () => {
    const [plain, tagged] = bookmarksImport(page(`
      <DT><A HREF="https://github.com/" ADD_DATE="1700000000" SHORTCUTURL="gh" TAGS="work,Ref, work">GitHub</A>
      <DT><A href='https://example.test/a' shortcuturl=ex tags="ex,more">Example</A>`), NOW).notes;
    expect(plain!.browserTags).toEqual(['work', 'ref', 'gh']);
    expect(plain!.tags).toEqual([]);
    expect(parseLinkBody(plain!.body)).toEqual({ url: 'https://github.com/', keyword: 'gh', keywordTag: false, notes: '' });
    expect(parseLinkBody(tagged!.body).keywordTag).toBe(true);
    expect(tagged!.browserTags).toEqual(['ex', 'more']);
  });

  it.each([
    ['seconds', '1700000000', '2023-11-14T22:13:20.000Z'],
    ['milliseconds', '1700000000123', '2023-11-14T22:13:20.123Z'],
    ['microseconds (16 digits)', '1700000000123456', '2023-11-14T22:13:20.123Z'],
    ['nothing', undefined, null],
    ['not a number', '12ab', null],
  ])('reads ADD_DATE in %s', (_name, value, iso) => {
    expect(addDateTime(value)).toBe(iso);
  });

  it('files bookmarks under Bookmarks by their folders; toolbar, unfiled and unnamed folders add no level', () => {
    const parsed = bookmarksImport(page(`
      <DT><H3 PERSONAL_TOOLBAR_FOLDER="true">Bookmarks bar</H3>
      <DL><p>
        <DT><H3 ADD_DATE="1">News / Daily</H3>
        <DL><p>
          <DT><A HREF="https://news.test/">news.test</A>
          <DD>Morning &amp; evening &#x1F4F0; &nope;
          <DT><H3></H3>
          <DL><p><DT><A HREF="https://deep.test/x">Deep &lt;one&gt;</A></DL><p>
        </DL><p>
        <DT><A HREF="place:sort=8">Most Visited</A>
      </DL><p>
      <DT><A HREF="https://top.test/">Top</A>`), NOW);
    expect(parsed.notes.map((note) => [note.title, note.folderPath, parseLinkBody(note.body).notes])).toEqual([
      ['', ['Bookmarks', 'News - Daily'], 'Morning & evening 📰 &nope;'],
      ['Deep <one>', ['Bookmarks', 'News - Daily'], ''],
      ['Top', ['Bookmarks'], ''],
    ]);
    expect(parsed.warnings).toEqual(['1 browser-only shortcut was left out. It is something like Most Visited, which works only inside the browser.']);
    const names = new Map(parsed.folders!.map((folder) => [folder.id, folder]));
    const deep = names.get(parsed.notes[1]!.folderId!);
    expect([names.get(deep!.parentId!)?.name, deep?.name]).toEqual(['Bookmarks', 'News - Daily']);
  });

  it.each([
    ['text without links or lists', '<p>hello</p>', NOT_BOOKMARKS],
    ['a list with no web link', page('<DT><A HREF="javascript:void(0)">x</A>'), NO_BOOKMARKS],
  ])('fails for %s', (_name, html, message) => {
    expect(() => bookmarksImport(html, NOW)).toThrow(message);
  });

  it.each([
    ['Safari\'s zip', [{ name: 'Safari Export/Passwords.csv', data: 'x' }, { name: 'Safari Export/index.htm', data: 'no' }, { name: 'Safari Export/BOOKMARKS.HTML', data: 'yes' }], 'yes'],
    ['a zip of one page', [{ name: 'mine.htm', data: 'yes' }], 'yes'],
    ['a zip without a page', [{ name: 'a.csv', data: 'x' }], NO_PAGE_IN_ZIP],
    ['a zip of two other pages', [{ name: 'a.html', data: 'x' }, { name: 'b.html', data: 'y' }], SEVERAL_PAGES_IN_ZIP],
  ])('finds the page in %s', async (_name, entries, expected) => {
    const reading = bookmarksText(new Blob([buildZip(entries) as Uint8Array<ArrayBuffer>]));
    if (expected === 'yes') await expect(reading).resolves.toBe('yes');
    else await expect(reading).rejects.toThrow(expected);
  });

  it('decodes numeric entities only within Unicode, surrogates excluded', () => {
    expect(decodeEntities('&#65;&#x110000;&#xD800;&QUOT;')).toBe('A&#x110000;&#xD800;"');
  });

  it('reads back its own export with folder paths, tags, keywords and notes', () => {
    const folders: Folder[] = [
      { id: 'root', name: 'Bookmarks', parentId: null, order: 0 },
      { id: 'work', name: 'Work', parentId: 'root', order: 0 },
      { id: 'docs', name: 'Docs', parentId: 'work', order: 0 },
    ];
    const body = (url: string, keyword = '', notes = '', keywordTag = false) => JSON.stringify({ url, ...(keyword ? { keyword } : {}), ...(keywordTag ? { keywordTag } : {}), ...(notes ? { notes } : {}) });
    const html = buildBookmarksHtml([
      { title: 'Spec "draft"', body: body('https://w3.test/?a=1&b=2', 'w3', 'Read <soon>', true), tags: ['std', 'w3'], createdAt: '2024-01-02T03:04:05.000Z', folderId: 'docs' },
      { title: '', body: body('https://plain.test/'), tags: [], createdAt: '2024-01-02T03:04:05.000Z', folderId: 'root' },
    ], folders);
    const parsed = bookmarksImport(html, NOW);
    expect(parsed.notes.map((note) => [note.title, note.folderPath, note.browserTags ?? [], parseLinkBody(note.body), note.createdAt])).toEqual([
      ['', ['Bookmarks'], [], { url: 'https://plain.test/', keyword: '', keywordTag: false, notes: '' }, '2024-01-02T03:04:05.000Z'],
      ['Spec "draft"', ['Bookmarks', 'Work', 'Docs'], ['std', 'w3'], { url: 'https://w3.test/?a=1&b=2', keyword: 'w3', keywordTag: true, notes: 'Read <soon>' }, '2024-01-02T03:04:05.000Z'],
    ]);
  });
});

describe('Raindrop CSV', () => {
  const header = 'id,title,note,excerpt,url,folder,tags,created,cover,highlights,favorite';
  it('files bookmarks by collection, joins notes and highlights, stars favourites and counts what it leaves out', () => {
    const parsed = raindropImport([
      header,
      '1,Docs,My note,An excerpt,https://docs.test/,Work / Dev/Ops,"a, b",2024-05-01T10:00:00.000Z,https://img.test/c.png,"- line one",true',
      '2,https://u.test/,,,https://u.test/,Unsorted,,,,,false',
      '3,Local,,,file:///home/me,Work,,,,,',
    ].join('\n'), NOW);
    expect(parsed.notes.map((note) => [note.title, note.folderPath, note.tags, note.starred ?? false, parseLinkBody(note.body).notes, note.createdAt])).toEqual([
      ['Docs', ['Bookmarks', 'Work', 'Dev-Ops'], ['a', 'b'], true, 'My note\n\nAn excerpt\n\nHighlights\n- line one', '2024-05-01T10:00:00.000Z'],
      ['', ['Bookmarks'], [], false, '', NOW.toISOString()],
    ]);
    expect(parsed.warnings).toEqual([
      '1 bookmark was left out because its address is not a web link.',
      "1 cover picture was not imported. The bookmark shows the website's icon instead.",
    ]);
  });

  it('refuses a CSV without its columns', () => {
    expect(() => raindropImport('title,link\nA,https://a.test', NOW)).toThrow(NOT_RAINDROP);
  });
});
