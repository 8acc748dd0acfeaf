import { editorSlots } from './editorSlots';

// Pictures the host is asked about: the system clipboard's pictures when a paste carries no image
// file, and AVIF pictures, which the host decodes on platforms whose web view cannot. Every failure
// of the host leaves the paste as it was: no pictures, or the picture's own bytes and type.

/** At most this many bytes of a picture are handed to the host to decode. */
export const AVIF_DECODE_LIMIT = 67_108_864;
const BRANDS_END_LIMIT = 64;

const ascii = (bytes: Uint8Array, at: number) => String.fromCharCode(bytes[at]!, bytes[at + 1]!, bytes[at + 2]!, bytes[at + 3]!);

/**
 * Whether the bytes are an AVIF picture: an "ftyp" box at the start whose major or compatible
 * brands (4-byte steps from offset 8 to the box's end, the end limited to the data and to 64)
 * include "avif" or "avis".
 */
export function isAvif(bytes: Uint8Array): boolean {
  if (bytes.length < 16 || ascii(bytes, 4) !== 'ftyp') return false;
  const declared = ((bytes[0]! << 24) | (bytes[1]! << 16) | (bytes[2]! << 8) | bytes[3]!) >>> 0;
  const end = Math.min(declared, bytes.length, BRANDS_END_LIMIT);
  for (let at = 8; at + 4 <= end; at += 4) {
    const brand = ascii(bytes, at);
    if (brand === 'avif' || brand === 'avis') return true;
  }
  return false;
}

function bytesOfReply(reply: unknown): Uint8Array<ArrayBuffer> | null {
  if (reply instanceof Uint8Array) return new Uint8Array(reply);
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (Array.isArray(reply) && reply.every((value) => Number.isInteger(value) && value >= 0 && value <= 255)) return Uint8Array.from(reply as number[]);
  return null;
}

/** The picture as it is stored: PNG bytes when the host decoded an AVIF picture, else the picture itself. */
export async function hostDecodedPicture(picture: Blob): Promise<Blob> {
  const invoke = editorSlots().hostInvoke;
  if (!invoke || picture.size > AVIF_DECODE_LIMIT) return picture;
  const bytes = new Uint8Array(await picture.arrayBuffer());
  if (!isAvif(bytes)) return picture;
  try {
    const decoded = bytesOfReply(await invoke('decode_avif', bytes));
    return decoded && decoded.length > 0 ? new Blob([decoded], { type: 'image/png' }) : picture;
  } catch {
    // The host refused (this platform's web view decodes AVIF itself) or failed: the bytes stay.
    return picture;
  }
}

/** The system clipboard's pictures as the host lists them ({type, bytes} entries); none on any failure. */
export async function hostClipboardPictures(): Promise<Blob[]> {
  const invoke = editorSlots().hostInvoke;
  if (!invoke) return [];
  try {
    const reply: unknown = await invoke('pasteboard_pictures');
    if (!Array.isArray(reply)) return [];
    const pictures: Blob[] = [];
    for (const entry of reply) {
      if (!entry || typeof entry !== 'object') continue;
      const { type, bytes } = entry as { type?: unknown; bytes?: unknown };
      const data = bytesOfReply(bytes);
      if (typeof type === 'string' && /^image\//.test(type) && data) pictures.push(new Blob([data], { type }));
    }
    return pictures;
  } catch {
    // Any failure counts as a clipboard without pictures.
    return [];
  }
}
