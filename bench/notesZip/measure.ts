// The measured side of the Notes-only zip bench, built by run.mjs with the app's own exporter:
// 10,000 notes in nested folders, with pictures, written as Markdown files into a stored zip.
import { localDateStamp } from '../../web/src/backup/backupFormat';
import type { ZipSink } from '../../web/src/backup/zipWriter';
import type { Folder } from '../../web/src/folders/folders';
import { exportNotesMarkdownZip, type ExportItem } from '../../web/src/export/noteExports';
import { seededRandom } from '../../web/src/testing/seededRandom';

const WORDS = 'alpha beta gamma delta river stone window garden letter market winter summer north south light paper table music'.split(' ');
const PICTURES = 100;

export interface Library {
  notes: ExportItem[];
  folders: Folder[];
  pictures: Map<string, Uint8Array>;
}

function sentence(random: () => number, length: number): string {
  return Array.from({ length }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
}

const uuid = (n: number): string => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;

/** `count` notes of about a kilobyte in twenty folders two deep, one in ten showing one of 100 pictures of 20 KB. */
export function makeLibrary(count = 10_000): Library {
  const random = seededRandom(5454);
  const folders: Folder[] = [];
  for (let top = 0; top < 4; top += 1) {
    folders.push({ id: `f${top}`, name: `Area ${top}`, parentId: null, order: top });
    for (let sub = 0; sub < 4; sub += 1) folders.push({ id: `f${top}-${sub}`, name: `Project ${sub}`, parentId: `f${top}`, order: sub });
  }
  const pictures = new Map<string, Uint8Array>();
  for (let index = 0; index < PICTURES; index += 1) {
    const bytes = new Uint8Array(20_000);
    bytes.set([137, 80, 78, 71, 13, 10, 26, 10]);
    for (let at = 8; at < bytes.length; at += 1) bytes[at] = Math.floor(random() * 256);
    pictures.set(uuid(index), bytes);
  }
  const notes = Array.from({ length: count }, (_, index): ExportItem => {
    const picture = index % 10 === 0 ? `\n\n![photo](zq:img/${uuid((index / 10) % PICTURES)})` : '';
    const body = `# ${sentence(random, 3)}\n\n${Array.from({ length: 6 }, () => `${sentence(random, 14)} **${sentence(random, 2)}**.`).join('\n\n')}\n\n- [ ] ${sentence(random, 4)}\n- [x] ${sentence(random, 4)}${picture}`;
    return {
      id: `note-${index}`, title: `Note ${index} ${sentence(random, 2)}`, body, tags: [WORDS[index % WORDS.length]!],
      createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z', starred: 0, trashed: 0, locked: 0, pinProtected: 0,
      folderId: index % 5 === 0 ? null : folders[index % folders.length]!.id,
    };
  });
  return { notes, folders, pictures };
}

/** The Notes-only zip of the library written into `sink`; answers the file name and the pictures left out. */
export async function oursZip(library: Library, sink: ZipSink): Promise<{ name: string; missing: number }> {
  let name = '';
  const outcome = await exportNotesMarkdownZip(library.notes, {
    media: { picture: async (id) => library.pictures.get(id) ?? null },
    saveBlob: async () => ({ ok: false, reason: 'failed', error: 'the bench saves streams only' }),
    saveStream: async (fileName, writer) => {
      name = fileName;
      await writer(sink);
      return { ok: true };
    },
    folders: library.folders,
    vaultFields: () => null,
    document: async () => '',
    now: () => new Date(),
  });
  if (outcome.failed || outcome.cancelled) throw new Error('the Notes-only zip was not written');
  if (name !== `tessellarium-notes-${localDateStamp(new Date())}.zip`) throw new Error(`unexpected name ${name}`);
  return { name, missing: outcome.missing.length };
}
