// What the drawing readers share: their import-log texts in the reader's language with the short
// name lists their warnings carry, the picture kinds the image store keeps, fresh element ids and seeds,
// and an item's date.
import { pictureExtension } from '../../../editor/mediaStore';
import { importLogTexts } from '../../importLogTexts';

export const { t: drawingText, nameList } = importLogTexts('drawings');

/** The extension a drawing's picture is stored under, or null: a drawing's picture is raster, never SVG. */
export const drawingPictureExtension = (mime: string): string | null => (mime === 'image/svg+xml' ? null : pictureExtension(mime));

const ID_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

/** A fresh element id of the length the drawing library makes its own. */
export function elementId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(20));
  return Array.from(bytes, (byte) => ID_ALPHABET[byte % ID_ALPHABET.length]).join('');
}

export const randomSeed = (): number => crypto.getRandomValues(new Uint32Array(1))[0]! % 2_147_483_647;

/** The item's date: the file's own when it is real and not ahead of now, else now. */
export function itemDate(lastModified: number, now = Date.now()): string {
  const valid = Number.isFinite(lastModified) && lastModified > 0 && lastModified <= now;
  return new Date(valid ? lastModified : now).toISOString();
}
