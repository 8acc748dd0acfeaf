// Pictures of media cards, kept in the image store like the editor's pictures: stored from a
// chosen or dropped file, shown through object URLs, and read as data URLs for picture exports.
import { editorMedia } from '../editor/mediaStore';
import type { CanvasDoc } from './canvasDoc';

const PREFIX = 'zq:img/';

/** A displayable URL for a picture reference, or null when the picture is not here; the caller revokes it. */
export async function loadCanvasPicture(ref: string): Promise<string | null> {
  if (!ref.startsWith(PREFIX)) return null;
  const blob = await editorMedia().loadPicture(ref.slice(PREFIX.length));
  return blob ? URL.createObjectURL(blob) : null;
}

/** Stores a picture file; answers its reference, or null for a file that is not a picture or cannot be stored. */
export async function storeCanvasPicture(file: Blob): Promise<string | null> {
  if (!file.type.startsWith('image/')) return null;
  try {
    return `${PREFIX}${await editorMedia().storePicture(file)}`;
  } catch (error) {
    console.warn('[canvas] a picture could not be stored:', error);
    return null;
  }
}

const dataUrlOf = (blob: Blob): Promise<string> =>
  new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable picture'));
    reader.readAsDataURL(blob);
  });

/** The pictures a body refers to, as data URLs by reference; missing ones are left out. */
export async function canvasPictureData(refs: Iterable<string>): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  for (const ref of new Set(refs)) {
    if (!ref.startsWith(PREFIX)) continue;
    const blob = await editorMedia().loadPicture(ref.slice(PREFIX.length)).catch(() => null);
    if (blob) found.set(ref, await dataUrlOf(blob));
  }
  return found;
}

/** The picture references of a board's media cards; a mind map has none. */
export function mediaPictureRefs(doc: CanvasDoc): string[] {
  return doc.kind === 'mindmap' ? [] : doc.nodes.flatMap((card) => (card.type === 'media' && card.data.src ? [card.data.src] : []));
}
