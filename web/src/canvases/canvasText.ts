// The words of a canvas for search and list rows, read from its stored body.
import { noteLinkSegments, renameNoteLinks } from '../syntax/noteLinks';
import { isNoteLink, readCanvasDoc, serializeCanvas, type MindNode } from './canvasDoc';

/** Mind maps: every label, one a line; boards: each card's texts, then the wire labels. Empty when unreadable. */
export function canvasSearchText(body: string | null | undefined): string {
  const doc = readCanvasDoc(body);
  if (!doc) return '';
  const lines: string[] = [];
  if (doc.kind === 'mindmap') {
    const walk = (node: MindNode) => {
      lines.push(node.label);
      node.children.forEach(walk);
    };
    walk(doc.mindTree);
  } else {
    for (const card of doc.nodes) {
      const d = card.data;
      lines.push(d.title ?? '', d.label ?? '', d.text ?? '', d.body ?? '', d.noteTitle ?? '', d.alt ?? '', d.hex ?? '');
      if (d.url && !isNoteLink(d.url)) lines.push(d.url);
      for (const item of d.items ?? []) lines.push(item.text);
    }
    for (const wire of doc.edges) lines.push(wire.data?.label ?? '');
  }
  return lines.filter((line) => line.trim() !== '').join('\n');
}

const LINK_OPEN = '[[';

/**
 * The notes a canvas links to, as link targets: mind-map links that are note links and labels
 * holding a link; embeds' notes; note-link URLs; and card texts holding a link. A canvas text is
 * not Markdown, so each is read on its own, line by line, with no code fences around it.
 */
export function canvasLinkTargets(body: string | null | undefined): string[] {
  const text = body ?? '';
  if (!text.includes(LINK_OPEN) && !text.includes('noteTitle')) return [];
  const doc = readCanvasDoc(text);
  if (!doc) return [];
  const sources: string[] = [];
  const withLink = (value: string | undefined) => {
    if (value?.includes(LINK_OPEN)) sources.push(value);
  };
  if (doc.kind === 'mindmap') {
    const walk = (node: MindNode) => {
      if (node.link && isNoteLink(node.link)) sources.push(node.link);
      withLink(node.label);
      node.children.forEach(walk);
    };
    walk(doc.mindTree);
  } else {
    for (const card of doc.nodes) {
      const d = card.data;
      if (card.type === 'embed' && d.noteTitle?.trim()) sources.push(`[[${d.noteTitle.trim()}]]`);
      if (d.url && isNoteLink(d.url)) sources.push(d.url);
      [d.title, d.label, d.text, d.body, ...(d.items ?? []).map((item) => item.text)].forEach(withLink);
    }
  }
  return sources.flatMap((source) => source.split('\n').flatMap((line) => noteLinkSegments(line).flatMap((part) => (part.kind === 'link' ? [part.target] : []))));
}

/**
 * A canvas body with its links to a renamed note following the new title, read the way
 * `canvasLinkTargets` reads them (each text line by line, embeds by their note title); null when
 * nothing changed or the body is not a readable canvas, which is then left as it is.
 */
export function renameCanvasLinks(
  body: string | null | undefined, oldTitle: string, newTitle: string, isTitle: (text: string) => boolean,
): { body: string; count: number } | null {
  const text = body ?? '';
  if (!text.includes(LINK_OPEN) && !text.includes('noteTitle')) return null;
  const doc = readCanvasDoc(text);
  if (!doc) return null;
  let count = 0;
  const renamed = <T extends string | undefined>(value: T): T => {
    if (value === undefined || !value.includes(LINK_OPEN)) return value;
    const lines = value.split('\n').map((line) => {
      const result = renameNoteLinks(line, oldTitle, newTitle, isTitle);
      if (!result) return line;
      count += result.count;
      return result.body;
    });
    return lines.join('\n') as T;
  };
  if (doc.kind === 'mindmap') {
    const walk = (node: MindNode) => {
      node.label = renamed(node.label);
      if (node.link) node.link = renamed(node.link);
      node.children.forEach(walk);
    };
    walk(doc.mindTree);
  } else {
    for (const card of doc.nodes) {
      const d = card.data;
      if (card.type === 'embed' && d.noteTitle?.trim()) {
        // An embed names its note without brackets; it follows the rename as a link would.
        const embed = renamed(`[[${d.noteTitle.trim()}]]`);
        if (embed !== `[[${d.noteTitle.trim()}]]`) d.noteTitle = embed.slice(2, -2);
      }
      if (d.url) d.url = renamed(d.url);
      d.title = renamed(d.title);
      d.label = renamed(d.label);
      d.text = renamed(d.text);
      d.body = renamed(d.body);
      for (const item of d.items ?? []) item.text = renamed(item.text);
    }
  }
  return count === 0 ? null : { body: serializeCanvas(doc), count };
}
