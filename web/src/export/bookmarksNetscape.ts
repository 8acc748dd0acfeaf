// The bookmark file every browser imports (the Netscape format): bookmarks in their folder tree,
// with their date, keyword and tags. Only web addresses go in; the rest are counted as left out.
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { parseLinkBody } from '../vault/bodies';

export type BookmarkItem = Pick<NoteRecord, 'title' | 'body' | 'tags' | 'createdAt' | 'folderId'>;

const escape = (text: string): string => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const pad = (level: number): string => '    '.repeat(level);

function displayTitle(title: string, address: string): string {
  if (title.trim()) return title.trim();
  try {
    return new URL(address).hostname.replace(/^www\./, '') || address;
  } catch {
    return address;
  }
}

function bookmarkLines(item: BookmarkItem, address: string, level: number): string[] {
  const link = parseLinkBody(item.body);
  const keyword = link.keyword.trim();
  const tags = item.tags.filter((tag) => link.keywordTag || tag !== keyword);
  const seconds = Math.floor(Date.parse(item.createdAt) / 1000);
  const attributes: [string, string][] = [
    ['HREF', address],
    ['ADD_DATE', Number.isFinite(seconds) ? String(seconds) : ''],
    ['SHORTCUTURL', keyword],
    ['TAGS', tags.join(',')],
  ];
  const shown = attributes.filter(([, value]) => value !== '').map(([name, value]) => ` ${name}="${escape(value)}"`).join('');
  const lines = [`${pad(level)}<DT><A${shown}>${escape(displayTitle(item.title, address))}</A>`];
  if (link.notes.trim()) lines.push(`${pad(level)}<DD>${escape(link.notes)}`);
  return lines;
}

/**
 * The file's text; bookmarks without an address are left out silently, those whose address is not
 * http or https are left out and added to `counter.skipped`.
 */
export function buildBookmarksHtml(bookmarks: readonly BookmarkItem[], folders: readonly Folder[], counter: { skipped: number } = { skipped: 0 }): string {
  const known = new Map(folders.map((folder) => [folder.id, folder]));
  const byFolder = new Map<string | null, { item: BookmarkItem; address: string }[]>();
  for (const item of bookmarks) {
    const address = parseLinkBody(item.body).url.trim();
    if (address === '') continue;
    if (!/^https?:\/\//i.test(address)) {
      counter.skipped += 1;
      continue;
    }
    const key = item.folderId && known.has(item.folderId) ? item.folderId : null;
    byFolder.set(key, [...(byFolder.get(key) ?? []), { item, address }]);
  }
  const children = new Map<string | null, Folder[]>();
  for (const folder of folders) {
    const parent = folder.parentId && known.has(folder.parentId) ? folder.parentId : null;
    children.set(parent, [...(children.get(parent) ?? []), folder]);
  }
  for (const list of children.values()) list.sort((a, b) => a.order - b.order);
  const holds = new Map<string, boolean>();
  const holdsBookmarks = (folder: Folder, depth = 0): boolean => {
    if (holds.has(folder.id)) return holds.get(folder.id)!;
    const result = (byFolder.get(folder.id)?.length ?? 0) > 0 || (depth < 64 && (children.get(folder.id) ?? []).some((child) => holdsBookmarks(child, depth + 1)));
    holds.set(folder.id, result);
    return result;
  };

  const lines = ['<!DOCTYPE NETSCAPE-Bookmark-file-1>', '<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">', '<TITLE>Bookmarks</TITLE>', '<H1>Bookmarks</H1>', '', '<DL><p>'];
  const writeFolder = (folder: Folder, level: number, depth: number) => {
    if (!holdsBookmarks(folder)) return;
    lines.push(`${pad(level)}<DT><H3>${escape(folder.name)}</H3>`, `${pad(level)}<DL><p>`);
    for (const entry of byFolder.get(folder.id) ?? []) lines.push(...bookmarkLines(entry.item, entry.address, level + 1));
    if (depth < 64) for (const child of children.get(folder.id) ?? []) writeFolder(child, level + 1, depth + 1);
    lines.push(`${pad(level)}</DL><p>`);
  };
  for (const entry of byFolder.get(null) ?? []) lines.push(...bookmarkLines(entry.item, entry.address, 1));
  // A top-level "Bookmarks" folder is the browsers' own root: its content goes to the root.
  const tops = children.get(null) ?? [];
  for (const top of tops.filter((folder) => folder.name === 'Bookmarks')) for (const entry of byFolder.get(top.id) ?? []) lines.push(...bookmarkLines(entry.item, entry.address, 1));
  for (const top of tops) {
    if (top.name === 'Bookmarks') for (const child of children.get(top.id) ?? []) writeFolder(child, 1, 1);
    else writeFolder(top, 1, 0);
  }
  lines.push('</DL><p>');
  return `${lines.join('\n')}\n`;
}
