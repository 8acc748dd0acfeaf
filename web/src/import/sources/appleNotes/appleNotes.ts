// Apple Notes as the separate Exporter application writes it: a zip of Markdown files in the
// folders of the Notes app, with their pictures and files beside them. Apple's folders are how
// people find a note there, so they come across as tags rather than as folders.
import i18n from '../../../i18n';
import { cleanTag } from '../../../notes/tags';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { openZip, rootPrefix } from '../../zipReader';
import { ArchiveAttachments, mapOutsideCode, restoreOverCap, titleFromName } from '../markdown/shared';

const { t, counted } = importLogTexts('appleNotes');

const ATTACHMENT = /\.(?:png|jpe?g|gif|webp|svg|bmp|pdf|mp3|mp4|webm|ogg|wav|m4a)$/i;
const PICTURE = /\.(?:png|jpe?g|gif|webp|svg|bmp)$/i;

/** The title a first "# " heading gives (taken out of the body) when only white space comes before it, else the file's name. */
export function appleNotesTitle(text: string, fileName: string): { title: string; body: string } {
  const heading = /^\s*# (.+)(?:\n|$)/.exec(text);
  if (heading) return { title: heading[1]!.trim(), body: text.slice(heading[0].length) };
  return { title: titleFromName(fileName), body: text };
}

export async function readAppleNotes(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const archive = await openZip(file, new ImportBudget());
  const root = rootPrefix(archive.entries.map((entry) => entry.path));
  const relative = (path: string) => (root !== null ? path.slice(root.length + 1) : path);
  const pages = archive.entries.filter((entry) => /\.md$/i.test(entry.name));
  if (pages.length === 0) throw new Error(i18n.t('importLog:errors.unreadable', { importer: 'Apple Notes' }));
  const files = archive.entries.filter((entry) => ATTACHMENT.test(entry.name));
  const attachments = new ArchiveAttachments('anfile', new Map(files.map((entry) => [relative(entry.path), entry])));

  const now = new Date().toISOString();
  const notes: ImportItem[] = [];
  let tagged = 0;
  let tables = 0;
  let checklists = 0;
  let underlined = 0;
  for (const entry of pages) {
    const text = (await archive.text(entry)).replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
    const { title, body } = appleNotesTitle(text, entry.name.replace(/\.md$/i, ''));
    let underlines = 0;
    const converted = mapOutsideCode(body, (run) =>
      run.replace(/\+\+(?!\s)([^+\n]+?)(?<!\s)\+\+/g, (_, inner: string) => {
        underlines += 1;
        return `<u>${inner}</u>`;
      }),
    );
    const dirs = relative(entry.path).split('/').slice(0, -1);
    const tags = [...new Set(dirs.map(cleanTag).filter((tag) => tag !== ''))];
    if (tags.length > 0) tagged += 1;
    if (/^\s*\|.*\|\s*\n\s*\|[\s:|-]+\|\s*$/m.test(converted)) tables += 1;
    if (/^\s*[-*+] \[[ xX]\] /m.test(converted)) checklists += 1;
    if (underlines > 0) underlined += 1;
    const date = entry.modified !== null ? new Date(entry.modified).toISOString() : now;
    notes.push({ title, body: attachments.link(converted, dirs.join('/')).trim(), tags, createdAt: date, updatedAt: date });
  }

  const linked = attachments.keys.size;
  if (linked > 0) progress(counted('extracting', linked, 'Extracting {{count}} attachment...', 'Extracting {{count}} attachments...'));
  const { blobs, overCap } = await attachments.read(archive, (done, total) => progress(t('extracted', { done, total })));
  for (const note of notes) note.body = restoreOverCap(note.body, overCap);
  const pictures = [...blobs.values()].filter((blob) => PICTURE.test(blob.name)).length;
  const others = blobs.size - pictures;

  const transforms: string[] = [];
  if (tagged > 0) transforms.push(counted('folderTags', tagged, 'Converted Apple Notes folders to tags on {{count}} note.', 'Converted Apple Notes folders to tags on {{count}} notes.'));
  if (tables > 0) transforms.push(counted('tables', tables, 'Preserved tables in {{count}} note.', 'Preserved tables in {{count}} notes.'));
  if (checklists > 0) transforms.push(counted('checklists', checklists, 'Preserved checklists in {{count}} note.', 'Preserved checklists in {{count}} notes.'));
  if (underlined > 0) transforms.push(counted('underline', underlined, 'Converted underline formatting in {{count}} note.', 'Converted underline formatting in {{count}} notes.'));
  if (pictures > 0) transforms.push(sharedTexts.pictures(pictures));
  if (others > 0) transforms.push(sharedTexts.files(others));
  const warnings: string[] = [];
  if (overCap.size > 0) warnings.push(skippedMediaWarning(overCap.size));
  return { notes, warnings, transforms, source: 'apple-notes', blobs };
}
