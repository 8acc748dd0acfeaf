// SiYuan's Markdown export: one Markdown file per document (its children in a folder of the same
// name), the document's title as the first heading, and an "assets" folder whose file names carry
// SiYuan ids. The files are tidied into plain Markdown here and then read by the Markdown-files reader.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { readMarkdownFolder, type MarkdownAdapter, type MarkdownFile } from '../markdown/markdownFolder';
import { isAttachmentName, joinPath, mapOutsideCode, mapOutsideFences } from '../markdown/shared';
import { isImportableAddress } from '../../../markdown/linkSafety';
import { splitFrontMatter } from '../../../markdown/noteMarkdown';
import { fenceFor, withoutIdSuffix } from './siyuanBlocks';
import { siyuanText, unsupportedAssetsWarning } from './siyuan';

const { say, counted } = siyuanText;

const inAssets = (path: string): boolean => path.split('/').includes('assets');
const dirOf = (path: string): string => path.slice(0, Math.max(0, path.lastIndexOf('/')));
const MEDIA_LINE = /^\s*<(audio|video|iframe)\b[^>]*>.*$/i;
const BLOCK_HTML = /^\s*<(div|table|section|article|aside|figure|form|canvas|svg|style|script|object|embed|center)\b/i;
const LINK = /(!?)\[([^\]\n]*)\]\(\s*<?([^)\s>]+)>?\s*\)/g;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The first "# " heading outside code and front matter: the title, and the text without it. */
function takeTitle(text: string): { text: string; title?: string } {
  const { lines } = splitFrontMatter(text);
  const all = text.split('\n');
  const start = lines === null ? 0 : all.findIndex((line, index) => index > 0 && /^---\s*$/.test(line)) + 1;
  let fenced = false;
  for (let index = start; index < all.length; index += 1) {
    const line = all[index]!;
    if (/^\s*(```|~~~)/.test(line)) fenced = !fenced;
    const heading = fenced ? null : /^# +(.*?)(?:\s+#+)?\s*$/.exec(line);
    if (!heading) continue;
    const drop = all[index + 1]?.trim() === '' ? 2 : 1;
    return { text: [...all.slice(0, index), ...all.slice(index + drop)].join('\n'), title: heading[1]!.trim() };
  }
  return { text };
}

interface Tally {
  html: number;
  deadRefs: number;
  unsupported: Set<string>;
}

/** Audio, video and frame lines as links (or fenced HTML when their source is no web address); block HTML fenced. */
function fenceHtml(text: string, tally: Tally): string {
  return mapOutsideFences(text, (run) => {
    const lines = run.split('\n');
    const out: string[] = [];
    for (let index = 0; index < lines.length; index += 1) {
      const line = lines[index]!;
      if (MEDIA_LINE.test(line)) {
        tally.html += 1;
        const src = /\bsrc\s*=\s*["']([^"']*)["']/i.exec(line)?.[1] ?? '';
        if (isImportableAddress(src)) out.push(`<${src.trim()}>`);
        else out.push(`${fenceFor(line)}html`, line.trim(), fenceFor(line));
        continue;
      }
      if (BLOCK_HTML.test(line)) {
        tally.html += 1;
        const block: string[] = [];
        while (index < lines.length && lines[index]!.trim() !== '') block.push(lines[index++]!);
        index -= 1;
        const joined = block.join('\n');
        out.push(`${fenceFor(joined)}html`, ...block, fenceFor(joined));
        continue;
      }
      out.push(line);
    }
    return out.join('\n');
  });
}

/** Links to documents as note-links, block links by their text, asset link texts without their ids. */
function relink(text: string, path: string, titles: ReadonlyMap<string, string>, known: ReadonlySet<string>, assets: ReadonlyMap<string, string[]>, tally: Tally): string {
  const titleSet = new Set(titles.values());
  return mapOutsideCode(text, (run) =>
    run.replace(LINK, (whole, bang: string, label: string, target: string) => {
      if (/^siyuan:\/\/blocks\//i.test(target)) {
        if (titleSet.has(label.trim())) return `[[${label.trim()}]]`;
        tally.deadRefs += 1;
        return label;
      }
      if (/^[a-z][a-z0-9+.-]*:/i.test(target)) return whole;
      const resolved = joinPath(dirOf(path), decoded(target));
      if (/\.md$/i.test(decoded(target))) {
        const title = resolved === null ? undefined : titles.get(resolved);
        const name = title ?? decoded(target).replace(/^.*\//, '').replace(/\.md$/i, '');
        const shown = label.replace(/[[\]|]/g, '').trim();
        return shown === '' || shown === name ? `[[${name}]]` : `[[${name}|${shown}]]`;
      }
      const wanted = decoded(target).replace(/^\.?\//, '');
      const asset = resolved !== null && known.has(resolved) ? resolved : assets.get(wanted.replace(/^.*\//, ''))?.find((candidate) => candidate.endsWith(wanted));
      if (asset === undefined || !inAssets(asset)) return whole;
      if (!isAttachmentName(asset)) tally.unsupported.add(asset);
      return `${bang}[${withoutIdSuffix(label)}](${target})`;
    }),
  );
}

export async function readSiyuanMarkdown(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const tally: Tally = { html: 0, deadRefs: 0, unsupported: new Set() };
  const adapt: MarkdownAdapter = (files: readonly MarkdownFile[], otherPaths: readonly string[]) => {
    const documents = files.filter((one) => !inAssets(one.path));
    const titled = new Map(documents.map((one) => [one.path, takeTitle(one.text)]));
    const titles = new Map<string, string>();
    for (const one of documents) titles.set(one.path, titled.get(one.path)!.title ?? one.path.replace(/^.*\//, '').replace(/\.[^.]+$/, ''));
    const known = new Set([...otherPaths, ...files.map((one) => one.path)]);
    // Asset paths by file name, for links whose relative path does not lead to the file.
    const assets = new Map<string, string[]>();
    for (const asset of [...known].filter(inAssets)) {
      const name = asset.replace(/^.*\//, '');
      assets.set(name, [...(assets.get(name) ?? []), asset]);
    }
    return files.map((one) => {
      if (inAssets(one.path)) return null;
      const { text, title } = titled.get(one.path)!;
      const tidied = relink(fenceHtml(text, tally), one.path, titles, known, assets, tally);
      return title === undefined ? { text: tidied } : { text: tidied, title };
    });
  };
  progress(say('reading', 'Reading documents…'));
  const parsed = await readMarkdownFolder(file, progress, adapt);
  for (const blob of parsed.blobs?.values() ?? []) blob.name = withoutIdSuffix(blob.name);
  const transforms = [...parsed.transforms];
  if (tally.html > 0) {
    transforms.push(counted('htmlBlocks', tally.html, 'Turned {{count}} HTML block, frame, audio, video or widget into a link or code block.', 'Turned {{count}} HTML blocks, frames, audio, video or widgets into links or code blocks.'));
  }
  const warnings = [...parsed.warnings];
  if (tally.deadRefs > 0) {
    warnings.push(counted('deadRefs', tally.deadRefs, '{{count}} block reference points at a block that is not in the export. Its anchor text is kept.', '{{count}} block references point at blocks that are not in the export. Their anchor text is kept.'));
  }
  if (tally.unsupported.size > 0) warnings.push(unsupportedAssetsWarning(tally.unsupported.size));
  return { ...parsed, transforms, warnings, source: 'siyuan' };
}
