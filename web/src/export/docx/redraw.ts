// Pictures Word cannot show, redrawn before the conversion: WebP, AVIF, HEIC and SVG pictures
// become PNG or JPEG, and inline SVG drawings become SVG pictures with a PNG beside them for the
// Word versions that do not read SVG. A picture that cannot be redrawn stays as it was.
import type { PictureSource } from './pictures';

/** The raster work itself, which needs a browser; tests hand in their own. */
export interface Rasterizer {
  /** The picture at `address` drawn at `scale` of its natural size, or null when it does not load in time. */
  picture: (address: string, options: { limit: number; mayBeJpeg: boolean }) => Promise<{ bytes: Uint8Array; naturalWidth: number } | null>;
  /** An SVG text drawn at `width` × `height` times `scale`, as PNG; null when it cannot be drawn. */
  svg: (text: string, width: number, height: number, scale: number) => Promise<Uint8Array | null>;
}

const REDRAWN_TYPES = /^data:image\/(webp|avif|heic|heif|svg\+xml)[;,]/i;
const LONGEST_SIDE = 1600;
const LOAD_WAIT_MS = 4000;
const LARGEST_WIDTH = 600;
const EM = 14;
const DEFAULT_COLOUR = '#4a4a4a';

function inlineColour(element: Element): string | null {
  const match = /(?:^|;)\s*color\s*:\s*([^;]+)/i.exec(element.getAttribute('style') ?? '');
  return match ? match[1]!.trim() : null;
}

/** The nearest own or ancestor inline colour that is not "currentColor". */
function svgColour(svg: Element): string {
  for (let at: Element | null = svg; at; at = at.parentElement) {
    const colour = inlineColour(at);
    if (colour && colour.toLowerCase() !== 'currentcolor') return colour;
  }
  return DEFAULT_COLOUR;
}

function viewBoxOf(svg: Element): { width: number; height: number } | null {
  const parts = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  return parts.length === 4 && parts[2]! > 0 && parts[3]! > 0 ? { width: parts[2]!, height: parts[3]! } : null;
}

function lengthOf(text: string | null): number | null {
  const match = text ? /^\s*([0-9.]+)\s*(px|em|rem)?\s*$/i.exec(text) : null;
  if (!match) return null;
  const value = parseFloat(match[1]!);
  return match[2] && /r?em/i.test(match[2]) ? value * EM : value;
}

/** The size the drawing takes in the document. */
export function svgBox(svg: Element): { width: number; height: number } {
  const box = viewBoxOf(svg);
  const style = svg.getAttribute('style') ?? '';
  const full = /(?:^|;)\s*width\s*:\s*100%/i.test(style) || svg.getAttribute('width') === '100%' || !!svg.closest('.zq-doodle, .zq-abc');
  if (full) {
    if (!box) return { width: LARGEST_WIDTH, height: 160 };
    const width = Math.min(LARGEST_WIDTH, box.width);
    return { width, height: Math.max(16, Math.round((width * box.height) / box.width)) };
  }
  const ownWidth = lengthOf(svg.getAttribute('width'));
  const ownHeight = lengthOf(svg.getAttribute('height'));
  if (ownWidth !== null || ownHeight !== null) {
    const width = Math.max(8, ownWidth ?? (ownHeight !== null && box ? (ownHeight * box.width) / box.height : ownHeight ?? 8));
    const height = Math.max(8, ownHeight ?? (box ? (width * box.height) / box.width : width));
    return { width: Math.round(width), height: Math.round(height) };
  }
  const width = box ? Math.min(LARGEST_WIDTH, box.width) : 15;
  const height = box ? Math.max(8, Math.round((width * box.height) / box.width)) : width;
  return { width, height };
}

const encoder = new TextEncoder();

/**
 * Redraws the document's pictures in place; answers the converted files by the keys the
 * pictures now point to ("zq-docx-img://" and "zq-docx-svg://" with a counter).
 */
export async function redrawPictures(doc: Document, raster: Rasterizer): Promise<Map<string, PictureSource>> {
  const images = new Map<string, PictureSource>();
  let counter = 0;

  for (const picture of Array.from(doc.querySelectorAll('img'))) {
    const address = picture.getAttribute('src') ?? '';
    const kind = REDRAWN_TYPES.exec(address)?.[1]?.toLowerCase();
    if (!kind) continue;
    const svg = kind === 'svg+xml';
    let drawn: Awaited<ReturnType<Rasterizer['picture']>> = null;
    try {
      drawn = await raster.picture(address, { limit: svg ? 2 : 1, mayBeJpeg: !svg });
    } catch (error) {
      console.warn('[export] picture could not be redrawn for Word:', error);
    }
    if (!drawn) continue;
    counter += 1;
    const key = `zq-docx-img://${counter}`;
    images.set(key, drawn.bytes);
    picture.setAttribute('src', key);
    if (!picture.hasAttribute('width')) picture.setAttribute('width', String(Math.min(LARGEST_WIDTH, drawn.naturalWidth)));
  }

  const drawnSvg = new Map<string, string | null>();
  for (const svg of Array.from(doc.querySelectorAll('svg'))) {
    if (svg.parentElement?.closest('svg')) continue;
    const colour = svgColour(svg);
    const { width, height } = svgBox(svg);
    const copy = svg.cloneNode(true) as Element;
    copy.setAttribute('width', String(width));
    copy.setAttribute('height', String(height));
    if (!copy.getAttribute('xmlns')) copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
    const text = copy.outerHTML.replace(/currentColor/gi, colour);
    let key = drawnSvg.get(text);
    if (key === undefined) {
      let png: Uint8Array | null = null;
      try {
        png = await raster.svg(text, width, height, 2);
      } catch (error) {
        console.warn('[export] drawing could not be redrawn for Word:', error);
      }
      key = png ? `zq-docx-svg://${++counter}` : null;
      if (key && png) images.set(key, { data: encoder.encode(text), fallback: png });
      drawnSvg.set(text, key);
    }
    if (key === null) {
      for (const part of [svg, ...Array.from(svg.querySelectorAll('*'))]) {
        for (const name of ['fill', 'stroke']) if (part.getAttribute(name)?.toLowerCase() === 'currentcolor') part.setAttribute(name, colour);
      }
      continue;
    }
    const picture = doc.createElement('img');
    picture.setAttribute('src', key);
    picture.setAttribute('width', String(width));
    picture.setAttribute('height', String(height));
    picture.setAttribute('alt', svg.getAttribute('aria-label') ?? svg.querySelector('title')?.textContent?.trim() ?? '');
    svg.replaceWith(picture);
  }
  return images;
}

function withDeadline<T>(work: Promise<T>, ms: number): Promise<T | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return Promise.race([work, new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), ms)))]).finally(() => clearTimeout(timer));
}

function loadPicture(address: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => resolve(null);
    picture.src = address;
  });
}

function canvasBytes(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Uint8Array | null> {
  return new Promise((resolve) => {
    canvas.toBlob((blob) => {
      if (!blob) resolve(null);
      else void blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), () => resolve(null));
    }, type, quality);
  });
}

// Every 16th pixel opaque enough: the picture may lose its alpha channel and become a JPEG.
function opaque(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  const pixels = context.getImageData(0, 0, width, height).data;
  for (let at = 3; at < pixels.length; at += 64) if (pixels[at]! < 250) return false;
  return true;
}

/** The browser's canvas as the rasterizer; null where there is none (a test page without one). */
export function browserRasterizer(): Rasterizer | null {
  if (typeof document === 'undefined' || typeof Image === 'undefined') return null;
  try {
    if (!document.createElement('canvas').getContext('2d')) return null;
  } catch {
    return null;
  }
  const draw = (picture: HTMLImageElement, width: number, height: number) => {
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width));
    canvas.height = Math.max(1, Math.round(height));
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) return null;
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    return { canvas, context };
  };
  return {
    async picture(address, { limit, mayBeJpeg }) {
      const picture = await withDeadline(loadPicture(address), LOAD_WAIT_MS);
      if (!picture || !picture.naturalWidth || !picture.naturalHeight) return null;
      const scale = Math.min(limit, LONGEST_SIDE / Math.max(picture.naturalWidth, picture.naturalHeight));
      const drawn = draw(picture, picture.naturalWidth * scale, picture.naturalHeight * scale);
      if (!drawn) return null;
      const jpeg = mayBeJpeg && opaque(drawn.context, drawn.canvas.width, drawn.canvas.height);
      const bytes = await canvasBytes(drawn.canvas, jpeg ? 'image/jpeg' : 'image/png', jpeg ? 0.9 : undefined);
      return bytes ? { bytes, naturalWidth: picture.naturalWidth } : null;
    },
    async svg(text, width, height, scale) {
      const address = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
      const picture = await withDeadline(loadPicture(address), LOAD_WAIT_MS);
      if (!picture) return null;
      const drawn = draw(picture, width * scale, height * scale);
      return drawn ? canvasBytes(drawn.canvas, 'image/png') : null;
    },
  };
}
