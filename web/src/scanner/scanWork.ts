// The scanner worker's requests and answers, and the state it keeps between them (the last photo and
// the last page), apart from the worker's message plumbing so it can be driven directly.

import { cleanPage } from './cleanPage';
import { findPage } from './findPage';
import { straighten, type Paper, type PixelImage, type Quad } from './scanGeometry';

export type ScanRequest =
  | { type: 'photo'; img: PixelImage }
  | { type: 'warp'; quad: Quad; snap: boolean; maxPx: number }
  | { type: 'flat'; img: PixelImage }
  | { type: 'clean' };

export type ScanAnswer =
  | { type: 'photo'; corners: Quad; found: boolean }
  | { type: 'warp'; page: PixelImage; paper: Paper | null }
  | { type: 'clean'; page: PixelImage }
  | { type: 'error'; message: string };

const copyOf = (image: PixelImage): PixelImage => ({ data: new Uint8ClampedArray(image.data), width: image.width, height: image.height });

function validImage(value: unknown): value is PixelImage {
  const image = value as PixelImage | null;
  return (
    !!image &&
    image.data instanceof Uint8ClampedArray &&
    Number.isInteger(image.width) &&
    Number.isInteger(image.height) &&
    image.width > 0 &&
    image.height > 0 &&
    image.data.length === image.width * image.height * 4
  );
}

function validQuad(value: unknown): value is Quad {
  return Array.isArray(value) && value.length === 4 && value.every((p: { x?: unknown; y?: unknown } | null) => Number.isFinite(p?.x) && Number.isFinite(p?.y));
}

/** A handler over the worker's state: each request gives one answer and the buffers to transfer with it. */
export function createScanWork(): (request: unknown) => { answer: ScanAnswer; transfer: ArrayBuffer[] } {
  let photo: PixelImage | null = null;
  let page: PixelImage | null = null;
  // The answer's buffer goes to the window; the worker keeps its own copy for the next request.
  const handOver = (image: PixelImage) => {
    const copy = copyOf(image);
    return { image: copy, transfer: [copy.data.buffer as ArrayBuffer] };
  };
  return (request) => {
    try {
      const message = request as ScanRequest;
      switch (message?.type) {
        case 'photo': {
          if (!validImage(message.img)) break;
          photo = message.img;
          const { corners, found } = findPage(photo);
          return { answer: { type: 'photo', corners, found }, transfer: [] };
        }
        case 'warp': {
          if (!photo || !validQuad(message.quad) || !(Number.isInteger(message.maxPx) && message.maxPx > 0)) break;
          const result = straighten(photo, message.quad, message.snap === true, message.maxPx);
          page = result.page;
          const { image, transfer } = handOver(page);
          return { answer: { type: 'warp', page: image, paper: result.paper }, transfer };
        }
        case 'flat': {
          if (!validImage(message.img)) break;
          page = message.img;
          const { image, transfer } = handOver(page);
          return { answer: { type: 'clean', page: image }, transfer };
        }
        case 'clean': {
          if (!page) break;
          const cleaned = cleanPage(page);
          return { answer: { type: 'clean', page: cleaned }, transfer: [cleaned.data.buffer as ArrayBuffer] };
        }
      }
      return { answer: { type: 'error', message: 'bad request' }, transfer: [] };
    } catch (error) {
      return { answer: { type: 'error', message: error instanceof Error ? error.message : String(error) }, transfer: [] };
    }
  };
}
