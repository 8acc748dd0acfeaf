// Excalidraw drawings from the web app (".excalidraw"), from Obsidian's Excalidraw plugin
// (".excalidraw.md") or a zip of either. Pictures leave the scene as blobs so the body stays small;
// those the image store cannot keep, or that Obsidian kept beside the note, are counted for the log.
import { DRAWING_SOURCE } from '../../../drawings/drawingFiles';
import { parseScene, serializeScene, type SceneFile } from '../../../drawings/drawingScene';
import { pictureMime } from '../../../editor/mediaStore';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath } from '../../zipReader';
import { ImportBudget, openZip, rootPrefix } from '../../zipReader';
import { drawingPictureExtension, drawingText, itemDate, nameList } from './shared';

const DRAWING_FILE = /\.excalidraw(\.md)?$/i;

type Read =
  | { kind: 'drawing'; body: string; outside: number; unstored: number }
  | { kind: 'compressed' }
  | { kind: 'none' };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The scene text of an Obsidian drawing note: the first fenced block after a "Drawing" heading.
 * "compressed" when the plugin saved it compressed, null when the note holds no drawing.
 */
function markdownScene(text: string): string | 'compressed' | null {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const heading = lines.findIndex((line) => /^ {0,3}#{1,6}[ \t]+Drawing[ \t]*#*[ \t]*$/.test(line));
  if (heading < 0) return null;
  for (let at = heading + 1; at < lines.length; at += 1) {
    const open = /^ {0,3}(`{3,}|~{3,})[ \t]*([^\s`]*)/.exec(lines[at]!);
    if (!open) continue;
    const fence = open[1]!;
    const language = open[2]!.toLowerCase();
    if (language === 'compressed-json') return 'compressed';
    if (language !== 'json') return null;
    const closing = new RegExp(`^ {0,3}\\${fence[0]}{${fence.length},}[ \\t]*$`);
    const close = lines.findIndex((line, index) => index > at && closing.test(line));
    return lines.slice(at + 1, close < 0 ? lines.length : close).join('\n');
  }
  return null;
}

function decodeDataUrl(url: unknown): Uint8Array | null {
  if (typeof url !== 'string') return null;
  const match = /^data:[^,]*;base64,([A-Za-z0-9+/=\s]*)$/.exec(url);
  if (!match) return null;
  try {
    const binary = atob(match[1]!.replace(/\s+/g, ''));
    const bytes = new Uint8Array(binary.length);
    for (let at = 0; at < binary.length; at += 1) bytes[at] = binary.charCodeAt(at);
    return bytes;
  } catch {
    return null;
  }
}

const blobName = (fileId: string, extension: string): string => `${/^[A-Za-z0-9_-]{1,40}$/.test(fileId) ? fileId : 'picture'}.${extension}`;

/** One drawing file's text as a stored body, its pictures added to `blobs` under "excalidrawimg:" keys. */
export function readDrawing(text: string, markdown: boolean, blobs: Map<string, ImportBlob>): Read {
  const sceneText = markdown ? markdownScene(text) : text.replace(/^\uFEFF/, '');
  if (sceneText === 'compressed') return { kind: 'compressed' };
  if (sceneText === null || sceneText.trim() === '') return { kind: 'none' };
  const scene = parseScene(sceneText, DRAWING_SOURCE);
  if (scene === 'unreadable') return { kind: 'none' };
  // The validator keeps only stored pictures; a file from outside carries its bytes instead, so read them here.
  const rawFiles = (JSON.parse(sceneText) as { files?: unknown }).files;
  const given = isRecord(rawFiles) ? rawFiles : {};
  const used = new Set(
    scene.elements.flatMap((element) => (element.type === 'image' && element.isDeleted !== true && typeof element.fileId === 'string' ? [element.fileId] : [])),
  );
  const files: Record<string, SceneFile> = {};
  let outside = 0;
  let unstored = 0;
  for (const fileId of used) {
    const file = given[fileId];
    if (!isRecord(file)) {
      outside += 1;
      continue;
    }
    const data = decodeDataUrl(file.dataURL);
    const mime = data ? pictureMime(data) : null;
    const extension = mime ? drawingPictureExtension(mime) : null;
    if (!data || !mime || !extension) {
      unstored += 1;
      continue;
    }
    const key = `excalidrawimg:${crypto.randomUUID()}`;
    blobs.set(key, { name: blobName(fileId, extension), mime, data });
    const { dataURL: _bytes, src: _stale, ...rest } = file;
    files[fileId] = { ...rest, id: fileId, mimeType: mime, created: typeof file.created === 'number' ? file.created : Date.now(), src: key };
  }
  const body = serializeScene(scene, scene.elements, scene.appState, files);
  return { kind: 'drawing', body, outside, unstored };
}

const titleOf = (name: string): string => name.replace(/\.excalidraw\.md$/i, '').replace(/\.excalidraw$/i, '').replace(/\.(md|json)$/i, '');

export async function readExcalidraw(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  // Each drawing is dated by its own file: a zip entry by the entry's date, else by the zip's.
  const sources: { name: string; folderPath: string[]; time: number; text: () => Promise<string> }[] = [];
  if (head[0] === 0x50 && head[1] === 0x4b) {
    const archive = await openZip(file, new ImportBudget());
    const entries = archive.entries
      .filter((entry) => DRAWING_FILE.test(entry.name) && !entry.path.split('/').some((segment) => segment.startsWith('.')))
      .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    const root = rootPrefix(entries.map((entry) => entry.path));
    for (const entry of entries) {
      const relative = root ? entry.path.slice(root.length + 1) : entry.path;
      sources.push({ name: entry.name, folderPath: relative.split('/').slice(0, -1), time: entry.modified ?? file.lastModified, text: () => archive.text(entry) });
    }
  } else {
    sources.push({ name: file.name, folderPath: [], time: file.lastModified, text: () => file.text() });
  }
  const blobs = new Map<string, ImportBlob>();
  const notes: ImportItem[] = [];
  const refused: string[] = [];
  const compressed: string[] = [];
  let outside = 0;
  let unstored = 0;
  for (const [index, source] of sources.entries()) {
    progress(drawingText('readingDrawings', { current: index + 1, total: sources.length }));
    const read = readDrawing(await source.text(), /\.md$/i.test(source.name), blobs);
    if (read.kind === 'compressed') compressed.push(source.name);
    else if (read.kind === 'none') refused.push(source.name);
    else {
      outside += read.outside;
      unstored += read.unstored;
      const date = itemDate(source.time);
      notes.push({ title: titleOf(source.name), body: read.body, type: 'drawing', tags: [], createdAt: date, updatedAt: date, folderPath: source.folderPath });
    }
  }
  const compressedText = drawingText('compressed', { count: compressed.length, names: nameList(compressed) });
  if (notes.length === 0) throw new Error(compressed.length > 0 && refused.length === 0 ? compressedText : drawingText('noDrawing'));
  const warnings: string[] = [];
  if (refused.length > 0) warnings.push(drawingText('notDrawing', { count: refused.length, names: nameList(refused) }));
  if (compressed.length > 0) warnings.push(compressedText);
  if (outside > 0) warnings.push(drawingText('outsidePictures', { count: outside }));
  if (unstored > 0) warnings.push(drawingText('unstoredPictures', { count: unstored }));
  // Only the pictures a kept drawing names go to the writer.
  const named = new Set(notes.flatMap((note) => [...note.body.matchAll(/excalidrawimg:[0-9a-f-]{36}/g)].map((match) => match[0])));
  for (const key of [...blobs.keys()]) if (!named.has(key)) blobs.delete(key);
  const { folders } = fileByPath(notes);
  return { notes, warnings, transforms: [], source: 'excalidraw', blobs, folders };
}
