// Which live items link to which through note links, and the link targets no item answers yet:
// the one reading of links that the graph and related notes share.
import { hasMarkdownBody, type NoteRecord } from '../notes/noteRecord';
import { noteLinkTargets, normalizeLinkTarget, splitLinkTarget } from '../syntax/noteLinks';
import { canvasLinkTargets } from '../canvases/canvasText';

export interface LinkIndex {
  /** Item id to the ids of the items it links to. */
  outgoing: ReadonlyMap<string, ReadonlySet<string>>;
  /** Item id to the ids of the items linking to it. */
  incoming: ReadonlyMap<string, ReadonlySet<string>>;
  /** Item id to its unresolved targets: normalised key to the text as first written. */
  unresolved: ReadonlyMap<string, ReadonlyMap<string, string>>;
}

/** The normalised form of a link target, as missing nodes are keyed. */
export const linkTargetKey = (target: string): string => normalizeLinkTarget(target).toLowerCase();

const EMPTY = new Set<string>();
export const outgoingOf = (index: LinkIndex, id: string): ReadonlySet<string> => index.outgoing.get(id) ?? EMPTY;
export const incomingOf = (index: LinkIndex, id: string): ReadonlySet<string> => index.incoming.get(id) ?? EMPTY;

// The notes view rebuilds the index after every save while an item is open; records are replaced
// when they change, so each body's targets are read once and kept with its record.
const targetsByRecord = new WeakMap<NoteRecord, { body: string; targets: readonly string[] }>();

function linkTargetsOf(item: NoteRecord): readonly string[] {
  const cached = targetsByRecord.get(item);
  if (cached !== undefined && cached.body === item.body) return cached.targets;
  // A canvas keeps its links inside its cards and nodes, not in Markdown.
  const targets = item.type === 'canvas' ? canvasLinkTargets(item.body) : noteLinkTargets(item.body);
  targetsByRecord.set(item, { body: item.body, targets });
  return targets;
}

/** Links among live (not deleted, not trashed) items; a title shared by several items answers the first. */
export function buildLinkIndex(items: readonly NoteRecord[]): LinkIndex {
  const live = items.filter((item) => !item.deleted && !item.trashed);
  const byTitle = new Map<string, string>();
  for (const item of live) {
    const key = linkTargetKey(item.title ?? '');
    if (key !== '' && !byTitle.has(key)) byTitle.set(key, item.id);
  }
  const isTitle = (text: string): boolean => byTitle.has(linkTargetKey(text));
  const outgoing = new Map<string, Set<string>>();
  const incoming = new Map<string, Set<string>>();
  const unresolved = new Map<string, Map<string, string>>();
  for (const item of live) {
    if (item.type !== 'canvas' && (!hasMarkdownBody(item.type) || !item.body.includes('[['))) continue;
    for (const target of linkTargetsOf(item)) {
      const note = splitLinkTarget(target, isTitle).note;
      const key = linkTargetKey(note);
      if (key === '') continue;
      const found = byTitle.get(key);
      if (found === undefined) {
        const own = unresolved.get(item.id) ?? new Map<string, string>();
        if (!own.has(key)) own.set(key, normalizeLinkTarget(note));
        unresolved.set(item.id, own);
        continue;
      }
      if (found === item.id) continue;
      (outgoing.get(item.id) ?? outgoing.set(item.id, new Set()).get(item.id)!).add(found);
      (incoming.get(found) ?? incoming.set(found, new Set()).get(found)!).add(item.id);
    }
  }
  return { outgoing, incoming, unresolved };
}
