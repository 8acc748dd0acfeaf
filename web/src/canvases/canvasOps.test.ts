import { describe, expect, it } from 'vitest';
import { readCanvasDoc, type BoardDoc, type Card, type MindDoc, type MindNode } from './canvasDoc';
import { CanvasClipboard, alignmentGuides, deleteSelection, duplicateCards, mindToBoard, reconnectWire } from './boardOps';
import { canvasSummary } from './canvasSummary';
import { addMindChild, addMindSibling, deleteMindNode, layoutMindMap, mindNodeSize, moveMindNode, setBranchColor, toggleMindCollapse } from './mindMap';

const node = (id: string, children: MindNode[] = [], extra: Partial<MindNode> = {}): MindNode => ({ id, label: id, children, ...extra });
const mind = (children: MindNode[], collapsedIds: string[] = []): MindDoc => ({ v: 1, kind: 'mindmap', bg: 'dots', snapGrid: true, extra: {}, mindTree: node('root', children), collapsedIds });
const card = (id: string, x: number, y: number, extra: Partial<Card> = {}): Card => ({ id, type: 'sticky', position: { x, y }, width: 100, height: 50, data: {}, ...extra });
const boardOf = (nodes: Card[], edges: BoardDoc['edges'] = []): BoardDoc => ({ v: 1, kind: 'board', bg: 'dots', snapGrid: true, extra: {}, nodes, edges });
const wire = (id: string, source: string, target: string) => ({ id, source, target, sourceHandle: null, targetHandle: null, type: 'smart' as const });

describe('mind-map layout', () => {
  it('balances unmarked root children: first and third right, second left', () => {
    const layout = layoutMindMap(mind([node('a1'), node('b2'), node('c3')]));
    const sides = Object.fromEntries(layout.nodes.map((laid) => [laid.node.id, laid.side]));
    expect(sides).toEqual({ root: null, a1: 'right', b2: 'left', c3: 'right' });
  });

  it('places children 56 px beyond the parent, stacked 16 px apart around the centre', () => {
    const layout = layoutMindMap(mind([node('a', [], { side: 'right' }), node('b', [], { side: 'right' })]));
    const [root, a, b] = layout.nodes;
    expect(a!.x).toBe(root!.x + root!.width + 56);
    expect(b!.y - (a!.y + a!.height)).toBe(16);
    expect(a!.y + (b!.y + b!.height - a!.y) / 2).toBe(0);
    expect(layout.wires.map((laid) => laid.id)).toEqual(['e_root_a', 'e_root_b']);
  });

  it('hides collapsed children, counts them, and colours branches in order', () => {
    const layout = layoutMindMap(mind([node('a', [node('a1', [node('a11')])]), node('b', [], { accent: '#123456' }), node('c')], ['a']));
    expect(layout.nodes.map((laid) => laid.node.id)).toEqual(['root', 'a', 'c', 'b']);
    const a = layout.nodes.find((laid) => laid.node.id === 'a')!;
    expect(a.hidden).toBe(2);
    expect(Object.fromEntries(layout.nodes.map((laid) => [laid.node.id, laid.color]))).toMatchObject({ a: 'blue', b: '#123456', c: 'teal' });
  });

  it.each([
    ['an empty label measured as "Idea"', node('x', [], { label: '' }), false, { width: 112, height: 37 }],
    ['the root with a long line', node('r', [], { label: 'x'.repeat(40) }), true, { width: 260, height: 70 }],
    ['a node with children and a link', node('x', [node('y')], { label: 'Hi', link: 'https://a.example' }), false, { width: 170, height: 37 }],
  ])('sizes %s', (_name, subject, root, expected) => {
    expect(mindNodeSize(subject, root)).toEqual(expected);
  });
});

describe('mind-map operations', () => {
  it('adds children on the lighter side, uncollapsing the parent, and refuses at the limits', () => {
    let doc = mind([node('a', [], { side: 'right' })]);
    const added = addMindChild(doc, 'root', 'Idea')!;
    expect(added.doc.mindTree.children.at(-1)).toMatchObject({ id: added.id, side: 'left' });
    doc = mind([node('a', [node('a1')])], ['a']);
    expect(addMindChild(doc, 'a', 'Idea')!.doc.collapsedIds).toEqual([]);
    let deep = node('leaf');
    for (let depth = 0; depth < 63; depth += 1) deep = node(`d${depth}`, [deep]);
    expect(addMindChild(mind([deep]), 'leaf', 'Idea')).toBeNull();
    const wide = mind(Array.from({ length: 1999 }, (_, index) => node(`n${index}`)));
    expect(addMindChild(wide, 'root', 'Idea')).toBeNull();
  });

  it('adds siblings after the node on its side, and deletes subtrees choosing the next selection', () => {
    const doc = mind([node('a', [], { side: 'left' }), node('b')]);
    const sibling = addMindSibling(doc, 'a', 'Idea')!;
    expect(sibling.doc.mindTree.children.map((child) => [child.id, child.side])).toEqual([['a', 'left'], [sibling.id, 'left'], ['b', undefined]]);
    expect(deleteMindNode(doc, 'a')!.select).toBe('b');
    expect(deleteMindNode(doc, 'b')!.select).toBe('a');
    expect(deleteMindNode(mind([node('a', [node('a1')])], ['a']), 'a1')!.select).toBe('a');
    expect(deleteMindNode(doc, 'root')).toBeNull();
  });

  it('collapses only non-root nodes with children; moves refuse a node into its own subtree', () => {
    const doc = mind([node('a', [node('a1')]), node('b')]);
    expect(toggleMindCollapse(doc, 'a')!.collapsedIds).toEqual(['a']);
    expect(toggleMindCollapse(doc, 'b')).toBeNull();
    expect(toggleMindCollapse(doc, 'root')).toBeNull();
    expect(moveMindNode(doc, 'a', 'a1')).toBeNull();
    expect(moveMindNode(doc, 'a1', 'root', 'left')!.mindTree.children.at(-1)).toMatchObject({ id: 'a1', side: 'left' });
  });

  it('recolours a branch and lets descendants that showed the old colour follow', () => {
    const doc = mind([node('a', [node('a1', [], { accent: 'blue' }), node('a2', [], { accent: 'red' })], { accent: 'blue' })]);
    const next = setBranchColor(doc, 'a', 'green', 'blue')!;
    expect(next.mindTree.children[0]!.accent).toBe('green');
    expect(next.mindTree.children[0]!.children.map((child) => child.accent)).toEqual([undefined, 'red']);
    expect(setBranchColor(doc, 'root', 'green', null)).toBeNull();
  });

  it('converts to a board of note cards with wires in branch colours', () => {
    const converted = mindToBoard(mind([node('a', [], { link: '[[Plan]]' })]));
    expect(converted).toMatchObject({ kind: 'board', snapGrid: true, bg: 'dots' });
    expect(converted.nodes[1]).toMatchObject({ id: 'a', type: 'richNote', width: 150, height: 72, data: { title: 'a', body: '[[Plan]]', accent: 'blue' } });
    expect(converted.edges[0]).toMatchObject({ source: 'root', target: 'a', data: { curve: 'bezier', arrow: true, accent: 'blue' } });
  });
});

describe('board operations', () => {
  it('pastes the same copy three times 28, 56 and 84 px further, or at a point', () => {
    const clipboard = new CanvasClipboard();
    let doc = boardOf([card('a', 10, 20)]);
    expect(clipboard.copy(doc, new Set(['a']), false)).toBe(true);
    const offsets: number[] = [];
    for (let round = 0; round < 3; round += 1) {
      const pasted = clipboard.paste(doc, false)!;
      doc = pasted.doc;
      offsets.push(doc.nodes.find((entry) => entry.id === pasted.ids[0])!.position.x - 10);
    }
    expect(offsets).toEqual([28, 56, 84]);
    const atPoint = clipboard.paste(doc, false, { x: 500, y: 600 })!;
    expect(atPoint.doc.nodes.at(-1)!.position).toEqual({ x: 500, y: 600 });
    expect(new Set(doc.nodes.map((entry) => entry.id)).size).toBe(4);
  });

  it.each([
    ['protected into ordinary', true, false, false],
    ['protected into protected', true, true, true],
    ['ordinary into protected', false, true, true],
  ])('pastes %s: %s', (_name, from, into, pastes) => {
    const clipboard = new CanvasClipboard();
    const doc = boardOf([card('a', 0, 0)]);
    clipboard.copy(doc, new Set(['a']), from);
    expect(clipboard.paste(doc, into) !== null).toBe(pastes);
  });

  it('drops protected content when a protected canvas closes, keeping ordinary content', () => {
    const clipboard = new CanvasClipboard();
    const doc = boardOf([card('a', 0, 0)]);
    clipboard.copy(doc, new Set(['a']), true);
    clipboard.dropProtected();
    expect(clipboard.paste(doc, true)).toBeNull();
    clipboard.copy(doc, new Set(['a']), false);
    clipboard.dropProtected();
    expect(clipboard.paste(doc, false)).not.toBeNull();
  });

  it('copies a group with its cards and inner wires, unlocked, and refuses past the card limit', () => {
    const doc = boardOf([
      card('g', 100, 100, { type: 'groupBox' }), card('in1', 10, 10, { parentId: 'g', extent: 'parent', locked: true }), card('in2', 10, 70, { parentId: 'g' }), card('out', 0, 0),
    ], [wire('w1', 'in1', 'in2'), wire('w2', 'in1', 'out')]);
    const result = duplicateCards(doc, new Set(['g']))!;
    const copies = result.doc.nodes.slice(4);
    expect(copies.map((entry) => entry.position)).toEqual([{ x: 128, y: 128 }, { x: 10, y: 10 }, { x: 10, y: 70 }]);
    expect(copies[1]).toMatchObject({ parentId: copies[0]!.id, extent: 'parent' });
    expect(copies[1]!.locked).toBeUndefined();
    expect(result.doc.edges.slice(2)).toEqual([expect.objectContaining({ source: copies[1]!.id, target: copies[2]!.id })]);
    const full = boardOf(Array.from({ length: 2000 }, (_, index) => card(`c${index}`, 0, 0)));
    expect(duplicateCards(full, new Set(['c0']))).toBeNull();
  });

  it('deleting a group leaves its cards where they were and removes wires to deleted cards', () => {
    const doc = boardOf([card('g', 100, 200, { type: 'groupBox' }), card('in', 10, 20, { parentId: 'g', extent: 'parent' }), card('other', 0, 0)], [wire('w', 'g', 'other'), wire('keep', 'in', 'other')]);
    const next = deleteSelection(doc, new Set(['g']), new Set());
    expect(next.nodes).toEqual([card('in', 110, 220), card('other', 0, 0)]);
    expect(next.edges.map((entry) => entry.id)).toEqual(['keep']);
  });
});

it('reads a board with duplicate ids and pastes it without clashes', () => {
  const doc = readCanvasDoc(JSON.stringify({ v: 1, kind: 'board', nodes: [{ id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: {} }, { id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: {} }], edges: [] })) as BoardDoc;
  const clipboard = new CanvasClipboard();
  clipboard.copy(doc, new Set(doc.nodes.map((entry) => entry.id)), false);
  const ids = clipboard.paste(doc, false)!.doc.nodes.map((entry) => entry.id);
  expect(new Set(ids).size).toBe(4);
});

describe('row summaries', () => {
  const body = (value: object) => JSON.stringify({ v: 1, ...value });
  const cards = (types: string[]) => types.map((type, index) => ({ id: `c${index}`, type, position: { x: 0, y: 0 }, data: {} }));
  it.each([
    ['a mind map counts every node', body({ kind: 'mindmap', mindTree: { id: 'r', label: 'R', children: [{ id: 'a', label: 'A', children: [{ id: 'b', label: 'B', children: [] }] }] } }), { kind: 'mindmap', count: 3, unit: 'node' }],
    ['a flowchart counts steps', body({ kind: 'flowchart', nodes: cards(['pill', 'richNote']), edges: [] }), { kind: 'flowchart', count: 2, unit: 'step' }],
    ['a roadmap counts its groups', body({ kind: 'roadmap', nodes: cards(['groupBox', 'groupBox', 'checklist']), edges: [] }), { kind: 'roadmap', count: 2, unit: 'phase' }],
    ['a roadmap without groups counts its cards', body({ kind: 'roadmap', nodes: cards(['sticky']), edges: [] }), { kind: 'roadmap', count: 1, unit: 'phase' }],
    ['an org chart counts nodes', body({ kind: 'orgchart', nodes: cards(['richNote']), edges: [] }), { kind: 'orgchart', count: 1, unit: 'node' }],
    ['a moodboard counts cards', body({ kind: 'moodboard', nodes: cards(['media', 'swatch', 'sticky']), edges: [] }), { kind: 'moodboard', count: 3, unit: 'card' }],
    ['an unreadable body is an empty board', '{"v":2}', { kind: 'board', count: 0, unit: 'card' }],
  ])('%s', (_name, text, expected) => {
    expect(canvasSummary(text)).toEqual(expected);
    expect(canvasSummary(text)).toEqual(expected);
  });
});

describe('alignment guides', () => {
  const other = { x: 100, y: 200, width: 80, height: 40 };
  it.each([
    ['left edges within 6 px', { x: 105, y: 500, width: 50, height: 50 }, { x: [100], y: [] }],
    ['centres within 6 px both ways', { x: 119, y: 211, width: 40, height: 20 }, { x: [140], y: [220] }],
    ['a left edge on the other centre and a top on the other top', { x: 146, y: 194, width: 10, height: 10 }, { x: [140], y: [200] }],
    ['7 px off', { x: 107, y: 513, width: 50, height: 0 }, { x: [], y: [] }],
  ])('%s', (_name, dragged, expected) => {
    expect(alignmentGuides(dragged, [other])).toEqual(expected);
  });
});

describe('moving a wire end', () => {
  const styled = { ...wire('w', 'a', 'b'), sourceHandle: 'bottom' as const, targetHandle: 'top' as const, data: { label: 'Yes', accent: 'green' } };
  const doc = boardOf([card('a', 0, 0), card('b', 0, 200), card('c', 300, 200)], [styled]);
  it.each([
    ['to another card, keeping id and look', { source: 'a', target: 'c', sourceHandle: 'bottom', targetHandle: 'left' }, { ...styled, target: 'c', targetHandle: 'left' }],
    ['to another handle of the same card', { source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'top' }, { ...styled, sourceHandle: 'right' }],
    ['with an unknown handle read as none', { source: 'a', target: 'b', sourceHandle: 'bottom', targetHandle: 'middle' }, { ...styled, targetHandle: null }],
  ])('%s', (_name, ends, expected) => {
    const next = reconnectWire(doc, 'w', ends)!;
    expect(next.edges).toEqual([expected]);
    expect(doc.edges).toEqual([styled]);
  });

  it.each([
    ['nothing moves', { source: 'a', target: 'b', sourceHandle: 'bottom', targetHandle: 'top' }, 'w'],
    ['an end names no card', { source: 'a', target: 'gone', sourceHandle: 'bottom', targetHandle: 'top' }, 'w'],
    ['an end is missing', { source: 'a', target: null }, 'w'],
    ['the wire is gone', { source: 'a', target: 'c' }, 'x'],
  ])('changes nothing when %s', (_name, ends, id) => {
    expect(reconnectWire(doc, id, ends)).toBeNull();
  });
});
