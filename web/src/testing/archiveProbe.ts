// Test builds only: reads an archive the way a converter does (every entry, inner zips opened on
// the same budget, pictures as media) and answers how the read ended, so the browser tests can
// drive the reader with hostile files before a converter uses it.
import { ArchiveError, ImportBudget } from '../import/importBudget';
import { openZip, type ZipArchive } from '../import/zipReader';

export type ArchiveProbe =
  | { ok: true; entries: number; paths: string[]; texts: Record<string, string>; skippedMedia: number; ms: number }
  | { ok: false; kind: string; message: string; detail: string; ms: number };

const MEDIA = /\.(?:png|jpe?g|gif|webp|heic|mp3|m4a|mp4|mov|pdf)$/i;

async function readAll(archive: ZipArchive, result: { skippedMedia: number; texts: Record<string, string> }): Promise<void> {
  for (const entry of archive.entries) {
    if (/\.zip$/i.test(entry.name)) await readAll(await archive.open(entry), result);
    else if (MEDIA.test(entry.name)) {
      if ((await archive.media(entry)) === null) result.skippedMedia += 1;
    } else if (/\.(?:md|txt)$/i.test(entry.name)) {
      // Notes are read as text, as the Markdown converters read them; small ones are answered.
      const text = await archive.text(entry);
      if (entry.size < 4096) result.texts[entry.path] = text;
    } else await archive.bytes(entry);
  }
}

/** Opens the archive at `address` on a fresh budget and reads it whole (or only lists it); `ms` is the time after the download. */
export async function probeArchive(address: string, listOnly = false): Promise<ArchiveProbe> {
  const blob = await (await fetch(address)).blob();
  const started = performance.now();
  const ms = () => Math.round(performance.now() - started);
  try {
    const archive = await openZip(new File([blob], 'probe.zip'), new ImportBudget());
    const result = { skippedMedia: 0, texts: {} as Record<string, string> };
    if (!listOnly) await readAll(archive, result);
    return { ok: true, entries: archive.entries.length, paths: archive.entries.slice(0, 20).map((entry) => entry.path), ...result, ms: ms() };
  } catch (error) {
    if (error instanceof ArchiveError) return { ok: false, kind: error.kind, message: error.message, detail: error.detail, ms: ms() };
    return { ok: false, kind: 'other', message: String(error), detail: '', ms: ms() };
  }
}
