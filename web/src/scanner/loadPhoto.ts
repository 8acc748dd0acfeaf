// Reading the chosen picture for the scanner: HEIC and HEIF are converted to JPEG first, then the
// picture is decoded and scaled to at most 3,000 pixels on its longer side. Pages are encoded back to JPEG here too.

import type { PixelImage } from './scanGeometry';

const MAX_PHOTO_SIDE = 3000;
export const JPEG_QUALITY = 0.85;

/** Whether the file is HEIC or HEIF, by its type or by its name's extension. */
export function isHeifFile(file: { type: string; name: string }): boolean {
  return /^image\/hei[cf]$/i.test(file.type) || /\.hei[cf]$/i.test(file.name);
}

/** The photo's size after scaling: longer side at most 3,000, never enlarged, each side at least 1. */
export function photoSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_PHOTO_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The decoded, scaled photo and its bitmap (kept for the magnifier); throws when the picture cannot be read. */
export async function loadPhoto(file: File): Promise<{ image: PixelImage; bitmap: ImageBitmap }> {
  let source: Blob = file;
  if (isHeifFile(file)) {
    // The CSP build runs without eval and without a worker made from a blob, which the host does not allow.
    const { heicTo } = await import('heic-to/csp');
    source = await heicTo({ blob: file, type: 'image/jpeg', quality: 0.92 });
  }
  const decoded = await createImageBitmap(source);
  const size = photoSize(decoded.width, decoded.height);
  let bitmap = decoded;
  if (size.width !== decoded.width || size.height !== decoded.height) {
    bitmap = await createImageBitmap(decoded, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: 'high' });
    decoded.close();
  }
  const canvas = new OffscreenCanvas(size.width, size.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no canvas');
  context.drawImage(bitmap, 0, 0);
  const pixels = context.getImageData(0, 0, size.width, size.height);
  return { image: { data: pixels.data, width: size.width, height: size.height }, bitmap };
}

/** The page as JPEG bytes of quality 0.85. */
export async function encodeJpeg(page: PixelImage): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(page.width, page.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no canvas');
  context.putImageData(new ImageData(new Uint8ClampedArray(page.data), page.width, page.height), 0, 0);
  const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: JPEG_QUALITY });
  return new Uint8Array(await blob.arrayBuffer());
}

/** The output name: the input's name without its extension plus `extension`, "scan" when that is empty. */
export function scanFileName(inputName: string, extension: '.jpg' | '.pdf'): string {
  const base = inputName.replace(/\.[^./\\]*$/, '');
  return `${base === '' ? 'scan' : base}${extension}`;
}
