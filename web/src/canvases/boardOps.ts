// Board edits that work on several cards at once: copying and pasting through the canvas's own
// clipboard, duplicating, deleting (groups give their cards back to the board), and converting a
// mind map to a board, and moving a wire's end. Each answers a new document, or null when a limit refuses it.
import { HANDLES, MAX_CARDS, MAX_WIRES, type BoardDoc, type Card, type HandleSide, type MindDoc, type Wire } from './canvasDoc';
import { layoutMindMap } from './mindMap';

export const PASTE_STEP = 28;

/** Cards with everything inside the groups among them, and the wires that run between them. */
export function gatherSelection(doc: BoardDoc, ids: ReadonlySet<string>): { cards: Card[]; wires: Wire[] } {
  const taken = new Set(ids);
  let grew = true;
  while (grew) {
    grew = false;
    for (const card of doc.nodes) {
      if (card.parentId && taken.has(card.parentId) && !taken.has(card.id)) {
        taken.add(card.id);
        grew = true;
      }
    }
  }
  return {
    cards: doc.nodes.filter((card) => taken.has(card.id)),
    wires: doc.edges.filter((wire) => taken.has(wire.source) && taken.has(wire.target)),
  };
}

function newIdMaker(doc: BoardDoc): (prefix: string) => string {
  const used = new Set<string>([...doc.nodes.map((card) => card.id), ...doc.edges.map((wire) => wire.id)]);
  for (const card of doc.nodes) for (const item of card.data.items ?? []) used.add(item.id);
  const stamp = Date.now().toString(36);
  let count = 0;
  return (prefix) => {
    let id: string;
    do {
      count += 1;
      id = `${prefix}_${stamp}${count.toString(36)}`;
    } while (used.has(id));
    used.add(id);
    return id;
  };
}

/** Adds copies of cards and wires with new ids; top-level copies move by (dx, dy). Null past a limit. */
export function insertCopies(doc: BoardDoc, cards: readonly Card[], wires: readonly Wire[], dx: number, dy: number): { doc: BoardDoc; ids: string[] } | null {
  if (cards.length === 0 || doc.nodes.length + cards.length > MAX_CARDS || doc.edges.length + wires.length > MAX_WIRES) return null;
  const nextId = newIdMaker(doc);
  const ids = new Map(cards.map((card) => [card.id, nextId('n')]));
  const copies = cards.map((card): Card => {
    const inside = card.parentId !== undefined && ids.has(card.parentId);
    const copy: Card = {
      ...card,
      id: ids.get(card.id)!,
      position: inside ? { ...card.position } : { x: card.position.x + dx, y: card.position.y + dy },
      data: { ...card.data, ...(card.data.items ? { items: card.data.items.map((item) => ({ ...item, id: nextId('c') })) } : {}) },
    };
    delete copy.locked;
    if (inside) copy.parentId = ids.get(card.parentId!)!;
    else {
      delete copy.parentId;
      delete copy.extent;
    }
    return copy;
  });
  const wireCopies = wires.map((wire): Wire => ({ ...wire, id: nextId('e'), source: ids.get(wire.source)!, target: ids.get(wire.target)! }));
  return { doc: { ...doc, nodes: [...doc.nodes, ...copies], edges: [...doc.edges, ...wireCopies] }, ids: copies.map((card) => card.id) };
}

/** The selected cards copied in place, 28 px down and right. */
export function duplicateCards(doc: BoardDoc, ids: ReadonlySet<string>): { doc: BoardDoc; ids: string[] } | null {
  const { cards, wires } = gatherSelection(doc, ids);
  return insertCopies(doc, absolutize(doc, cards), wires, PASTE_STEP, PASTE_STEP);
}

// Cards whose group is not copied with them are copied at their place on the board.
function absolutize(doc: BoardDoc, cards: Card[]): Card[] {
  const taken = new Set(cards.map((card) => card.id));
  return cards.map((card) => (card.parentId && !taken.has(card.parentId) ? { ...card, position: absolutePosition(doc, card) } : card));
}

export function absolutePosition(doc: BoardDoc, card: Card): { x: number; y: number } {
  let x = card.position.x;
  let y = card.position.y;
  const byId = new Map(doc.nodes.map((entry) => [entry.id, entry]));
  const seen = new Set<string>();
  let parent = card.parentId ? byId.get(card.parentId) : undefined;
  while (parent && !seen.has(parent.id)) {
    seen.add(parent.id);
    x += parent.position.x;
    y += parent.position.y;
    parent = parent.parentId ? byId.get(parent.parentId) : undefined;
  }
  return { x, y };
}

/** Removes cards and wires; cards of a removed group stay where they were, on the board. */
export function deleteSelection(doc: BoardDoc, cardIds: ReadonlySet<string>, wireIds: ReadonlySet<string>): BoardDoc {
  const nodes = doc.nodes
    .filter((card) => !cardIds.has(card.id))
    .map((card) => {
      if (!card.parentId || !cardIds.has(card.parentId)) return card;
      const freed: Card = { ...card, position: absolutePosition(doc, card) };
      // The card keeps any surviving group further up; it only leaves the removed one.
      let parent = doc.nodes.find((entry) => entry.id === card.parentId);
      while (parent && cardIds.has(parent.id)) parent = parent.parentId ? doc.nodes.find((entry) => entry.id === parent!.parentId) : undefined;
      if (parent) {
        const base = absolutePosition(doc, parent);
        freed.position = { x: freed.position.x - base.x, y: freed.position.y - base.y };
        freed.parentId = parent.id;
      } else {
        delete freed.parentId;
        delete freed.extent;
      }
      return freed;
    });
  const edges = doc.edges.filter((wire) => !wireIds.has(wire.id) && !cardIds.has(wire.source) && !cardIds.has(wire.target));
  return { ...doc, nodes, edges };
}

/** What "Copy" holds: cards with their positions on the board, and whether they came from a PIN-protected canvas. */
export interface CanvasClip { cards: Card[]; wires: Wire[]; fromProtected: boolean; pastes: number }

/** The canvas clipboard, kept in memory only: protected content never reaches the system clipboard. */
export class CanvasClipboard {
  private clip: CanvasClip | null = null;

  copy(doc: BoardDoc, ids: ReadonlySet<string>, fromProtected: boolean): boolean {
    const { cards, wires } = gatherSelection(doc, ids);
    if (cards.length === 0) return false;
    this.clip = { cards: absolutize(doc, cards), wires, fromProtected, pastes: 0 };
    return true;
  }

  /** Pastes into a canvas: 28 px further per paste, or with the copy's top-left at a point. Null when refused. */
  paste(doc: BoardDoc, intoProtected: boolean, at?: { x: number; y: number }): { doc: BoardDoc; ids: string[] } | null {
    const clip = this.clip;
    if (!clip || (clip.fromProtected && !intoProtected)) return null;
    let dx: number;
    let dy: number;
    if (at) {
      const top = clip.cards.filter((card) => !card.parentId);
      dx = at.x - Math.min(...top.map((card) => card.position.x));
      dy = at.y - Math.min(...top.map((card) => card.position.y));
    } else {
      const step = PASTE_STEP * (clip.pastes + 1);
      dx = step;
      dy = step;
    }
    const result = insertCopies(doc, clip.cards, clip.wires, dx, dy);
    if (result && !at) clip.pastes += 1;
    return result;
  }

  has(intoProtected: boolean): boolean {
    return this.clip !== null && (!this.clip.fromProtected || intoProtected);
  }

  /** Drops protected content (a protected canvas closed, or the view became read-only). */
  dropProtected(): void {
    if (this.clip?.fromProtected) this.clip = null;
  }

  clear(): void {
    this.clip = null;
  }
}

/** The one clipboard all canvases share, emptied by the app's security clear. */
export const canvasClipboard = new CanvasClipboard();

/** A board with a note card per mind-map node at its laid-out place, wired in branch colours. */
export function mindToBoard(doc: MindDoc): BoardDoc {
  const layout = layoutMindMap({ mindTree: doc.mindTree, collapsedIds: [] });
  const nodes: Card[] = layout.nodes.map((laid) => {
    const data: Card['data'] = { title: laid.node.label, body: laid.node.link ?? '' };
    if (laid.color) data.accent = laid.color;
    return {
      id: laid.node.id, type: 'richNote', position: { x: Math.round(laid.x), y: Math.round(laid.y) },
      width: Math.max(150, Math.round(laid.width)), height: Math.max(72, Math.round(laid.height)), data,
    };
  });
  const edges: Wire[] = layout.wires.map((wire) => {
    const data: NonNullable<Wire['data']> = { curve: 'bezier', arrow: true };
    if (wire.color) data.accent = wire.color;
    return {
      id: wire.id, source: wire.source, target: wire.target, type: 'smart', data,
      sourceHandle: wire.side === 'right' ? 'right' : 'left', targetHandle: wire.side === 'right' ? 'left' : 'right',
    };
  });
  return { v: 1, kind: 'board', bg: doc.bg, snapGrid: true, extra: doc.extra, nodes, edges };
}

export interface Box { x: number; y: number; width: number; height: number }
const GUIDE_SNAP = 6;

/** Guide lines for a dragged card: where its left edge or centre comes within 6 px of another card's, across and down. */
export function alignmentGuides(dragged: Box, others: readonly Box[]): { x: number[]; y: number[] } {
  const x = new Set<number>();
  const y = new Set<number>();
  const near = (a: number, b: number) => Math.abs(a - b) <= GUIDE_SNAP;
  for (const other of others) {
    for (const line of [other.x, other.x + other.width / 2]) {
      if (near(dragged.x, line) || near(dragged.x + dragged.width / 2, line)) x.add(line);
    }
    for (const line of [other.y, other.y + other.height / 2]) {
      if (near(dragged.y, line) || near(dragged.y + dragged.height / 2, line)) y.add(line);
    }
  }
  return { x: [...x], y: [...y] };
}

export interface WireEnds { source: string | null; target: string | null; sourceHandle?: string | null; targetHandle?: string | null }

const handleSide = (handle: string | null | undefined): HandleSide | null =>
  (HANDLES as readonly string[]).includes(handle ?? '') ? (handle as HandleSide) : null;

/** A wire's ends moved to other handles or cards; it keeps its id and look. Null when nothing moves or an end names no card. */
export function reconnectWire(doc: BoardDoc, wireId: string, ends: WireEnds): BoardDoc | null {
  const { source, target } = ends;
  if (!source || !target || !doc.nodes.some((card) => card.id === source) || !doc.nodes.some((card) => card.id === target)) return null;
  const moved = { source, target, sourceHandle: handleSide(ends.sourceHandle), targetHandle: handleSide(ends.targetHandle) };
  const old = doc.edges.find((wire) => wire.id === wireId);
  if (!old) return null;
  if (old.source === moved.source && old.target === moved.target && old.sourceHandle === moved.sourceHandle && old.targetHandle === moved.targetHandle) return null;
  return { ...doc, edges: doc.edges.map((wire) => (wire.id === wireId ? { ...wire, ...moved } : wire)) };
}
