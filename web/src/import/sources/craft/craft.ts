// Craft's Markdown and TextBundle exports: a zip (or .textpack) of documents in the folders of the
// Craft space, or one .md file. Craft writes a few forms of its own into the Markdown (::highlights::,
// "+ " toggles, "> > " block decorations, $$ maths) that are turned into ours here.
import { isAllowedLink } from '../../../markdown/linkSafety';
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, openZip, rootPrefix, type ZipArchive, type ZipEntry } from '../../zipReader';
import { ArchiveAttachments, calloutKind, isAttachmentName, joinPath, mapOutsideCode, mapOutsideFences, restoreOverCap, titleFromName } from '../markdown/shared';

const { t, counted } = importLogTexts('craft');

export interface CraftCounts {
  decorations: number;
  toggles: number;
  taskLists: number;
  highlights: number;
  math: number;
}

const quote = (line: string): string => (line.trim() === '' ? '>' : `> ${line}`);

/** Craft's block forms outside code fences: toggles, block decorations and maths blocks. */
function craftBlocks(text: string, counts: CraftCounts): string {
  return mapOutsideFences(text, (run) => {
    const lines = run.replace(/\n$/, '').split('\n');
    const out: string[] = [];
    for (let index = 0; index < lines.length; index += 1) {
      const line = lines[index]!;
      // A toggle: "+ Title", then (after blank lines) lines indented two or more spaces.
      const toggle = /^\+ (.+)$/.exec(line);
      if (toggle) {
        let next = index + 1;
        while (next < lines.length && lines[next]!.trim() === '') next += 1;
        if (next < lines.length && /^ {2,}\S/.test(lines[next]!)) {
          const inner: string[] = [];
          let end = next;
          while (end < lines.length && (/^ {2,}\S/.test(lines[end]!) || (lines[end]!.trim() === '' && end + 1 < lines.length && /^ {2,}\S/.test(lines[end + 1]!)))) {
            inner.push(lines[end]!.replace(/^ {2,3}/, ''));
            end += 1;
          }
          out.push(`> [!fold]- ${toggle[1]!.trim()}`, ...inner.map(quote));
          counts.toggles += 1;
          index = end - 1;
          continue;
        }
      }
      // A block decoration: a run of "> > " lines outside a quote.
      if (/^> > /.test(line) && !/^>/.test(lines[index - 1] ?? '')) {
        const inner: string[] = [];
        let end = index;
        while (end < lines.length && /^> >(?: |$)/.test(lines[end]!)) {
          inner.push(lines[end]!.replace(/^> >(?: |$)/, ''));
          end += 1;
        }
        const { kind, rest } = calloutKind(inner[0]!);
        inner[0] = rest;
        out.push(`> [!${kind}]+`, ...inner.map(quote));
        counts.decorations += 1;
        index = end - 1;
        continue;
      }
      // Maths: "$$" alone opens a block closed by the next such line; "$$formula$$" alone is a block.
      if (line.trim() === '$$') {
        const close = lines.findIndex((candidate, at) => at > index && candidate.trim() === '$$');
        if (close > index) {
          const inner = lines.slice(index + 1, close);
          while (inner.length > 0 && inner[0]!.trim() === '') inner.shift();
          while (inner.length > 0 && inner[inner.length - 1]!.trim() === '') inner.pop();
          out.push('$$', ...inner, '$$');
          counts.math += 1;
          index = close;
          continue;
        }
      }
      const single = /^\s*\$\$(.+?)\$\$\s*$/.exec(line);
      if (single) {
        out.push(`$$${single[1]!.trim()}$$`);
        counts.math += 1;
        continue;
      }
      out.push(line);
    }
    return `${out.join('\n')}${run.endsWith('\n') ? '\n' : ''}`;
  });
}

function decodeEntities(text: string): string {
  if (!text.includes('&')) return text;
  const document = new DOMParser().parseFromString(`<p>${text.replace(/</g, '&lt;')}</p>`, 'text/html');
  return document.body.textContent ?? text;
}

/** Craft's inline forms outside code: ::highlights::, inline $$maths$$, and links with entities. */
function craftInline(text: string, counts: CraftCounts): string {
  return mapOutsideCode(text, (run) =>
    run
      .replace(/(?<!\w)::(?!\s)([^:\n]+?)(?<!\s)::(?!\w)/g, (_, inner: string) => {
        counts.highlights += 1;
        return `==${inner}==`;
      })
      .replace(/(?<!\$)\$\$(?!\$)([^$\n]+?)\$\$(?!\$)/g, (whole, formula: string, offset: number, all: string) => {
        const lineStart = all.lastIndexOf('\n', offset) + 1;
        const lineEnd = all.indexOf('\n', offset);
        const line = all.slice(lineStart, lineEnd < 0 ? undefined : lineEnd);
        if (line.trim() === whole) return whole;
        counts.math += 1;
        return `$${formula.trim()}$`;
      })
      .replace(/(!?)\[([^\]\n]*)\]\(([^)\s]+)\)/g, (whole, bang: string, label: string, target: string) => {
        if (!target.includes('&') && !label.includes('&')) return whole;
        const address = decodeEntities(target);
        const name = decodeEntities(label);
        if (/^[a-z][a-z0-9+.-]*:/i.test(address) && !isAllowedLink(address)) return name;
        return `${bang}[${name}](${address})`;
      }),
  );
}

interface Document {
  entry: ZipEntry | null;
  path: string;
  /** Its folder path from the export's top. */
  folders: string[];
  name: string;
  text: string;
}

const EMPTY_ROOT = /^(?:task inbox|task logbook)$/i;
const DAILY = /^(\d{4})\.(\d{2})\.(\d{2})$/;

async function documentsOf(archive: ZipArchive): Promise<Document[]> {
  const root = rootPrefix(archive.entries.map((entry) => entry.path));
  const relative = (path: string) => (root !== null ? path.slice(root.length + 1) : path);
  const documents: Document[] = [];
  const bundles = archive.entries.filter((entry) => /(?:^|\/)[^/]+\.textbundle\/text\.(?:md|markdown)$/i.test(entry.path));
  const loneText = archive.find('text.md');
  if (bundles.length > 0) {
    for (const entry of bundles) {
      const parts = relative(entry.path).split('/');
      const bundle = parts[parts.length - 2]!.replace(/\.textbundle$/i, '');
      documents.push({ entry, path: entry.path, folders: parts.slice(0, -2), name: bundle, text: '' });
    }
  } else if (loneText && archive.find('info.json')) {
    documents.push({ entry: loneText, path: loneText.path, folders: [], name: '', text: '' });
  } else {
    for (const entry of archive.entries) {
      if (!/\.md$/i.test(entry.name)) continue;
      const parts = relative(entry.path).split('/');
      documents.push({ entry, path: entry.path, folders: parts.slice(0, -1), name: entry.name.replace(/\.md$/i, ''), text: '' });
    }
  }
  for (const document of documents) document.text = (await archive.text(document.entry!)).replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
  return documents;
}

export async function readCraft(file: File, progress: ImportProgress): Promise<ParsedImport> {
  progress(t('reading'));
  let archive: ZipArchive | null = null;
  let documents: Document[];
  if (/\.md$/i.test(file.name)) {
    documents = [{ entry: null, path: file.name, folders: [], name: file.name.replace(/\.md$/i, ''), text: (await file.text()).replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n') }];
  } else {
    try {
      archive = await openZip(file, new ImportBudget());
    } catch (error) {
      if (error instanceof ArchiveError && (error.kind === 'corrupt' || error.kind === 'unreadable')) throw new Error(t('noDocuments'), { cause: error });
      throw error;
    }
    documents = await documentsOf(archive);
  }
  if (documents.length === 0) throw new Error(t('noDocuments'));

  const kept = documents.filter((document) => {
    if (document.folders.length > 0 || document.text.trim() !== '') return true;
    return !EMPTY_ROOT.test(document.name.trim()) && !DAILY.test(document.name.trim());
  });
  const byPath = new Map(kept.map((document) => [document.path.toLowerCase(), document]));
  const byName = new Map<string, Document>();
  for (const document of kept) if (!byName.has(document.name.toLowerCase())) byName.set(document.name.toLowerCase(), document);
  const titleOf = (document: Document) => titleFromName(document.name);

  const attachments = archive ? new ArchiveAttachments('crfile', new Map(archive.entries.filter((entry) => isAttachmentName(entry.name) && !/\.md$/i.test(entry.name)).map((entry) => [entry.path, entry]))) : null;
  const counts: CraftCounts = { decorations: 0, toggles: 0, taskLists: 0, highlights: 0, math: 0 };
  let noteLinks = 0;
  let dead = 0;
  const now = new Date().toISOString();
  const notes: ImportItem[] = [];
  for (const document of kept) {
    const dir = document.path.split('/').slice(0, -1).join('/');
    const find = (target: string): Document | undefined => {
      const clean = target.replace(/#.*$/, '').trim();
      let decoded = clean;
      try {
        decoded = decodeURIComponent(clean);
      } catch {
        // kept as written
      }
      const joined = joinPath(dir, decoded);
      return (joined !== null ? byPath.get(joined.toLowerCase()) : undefined) ?? byName.get(decoded.replace(/\.md$/i, '').split('/').pop()!.toLowerCase());
    };
    let body = craftInline(craftBlocks(document.text, counts), counts);
    body = mapOutsideCode(body, (run) =>
      run
        .replace(/\[\[([^\]|\n]+?)(?:#\^[^\]|\n]*)?(\|[^\]\n]*)?\]\]/g, (_, target: string, label: string | undefined) => {
          const found = find(target);
          if (found) noteLinks += 1;
          else dead += 1;
          return `[[${found ? titleOf(found) || target.trim() : target.trim()}${label ?? ''}]]`;
        })
        .replace(/(?<!!)\[([^\]\n]*)\]\(<?([^)>\s]+\.md(?:#[^)>\s]*)?)>?\)/gi, (whole, label: string, target: string) => {
          if (/^[a-z][a-z0-9+.-]*:/i.test(target)) return whole;
          const found = find(target);
          const title = found ? titleOf(found) : decodeURIComponent(target.replace(/#.*$/, '').split('/').pop()!.replace(/\.md$/i, ''));
          if (found) noteLinks += 1;
          else dead += 1;
          return label.trim() === '' || label.trim() === title ? `[[${title}]]` : `[[${title}|${label.trim()}]]`;
        }),
    );
    if (attachments) body = attachments.link(body, dir);
    counts.taskLists += (body.match(/(?:^|\n\n)(?:[ \t]*[-*+] \[[ xX]\] .*(?:\n|$))+/g) ?? []).length;
    const daily = document.folders.length === 0 ? DAILY.exec(document.name.trim()) : null;
    const date = daily ? new Date(Number(daily[1]), Number(daily[2]) - 1, Number(daily[3]), 12, 0, 0).toISOString() : document.entry?.modified ? new Date(document.entry.modified).toISOString() : now;
    notes.push({ title: titleOf(document), body: body.replace(/\n{3,}/g, '\n\n').trim(), tags: [], createdAt: date, updatedAt: date, folderPath: document.folders });
  }

  const read = attachments && archive ? await attachments.read(archive) : { blobs: new Map(), overCap: new Map<string, string>() };
  for (const note of notes) note.body = restoreOverCap(note.body, read.overCap);
  const { folders } = fileByPath(notes);
  const transforms: string[] = [];
  if (folders.length > 0) transforms.push(counted('folders', folders.length, 'Rebuilt {{count}} folder from your Craft space.', 'Rebuilt {{count}} folders from your Craft space.'));
  if (counts.decorations > 0) transforms.push(counted('decorations', counts.decorations, 'Converted {{count}} Craft block decoration into a callout.', 'Converted {{count}} Craft block decorations into callouts.'));
  if (counts.toggles > 0) transforms.push(counted('toggles', counts.toggles, 'Converted {{count}} Craft toggle into a fold callout.', 'Converted {{count}} Craft toggles into fold callouts.'));
  if (counts.taskLists > 0) transforms.push(counted('taskLists', counts.taskLists, 'Imported {{count}} Craft task list.', 'Imported {{count}} Craft task lists.'));
  if (noteLinks > 0) transforms.push(sharedTexts.noteLinks(noteLinks));
  if (counts.highlights > 0) transforms.push(sharedTexts.highlights());
  if (counts.math > 0) transforms.push(sharedTexts.math(counts.math));
  if (read.blobs.size > 0) transforms.push(sharedTexts.attachments(read.blobs.size));
  const warnings: string[] = [];
  if (dead > 0) warnings.push(counted('dead', dead, '{{count}} internal link points to a Craft document outside this export and kept its title as a note-link.', '{{count}} internal links point to Craft documents outside this export and kept their titles as note-links.'));
  if (read.overCap.size > 0) warnings.push(skippedMediaWarning(read.overCap.size));
  return { notes, warnings, transforms, source: 'craft', folders, blobs: read.blobs };
}
