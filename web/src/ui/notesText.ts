// Plain notes text with wiki links ([[target]] or [[target|label]]) split into parts.

export type NotesTextPart = { kind: 'text'; text: string } | { kind: 'link'; target: string; label: string };

const WIKI_LINK = /\[\[([^\]|\n]+)(?:\|([^\]\n]*))?\]\]/g;

/** The display name of a link target: its last path segment. */
export function targetDisplayName(target: string): string {
  const trimmed = target.trim();
  const segment = trimmed.split('/').filter(Boolean).pop();
  return segment ?? trimmed;
}

export function splitWikiLinks(text: string): NotesTextPart[] {
  const parts: NotesTextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(WIKI_LINK)) {
    const index = match.index ?? 0;
    if (index > last) parts.push({ kind: 'text', text: text.slice(last, index) });
    const target = (match[1] ?? '').trim();
    const label = match[2]?.trim() || targetDisplayName(target);
    parts.push({ kind: 'link', target, label });
    last = index + match[0].length;
  }
  if (last < text.length) parts.push({ kind: 'text', text: text.slice(last) });
  return parts;
}
