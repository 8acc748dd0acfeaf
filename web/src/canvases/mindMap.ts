// Mind maps: node sizes, the automatic two-sided layout, and the tree operations the editor runs.
// The layout is shared by the editor, the picture export and the conversion to a board.
import { MAX_MIND_DEPTH, MAX_MIND_NODES, type MindDoc, type MindNode } from './canvasDoc';

export interface LaidNode {
  node: MindNode;
  parentId: string | null;
  depth: number;
  side: 'left' | 'right' | null;
  x: number;
  y: number;
  width: number;
  height: number;
  color: string | null;
  hidden: number;
}
export interface LaidWire { id: string; source: string; target: string; side: 'left' | 'right'; color: string | null }
export interface MindLayout { nodes: LaidNode[]; wires: LaidWire[] }

const GAP_Y = 16;
const GAP_X = 56;
const BRANCH_COLORS = ['blue', 'teal', 'green', 'yellow', 'pink', 'purple', 'orange', 'indigo'];

interface Metrics { min: number; max: number; pad: number; perChar: number; line: number; padY: number; minHeight: number }
const ROOT_METRICS: Metrics = { min: 156, max: 260, pad: 40, perChar: 9, line: 22, padY: 26, minHeight: 48 };
const NODE_METRICS: Metrics = { min: 112, max: 236, pad: 32, perChar: 8.2, line: 19, padY: 18, minHeight: 36 };

/** The box of a node: wider for the collapse pill when it has children, and for the link button. */
export function mindNodeSize(node: MindNode, root: boolean): { width: number; height: number } {
  const base = root ? ROOT_METRICS : NODE_METRICS;
  const extra = (!root && node.children.length > 0 ? 34 : 0) + (node.link ? 24 : 0);
  const m = { ...base, min: base.min + extra, max: base.max + extra, pad: base.pad + extra };
  const lines = (node.label === '' ? 'Idea' : node.label).split('\n');
  const longest = Math.max(...lines.map((line) => line.length));
  const width = Math.min(m.max, Math.max(m.min, Math.round(longest * m.perChar + m.pad)));
  const perLine = Math.max(8, Math.floor((width - m.pad) / m.perChar));
  const rows = lines.reduce((sum, line) => sum + Math.max(1, Math.ceil(line.length / perLine)), 0);
  return { width, height: Math.max(m.minHeight, rows * m.line + m.padY) };
}

export const countNodes = (node: MindNode): number => 1 + node.children.reduce((sum, child) => sum + countNodes(child), 0);

/** Which side an unmarked root child takes: right while the right is not taller than the left. */
function assignSides(children: MindNode[], heights: number[]): ('left' | 'right')[] {
  let right = 0;
  let left = 0;
  return children.map((child, index) => {
    const side = child.side ?? (right <= left ? 'right' : 'left');
    if (side === 'right') right += heights[index]! + GAP_Y;
    else left += heights[index]! + GAP_Y;
    return side;
  });
}

/** Lays a mind map out around the origin. */
export function layoutMindMap(doc: Pick<MindDoc, 'mindTree' | 'collapsedIds'>): MindLayout {
  const collapsed = new Set(doc.collapsedIds);
  const sizes = new Map<string, { width: number; height: number }>();
  const subtree = new Map<string, number>();
  const visibleChildren = (node: MindNode, root: boolean) => (!root && collapsed.has(node.id) ? [] : node.children);
  const measure = (node: MindNode, root: boolean): number => {
    const box = mindNodeSize(node, root);
    sizes.set(node.id, box);
    const kids = visibleChildren(node, root);
    const inner = kids.reduce((sum, child) => sum + measure(child, false), 0) + GAP_Y * Math.max(0, kids.length - 1);
    const height = Math.max(box.height, kids.length > 0 ? inner : 0);
    subtree.set(node.id, height);
    return height;
  };
  measure(doc.mindTree, true);
  const nodes: LaidNode[] = [];
  const wires: LaidWire[] = [];
  const root = doc.mindTree;
  const rootBox = sizes.get(root.id)!;
  nodes.push({ node: root, parentId: null, depth: 0, side: null, x: -rootBox.width / 2, y: -rootBox.height / 2, ...rootBox, color: root.accent ?? null, hidden: 0 });

  const place = (parent: LaidNode, kids: MindNode[], side: 'left' | 'right', top: number, depth: number, colors: (string | null)[]) => {
    let y = top;
    kids.forEach((child, index) => {
      const box = sizes.get(child.id)!;
      const slot = subtree.get(child.id)!;
      const x = side === 'right' ? parent.x + parent.width + GAP_X : parent.x - GAP_X - box.width;
      const laid: LaidNode = {
        node: child, parentId: parent.node.id, depth, side, x, y: y + (slot - box.height) / 2, ...box,
        color: child.accent ?? colors[index] ?? parent.color,
        hidden: collapsed.has(child.id) ? countNodes(child) - 1 : 0,
      };
      nodes.push(laid);
      wires.push({ id: `e_${parent.node.id}_${child.id}`, source: parent.node.id, target: child.id, side, color: laid.color });
      const grand = visibleChildren(child, false);
      const inner = grand.reduce((sum, kid) => sum + subtree.get(kid.id)!, 0) + GAP_Y * Math.max(0, grand.length - 1);
      place(laid, grand, side, y + (slot - inner) / 2, depth + 1, []);
      y += slot + GAP_Y;
    });
  };
  const heights = root.children.map((child) => subtree.get(child.id)!);
  const sides = assignSides(root.children, heights);
  let branch = 0;
  const branchColors = root.children.map((child) => (child.accent ? child.accent : BRANCH_COLORS[branch++ % BRANCH_COLORS.length]!));
  for (const side of ['right', 'left'] as const) {
    const picked = root.children.map((child, index) => ({ child, index })).filter(({ index }) => sides[index] === side);
    const total = picked.reduce((sum, { index }) => sum + heights[index]!, 0) + GAP_Y * Math.max(0, picked.length - 1);
    place(nodes[0]!, picked.map(({ child }) => child), side, -total / 2, 1, picked.map(({ index }) => branchColors[index]!));
  }
  return { nodes, wires };
}

// Tree edits: each answers a new tree (the old one is kept for undo) or null when refused.

function findPath(node: MindNode, id: string, path: MindNode[] = []): MindNode[] | null {
  const here = [...path, node];
  if (node.id === id) return here;
  for (const child of node.children) {
    const found = findPath(child, id, here);
    if (found) return found;
  }
  return null;
}

export const findMindNode = (doc: MindDoc, id: string): MindNode | null => findPath(doc.mindTree, id)?.at(-1) ?? null;
export const mindParentOf = (doc: MindDoc, id: string): MindNode | null => findPath(doc.mindTree, id)?.at(-2) ?? null;

// Copies the tree along the path to a node, so that the change touches only that path.
function mapNode(node: MindNode, id: string, change: (node: MindNode) => MindNode): MindNode {
  if (node.id === id) return change(node);
  let changed = false;
  const children = node.children.map((child) => {
    const next = mapNode(child, id, change);
    if (next !== child) changed = true;
    return next;
  });
  return changed ? { ...node, children } : node;
}

function freshId(doc: MindDoc): string {
  const used = new Set<string>();
  const walk = (node: MindNode) => {
    used.add(node.id);
    node.children.forEach(walk);
  };
  walk(doc.mindTree);
  let count = used.size;
  while (used.has(`m_${count}`)) count += 1;
  return `m_${count}`;
}

/** Adds a child at the end of a parent's children; under the root on the given side or the lighter one. */
export function addMindChild(doc: MindDoc, parentId: string, label: string, side?: 'left' | 'right'): { doc: MindDoc; id: string } | null {
  const path = findPath(doc.mindTree, parentId);
  if (!path || countNodes(doc.mindTree) >= MAX_MIND_NODES || path.length - 1 >= MAX_MIND_DEPTH) return null;
  const id = freshId(doc);
  const child: MindNode = { id, label, children: [] };
  if (path.length === 1) {
    const right = doc.mindTree.children.filter((node) => node.side !== 'left').length;
    const left = doc.mindTree.children.length - right;
    child.side = side ?? (right <= left ? 'right' : 'left');
  }
  return {
    doc: { ...doc, mindTree: mapNode(doc.mindTree, parentId, (node) => ({ ...node, children: [...node.children, child] })), collapsedIds: doc.collapsedIds.filter((c) => c !== parentId) },
    id,
  };
}

/** Adds a node right after another one, on its side; on the root it adds a child. */
export function addMindSibling(doc: MindDoc, id: string, label: string): { doc: MindDoc; id: string } | null {
  const parent = mindParentOf(doc, id);
  if (!parent) return addMindChild(doc, id, label);
  if (countNodes(doc.mindTree) >= MAX_MIND_NODES) return null;
  const newId = freshId(doc);
  const at = parent.children.findIndex((child) => child.id === id);
  const sibling: MindNode = { id: newId, label, children: [] };
  const side = parent.children[at]!.side;
  if (parent.id === doc.mindTree.id && side) sibling.side = side;
  const children = [...parent.children.slice(0, at + 1), sibling, ...parent.children.slice(at + 1)];
  return { doc: { ...doc, mindTree: mapNode(doc.mindTree, parent.id, (node) => ({ ...node, children })) }, id: newId };
}

/** Removes a subtree; answers the id to select next (next sibling, previous one, else the parent). */
export function deleteMindNode(doc: MindDoc, id: string): { doc: MindDoc; select: string } | null {
  const parent = mindParentOf(doc, id);
  if (!parent) return null;
  const at = parent.children.findIndex((child) => child.id === id);
  const select = parent.children[at + 1]?.id ?? parent.children[at - 1]?.id ?? parent.id;
  const removed = new Set<string>();
  const walk = (node: MindNode) => {
    removed.add(node.id);
    node.children.forEach(walk);
  };
  walk(parent.children[at]!);
  return {
    doc: {
      ...doc,
      mindTree: mapNode(doc.mindTree, parent.id, (node) => ({ ...node, children: node.children.filter((child) => child.id !== id) })),
      collapsedIds: doc.collapsedIds.filter((c) => !removed.has(c)),
    },
    select,
  };
}

/** Folds or unfolds a non-root node with children. */
export function toggleMindCollapse(doc: MindDoc, id: string): MindDoc | null {
  const node = findMindNode(doc, id);
  if (!node || node === doc.mindTree || node.children.length === 0) return null;
  const collapsedIds = doc.collapsedIds.includes(id) ? doc.collapsedIds.filter((c) => c !== id) : [...doc.collapsedIds, id];
  return { ...doc, collapsedIds };
}

/** Gives a branch a colour; descendants that showed the old colour explicitly follow the new one. */
export function setBranchColor(doc: MindDoc, id: string, accent: string | null, shownBefore: string | null): MindDoc | null {
  if (id === doc.mindTree.id || !findMindNode(doc, id)) return null;
  const strip = (node: MindNode): MindNode => {
    const next: MindNode = { ...node, children: node.children.map(strip) };
    if (next.accent !== undefined && next.accent === shownBefore) delete next.accent;
    return next;
  };
  return {
    ...doc,
    mindTree: mapNode(doc.mindTree, id, (node) => {
      const next: MindNode = { ...node, children: node.children.map(strip) };
      if (accent) next.accent = accent;
      else delete next.accent;
      return next;
    }),
  };
}

export function setMindLabel(doc: MindDoc, id: string, label: string): MindDoc {
  return { ...doc, mindTree: mapNode(doc.mindTree, id, (node) => ({ ...node, label })) };
}

export function setMindLink(doc: MindDoc, id: string, link: string | null): MindDoc {
  return {
    ...doc,
    mindTree: mapNode(doc.mindTree, id, (node) => {
      const next = { ...node };
      if (link) next.link = link;
      else delete next.link;
      return next;
    }),
  };
}

/** Moves a node under another one (last among its children); refused into its own subtree. */
export function moveMindNode(doc: MindDoc, id: string, newParentId: string, side?: 'left' | 'right'): MindDoc | null {
  const moving = findMindNode(doc, id);
  const oldParent = mindParentOf(doc, id);
  if (!moving || !oldParent || id === newParentId || findPath(moving, newParentId)) return null;
  const target = findPath(doc.mindTree, newParentId);
  if (!target) return null;
  const moved: MindNode = { ...moving };
  delete moved.side;
  if (newParentId === doc.mindTree.id && side) moved.side = side;
  const without = mapNode(doc.mindTree, oldParent.id, (node) => ({ ...node, children: node.children.filter((child) => child.id !== id) }));
  return { ...doc, mindTree: mapNode(without, newParentId, (node) => ({ ...node, children: [...node.children, moved] })), collapsedIds: doc.collapsedIds.filter((c) => c !== newParentId) };
}
