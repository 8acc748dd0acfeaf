// Where the drawing library finds its fonts: the program's own copy (see the Vite config), never the
// library's public fallback host. Imported before the library so the address is set when it looks.
// The library's CJK family is left out of the build (it is large), and its faces are dropped from
// the document whenever the library adds them, so the browser never tries to fetch them.

declare global {
  interface Window {
    EXCALIDRAW_ASSET_PATH?: string | string[];
  }
}

export const EXCALIDRAW_ASSET_PATH = '/excalidraw/0.18.1/';
const LEFT_OUT_FAMILY = 'Xiaolai';

if (typeof window !== 'undefined') window.EXCALIDRAW_ASSET_PATH = EXCALIDRAW_ASSET_PATH;

/** Drops the left-out family's faces from the document; answers how many it dropped. */
export function dropLeftOutFaces(fonts: FontFaceSet | undefined = typeof document === 'undefined' ? undefined : document.fonts): number {
  if (!fonts) return 0;
  const dropped: FontFace[] = [];
  fonts.forEach((face) => {
    if (face.family.replace(/["']/g, '').trim() === LEFT_OUT_FAMILY) dropped.push(face);
  });
  for (const face of dropped) fonts.delete(face);
  return dropped.length;
}
