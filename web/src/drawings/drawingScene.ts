// The stored form of a drawing: one Excalidraw scene as compact JSON in the item's body, with its
// pictures referenced from the image store instead of carried inline, and the rules for reading it
// back, writing it, exporting it as a ".excalidraw" file and taking its search text. No library code
// here, so the export zip and the list can read drawings without loading the editor.

/** An element as the library keeps it; only the fields this layer reads are named. */
export type SceneElement = {
  id: string;
  type: string;
  isDeleted?: boolean;
  version?: number;
  fileId?: string | null;
  text?: string;
  originalText?: string;
  customData?: Record<string, unknown>;
  [field: string]: unknown;
};

/** A picture's entry in the scene's files table: `src` when stored, `dataURL` in exports. */
export type SceneFile = { id: string; mimeType: string; created: number; src?: string; dataURL?: string; [field: string]: unknown };

export type GridState = { gridSize?: number | null; gridStep?: number; gridModeEnabled?: boolean };

export type Scene = {
  type: 'excalidraw';
  version: number;
  source: string;
  elements: SceneElement[];
  appState: GridState;
  files: Record<string, SceneFile>;
};

export const PICTURE_PREFIX = 'zq:img/';
export const EXTRA_THIN_WIDTH = 0.5;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The scene a new drawing, or a blank body, starts from. */
export function emptyScene(source: string): Scene {
  return { type: 'excalidraw', version: 2, source, elements: [], appState: {}, files: {} };
}

/**
 * The scene a body holds: blank text gives the empty scene; text that is not a JSON object of type
 * "excalidraw" gives 'unreadable'. Embedded web content never comes back, and files without a
 * picture reference are dropped (their bytes would have nowhere to come from).
 */
export function parseScene(body: string, source: string): Scene | 'unreadable' {
  if (body.trim() === '') return emptyScene(source);
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return 'unreadable';
  }
  if (!isRecord(parsed) || parsed.type !== 'excalidraw') return 'unreadable';
  const elements = Array.isArray(parsed.elements) ? parsed.elements.filter((element): element is SceneElement => isRecord(element) && element.type !== 'iframe') : [];
  const files: Record<string, SceneFile> = {};
  if (isRecord(parsed.files)) {
    for (const [id, file] of Object.entries(parsed.files)) {
      if (isRecord(file) && typeof file.src === 'string') files[id] = file as SceneFile;
    }
  }
  return {
    type: 'excalidraw',
    version: typeof parsed.version === 'number' ? parsed.version : 2,
    source: typeof parsed.source === 'string' ? parsed.source : source,
    elements,
    appState: isRecord(parsed.appState) ? gridOf(parsed.appState) : {},
    files,
  };
}

function gridOf(state: Record<string, unknown>): GridState {
  const grid: GridState = {};
  if (typeof state.gridSize === 'number' || state.gridSize === null) grid.gridSize = state.gridSize;
  if (typeof state.gridStep === 'number') grid.gridStep = state.gridStep;
  if (typeof state.gridModeEnabled === 'boolean') grid.gridModeEnabled = state.gridModeEnabled;
  return grid;
}

/** The elements without embedded web content, which a drawing never keeps. */
export function withoutFrames<T extends { type: string }>(elements: readonly T[]): T[] {
  return elements.filter((element) => element.type !== 'iframe');
}

const liveElements = <T extends SceneElement>(elements: readonly T[]): T[] => withoutFrames(elements).filter((element) => element.isDeleted !== true);

/**
 * The body text of what the library holds: live elements only, the grid settings that are set, and
 * one files entry per picture a live image element still uses and that has its image-store
 * reference. Picture bytes (`dataURL`) never enter the body.
 */
export function serializeScene(
  base: Pick<Scene, 'version' | 'source'>,
  elements: readonly SceneElement[],
  appState: Record<string, unknown>,
  files: Readonly<Record<string, Record<string, unknown>>>,
): string {
  const kept = liveElements(elements);
  const used = new Set(kept.flatMap((element) => (element.type === 'image' && typeof element.fileId === 'string' ? [element.fileId] : [])));
  const stored: Record<string, SceneFile> = {};
  for (const id of used) {
    const file = files[id];
    if (!file || typeof file.src !== 'string') continue;
    const { dataURL: _bytes, ...rest } = file;
    stored[id] = { ...rest, id, mimeType: String(file.mimeType ?? ''), created: typeof file.created === 'number' ? file.created : 0, src: file.src };
  }
  const scene: Scene = { type: 'excalidraw', version: base.version, source: base.source, elements: kept, appState: gridOf(appState), files: stored };
  return JSON.stringify(scene);
}

/** The image-store id a picture reference names, or null for anything else. */
export function pictureIdOf(reference: string): string | null {
  if (!reference.startsWith(PICTURE_PREFIX)) return null;
  const id = reference.slice(PICTURE_PREFIX.length);
  return id === '' ? null : id;
}

/** The picture references a scene's files table names, each once. */
export function sceneReferences(scene: Scene): string[] {
  return [...new Set(Object.values(scene.files).flatMap((file) => (typeof file.src === 'string' && pictureIdOf(file.src) ? [file.src] : [])))];
}

/**
 * The ".excalidraw" file of a scene: live elements, each file carrying its picture as `dataURL` in
 * place of `src`. A picture `pictures` has no data URL for is left out and its reference listed.
 */
export function exportSceneJson(scene: Scene, pictures: ReadonlyMap<string, string>): { json: string; missing: string[] } {
  const files: Record<string, SceneFile> = {};
  const missing: string[] = [];
  for (const [id, file] of Object.entries(scene.files)) {
    const { src, ...rest } = file;
    const dataURL = src === undefined ? undefined : pictures.get(src);
    if (dataURL === undefined) {
      if (src !== undefined) missing.push(src);
      continue;
    }
    files[id] = { ...rest, dataURL };
  }
  const out = { type: 'excalidraw', version: scene.version, source: scene.source, elements: liveElements(scene.elements), appState: scene.appState, files };
  return { json: JSON.stringify(out, null, 2), missing };
}

/** What search finds in a drawing: the text of its live elements, one per line. */
export function drawingSearchText(scene: Scene): string {
  return liveElements(scene.elements)
    .map((element) => (typeof element.originalText === 'string' ? element.originalText : typeof element.text === 'string' ? element.text : '').trim())
    .filter((text) => text !== '')
    .join('\n');
}

/** The search text of a stored drawing body; an unreadable body has none. */
export function drawingBodyText(body: string | null | undefined): string {
  const scene = parseScene(body ?? '', '');
  return scene === 'unreadable' ? '' : drawingSearchText(scene);
}

/** Whether a drawing has nothing on it. */
export const isEmptyDrawing = (scene: Scene): boolean => liveElements(scene.elements).length === 0;

/**
 * What decides whether a report of the library is a change worth saving: its scene version (the sum
 * of its element versions) and the three grid settings.
 */
export function saveSignature(elements: readonly SceneElement[], appState: Record<string, unknown>): string {
  const version = elements.reduce((sum, element) => sum + (typeof element.version === 'number' ? element.version : 0), 0);
  return `${version}|${String(appState.gridSize)}|${String(appState.gridStep)}|${String(appState.gridModeEnabled)}`;
}
