// A drawing's pictures as the exports need them: read from the image store as data URLs, and the
// ".excalidraw" form of a body with every picture that could be read inside. Free of the drawing
// library, so the export zip does not load it.
import { deployment } from '../boot/config';
import { editorMedia, pictureMime } from '../editor/mediaStore';
import { exportSceneJson, parseScene, pictureIdOf, sceneReferences } from './drawingScene';

/** What a new drawing names as its source: the product's web address. */
export const DRAWING_SOURCE = deployment.webAppHost ? `https://${deployment.webAppHost.replace(/^https?:\/\//, '')}` : 'https://tessellarium.app';

async function dataUrlOf(blob: Blob, mime: string): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return `data:${mime};base64,${btoa(binary)}`;
}

/**
 * A stored picture ("zq:img/" and its id) as a data URL, its type read from its bytes. Null when
 * this device does not hold it, when the reference names no stored picture or the bytes are of no
 * known picture type.
 */
export async function loadDrawingPicture(reference: string): Promise<string | null> {
  const id = pictureIdOf(reference);
  if (id === null) return null;
  const blob = await editorMedia().loadPicture(id);
  if (!blob) return null;
  const mime = pictureMime(new Uint8Array(await blob.slice(0, 512).arrayBuffer()));
  return mime ? dataUrlOf(blob, mime) : null;
}

/** The export form of a drawing body with every readable picture inside; null when it does not read. */
export async function drawingExportJson(body: string): Promise<{ json: string; missing: string[] } | null> {
  const scene = parseScene(body, DRAWING_SOURCE);
  if (scene === 'unreadable') return null;
  const pictures = new Map<string, string>();
  for (const reference of sceneReferences(scene)) {
    const dataUrl = await loadDrawingPicture(reference).catch(() => null);
    if (dataUrl) pictures.set(reference, dataUrl);
  }
  return exportSceneJson(scene, pictures);
}
