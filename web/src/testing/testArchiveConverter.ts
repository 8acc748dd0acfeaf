// Test builds only: a converter for zip files of Markdown notes and pictures that reads the
// archive the way the Markdown-style converters do (budget, backup refusal, root prefix, folders
// from paths, inner zips on the same budget, media under their cap), so the browser tests send
// hostile archives through the real Import tab.
import { ImportBudget, skippedMediaWarning } from '../import/importBudget';
import type { ImportBlob, ImportItem, ParsedImport } from '../import/importTypes';
import { IMPORT_SOURCES, registerImportConverter, type ImportSource } from '../import/sources';
import { foldersFromPaths, openZip, refuseTessellariumBackupZip, rootPrefix, type ZipArchive } from '../import/zipReader';

const PICTURE = /\.(?:png|jpe?g|gif|webp)$/i;

export const TEST_ARCHIVE_SOURCE: ImportSource = {
  ...IMPORT_SOURCES.find((source) => source.id === 'markdown-folder')!,
  id: 'test-archive', label: 'Test archive', description: 'Markdown notes in a zip.', accept: '.zip,application/zip', sourceTag: 'test',
  fileTypes: '.zip', counted: false, aliases: [], sortKey: '0-test-archive', searchKeywords: ['fixture'],
};
delete (TEST_ARCHIVE_SOURCE as { descKey?: string }).descKey;

interface Gathered {
  files: { path: string; text: string }[];
  blobs: Map<string, ImportBlob>;
  skipped: number;
}

async function gather(archive: ZipArchive, prefix: string, into: Gathered): Promise<void> {
  for (const entry of archive.entries) {
    if (/\.zip$/i.test(entry.name)) await gather(await archive.open(entry), `${prefix}${entry.path}/`, into);
    else if (PICTURE.test(entry.name)) {
      const data = await archive.media(entry);
      if (data === null) into.skipped += 1;
      else into.blobs.set(`${prefix}${entry.path}`, { name: entry.name, data });
    } else if (/\.md$/i.test(entry.name)) into.files.push({ path: `${prefix}${entry.path}`, text: await archive.text(entry) });
  }
}

export async function parseTestArchive(file: File, progress: (text: string) => void): Promise<ParsedImport> {
  progress('Opening the archive…');
  const archive = await openZip(file, new ImportBudget());
  const root = rootPrefix(archive.entries.map((entry) => entry.path));
  await refuseTessellariumBackupZip(archive, root);
  const gathered: Gathered = { files: [], blobs: new Map(), skipped: 0 };
  await gather(archive, '', gathered);
  const strip = (path: string) => (root !== null && path.startsWith(`${root}/`) ? path.slice(root.length + 1) : path);
  const directory = (path: string) => strip(path).split('/').slice(0, -1).join('/');
  const { folders, dirToFolderId } = foldersFromPaths(gathered.files.map((entry) => directory(entry.path)));
  const now = new Date().toISOString();
  const notes: ImportItem[] = gathered.files.map((entry) => {
    const folderId = dirToFolderId.get(directory(entry.path));
    const title = entry.path.split('/').pop()!.replace(/\.md$/i, '');
    return { title, body: entry.text.replace(/^\uFEFF/, ''), tags: [], createdAt: now, updatedAt: now, ...(folderId ? { folderId, folderPath: directory(entry.path).split('/') } : {}) };
  });
  return {
    source: 'test-archive',
    notes,
    warnings: gathered.skipped > 0 ? [skippedMediaWarning(gathered.skipped)] : [],
    transforms: [],
    folders,
    blobs: gathered.blobs,
  };
}

export const registerTestArchiveConverter = (): (() => void) => registerImportConverter('test-archive', parseTestArchive, TEST_ARCHIVE_SOURCE);
