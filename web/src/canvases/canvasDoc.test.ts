import { describe, expect, it } from 'vitest';
import { cleanText, normalizeEnteredLink, readCanvasDoc, serializeCanvas, type BoardDoc, type MindDoc } from './canvasDoc';
import { presetDoc } from './canvasPresets';
import { canvasLinkTargets, canvasSearchText, renameCanvasLinks } from './canvasText';
import english from '../i18n/deferred/canvas/en.json';

const board = (nodes: unknown[], edges: unknown[] = [], extra: Record<string, unknown> = {}) => JSON.stringify({ v: 1, kind: 'board', nodes, edges, ...extra });
const readBoard = (body: string) => readCanvasDoc(body) as BoardDoc;

describe('reading a canvas body', () => {
  it.each([
    ['blank', '  '],
    ['not JSON', '{"v":1,'],
    ['an array', '[]'],
    ['a newer version', JSON.stringify({ v: 2, kind: 'board', nodes: [], edges: [] })],
    ['an unknown kind', JSON.stringify({ v: 1, kind: 'drawing' })],
  ])('refuses %s', (_name, body) => {
    expect(readCanvasDoc(body)).toBeNull();
  });

  it('gives duplicate card ids new ones while wires keep pointing at the first card', () => {
    const doc = readBoard(board(
      [{ id: 'a', type: 'sticky', position: { x: 1, y: 2 }, data: { text: 'first' } }, { id: 'a', type: 'sticky', position: { x: 5, y: 6 }, data: { text: 'second' } }, { id: 'n_1', type: 'sticky', position: { x: 0, y: 0 }, data: {} }],
      [{ id: 'w', source: 'a', target: 'n_1' }],
    ));
    expect(doc.nodes.map((card) => [card.id, card.data.text])).toEqual([['a', 'first'], ['n_2', 'second'], ['n_1', undefined]]);
    expect(doc.edges).toEqual([{ id: 'w', source: 'a', target: 'n_1', sourceHandle: null, targetHandle: null, type: 'smart' }]);
  });

  it('cuts a parent loop where it closes, keeps the position, and puts parents first', () => {
    const doc = readBoard(board([
      { id: 'child', type: 'richNote', position: { x: 10, y: 20 }, parentId: 'a', extent: 'parent', data: {} },
      { id: 'a', type: 'groupBox', position: { x: 100, y: 100 }, parentId: 'b', data: {} },
      { id: 'b', type: 'groupBox', position: { x: 300, y: 300 }, parentId: 'a', data: {} },
      { id: 'self', type: 'groupBox', position: { x: 0, y: 0 }, parentId: 'self', data: {} },
    ]));
    const byId = Object.fromEntries(doc.nodes.map((card) => [card.id, card]));
    expect(byId.b!.parentId).toBeUndefined();
    expect(byId.b!.position).toEqual({ x: 300, y: 300 });
    expect(byId.a!.parentId).toBe('b');
    expect(byId.child).toMatchObject({ parentId: 'a', extent: 'parent' });
    expect(byId.self!.parentId).toBeUndefined();
    expect(doc.nodes.map((card) => card.id)).toEqual(['b', 'a', 'child', 'self']);
  });

  it('mends card fields and drops wires to missing cards', () => {
    const doc = readBoard(board(
      [{
        id: 'x', type: 'mystery', position: { x: 1e9, y: 'no' }, width: 123.6, height: -4, extent: 'parent', locked: 'yes', selected: true,
        data: { title: 7, body: 'ok\u0001', accent: 'amber', tone: 'rose', hex: '#c85a3f', url: 'javascript:alert(1)', src: 'https://example.com/a.png', items: [{ text: 'one', done: 1 }] },
      }],
      [{ id: 'w', source: 'x', target: 'gone' }, { id: 'v', source: 'x', target: 'x', data: { curve: 'wiggly', dashed: true, label: 3, accent: '#ABCDEF' }, animated_internal: 1 }],
    ));
    expect(doc.nodes[0]).toEqual({
      id: 'x', type: 'richNote', position: { x: 100000, y: 0 }, width: 124,
      data: { body: 'ok', accent: 'yellow', tone: 'pink', hex: '#C85A3F', items: [{ id: 'c_1', text: 'one', done: false }] },
    });
    expect(doc.edges).toEqual([{ id: 'v', source: 'x', target: 'x', sourceHandle: null, targetHandle: null, type: 'smart', data: { dashed: true, accent: '#abcdef' } }]);
  });

  it('keeps unknown top-level keys but not editor state, and writes the same document back', () => {
    const body = board([{ id: 'a', type: 'sticky', position: { x: 1.234, y: 2 }, data: { text: 't' } }], [], { future: { keep: true }, viewport: { zoom: 2 }, bg: 'lines', snapGrid: false });
    const written = serializeCanvas(readCanvasDoc(body)!);
    expect(JSON.parse(written)).toEqual({ v: 1, kind: 'board', bg: 'lines', snapGrid: false, future: { keep: true }, nodes: [{ id: 'a', type: 'sticky', position: { x: 1.23, y: 2 }, data: { text: 't' } }], edges: [] });
    expect(serializeCanvas(readCanvasDoc(written)!)).toBe(written);
  });

  it('limits mind trees and keeps collapsed ids that exist once each', () => {
    let deep: Record<string, unknown> = { id: 'leaf', label: 'leaf', children: [] };
    for (let depth = 70; depth > 0; depth -= 1) deep = { id: `d${depth}`, label: '', children: [deep] };
    const doc = readCanvasDoc(JSON.stringify({ v: 1, kind: 'mindmap', mindTree: { id: 'root', children: [deep, { id: 'd1', label: 'dup' }] }, collapsedIds: ['d1', 'd1', 'nope'] })) as MindDoc;
    expect(doc.mindTree.label).toBe('Central Idea');
    let depth = 0;
    for (let node = doc.mindTree; node.children.length > 0; node = node.children[0]!) depth += 1;
    expect(depth).toBe(64);
    expect(doc.mindTree.children[1]!.id).toBe('m_1');
    expect(doc.collapsedIds).toEqual(['d1']);
    expect((readCanvasDoc('{"v":1,"kind":"mindmap","mindTree":5}') as MindDoc).mindTree).toEqual({ id: 'root', label: 'Central Idea', children: [] });
  });
});

describe('texts and links', () => {
  it.each([
    ['control characters and non-characters', 'a\u0000b\tc\uFFFEd\uFFFF', 'ab\tcd'],
    ['a lone surrogate', 'x\uD800y\uDC00', 'xy'],
    ['a cut that would split a pair', `${'a'.repeat(4999)}😀`, 'a'.repeat(4999)],
  ])('cleans %s', (_name, input, expected) => {
    expect(cleanText(input)).toBe(expected);
  });

  it.each([
    ['example.com/a b', null],
    ['example.com/page', 'https://example.com/page'],
    ['[[Trip plan]]', '[[Trip plan]]'],
    ['ftp://example.com', null],
    ['mailto:a@example.com', 'mailto:a@example.com'],
    ['folder/file.txt', null],
  ])('reads the typed link %s', (typed, expected) => {
    expect(normalizeEnteredLink(typed)).toBe(expected);
  });
});

describe('presets', () => {
  const words = (key: string) => key.split('.').reduce<unknown>((tree, part) => (tree as Record<string, unknown>)[part], english) as string;
  it.each(['mindmap', 'board', 'brainstorm', 'proscons', 'flowchart', 'decision', 'orgchart', 'familytree', 'roadmap', 'timeline', 'storyboard', 'moodboard'] as const)(
    '%s reads back unchanged',
    (kind) => {
      const written = serializeCanvas(presetDoc(kind, words));
      expect(written).not.toContain('preset.');
      expect(serializeCanvas(readCanvasDoc(written)!)).toBe(written);
    },
  );
});

describe('search text', () => {
  it.each([
    ['a mind map, every label a line', JSON.stringify({ v: 1, kind: 'mindmap', mindTree: { id: 'root', label: 'Trip', children: [{ id: 'a', label: 'Sea', children: [{ id: 'b', label: 'Boat', children: [] }] }] } }), 'Trip\nSea\nBoat'],
    ['a board, cards then wire labels, without note-link URLs', JSON.stringify({
      v: 1, kind: 'board',
      nodes: [
        { id: 'a', type: 'checklist', position: { x: 0, y: 0 }, data: { title: 'Pack', items: [{ id: 'i', text: 'Boots' }] } },
        { id: 'b', type: 'bookmark', position: { x: 0, y: 0 }, data: { title: 'Plan', url: '[[Trip plan]]' } },
        { id: 'c', type: 'swatch', position: { x: 0, y: 0 }, data: { hex: '#AABBCC', label: 'Sand' } },
      ],
      edges: [{ id: 'w', source: 'a', target: 'b', data: { label: 'then' } }],
    }), 'Pack\nBoots\nPlan\nSand\n#AABBCC\nthen'],
    ['an unreadable body', '{"v":2}', ''],
  ])('%s', (_name, body, expected) => {
    expect(canvasSearchText(body)).toBe(expected);
  });
});

describe('notes a canvas links to', () => {
  const mind = (tree: unknown) => JSON.stringify({ v: 1, kind: 'mindmap', mindTree: tree });
  it.each([
    ['mind-map links and labels', mind({
      id: 'root', label: 'See [[Plan|the plan]]', children: [
        { id: 'a', label: 'Web', link: 'https://example.com/[[x]]', children: [] },
        { id: 'b', label: 'Trip', link: '[[Trip notes]]', children: [] },
      ],
    }), ['Plan', 'Trip notes']],
    ['embeds, note-link URLs and card texts', board([
      { id: 'e', type: 'embed', position: { x: 0, y: 0 }, data: { noteTitle: ' Budget ' } },
      { id: 'f', type: 'embed', position: { x: 0, y: 0 }, data: { noteTitle: '' } },
      { id: 'b', type: 'bookmark', position: { x: 0, y: 0 }, data: { title: 'Site', url: '[[Reading list]]' } },
      { id: 'w', type: 'bookmark', position: { x: 0, y: 0 }, data: { title: 'Web', url: 'https://example.com' } },
      { id: 'n', type: 'richNote', position: { x: 0, y: 0 }, data: { title: 'About [[Goals]]', body: 'line\n```\nthen [[Risks]]' } },
      { id: 'c', type: 'checklist', position: { x: 0, y: 0 }, data: { title: 'To do', items: [{ id: 'i', text: 'read [[Brief]]', done: false }] } },
    ]), ['Budget', 'Reading list', 'Goals', 'Risks', 'Brief']],
    ['a board with no links', board([{ id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: { text: 'plain' } }]), []],
    ['an unreadable body', JSON.stringify({ v: 2, kind: 'board', nodes: [{ id: 'a', type: 'sticky', data: { text: '[[Plan]]' } }] }), []],
  ])('%s', (_name, body, expected) => {
    expect(canvasLinkTargets(body)).toEqual(expected);
  });
});

describe('renaming a note inside canvases', () => {
  const mind = (tree: unknown) => JSON.stringify({ v: 1, kind: 'mindmap', mindTree: tree });
  const rename = (body: string) => renameCanvasLinks(body, 'Plan', 'Plan B', () => false);
  it('follows the new title in every place a link is read from, and counts each link', () => {
    const renamed = rename(board([
      { id: 'e', type: 'embed', position: { x: 0, y: 0 }, data: { noteTitle: ' plan ' } },
      { id: 'b', type: 'bookmark', position: { x: 0, y: 0 }, data: { title: 'Go', url: '[[Plan#Costs]]' } },
      { id: 'n', type: 'richNote', position: { x: 0, y: 0 }, data: { title: 'About [[Plan|it]]', body: 'first\nthen [[Plan]] and [[Planet]]' } },
      { id: 'c', type: 'checklist', position: { x: 0, y: 0 }, data: { items: [{ id: 'i', text: 'read [[Plan]]', done: false }] } },
      { id: 'w', type: 'bookmark', position: { x: 0, y: 0 }, data: { url: 'https://example.com/Plan' } },
    ]));
    expect(renamed?.count).toBe(5);
    expect(readBoard(renamed!.body).nodes.map((card) => card.data)).toEqual([
      { noteTitle: 'Plan B' },
      { title: 'Go', url: '[[Plan B#Costs]]' },
      { title: 'About [[Plan B|it]]', body: 'first\nthen [[Plan B]] and [[Planet]]' },
      { items: [{ id: 'i', text: 'read [[Plan B]]', done: false }] },
      { url: 'https://example.com/Plan' },
    ]);
    const tree = (readCanvasDoc(rename(mind({ id: 'root', label: 'See [[Plan]]', children: [{ id: 'a', label: 'Next', link: '[[Plan]]', children: [] }] }))!.body) as MindDoc).mindTree;
    expect([tree.label, tree.children[0]!.link]).toEqual(['See [[Plan B]]', '[[Plan B]]']);
  });

  it.each([
    ['a canvas with no link to the note', board([{ id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: { text: '[[Other]]' } }])],
    ['an unreadable body, which is never written over', JSON.stringify({ v: 2, kind: 'board', nodes: [{ id: 'a', type: 'sticky', data: { text: '[[Plan]]' } }] })],
  ])('leaves %s alone', (_name, body) => {
    expect(rename(body)).toBeNull();
  });
});
