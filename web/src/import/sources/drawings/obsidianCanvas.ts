// The canvas card of the import picker: one .canvas file, or the canvases of a vault zip with the
// pictures they show, each becoming a drawing filed in its vault folder.
import { DRAWING_SOURCE } from '../../../drawings/drawingFiles';
import { pictureMime } from '../../../editor/mediaStore';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath } from '../../zipReader';
import { ImportBudget, openZip, refuseTessellariumBackupZip, rootPrefix, type ZipArchive, type ZipEntry } from '../../zipReader';
import { canvasToDrawing, type CanvasPicture, type CanvasPictureLookup } from './canvasDrawing';
import { markdownText } from '../markdown/shared';
import { drawingPictureExtension, drawingText, itemDate } from './shared';

const IGNORED_FOLDER = /(^|\/)(\.obsidian|\.trash|__MACOSX)\//;

const isZip = async (file: Blob): Promise<boolean> => {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  return head[0] === 0x50 && head[1] === 0x4b;
};

/** Canvas names listed in a warning: at most five, then an ellipsis. */
export const shortList = (names: readonly string[]): string => (names.length <= 5 ? names.join(', ') : `${names.slice(0, 5).join(', ')}, ...`);

/**
 * The pictures of a vault zip as canvases find them: by their path from the vault's top, else by a
 * file name only one entry has. Each is read once and kept as a "canvasimg:" blob.
 */
export function zipPictures(archive: ZipArchive, root: string | null, blobs: Map<string, ImportBlob>): CanvasPictureLookup {
  const byName = new Map<string, ZipEntry | null>();
  for (const entry of archive.entries) byName.set(entry.name.toLowerCase(), byName.has(entry.name.toLowerCase()) ? null : entry);
  const read = new Map<string, CanvasPicture | null>();
  return async (path) => {
    const clean = path.replace(/^\/+/, '');
    const entry = archive.find(root ? `${root}/${clean}` : clean) ?? archive.find(clean) ?? byName.get((clean.split('/').pop() ?? '').toLowerCase()) ?? undefined;
    if (!entry) return null;
    if (read.has(entry.path)) return read.get(entry.path)!;
    const data = await archive.media(entry);
    const mime = data ? pictureMime(data) : null;
    const extension = mime ? drawingPictureExtension(mime) : null;
    let picture: CanvasPicture | null = null;
    if (data && mime && extension) {
      const key = `canvasimg:${crypto.randomUUID()}`;
      blobs.set(key, { name: entry.name, mime, data });
      picture = { key, mime };
    }
    read.set(entry.path, picture);
    return picture;
  };
}

export async function readObsidianCanvas(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const notes: ImportItem[] = [];
  const blobs = new Map<string, ImportBlob>();
  const unreadable: string[] = [];
  let missing = 0;
  // A canvas is dated by its own file: inside a zip its entry's date, else the zip's.
  const item = (name: string, body: string, folderPath: string[], time = file.lastModified): ImportItem => {
    const date = itemDate(time);
    return { title: name.replace(/\.canvas$/i, ''), body, type: 'drawing', tags: [], createdAt: date, updatedAt: date, folderPath };
  };
  if (!(await isZip(file))) {
    const drawing = /\.canvas$/i.test(file.name) ? await canvasToDrawing(await file.text(), async () => null, DRAWING_SOURCE) : null;
    if (!drawing) throw new Error(drawingText('notVault'));
    notes.push(item(file.name, drawing.body, []));
    missing += drawing.missingPictures;
  } else {
    const archive = await openZip(file, new ImportBudget());
    const root = rootPrefix(archive.entries.map((entry) => entry.path));
    await refuseTessellariumBackupZip(archive, root);
    const canvases = archive.entries
      .filter((entry) => /\.canvas$/i.test(entry.name) && !IGNORED_FOLDER.test(`${entry.path}`))
      .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    if (canvases.length === 0) {
      throw new Error(markdownText.say('noCanvas', 'This .zip holds no .canvas file. To bring in the notes of a vault, use the Obsidian card under Notes.'));
    }
    const pictures = zipPictures(archive, root, blobs);
    for (const [index, entry] of canvases.entries()) {
      progress(drawingText('readingDrawings', { current: index + 1, total: canvases.length }));
      const relative = root ? entry.path.slice(root.length + 1) : entry.path;
      const drawing = await canvasToDrawing(await archive.text(entry), pictures, DRAWING_SOURCE);
      if (!drawing) {
        unreadable.push(entry.name);
        continue;
      }
      missing += drawing.missingPictures;
      notes.push(item(entry.name, drawing.body, relative.split('/').slice(0, -1), entry.modified ?? file.lastModified));
    }
  }
  const unreadableText = drawingText('unreadableCanvases', { count: unreadable.length, names: shortList(unreadable) });
  // Only a zip gets here without a drawing: a single canvas that cannot be read failed above.
  if (notes.length === 0) throw new Error(markdownText.say('noReadableCanvas', 'No .canvas file in this .zip could be read.'));
  const warnings: string[] = [];
  if (unreadable.length > 0) warnings.push(unreadableText);
  if (missing > 0) warnings.push(drawingText('missingCanvasPictures', { count: missing }));
  const transforms = notes.length > 0 ? [drawingText('madeDrawings', { count: notes.length })] : [];
  const { folders } = fileByPath(notes);
  return { notes, warnings, transforms, source: 'obsidian-canvas', blobs, folders };
}
