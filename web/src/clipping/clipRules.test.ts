import { describe, expect, it } from 'vitest';
import {
  CLIP_MAX_BODY_BYTES, clipFits, clipNoteBody, clipNotesBySource, countFailures, decodeClipText, isShortText, pictureFileName, placePictures, plainMarkdown, refreshTarget,
} from './clipRules';

const latin1 = (text: string) => Uint8Array.from(text, (char) => char.charCodeAt(0));
const labels = { source: 'Source', image: 'Image', formatDate: (date: Date) => `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()}` };

describe('page text', () => {
  it.each([
    ['the header charset wins over the page', 'text/html; charset="ISO-8859-1"', '<meta charset="utf-8"><p>caf\xe9</p>', 'café'],
    ['a meta charset near the start', 'text/html', '<meta http-equiv="Content-Type" content="text/html; charset=windows-1251"><p>\xcf\xf0\xe8</p>', 'При'],
    ['an unknown label falls through to the next', 'text/html; charset=x-nothing', '<meta charset="latin1"><p>\xe9</p>', 'é'],
    ['nothing named reads as UTF-8', 'text/html', '<p>\xc3\xa9</p>', 'é'],
  ])('%s', (_name, contentType, bytes, expected) => {
    expect(decodeClipText(latin1(bytes), contentType)).toContain(expected);
  });

  it('ignores a meta charset past the first 2,048 bytes', () => {
    const late = `${' '.repeat(2_050)}<meta charset="latin1"><p>\xc3\xa9</p>`;
    expect(decodeClipText(latin1(late), 'text/html')).toContain('é');
  });

  it.each([
    ['3 seconds', '<meta http-equiv="refresh" content="3; url=/next">', 'https://a.example/next'],
    ['0 seconds, a comma, quotes and capitals', '<META HTTP-EQUIV=Refresh CONTENT="0,URL=\'https://b.example/x\'">', 'https://b.example/x'],
    ['5 seconds, relative', '<meta http-equiv="refresh" content="5;url=page2">', 'https://a.example/dir/page2'],
    ['10 seconds', '<meta http-equiv="refresh" content="10; url=/next">', null],
    ['no address', '<meta http-equiv="refresh" content="3">', null],
    ['not a web address', '<meta http-equiv="refresh" content="1; url=javascript:alert(1)">', null],
    ['past the first 20,000 characters', `${'x'.repeat(20_000)}<meta http-equiv="refresh" content="1; url=/late">`, null],
  ])('refresh target: %s', (_name, html, expected) => {
    expect(refreshTarget(html, 'https://a.example/dir/page')).toBe(expected);
  });
});

describe('plain text and sizes', () => {
  it('escapes every ASCII punctuation mark and keeps paragraphs', () => {
    expect(plainMarkdown('  # Title  \n\n\n<b>a</b>   *b*\n \n\n[x](y) 1.5')).toBe('\\# Title\n\n\\<b\\>a\\<\\/b\\> \\*b\\*\n\n\\[x\\]\\(y\\) 1\\.5');
  });

  it('counts each picture reference at its written size, at least 64 bytes', () => {
    const picture = { src: 'https://a.example/p.png', alt: 'A' };
    const reference = '![A](zq-clip:0)';
    const filler = (bytes: number) => 'x'.repeat(bytes - reference.length - 64);
    expect(clipFits({ markdown: `${filler(CLIP_MAX_BODY_BYTES)}${reference}`, images: [picture] })).toBe(true);
    expect(clipFits({ markdown: `${filler(CLIP_MAX_BODY_BYTES + 1)}${reference}`, images: [picture] })).toBe(false);
    // A long source costs its own length plus 32.
    const long = { src: `https://a.example/${'p'.repeat(200)}`, alt: '' };
    const cost = long.src.length + 32;
    expect(clipFits({ markdown: `${'x'.repeat(CLIP_MAX_BODY_BYTES - cost - reference.length)}![](zq-clip:0)`, images: [long] })).toBe(true);
    expect(clipFits({ markdown: `${'x'.repeat(CLIP_MAX_BODY_BYTES - cost - reference.length + 2)}![](zq-clip:0)`, images: [long] })).toBe(false);
    // Multi-byte text counts in UTF-8 bytes.
    expect(clipFits({ markdown: 'é'.repeat(CLIP_MAX_BODY_BYTES / 2), images: [] })).toBe(true);
    expect(clipFits({ markdown: `${'é'.repeat(CLIP_MAX_BODY_BYTES / 2)}x`, images: [] })).toBe(false);
  });

  it.each([
    ['299 letters', 'a'.repeat(299), true],
    ['300 letters', 'a'.repeat(300), false],
    ['marks, spaces, link targets and pictures do not count', `${'a '.repeat(298)}# * _ \` [ ] | > ~ = - \\ [t](https://long.example/${'z'.repeat(400)}) ![${'q'.repeat(50)}](zq-clip:0)`, true],
    ['each Han, kana or Hangul character weighs three', '漢'.repeat(50) + 'か'.repeat(25) + '한'.repeat(25), false],
    ['99 of them stay short', '漢'.repeat(99) + 'a'.repeat(2), true],
  ])('short text: %s', (_name, markdown, short) => {
    expect(isShortText(markdown)).toBe(short);
  });
});

describe('writing the note body', () => {
  it.each([
    ['https://a.example/img/Big%20Cat.large.JPG?x=1', 'image/jpeg', 'Big Cat.large.jpg'],
    ['https://a.example/pic', 'image/webp; q=1', 'pic.webp'],
    ['https://a.example/', 'image/png', 'image.png'],
    ['https://a.example/%E0%A4.png', 'image/gif', 'image.gif'],
    ['https://a.example/a.svg', 'image/svg+xml', 'a.jpg'],
    [`https://a.example/${'n'.repeat(100)}.png`, 'image/heic', `${'n'.repeat(80)}.heic`],
  ])('stores %s as %s', (src, type, name) => {
    expect(pictureFileName(src, type)).toBe(name);
  });

  const images = [
    { src: 'https://a.example/one.png', alt: 'One' },
    { src: 'https://a.example/two_(b).png', alt: 'Two [b]', caption: 'Caption' },
    { src: 'https://a.example/three.png', alt: '' },
  ];

  it('points stored pictures at the store and leaves the others as links to their source', () => {
    const markdown = '![One](zq-clip:0)\n\n![Two \\[b\\]](zq-clip:1 "Caption")\n\n![](zq-clip:2) and ![x](zq-clip:7)';
    const uuid = '0123abcd-0123-0123-0123-0123456789ab';
    const placed = placePictures(markdown, images, [{ uuid }, { failure: 'failed' }, { failure: 'limit' }], labels);
    expect(placed).toBe(`![One](zq:img/${uuid})\n\n[Image: Caption](https://a.example/two_\\(b\\).png)\n\n[Image](https://a.example/three.png) and \\[Image\\]`);
  });

  it('drops skipped pictures and the empty links they leave', () => {
    const markdown = 'See [![One](zq-clip:0)](https://a.example/big) here.\n\n![](zq-clip:2)\n\nEnd';
    expect(placePictures(markdown, images, [{ failure: 'skipped' }, { failure: 'skipped' }, { failure: 'skipped' }], labels)).toBe('See  here.\n\nEnd');
  });

  it.each([
    ['a plain date as a local day', { byline: 'Ann *B*', published: '2026-03-04T23:30:00-08:00' }, 'https://www.a.example/p_(1)#top', '[Source](https://www.a.example/p_\\(1\\)#top) · a.example · Ann \\*B\\* · 2026/3/4'],
    ['an unreadable date is left out', { byline: '', published: 'soon' }, 'https://a.example/', '[Source](https://a.example/) · a.example'],
    ['another date through the parser', { byline: '', published: 'March 5, 2026' }, 'https://a.example/', '[Source](https://a.example/) · a.example · 2026/3/5'],
  ])('source line: %s', (_name, clip, url, line) => {
    expect(clipNoteBody('Text', clip, url, labels)).toBe(`${line}\n\nText`);
  });

  it('counts saved, storage-full and failed pictures, not skipped ones', () => {
    expect(countFailures([{ uuid: 'a' }, { failure: 'storage' }, { failure: 'storage' }, { failure: 'failed' }, { failure: 'limit' }, { failure: 'skipped' }])).toEqual({ saved: 1, storageFull: 2, failed: 2 });
  });

  it('finds the newest clipped note of an address, whatever its spelling', () => {
    const note = (id: string, clipSource: string, updatedAt: string, extra = {}) => ({ id, type: 'note', updatedAt, trackers: { clipSource }, ...extra });
    const found = clipNotesBySource([
      note('old', 'https://A.example/p', '2026-01-01'),
      note('new', 'https://a.example/p', '2026-02-01'),
      note('gone', 'https://a.example/p', '2026-03-01', { trashed: 1 }),
      note('link', 'https://a.example/p', '2026-04-01', { type: 'link' }),
      { id: 'plain', type: 'note', updatedAt: '2026-05-01' },
    ]);
    expect([...found].map(([key, item]) => [key, item.id])).toEqual([['https://a.example/p', 'new']]);
  });
});
