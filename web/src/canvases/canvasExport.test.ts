import { describe, expect, it } from 'vitest';
import { readCanvasDoc, type CanvasDoc } from './canvasDoc';
import { canvasToMarkdown, canvasToSvg, pngSize, wrapText } from './canvasExport';

const words = (key: string) => ({ 'export.untitled': 'Untitled', 'card.image': 'Image', 'card.bookmarkFallback': 'Bookmark', 'card.colorFallback': 'Color' })[key] ?? key;
const doc = (value: object): CanvasDoc => readCanvasDoc(JSON.stringify({ v: 1, ...value }))!;

describe('Markdown export', () => {
  it('writes a mind map as a nested list with escaped labels and encoded links', () => {
    const mindMap = doc({
      kind: 'mindmap',
      mindTree: {
        id: 'root', label: 'Trip', children: [
          { id: 'a', label: 'See [the] sea', link: 'https://example.com/my page (1)', children: [{ id: 'b', label: 'Notes\nhere', link: '[[Packing list]]', children: [] }] },
          { id: 'c', label: '', children: [] },
        ],
      },
    });
    expect(canvasToMarkdown(mindMap, '  ', words)).toBe([
      '# Untitled', '', '- Trip', '  - [See \\[the\\] sea](https://example.com/my%20page%20%281%29)', '    - Notes here ([[Packing list]])', '  - Untitled', '',
    ].join('\n'));
  });

  it('lists board cards by type', () => {
    const board = doc({
      kind: 'board', edges: [],
      nodes: [
        { id: 'k', type: 'checklist', position: { x: 0, y: 0 }, data: { title: 'Todo', items: [{ id: 'i', text: 'Pack', done: true }, { id: 'j', text: 'Go', done: false }] } },
        { id: 'b', type: 'bookmark', position: { x: 0, y: 0 }, data: { url: 'https://example.com/a b' } },
        { id: 'e', type: 'embed', position: { x: 0, y: 0 }, data: { noteTitle: 'Plan' } },
        { id: 's', type: 'swatch', position: { x: 0, y: 0 }, data: { hex: '#AABBCC' } },
        { id: 'm', type: 'media', position: { x: 0, y: 0 }, data: { alt: 'beach.png' } },
        { id: 'n', type: 'richNote', position: { x: 0, y: 0 }, data: { title: 'Card', body: 'line one\nline two' } },
      ],
    });
    expect(canvasToMarkdown(board, 'Board', words)).toBe([
      '# Board', '', '## Todo', '- [x] Pack', '- [ ] Go', '', '- [https://example.com/a b](https://example.com/a%20b)', '- [[Plan]]', '- Color (#AABBCC)', '- [Image] beach.png', '- Card', '  line one line two', '',
    ].join('\n'));
  });
});

describe('SVG picture', () => {
  const sticky = JSON.stringify({ v: 1, kind: 'board', bg: 'dots', edges: [], nodes: [{ id: 's', type: 'sticky', position: { x: 0, y: 0 }, width: 100, height: 60, data: { text: 'Hi & <you>', tone: 'blue' } }] });

  it.each([
    ['light', false, ['#f3f4f6', 'rgba(0,0,0,0.08)', '#d0ebff', '#1661a7', '#111827']],
    ['dark', true, ['#171514', 'rgba(255,255,255,0.1)', '#25333d', '#469ae7', '#d9d4cc']],
  ])('draws %s colours', (_name, dark, colours) => {
    const svg = canvasToSvg(sticky, { background: true, dark }, new Map(), words);
    for (const colour of colours) expect(svg).toContain(colour);
    expect(svg).toContain('id="zq-dots"');
    expect(svg).toContain('Hi &amp; &lt;you&gt;');
  });

  it.each([
    ['an unreadable body', '{"v":2}', 'viewBox="0 0 640 400"'],
    ['an empty board', JSON.stringify({ v: 1, kind: 'board', nodes: [], edges: [] }), 'viewBox="0 0 640 400"'],
    ['an empty mind map', JSON.stringify({ v: 1, kind: 'mindmap', mindTree: { id: 'root', label: ' ', children: [] } }), 'viewBox="-320 -200 640 400"'],
    ['a small board, padded to the minimum', sticky, 'viewBox="-36 -36 320 200"'],
  ])('frames %s', (_name, body, frame) => {
    expect(canvasToSvg(body, { background: false, dark: false }, new Map(), words)).toContain(frame);
  });

  it('inlines only picture data URLs', () => {
    const media = (src: string) => JSON.stringify({ v: 1, kind: 'board', edges: [], nodes: [{ id: 'm', type: 'media', position: { x: 0, y: 0 }, data: { src, alt: 'shot' } }] });
    const ref = 'zq:img/12345678-1234-1234-1234-123456789abc';
    expect(canvasToSvg(media(ref), { background: false, dark: false }, new Map([[ref, 'data:image/png;base64,AAAA']]), words)).toContain('href="data:image/png;base64,AAAA"');
    const outside = canvasToSvg(media(ref), { background: false, dark: false }, new Map([[ref, 'https://example.com/a.png']]), words);
    expect(outside).not.toContain('example.com');
    expect(outside).toContain('>shot<');
  });

  it('wraps by words, cutting long words, within the line limit', () => {
    expect(wrapText('one two three [[Note|label]] abcdefghijkl', 8, 5)).toEqual(['one two', 'three', 'label', 'abcdefgh', 'ijkl']);
    expect(wrapText('a b c d e f', 1, 3)).toEqual(['a', 'b', 'c']);
  });
});

describe('PNG size', () => {
  it.each([
    ['a small picture at twice its size', 800, 400, false, { width: 1600, height: 800 }],
    ['a huge one within the desktop budget', 10_000, 8_000, false, { width: 6700, height: 5360 }],
    ['a phone keeps to its side limit', 40_000, 400, true, { width: 14_000, height: 200 }],
  ])('%s', (_name, width, height, mobile, expected) => {
    expect(pngSize(width, height, mobile)).toEqual(expected);
  });
});
