// The stored canvas document: reading a body with its repairs, and writing it back. Only a body
// that is not a canvas at all (blank, not JSON, a newer version, an unknown kind) is unreadable;
// anything else is mended on reading so that a damaged board still opens with what survived.
import { isOutsideLink } from '../markdown/linkSafety';
import { singleLinkTarget } from '../syntax/noteLinks';

export const CANVAS_KINDS = [
  'mindmap', 'board', 'brainstorm', 'proscons', 'flowchart', 'decision', 'orgchart', 'familytree', 'roadmap', 'timeline', 'storyboard', 'moodboard',
] as const;
export type CanvasKind = (typeof CANVAS_KINDS)[number];
export const BACKGROUNDS = ['dots', 'lines', 'cross', 'none'] as const;
export type Background = (typeof BACKGROUNDS)[number];
export const CARD_TYPES = ['richNote', 'sticky', 'checklist', 'embed', 'bookmark', 'media', 'swatch', 'pill', 'decision', 'groupBox'] as const;
export type CardType = (typeof CARD_TYPES)[number];
export const HANDLES = ['top', 'right', 'bottom', 'left'] as const;
export type HandleSide = (typeof HANDLES)[number];
export const PALETTE = ['gray', 'red', 'orange', 'yellow', 'lime', 'green', 'teal', 'blue', 'indigo', 'purple', 'grape', 'pink'] as const;
export type PaletteName = (typeof PALETTE)[number];
export type Curve = 'bezier' | 'step' | 'straight';

export const MAX_CARDS = 2000;
export const MAX_WIRES = 4000;
export const MAX_MIND_NODES = 2000;
export const MAX_MIND_DEPTH = 64;
export const MAX_CHECK_ITEMS = 100;
export const MAX_TEXT = 5000;
const MAX_COORD = 100_000;
const MAX_SIZE = 20_000;

export interface MindNode {
  id: string;
  label: string;
  side?: 'left' | 'right';
  accent?: string;
  link?: string;
  children: MindNode[];
}

export interface CheckItem { id: string; text: string; done: boolean }

export interface CardData {
  title?: string;
  body?: string;
  text?: string;
  label?: string;
  noteTitle?: string;
  alt?: string;
  accent?: string;
  tone?: string;
  hex?: string;
  url?: string;
  src?: string;
  items?: CheckItem[];
}

export interface Card {
  id: string;
  type: CardType;
  position: { x: number; y: number };
  width?: number;
  height?: number;
  parentId?: string;
  extent?: 'parent';
  locked?: true;
  data: CardData;
}

export interface WireData { curve?: Curve; dashed?: boolean; animated?: boolean; arrow?: boolean; label?: string; accent?: string }

export interface Wire {
  id: string;
  source: string;
  target: string;
  sourceHandle: HandleSide | null;
  targetHandle: HandleSide | null;
  type: 'smart';
  data?: WireData;
}

interface DocBase {
  v: 1;
  bg: Background;
  snapGrid: boolean;
  /** Top-level keys this version does not know, kept so that a newer writer's additions survive. */
  extra: Record<string, unknown>;
}
export interface MindDoc extends DocBase { kind: 'mindmap'; mindTree: MindNode; collapsedIds: string[] }
export interface BoardDoc extends DocBase { kind: Exclude<CanvasKind, 'mindmap'>; nodes: Card[]; edges: Wire[] }
export type CanvasDoc = MindDoc | BoardDoc;

export const ROOT_LABEL = 'Central Idea';
const OLD_NAMES: Record<string, PaletteName> = { amber: 'yellow', rose: 'pink', slate: 'gray' };
// Editor state the flow library adds to documents; it is never stored.
const TRANSIENT_TOP = new Set(['viewport', 'selected', 'dragging', 'measured', 'activeTool', '__proto__', 'constructor', 'prototype']);
const KNOWN_TOP = new Set(['v', 'kind', 'bg', 'snapGrid', 'mindTree', 'collapsedIds', 'nodes', 'edges']);
const ID = /^[A-Za-z0-9_-]{1,64}$/;

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

export const isCanvasKind = (value: unknown): value is CanvasKind => typeof value === 'string' && (CANVAS_KINDS as readonly string[]).includes(value);

/** A stored text made safe: control characters, lone surrogates and non-characters removed, at most 5,000 units. */
export function cleanText(value: string): string {
  let out = '';
  for (let index = 0; index < value.length; index += 1) {
    const code = value.charCodeAt(index);
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = value.charCodeAt(index + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += value[index]! + value[index + 1]!;
        index += 1;
      }
      continue;
    }
    if (code >= 0xdc00 && code <= 0xdfff) continue;
    if (code < 0x20 && code !== 9 && code !== 10 && code !== 13) continue;
    if (code === 0xfffe || code === 0xffff) continue;
    out += value[index]!;
  }
  if (out.length <= MAX_TEXT) return out;
  const high = out.charCodeAt(MAX_TEXT - 1);
  return out.slice(0, high >= 0xd800 && high <= 0xdbff ? MAX_TEXT - 1 : MAX_TEXT);
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? cleanText(value) : undefined);

/** A palette name (old names mapped) or a lower-case "#rrggbb"; null when neither. */
export function readAccent(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  if ((PALETTE as readonly string[]).includes(value)) return value;
  if (OLD_NAMES[value]) return OLD_NAMES[value];
  return /^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : null;
}

/** A swatch colour "#RRGGBB" in upper case, with or without the "#" when typed; null when not one. */
export function readHex(value: unknown, typed = false): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = typed ? value.trim() : value;
  const match = (typed ? /^#?([0-9a-fA-F]{6})$/ : /^#([0-9a-fA-F]{6})$/).exec(trimmed);
  return match ? `#${match[1]!.toUpperCase()}` : null;
}

/** A stored link: a note link or an https, http, mailto or tel address; null otherwise. */
export function readLink(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  // eslint-disable-next-line no-control-regex -- control characters are what is refused here
  if (trimmed === '' || trimmed.length > MAX_TEXT || /[\u0000-\u001f\u007f]/.test(trimmed)) return null;
  if (singleLinkTarget(trimmed) !== null) return trimmed;
  if (!isOutsideLink(trimmed)) return null;
  try {
    new URL(trimmed);
    return trimmed;
  } catch {
    // Not an address the browser can open.
    return null;
  }
}

/** A link as typed: a bare host name ("example.com/page") is tried again as an https address. */
export function normalizeEnteredLink(typed: string): string | null {
  const direct = readLink(typed);
  if (direct !== null) return direct;
  const trimmed = typed.trim();
  if (/^[a-z][a-z0-9+.-]*:/i.test(trimmed) || /\s/.test(trimmed)) return null;
  const slash = trimmed.indexOf('/');
  const dot = trimmed.indexOf('.');
  if (dot <= 0 || (slash !== -1 && dot > slash)) return null;
  return readLink(`https://${trimmed}`);
}

export const isNoteLink = (link: string): boolean => singleLinkTarget(link) !== null;

/** Hands out ids: a stored id is kept when well-formed and new, else prefix_counter. */
class IdPool {
  private readonly used = new Set<string>();
  private readonly counters = new Map<string, number>();
  constructor(private readonly reserved: ReadonlySet<string>) {}
  take(wanted: unknown, prefix: string): string {
    if (typeof wanted === 'string' && ID.test(wanted) && !this.used.has(wanted)) {
      this.used.add(wanted);
      return wanted;
    }
    let count = this.counters.get(prefix) ?? 0;
    let id: string;
    do {
      count += 1;
      id = `${prefix}_${count}`;
    } while (this.used.has(id) || this.reserved.has(id));
    this.counters.set(prefix, count);
    this.used.add(id);
    return id;
  }
}

// Ids that will be kept as they are, so that made-up ids never take one a later entry owns.
function keptIds(values: unknown[]): Set<string> {
  return new Set(values.filter((value): value is string => typeof value === 'string' && ID.test(value)));
}

function readMindTree(value: unknown): { tree: MindNode; ids: Map<string, string> } {
  const ids = new Map<string, string>();
  if (!isObject(value)) return { tree: { id: 'root', label: ROOT_LABEL, children: [] }, ids };
  const stored: unknown[] = [];
  const collect = (node: Json, depth: number) => {
    stored.push(node.id);
    if (depth >= MAX_MIND_DEPTH || !Array.isArray(node.children)) return;
    for (const child of node.children) if (isObject(child)) collect(child, depth + 1);
  };
  collect(value, 0);
  const pool = new IdPool(keptIds(stored));
  let count = 0;
  const read = (node: Json, depth: number, root: boolean): MindNode => {
    count += 1;
    const id = pool.take(node.id, 'm');
    if (typeof node.id === 'string' && !ids.has(node.id)) ids.set(node.id, id);
    const label = text(node.label) ?? (root ? ROOT_LABEL : '');
    const out: MindNode = { id, label, children: [] };
    if (node.side === 'left' || node.side === 'right') out.side = node.side;
    const accent = readAccent(node.accent);
    if (accent) out.accent = accent;
    const link = readLink(node.link);
    if (link) out.link = link;
    if (depth < MAX_MIND_DEPTH && Array.isArray(node.children)) {
      for (const child of node.children) {
        if (count >= MAX_MIND_NODES) break;
        if (isObject(child)) out.children.push(read(child, depth + 1, false));
      }
    }
    return out;
  };
  return { tree: read(value, 0, true), ids };
}

const coordinate = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? Math.round(Math.max(-MAX_COORD, Math.min(MAX_COORD, value)) * 100) / 100 : 0;
const size = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.max(1, Math.min(MAX_SIZE, Math.round(value))) : undefined;

const PICTURE_REF = /^zq:img\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

function readCardData(value: unknown, pool: IdPool): CardData {
  const data: CardData = {};
  if (!isObject(value)) return data;
  for (const key of ['title', 'body', 'text', 'label', 'noteTitle', 'alt'] as const) {
    const cleaned = text(value[key]);
    if (cleaned !== undefined) data[key] = cleaned;
  }
  const accent = readAccent(value.accent);
  if (accent) data.accent = accent;
  if (value.tone === 'none' || (typeof value.tone === 'string' && (PALETTE as readonly string[]).includes(value.tone))) data.tone = value.tone;
  else if (typeof value.tone === 'string' && OLD_NAMES[value.tone]) data.tone = OLD_NAMES[value.tone];
  const hex = readHex(value.hex);
  if (hex) data.hex = hex;
  const url = readLink(value.url);
  if (url) data.url = url;
  if (typeof value.src === 'string' && PICTURE_REF.test(value.src)) data.src = value.src;
  if (Array.isArray(value.items)) {
    data.items = value.items.filter(isObject).slice(0, MAX_CHECK_ITEMS).map((item) => ({
      id: pool.take(item.id, 'c'),
      text: text(item.text) ?? '',
      done: item.done === true,
    }));
  }
  return data;
}

function readBoard(nodesValue: unknown, edgesValue: unknown): { nodes: Card[]; edges: Wire[] } {
  const entries = (Array.isArray(nodesValue) ? nodesValue.slice(0, MAX_CARDS) : []).filter(isObject);
  const itemIds = entries.flatMap((entry) => (isObject(entry.data) && Array.isArray(entry.data.items) ? entry.data.items.filter(isObject).map((item) => item.id) : []));
  const cardPool = new IdPool(keptIds(entries.map((entry) => entry.id)));
  const itemPool = new IdPool(keptIds(itemIds));
  const ids = new Map<string, string>();
  const cards: Card[] = entries.map((entry) => {
    const id = cardPool.take(entry.id, 'n');
    if (typeof entry.id === 'string' && !ids.has(entry.id)) ids.set(entry.id, id);
    const position = isObject(entry.position) ? entry.position : {};
    const card: Card = {
      id,
      type: (CARD_TYPES as readonly string[]).includes(entry.type as string) ? (entry.type as CardType) : 'richNote',
      position: { x: coordinate(position.x), y: coordinate(position.y) },
      data: readCardData(entry.data, itemPool),
    };
    const width = size(entry.width);
    const height = size(entry.height);
    if (width !== undefined) card.width = width;
    if (height !== undefined) card.height = height;
    if (entry.locked === true) card.locked = true;
    return card;
  });
  const byId = new Map(cards.map((card) => [card.id, card]));
  entries.forEach((entry, index) => {
    const card = cards[index]!;
    const parent = typeof entry.parentId === 'string' ? ids.get(entry.parentId) : undefined;
    if (parent !== undefined && parent !== card.id) {
      card.parentId = parent;
      if (entry.extent === 'parent') card.extent = 'parent';
    }
  });
  // A parent chain that comes back on itself is cut where it closes.
  const state = new Map<string, 1 | 2>();
  for (const start of cards) {
    const path: Card[] = [];
    let current: Card | undefined = start;
    while (current && !state.has(current.id)) {
      state.set(current.id, 1);
      path.push(current);
      const parent: Card | undefined = current.parentId ? byId.get(current.parentId) : undefined;
      if (parent && state.get(parent.id) === 1) {
        delete current.parentId;
        delete current.extent;
        break;
      }
      current = parent;
    }
    for (const done of path) state.set(done.id, 2);
  }
  // Parents come before their children: the library draws and nests in list order.
  const ordered: Card[] = [];
  const placed = new Set<string>();
  const place = (card: Card) => {
    if (placed.has(card.id)) return;
    placed.add(card.id);
    const parent = card.parentId ? byId.get(card.parentId) : undefined;
    if (parent) place(parent);
    ordered.push(card);
  };
  cards.forEach(place);

  const wireEntries = (Array.isArray(edgesValue) ? edgesValue : []).filter(isObject).filter((entry) => {
    const source = typeof entry.source === 'string' ? ids.get(entry.source) : undefined;
    const target = typeof entry.target === 'string' ? ids.get(entry.target) : undefined;
    return source !== undefined && target !== undefined;
  }).slice(0, MAX_WIRES);
  const wirePool = new IdPool(keptIds(wireEntries.map((entry) => entry.id)));
  const edges = wireEntries.map((entry): Wire => {
    const wire: Wire = {
      id: wirePool.take(entry.id, 'e'),
      source: ids.get(entry.source as string)!,
      target: ids.get(entry.target as string)!,
      sourceHandle: readHandle(entry.sourceHandle),
      targetHandle: readHandle(entry.targetHandle),
      type: 'smart',
    };
    const data = readWireData(entry.data);
    if (data) wire.data = data;
    return wire;
  });
  return { nodes: ordered, edges };
}

const readHandle = (value: unknown): HandleSide | null => ((HANDLES as readonly unknown[]).includes(value) ? (value as HandleSide) : null);

function readWireData(value: unknown): WireData | undefined {
  if (!isObject(value)) return undefined;
  const data: WireData = {};
  if (value.curve === 'bezier' || value.curve === 'step' || value.curve === 'straight') data.curve = value.curve;
  for (const key of ['dashed', 'animated', 'arrow'] as const) if (typeof value[key] === 'boolean') data[key] = value[key];
  const label = text(value.label);
  if (label !== undefined) data.label = label;
  const accent = readAccent(value.accent);
  if (accent) data.accent = accent;
  return Object.keys(data).length > 0 ? data : undefined;
}

/** Reads a stored body; null when it is not a readable canvas (the editor then refuses to touch it). */
export function readCanvasDoc(body: string | null | undefined): CanvasDoc | null {
  if (typeof body !== 'string' || body.trim() === '') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    // Not JSON: unreadable, and the caller shows so.
    return null;
  }
  if (!isObject(parsed) || parsed.v !== 1 || !isCanvasKind(parsed.kind)) return null;
  const extra: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(parsed)) if (!KNOWN_TOP.has(key) && !TRANSIENT_TOP.has(key)) extra[key] = value;
  const base = {
    v: 1 as const,
    bg: (BACKGROUNDS as readonly unknown[]).includes(parsed.bg) ? (parsed.bg as Background) : 'dots',
    snapGrid: typeof parsed.snapGrid === 'boolean' ? parsed.snapGrid : true,
    extra,
  };
  if (parsed.kind === 'mindmap') {
    const { tree, ids } = readMindTree(parsed.mindTree);
    const known = new Set<string>();
    const walk = (node: MindNode) => {
      known.add(node.id);
      node.children.forEach(walk);
    };
    walk(tree);
    const collapsed = new Set<string>();
    if (Array.isArray(parsed.collapsedIds)) {
      for (const id of parsed.collapsedIds) {
        const mapped = typeof id === 'string' ? (ids.get(id) ?? null) : null;
        if (mapped !== null && known.has(mapped)) collapsed.add(mapped);
      }
    }
    return { ...base, kind: 'mindmap', mindTree: tree, collapsedIds: [...collapsed] };
  }
  return { ...base, kind: parsed.kind, ...readBoard(parsed.nodes, parsed.edges) };
}

const round2 = (value: number): number => Math.round(value * 100) / 100;

function writeMind(node: MindNode): Json {
  const out: Json = { id: node.id, label: node.label };
  if (node.side) out.side = node.side;
  if (node.accent) out.accent = node.accent;
  if (node.link) out.link = node.link;
  out.children = node.children.map(writeMind);
  return out;
}

// Data keys are written in one order, so that equal documents always write the same text.
const DATA_ORDER = ['title', 'body', 'text', 'label', 'noteTitle', 'alt', 'url', 'hex', 'tone', 'accent', 'src', 'items'];
const WIRE_ORDER = ['curve', 'dashed', 'animated', 'arrow', 'label', 'accent'];
function ordered(data: object, order: string[]): Json {
  const out: Json = {};
  for (const key of order) if ((data as Json)[key] !== undefined) out[key] = (data as Json)[key];
  return out;
}

function writeCard(card: Card): Json {
  const out: Json = { id: card.id, type: card.type, position: { x: round2(card.position.x), y: round2(card.position.y) } };
  if (card.width !== undefined) out.width = Math.round(card.width);
  if (card.height !== undefined) out.height = Math.round(card.height);
  if (card.parentId) out.parentId = card.parentId;
  if (card.parentId && card.extent === 'parent') out.extent = 'parent';
  if (card.locked) out.locked = true;
  out.data = ordered(card.data, DATA_ORDER);
  return out;
}

function writeWire(wire: Wire): Json {
  const out: Json = { id: wire.id, source: wire.source, target: wire.target, sourceHandle: wire.sourceHandle, targetHandle: wire.targetHandle, type: 'smart' };
  if (wire.data && Object.keys(wire.data).length > 0) out.data = ordered(wire.data, WIRE_ORDER);
  return out;
}

/** The body written for a document, in compact JSON. */
export function serializeCanvas(doc: CanvasDoc): string {
  const out: Json = { v: 1, kind: doc.kind, bg: doc.bg, snapGrid: doc.snapGrid };
  for (const [key, value] of Object.entries(doc.extra)) out[key] = value;
  if (doc.kind === 'mindmap') {
    out.mindTree = writeMind(doc.mindTree);
    if (doc.collapsedIds.length > 0) out.collapsedIds = doc.collapsedIds;
  } else {
    out.nodes = doc.nodes.map(writeCard);
    out.edges = doc.edges.map(writeWire);
  }
  return JSON.stringify(out);
}
