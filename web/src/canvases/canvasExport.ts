// Canvas exports: the document as JSON, a mind map or board as Markdown, the whole canvas as an SVG
// picture, and that picture rasterised to PNG. Everything is drawn from the stored document, so an
// export never depends on what the editor happens to show.
import { exportSlug } from '../backup/exportNames';
import type { SaveResult } from '../backup/saveFile';
import { saveFile } from '../backup/saveFileNative';
import { imagePixelRatio } from '../export/exportImage';
import { noteLinkSegments, singleLinkTarget } from '../syntax/noteLinks';
import { readCanvasDoc, serializeCanvas, type BoardDoc, type Card, type CanvasDoc, type MindNode, type PaletteName } from './canvasDoc';
import { absolutePosition } from './boardOps';
import { layoutMindMap } from './mindMap';

export type CanvasFormat = 'png' | 'svg' | 'json' | 'md';
export interface CanvasExportOptions { background: boolean; dark: boolean }
type Words = (key: string) => string;

const FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif";

interface Scheme { bg: string; card: string; border: string; text: string; muted: string; link: string; pattern: string; ink: Record<PaletteName, string>; sticky: Record<PaletteName, string> }
const LIGHT_INK: Record<PaletteName, string> = {
  gray: '#5a6168', red: '#ba1c1c', orange: '#c24700', yellow: '#986500', lime: '#4d7c0f', green: '#206d2f',
  teal: '#096878', blue: '#1661a7', indigo: '#3b4cc0', purple: '#653ae6', grape: '#8e2aa8', pink: '#b52356',
};
// The light sticky fills are the item colour tints.
const LIGHT_STICKY: Record<PaletteName, string> = {
  gray: '#f1f3f5', red: '#ffe3e3', orange: '#ffe8cc', yellow: '#fff3bf', lime: '#e9fac8', green: '#d3f9d8',
  teal: '#c3fae8', blue: '#d0ebff', indigo: '#dbe4ff', purple: '#e5dbff', grape: '#f3d9fa', pink: '#ffdeeb',
};
const LIGHT: Scheme = { bg: '#f3f4f6', card: '#ffffff', border: '#e5e7eb', text: '#111827', muted: '#6b7280', link: '#1d4ed8', pattern: 'rgba(0,0,0,0.08)', ink: LIGHT_INK, sticky: LIGHT_STICKY };
const DARK: Scheme = {
  bg: '#171514', card: '#23211e', border: '#302d29', text: '#d9d4cc', muted: '#958e84', link: '#3d78b4', pattern: 'rgba(255,255,255,0.1)',
  ink: {
    gray: '#8e969d', red: '#ea7171', orange: '#f46d24', yellow: '#fab005', lime: '#82c91e', green: '#33aa49',
    teal: '#0fa4bc', blue: '#469ae7', indigo: '#7c8ff5', purple: '#a085f0', grape: '#d67bf0', pink: '#e36f98',
  },
  sticky: {
    gray: '#323130', red: '#442c2a', orange: '#443223', yellow: '#3f361e', lime: '#343920', green: '#263826',
    teal: '#203837', blue: '#25333d', indigo: '#2c2f3f', purple: '#352e3f', grape: '#3c2a3c', pink: '#422b31',
  },
};

export const exportScheme = (dark: boolean): Scheme => (dark ? DARK : LIGHT);

/** The ink of an accent: its palette colour in the scheme, or the hex as it is. */
export function accentInk(accent: string | undefined | null, scheme: Scheme): string | null {
  if (!accent) return null;
  return accent.startsWith('#') ? accent : (scheme.ink[accent as PaletteName] ?? null);
}

const xml = (value: string): string => value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&apos;');

// Note links read as their labels in pictures.
const shownText = (value: string): string =>
  noteLinkSegments(value).map((part) => (part.kind === 'text' ? part.text : (part.label ?? part.target))).join('');

/** Greedy word wrap at a character limit (longer words cut), at most `lines` lines. */
export function wrapText(value: string, limit: number, lines: number): string[] {
  const out: string[] = [];
  for (const paragraph of shownText(value).split(/\r?\n/)) {
    let line = '';
    for (let word of paragraph.split(/\s+/).filter(Boolean)) {
      while (word.length > limit) {
        if (line) out.push(line);
        out.push(word.slice(0, limit));
        line = '';
        word = word.slice(limit);
      }
      if (!line) line = word;
      else if (line.length + 1 + word.length <= limit) line += ` ${word}`;
      else {
        out.push(line);
        line = word;
      }
    }
    out.push(line);
  }
  return out.filter((line, index) => line !== '' || index === 0).slice(0, lines);
}

function textBlock(lines: string[], x: number, y: number, size: number, gap: number, fill: string, anchor = 'start', weight = 400): string {
  return lines.map((line, index) => `<text x="${x}" y="${y + index * gap}" font-family="${xml(FONT)}" font-size="${size}" font-weight="${weight}" fill="${fill}" text-anchor="${anchor}">${xml(line)}</text>`).join('');
}

interface Bounds { x: number; y: number; width: number; height: number }

function padBounds(boxes: Bounds[]): Bounds {
  const minX = Math.min(...boxes.map((box) => box.x)) - 36;
  const minY = Math.min(...boxes.map((box) => box.y)) - 36;
  const maxX = Math.max(...boxes.map((box) => box.x + box.width)) + 36;
  const maxY = Math.max(...boxes.map((box) => box.y + box.height)) + 36;
  return { x: minX, y: minY, width: Math.max(320, maxX - minX), height: Math.max(200, maxY - minY) };
}

function backgroundSvg(doc: CanvasDoc, bounds: Bounds, scheme: Scheme): string {
  const rect = (fill: string) => `<rect x="${bounds.x}" y="${bounds.y}" width="${bounds.width}" height="${bounds.height}" fill="${fill}"/>`;
  let pattern = '';
  if (doc.bg === 'dots') pattern = `<pattern id="zq-dots" width="20" height="20" patternUnits="userSpaceOnUse"><circle cx="1.5" cy="1.5" r="1.2" fill="${scheme.pattern}"/></pattern>`;
  if (doc.bg === 'lines') pattern = `<pattern id="zq-lines" width="20" height="20" patternUnits="userSpaceOnUse"><path d="M 20 0 L 0 0 0 20" fill="none" stroke="${scheme.pattern}" stroke-width="1"/></pattern>`;
  if (doc.bg === 'cross') pattern = `<pattern id="zq-cross" width="24" height="24" patternUnits="userSpaceOnUse"><path d="M 10 12 H 14 M 12 10 V 14" stroke="${scheme.pattern}" stroke-width="1"/></pattern>`;
  const id = { dots: 'zq-dots', lines: 'zq-lines', cross: 'zq-cross', none: '' }[doc.bg];
  return rect(scheme.bg) + (pattern ? `<defs>${pattern}</defs>${rect(`url(#${id})`)}` : '');
}

function mindSvg(doc: Extract<CanvasDoc, { kind: 'mindmap' }>, scheme: Scheme, background: boolean): string {
  const layout = layoutMindMap(doc);
  const empty = doc.mindTree.children.length === 0 && doc.mindTree.label.trim() === '';
  const bounds = empty ? { x: -320, y: -200, width: 640, height: 400 } : padBounds(layout.nodes);
  const byId = new Map(layout.nodes.map((laid) => [laid.node.id, laid]));
  let body = background ? backgroundSvg(doc, bounds, scheme) : '';
  for (const wire of layout.wires) {
    const from = byId.get(wire.source)!;
    const to = byId.get(wire.target)!;
    const x1 = wire.side === 'right' ? from.x + from.width : from.x;
    const x2 = wire.side === 'right' ? to.x : to.x + to.width;
    const y1 = from.y + from.height / 2;
    const y2 = to.y + to.height / 2;
    const half = (x2 - x1) / 2;
    body += `<path d="M ${x1} ${y1} C ${x1 + half} ${y1}, ${x2 - half} ${y2}, ${x2} ${y2}" fill="none" stroke="${accentInk(wire.color, scheme) ?? scheme.border}" stroke-width="2"/>`;
  }
  for (const laid of layout.nodes) {
    const root = laid.parentId === null;
    const ink = accentInk(laid.color, scheme) ?? scheme.border;
    body += root
      ? `<rect x="${laid.x}" y="${laid.y}" width="${laid.width}" height="${laid.height}" rx="14" fill="${scheme.link}"/>`
      : `<rect x="${laid.x}" y="${laid.y}" width="${laid.width}" height="${laid.height}" rx="10" fill="${scheme.card}" stroke="${ink}" stroke-width="1.8"/>`;
    const lines = wrapText(laid.node.label, root ? 26 : 24, 3);
    const top = laid.y + laid.height / 2 - ((lines.length - 1) * 18) / 2 + 5;
    body += textBlock(lines, laid.x + laid.width / 2, top, 14, 18, root ? '#ffffff' : scheme.text, 'middle', root ? 600 : 400);
  }
  return frame(bounds, body);
}

const frame = (b: Bounds, body: string): string =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${b.width}" height="${b.height}" viewBox="${b.x} ${b.y} ${b.width} ${b.height}">${body}</svg>`;

const PICTURE_DATA = /^data:image\/(png|jpeg|webp|gif|bmp);base64,[A-Za-z0-9+/=]+$/;

function boardSvg(doc: BoardDoc, scheme: Scheme, background: boolean, pictures: ReadonlyMap<string, string>, words: Words): string {
  const boxes = new Map(doc.nodes.map((card) => [card.id, { ...absolutePosition(doc, card), width: card.width ?? 220, height: card.height ?? 130 }]));
  const bounds = doc.nodes.length === 0 ? { x: 0, y: 0, width: 640, height: 400 } : padBounds([...boxes.values()]);
  let body = background ? backgroundSvg(doc, bounds, scheme) : '';
  const groups = doc.nodes.filter((card) => card.type === 'groupBox');
  for (const group of groups) {
    const b = boxes.get(group.id)!;
    const ink = accentInk(group.data.accent, scheme) ?? scheme.border;
    body += `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="${b.height}" rx="14" fill="${ink}" fill-opacity="0.06" stroke="${ink}" stroke-dasharray="6 4" stroke-width="1.5"/>`;
    body += textBlock([group.data.label ?? ''], b.x + 12, b.y + 22, 13, 16, scheme.text, 'start', 600);
  }
  for (const wire of doc.edges) body += wireSvg(wire, boxes.get(wire.source)!, boxes.get(wire.target)!, scheme);
  for (const card of doc.nodes) if (card.type !== 'groupBox') body += cardSvg(card, boxes.get(card.id)!, scheme, pictures, words);
  return frame(bounds, body);
}

function handlePoint(box: Bounds, side: string | null, toward: Bounds): { x: number; y: number; side: string } {
  const pick = side ?? (Math.abs(toward.x - box.x) > Math.abs(toward.y - box.y) ? (toward.x > box.x ? 'right' : 'left') : toward.y > box.y ? 'bottom' : 'top');
  const points: Record<string, { x: number; y: number }> = {
    top: { x: box.x + box.width / 2, y: box.y }, bottom: { x: box.x + box.width / 2, y: box.y + box.height },
    left: { x: box.x, y: box.y + box.height / 2 }, right: { x: box.x + box.width, y: box.y + box.height / 2 },
  };
  return { ...points[pick]!, side: pick };
}

function wireSvg(wire: BoardDoc['edges'][number], from: Bounds, to: Bounds, scheme: Scheme): string {
  const a = handlePoint(from, wire.sourceHandle, to);
  const b = handlePoint(to, wire.targetHandle, from);
  const curve = wire.data?.curve ?? 'bezier';
  const midX = (a.x + b.x) / 2;
  const midY = (a.y + b.y) / 2;
  const d = curve === 'straight' ? `M ${a.x} ${a.y} L ${b.x} ${b.y}`
    : curve === 'step' ? `M ${a.x} ${a.y} V ${midY} H ${b.x} V ${b.y}`
      : `M ${a.x} ${a.y} C ${midX} ${a.y}, ${midX} ${b.y}, ${b.x} ${b.y}`;
  const ink = accentInk(wire.data?.accent, scheme) ?? scheme.muted;
  let out = `<path d="${d}" fill="none" stroke="${ink}" stroke-width="2"${wire.data?.dashed ? ' stroke-dasharray="6 4"' : ''}/>`;
  if (wire.data?.arrow !== false) {
    // The arrow points along the wire's last stretch.
    const last = curve === 'straight' ? Math.atan2(b.y - a.y, b.x - a.x) : curve === 'step' ? (b.y >= midY ? Math.PI / 2 : -Math.PI / 2) : b.x >= midX ? 0 : Math.PI;
    const p1 = { x: b.x - 10 * Math.cos(last - 0.48), y: b.y - 10 * Math.sin(last - 0.48) };
    const p2 = { x: b.x - 10 * Math.cos(last + 0.48), y: b.y - 10 * Math.sin(last + 0.48) };
    out += `<path d="M ${p1.x.toFixed(2)} ${p1.y.toFixed(2)} L ${b.x} ${b.y} L ${p2.x.toFixed(2)} ${p2.y.toFixed(2)}" fill="none" stroke="${ink}" stroke-width="2"/>`;
  }
  const label = wire.data?.label;
  if (label) {
    const width = Math.max(48, 7 * label.length + 16);
    out += `<rect x="${midX - width / 2}" y="${midY - 11}" width="${width}" height="22" rx="11" fill="${scheme.card}" stroke="${scheme.border}"/>`;
    out += textBlock([shownText(label)], midX, midY + 4, 12, 14, scheme.text, 'middle');
  }
  return out;
}

function cardSvg(card: Card, b: Bounds, scheme: Scheme, pictures: ReadonlyMap<string, string>, words: Words): string {
  const data = card.data;
  const ink = accentInk(data.accent, scheme);
  const plain = `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="${b.height}" rx="12" fill="${scheme.card}" stroke="${scheme.border}"/>`
    + (ink ? `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="4" fill="${ink}"/>` : '');
  switch (card.type) {
    case 'sticky': {
      const tone = data.tone && data.tone !== 'none' ? (data.tone as PaletteName) : null;
      const fill = tone ? scheme.sticky[tone] : scheme.card;
      const border = tone ? scheme.ink[tone] : scheme.border;
      return `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="${b.height}" rx="10" fill="${fill}" stroke="${border}"/>`
        + textBlock(wrapText(data.text ?? '', 24, 5), b.x + 12, b.y + 24, 13, 17, scheme.text);
    }
    case 'pill':
      return `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="${b.height}" rx="${b.height / 2}" fill="${scheme.card}" stroke="${ink ?? scheme.border}" stroke-width="1.8"/>`
        + textBlock([data.label || 'Stage'], b.x + b.width / 2, b.y + b.height / 2 + 5, 13, 16, scheme.text, 'middle', 600);
    case 'decision': {
      const cx = b.x + b.width / 2;
      const cy = b.y + b.height / 2;
      return `<path d="M ${cx} ${b.y} L ${b.x + b.width} ${cy} L ${cx} ${b.y + b.height} L ${b.x} ${cy} Z" fill="${scheme.card}" stroke="${ink ?? scheme.border}" stroke-width="1.8"/>`
        + textBlock(wrapText(data.label || '?', 18, 2), cx, cy + 5, 13, 16, scheme.text, 'middle', 600);
    }
    case 'media': {
      const picture = data.src ? pictures.get(data.src) : undefined;
      const frameRect = `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="${b.height}" rx="12" fill="${scheme.card}" stroke="${scheme.border}"/>`;
      if (picture && PICTURE_DATA.test(picture)) {
        return frameRect + `<image x="${b.x + 6}" y="${b.y + 6}" width="${b.width - 12}" height="${b.height - 12}" preserveAspectRatio="xMidYMid slice" href="${picture}"/>`;
      }
      return frameRect + textBlock([data.alt || words('card.image')], b.x + b.width / 2, b.y + b.height / 2, 13, 16, scheme.muted, 'middle');
    }
    case 'swatch': {
      const block = Math.max(36, b.height - 54);
      return `<rect x="${b.x}" y="${b.y}" width="${b.width}" height="${b.height}" rx="12" fill="${scheme.card}" stroke="${scheme.border}"/>`
        + `<rect x="${b.x + 6}" y="${b.y + 6}" width="${b.width - 12}" height="${block}" rx="8" fill="${data.hex ?? '#C85A3F'}"/>`
        + textBlock([data.label || 'Color'], b.x + 10, b.y + block + 26, 13, 16, scheme.text, 'start', 600)
        + textBlock([data.hex ?? ''], b.x + 10, b.y + block + 42, 11, 14, scheme.muted);
    }
    case 'checklist': {
      let out = plain + textBlock([data.title ?? ''], b.x + 12, b.y + 26, 14, 18, scheme.text, 'start', 600);
      (data.items ?? []).slice(0, 6).forEach((item, index) => {
        const y = b.y + 44 + index * 20;
        out += `<rect x="${b.x + 12}" y="${y}" width="12" height="12" rx="3" fill="${item.done ? (ink ?? scheme.link) : 'none'}" stroke="${scheme.muted}"/>`;
        out += textBlock(wrapText(item.text, 24, 1), b.x + 30, y + 11, 12, 14, item.done ? scheme.muted : scheme.text);
      });
      return out;
    }
    case 'embed':
      return plain + textBlock([data.noteTitle || 'Note-link'], b.x + 12, b.y + 30, 14, 18, scheme.link, 'start', 600);
    case 'bookmark':
      return plain + textBlock([data.title || 'Bookmark'], b.x + 12, b.y + 30, 14, 18, scheme.text, 'start', 600)
        + textBlock(wrapText(data.url ?? '', 30, 2), b.x + 12, b.y + 50, 11, 14, scheme.link);
    default:
      return plain + textBlock(wrapText(data.title ?? data.label ?? data.text ?? '', 26, 1), b.x + 12, b.y + 30, 14, 18, scheme.text, 'start', 600)
        + textBlock(wrapText(data.body ?? '', 30, 4), b.x + 12, b.y + 52, 12, 16, scheme.muted);
  }
}

/** The canvas as an SVG picture; an unreadable body gives an empty 640 × 400 picture. */
export function canvasToSvg(body: string, options: CanvasExportOptions, pictures: ReadonlyMap<string, string>, words: Words): string {
  const doc = readCanvasDoc(body);
  const scheme = exportScheme(options.dark);
  if (!doc) return frame({ x: 0, y: 0, width: 640, height: 400 }, '');
  return doc.kind === 'mindmap' ? mindSvg(doc, scheme, options.background) : boardSvg(doc, scheme, options.background, pictures, words);
}

const oneLine = (value: string): string => value.replace(/\r?\n/g, ' ');
const escapeLabel = (value: string): string => value.replace(/[\\[\]]/g, (char) => `\\${char}`);
const encodeUrl = (url: string): string => url.replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29');

/** A mind map as a nested list, or a board's cards as bullets, under the title. */
export function canvasToMarkdown(doc: CanvasDoc, title: string, words: Words): string {
  const lines = [`# ${oneLine(title.trim()) || words('export.untitled')}`, ''];
  if (doc.kind === 'mindmap') {
    const walk = (node: MindNode, depth: number) => {
      const label = oneLine(node.label) || words('export.untitled');
      let item = label;
      if (node.link && singleLinkTarget(node.link) !== null) item = `${label} (${node.link})`;
      else if (node.link) item = `[${escapeLabel(label)}](${encodeUrl(node.link)})`;
      lines.push(`${'  '.repeat(depth)}- ${item}`);
      node.children.forEach((child) => walk(child, depth + 1));
    };
    walk(doc.mindTree, 0);
  } else {
    for (const card of doc.nodes) {
      const data = card.data;
      switch (card.type) {
        case 'checklist':
          lines.push(`## ${oneLine(data.title ?? '')}`);
          for (const item of data.items ?? []) lines.push(`- [${item.done ? 'x' : ' '}] ${oneLine(item.text)}`);
          lines.push('');
          break;
        case 'bookmark': {
          const label = oneLine(data.title || data.url || words('card.bookmarkFallback'));
          lines.push(data.url ? `- [${escapeLabel(label)}](${encodeUrl(data.url)})` : `- ${label}`);
          break;
        }
        case 'embed':
          lines.push(`- [[${oneLine(data.noteTitle ?? '')}]]`);
          break;
        case 'swatch':
          lines.push(`- ${oneLine(data.label || words('card.colorFallback'))} (${data.hex ?? ''})`);
          break;
        case 'media':
          lines.push(`- [${words('card.image')}] ${oneLine(data.alt ?? '')}`.trimEnd());
          break;
        default:
          lines.push(`- ${oneLine(data.title ?? data.label ?? data.text ?? '')}`);
          if (data.body) lines.push(`  ${oneLine(data.body)}`);
      }
    }
  }
  while (lines.at(-1) === '') lines.pop();
  return `${lines.join('\n')}\n`;
}

/** The pixel size a picture is drawn at: the export scale rule within the device's canvas budget. */
export function pngSize(width: number, height: number, mobile: boolean): { width: number; height: number } {
  const side = mobile ? 14_000 : 16_000;
  const scale = imagePixelRatio(width, height, mobile);
  return {
    width: Math.max(1, Math.min(side, Math.round(width * scale))),
    height: Math.max(1, Math.min(side, Math.round(height * scale))),
  };
}

function isMobile(): boolean {
  return /iPhone|iPad|iPod|Android/.test(navigator.userAgent);
}

/**
 * Draws SVG text onto a canvas and answers a PNG; `label` names the picture in failure messages.
 * The picture is enlarged for sharpness unless `fixedSize` asks for exactly `width` × `height` pixels.
 */
export async function rasterizeSvgToPngBlob(svg: string, width: number, height: number, label: string, options: { fixedSize?: boolean } = {}): Promise<Blob> {
  const size = options.fixedSize ? { width, height } : pngSize(width, height, isMobile());
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Canvas 2D context unavailable');
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  try {
    const image = new Image();
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error(`${label} SVG rasterization failed`));
      image.src = url;
    });
    context.drawImage(image, 0, 0, size.width, size.height);
  } finally {
    URL.revokeObjectURL(url);
  }
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error(`${label} PNG export failed`);
  return blob;
}

const svgSize = (svg: string): { width: number; height: number } => {
  const match = /^<svg[^>]* width="([\d.]+)" height="([\d.]+)"/.exec(svg);
  return { width: Number(match?.[1] ?? 640), height: Number(match?.[2] ?? 400) };
};

/** Writes an export of a canvas through the save-file guard, named after the title. */
export async function saveCanvas(title: string, body: string, format: CanvasFormat, options: CanvasExportOptions, pictures: ReadonlyMap<string, string>, words: Words): Promise<SaveResult> {
  const doc = readCanvasDoc(body);
  if (!doc) throw new Error(words('export.invalid'));
  const name = `${exportSlug(title)}.${format}`;
  if (format === 'json') return saveFile(new Blob([serializeCanvas(doc)], { type: 'application/json' }), name, { mime: 'application/json' });
  if (format === 'md') return saveFile(new Blob([canvasToMarkdown(doc, title, words)], { type: 'text/markdown' }), name, { mime: 'text/markdown' });
  const svg = canvasToSvg(body, options, pictures, words);
  if (format === 'svg') return saveFile(new Blob([svg], { type: 'image/svg+xml' }), name, { mime: 'image/svg+xml' });
  const { width, height } = svgSize(svg);
  const png = await rasterizeSvgToPngBlob(svg, width, height, 'Canvas');
  return saveFile(png, name, { mime: 'image/png' });
}
