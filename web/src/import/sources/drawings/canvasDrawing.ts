// An Obsidian canvas (a JSON file of cards and arrows) turned into a drawing: cards become rounded
// boxes with their text, pictures stay pictures, groups become frames and edges bound arrows. The
// canvas card of the import picker and the Obsidian vault reader both go through here.
import { serializeScene, type SceneElement, type SceneFile } from '../../../drawings/drawingScene';
import { isImportableAddress } from '../../../markdown/linkSafety';
import { elementId, randomSeed } from './shared';

type Side = 'top' | 'right' | 'bottom' | 'left';
type NodeType = 'text' | 'file' | 'link' | 'group';

interface CanvasNode {
  id: string;
  type: NodeType;
  x: number;
  y: number;
  width: number;
  height: number;
  color?: string;
  text?: string;
  file?: string;
  subpath?: string;
  url?: string;
  label?: string;
}

interface CanvasEdge {
  fromNode: string;
  toNode: string;
  fromSide?: Side;
  toSide?: Side;
  startArrow: boolean;
  endArrow: boolean;
  color?: string;
  label?: string;
}

/** A picture a file node points at, once it is stored for the run: its blob key and its type. */
export type CanvasPicture = { key: string; mime: string };

/**
 * Where a canvas finds its pictures: the stored picture for a file path, or null when the file is not
 * in the import. The caller reads each file once however many cards show it.
 */
export type CanvasPictureLookup = (path: string) => Promise<CanvasPicture | null>;

export type CanvasDrawing = { body: string; missingPictures: number };

const NODE_TYPES = new Set<string>(['text', 'file', 'link', 'group']);
const SIDES = new Set<string>(['top', 'right', 'bottom', 'left']);
const PICTURE_FILE = /\.(png|jpe?g|gif|webp|bmp|avif)$/i;
const MAX_COORDINATE = 10_000_000;

const PRESETS: Readonly<Record<string, [stroke: string, fill: string]>> = {
  '1': ['#e03131', '#ffc9c9'],
  '2': ['#e8590c', '#ffd8a8'],
  '3': ['#f08c00', '#ffec99'],
  '4': ['#2f9e44', '#b2f2bb'],
  '5': ['#0c8599', '#99e9f2'],
  '6': ['#6741d9', '#d0bfff'],
};
const INK = '#1e1e1e';

const FONT_SIZE = 16;
const LINE_HEIGHT = 1.35;
const CHAR_WIDTH = FONT_SIZE * 0.6;
const PADDING = 5;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const str = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const inRange = (value: unknown, least: number): value is number =>
  typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= MAX_COORDINATE && value >= least;

/** The stroke and fill of a canvas colour: a preset pair, a hex stroke on a clear fill, or plain ink. */
function canvasColours(color: string | undefined): { stroke: string; fill: string } {
  if (color !== undefined) {
    const preset = PRESETS[color];
    if (preset) return { stroke: preset[0], fill: preset[1] };
    if (/^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(color)) return { stroke: color, fill: 'transparent' };
  }
  return { stroke: INK, fill: 'transparent' };
}

/** The nodes and edges of a canvas file that can be drawn; null when the text is no canvas at all. */
function readCanvas(text: string): { nodes: CanvasNode[]; edges: CanvasEdge[] } | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    return null;
  }
  if (!isRecord(parsed)) return null;
  const rawNodes = parsed.nodes === undefined ? [] : parsed.nodes;
  const rawEdges = parsed.edges === undefined ? [] : parsed.edges;
  if (!Array.isArray(rawNodes) || !Array.isArray(rawEdges)) return null;
  const nodes: CanvasNode[] = [];
  const ids = new Set<string>();
  for (const raw of rawNodes) {
    if (!isRecord(raw)) continue;
    const id = str(raw.id);
    const type = str(raw.type);
    if (!id || ids.has(id) || !type || !NODE_TYPES.has(type)) continue;
    if (!inRange(raw.x, -MAX_COORDINATE) || !inRange(raw.y, -MAX_COORDINATE) || !inRange(raw.width, 1) || !inRange(raw.height, 1)) continue;
    ids.add(id);
    nodes.push({
      id, type: type as NodeType, x: raw.x, y: raw.y, width: raw.width, height: raw.height,
      color: str(raw.color), text: str(raw.text), file: str(raw.file), subpath: str(raw.subpath), url: str(raw.url), label: str(raw.label),
    });
  }
  const edges: CanvasEdge[] = [];
  for (const raw of rawEdges) {
    if (!isRecord(raw)) continue;
    const fromNode = str(raw.fromNode);
    const toNode = str(raw.toNode);
    if (!fromNode || !toNode || !ids.has(fromNode) || !ids.has(toNode)) continue;
    const side = (value: unknown): Side | undefined => (typeof value === 'string' && SIDES.has(value) ? (value as Side) : undefined);
    edges.push({
      fromNode, toNode, fromSide: side(raw.fromSide), toSide: side(raw.toSide),
      startArrow: raw.fromEnd === 'arrow', endArrow: raw.toEnd !== 'none',
      color: str(raw.color), label: str(raw.label),
    });
  }
  return { nodes, edges };
}

/** The sides two boxes show each other: across the wider of the horizontal and vertical gaps between their centres. */
function facingSides(from: CanvasNode, to: CanvasNode): [Side, Side] {
  const dx = to.x + to.width / 2 - (from.x + from.width / 2);
  const dy = to.y + to.height / 2 - (from.y + from.height / 2);
  if (Math.abs(dx) >= Math.abs(dy)) return dx >= 0 ? ['right', 'left'] : ['left', 'right'];
  return dy >= 0 ? ['bottom', 'top'] : ['top', 'bottom'];
}

function sidePoint(node: CanvasNode, side: Side): [number, number] {
  switch (side) {
    case 'top': return [node.x + node.width / 2, node.y];
    case 'bottom': return [node.x + node.width / 2, node.y + node.height];
    case 'left': return [node.x, node.y + node.height / 2];
    case 'right': return [node.x + node.width, node.y + node.height / 2];
  }
}

/** Text wrapped to a number of characters a line; a word longer than a line is cut. */
function wrapText(text: string, perLine: number): string {
  const width = Math.max(1, perLine);
  const out: string[] = [];
  for (const paragraph of text.replace(/\r\n?/g, '\n').split('\n')) {
    let line = '';
    for (const word of paragraph.split(/ +/)) {
      let rest = word;
      if (line !== '' && line.length + 1 + rest.length <= width) {
        line += ` ${rest}`;
        continue;
      }
      if (line !== '') out.push(line);
      while (rest.length > width) {
        out.push(rest.slice(0, width));
        rest = rest.slice(width);
      }
      line = rest;
    }
    out.push(line);
  }
  return out.join('\n');
}

const textHeight = (text: string): number => Math.ceil(text.split('\n').length * FONT_SIZE * LINE_HEIGHT);

function base(type: string, x: number, y: number, width: number, height: number, stroke: string, fill: string): SceneElement {
  return {
    id: elementId(), type, x, y, width, height, angle: 0,
    strokeColor: stroke, backgroundColor: fill, fillStyle: 'solid', strokeWidth: 1, strokeStyle: 'solid', roughness: 0, opacity: 100,
    groupIds: [], frameId: null, roundness: null, seed: randomSeed(), version: 1, versionNonce: randomSeed(), isDeleted: false,
    boundElements: [], updated: Date.now(), link: null, locked: false,
  };
}

function textElement(text: string, x: number, y: number, width: number, stroke: string, containerId: string, centred = false): SceneElement {
  return {
    ...base('text', x, y, width, textHeight(text), stroke, 'transparent'),
    text, originalText: text, fontSize: FONT_SIZE, fontFamily: 6, textAlign: centred ? 'center' : 'left', verticalAlign: centred ? 'middle' : 'top',
    containerId, autoResize: true, lineHeight: LINE_HEIGHT,
  };
}

/** A rounded card holding its text at the top left, wrapped to the card's width. */
function card(node: CanvasNode, text: string, link: string | null): SceneElement[] {
  const { stroke, fill } = canvasColours(node.color);
  const box: SceneElement = { ...base('rectangle', node.x, node.y, node.width, node.height, stroke, fill), roundness: { type: 3 }, link };
  if (text.trim() === '') return [box];
  const wrapped = wrapText(text, Math.floor(node.width / CHAR_WIDTH));
  const label = textElement(wrapped, node.x + PADDING, node.y + PADDING, Math.max(1, node.width - 2 * PADDING), INK, box.id);
  box.boundElements = [{ type: 'text', id: label.id }];
  return [box, label];
}

/** A file node's shown name: a note without ".md", with the heading or block it points into. */
function fileLabel(node: CanvasNode): string {
  const name = (node.file ?? '').split('/').pop() ?? '';
  return `${name.replace(/\.md$/i, '')}${node.subpath ?? ''}`;
}

/**
 * The drawing body of a canvas file, or null when the text is no canvas. Pictures come from `pictures`;
 * a picture file that is not in the import shows as a card with its name and is counted.
 */
export async function canvasToDrawing(text: string, pictures: CanvasPictureLookup, source: string): Promise<CanvasDrawing | null> {
  const canvas = readCanvas(text);
  if (!canvas) return null;
  const frames: SceneElement[] = [];
  const shapes: SceneElement[] = [];
  const files: Record<string, SceneFile> = {};
  const shapeOf = new Map<string, SceneElement>();
  let missingPictures = 0;
  for (const node of canvas.nodes) {
    if (node.type === 'group') {
      frames.push({ ...base('frame', node.x, node.y, node.width, node.height, '#bbb', 'transparent'), name: node.label ?? null });
      continue;
    }
    let made: SceneElement[];
    if (node.type === 'text') made = card(node, node.text ?? '', null);
    else if (node.type === 'link') {
      const url = (node.url ?? '').trim();
      made = card(node, url, isImportableAddress(url) ? url : null);
    } else {
      const path = node.file ?? '';
      const picture = PICTURE_FILE.test(path) ? await pictures(path) : null;
      if (picture) {
        const fileId = picture.key.slice(picture.key.indexOf(':') + 1);
        files[fileId] = { id: fileId, mimeType: picture.mime, created: Date.now(), src: picture.key };
        made = [{ ...base('image', node.x, node.y, node.width, node.height, 'transparent', 'transparent'), fileId, status: 'saved', scale: [1, 1] }];
      } else {
        if (PICTURE_FILE.test(path)) missingPictures += 1;
        made = card(node, fileLabel(node), null);
      }
    }
    shapeOf.set(node.id, made[0]!);
    shapes.push(...made);
  }
  // A card that lies wholly inside a group belongs to the innermost such frame.
  const groups = canvas.nodes.filter((node) => node.type === 'group');
  for (const node of canvas.nodes) {
    const shape = shapeOf.get(node.id);
    if (!shape) continue;
    let best: { area: number; frame: SceneElement } | null = null;
    groups.forEach((group, index) => {
      const inside = node.x >= group.x && node.y >= group.y && node.x + node.width <= group.x + group.width && node.y + node.height <= group.y + group.height;
      const area = group.width * group.height;
      if (inside && (!best || area < best.area)) best = { area, frame: frames[index]! };
    });
    if (best) {
      const frameId = (best as { frame: SceneElement }).frame.id;
      for (const element of shapes) if (element === shape || element.containerId === shape.id) element.frameId = frameId;
    }
  }
  const byId = new Map(canvas.nodes.map((node) => [node.id, node]));
  const arrows: SceneElement[] = [];
  for (const edge of canvas.edges) {
    const from = byId.get(edge.fromNode)!;
    const to = byId.get(edge.toNode)!;
    const [facingFrom, facingTo] = facingSides(from, to);
    const [sx, sy] = sidePoint(from, edge.fromSide ?? facingFrom);
    const [ex, ey] = sidePoint(to, edge.toSide ?? facingTo);
    const { stroke } = canvasColours(edge.color);
    const fromShape = shapeOf.get(from.id) ?? frames[groups.indexOf(from)]!;
    const toShape = shapeOf.get(to.id) ?? frames[groups.indexOf(to)]!;
    const arrow: SceneElement = {
      ...base('arrow', sx, sy, Math.abs(ex - sx), Math.abs(ey - sy), stroke, 'transparent'),
      roundness: { type: 2 }, points: [[0, 0], [ex - sx, ey - sy]], lastCommittedPoint: null,
      startBinding: { elementId: fromShape.id, focus: 0, gap: 1 }, endBinding: { elementId: toShape.id, focus: 0, gap: 1 },
      startArrowhead: edge.startArrow ? 'arrow' : null, endArrowhead: edge.endArrow ? 'arrow' : null, elbowed: false,
    };
    for (const shape of [fromShape, toShape]) {
      const bound = (shape.boundElements as { type: string; id: string }[] | null) ?? [];
      if (!bound.some((entry) => entry.id === arrow.id)) shape.boundElements = [...bound, { type: 'arrow', id: arrow.id }];
    }
    arrows.push(arrow);
    const label = (edge.label ?? '').trim();
    if (label !== '') {
      const textWidth = Math.max(...label.split('\n').map((line) => line.length)) * CHAR_WIDTH;
      const text = textElement(label, (sx + ex) / 2 - textWidth / 2, (sy + ey) / 2 - textHeight(label) / 2, textWidth, stroke, arrow.id, true);
      arrow.boundElements = [{ type: 'text', id: text.id }];
      arrows.push(text);
    }
  }
  const elements = [...shapes, ...arrows, ...frames];
  return { body: serializeScene({ version: 2, source }, elements, {}, files), missingPictures };
}
