// Every view of the graph window as plain data: which items may show, the snapshot with its link,
// suggested and missing edges and folder hubs, the local graph around one item, the inbox of link
// work, suggestions from related notes, dismissed pairs, the places lens and the saved layout.
import type { Folder } from '../folders/folders';
import { folderAncestors } from '../folders/folders';
import { folderColor, itemColor, type ItemStyles } from '../itemStyles/itemStyles';
import { hasMarkdownBody, typeOf, type NoteRecord } from '../notes/noteRecord';
import { plainLine } from '../notesView/itemText';
import { readBody } from '../vault/bodies';
import { parseMapFenceWithTrack, type TrackPoint } from '../places/geoTrack';
import type { Location } from '../places/noteLocation';
import type { PostalAddress } from '../places/placeSearch';
import { mergeDismissedSuggestions } from '../settings/settingsMerge';
import { mergedTags } from '../syntax/inlineTags';
import { allTermsInFields } from '../textMatching';
import { incomingOf, outgoingOf, type LinkIndex } from './linkIndex';
import { isRelatedEligible, RELATED_INDEX, relatedNotes, type MeaningSource, type RelatedReason } from './relatedNotes';
import type { SavedPosition } from './forceLayout';

export type GraphKind = 'note' | 'journal' | 'task' | 'contact' | 'link' | 'file' | 'drawing' | 'event' | 'folderHub' | 'missing';
export interface GraphNode {
  id: string;
  noteId?: string;
  folderId: string | null;
  title: string;
  kind: GraphKind;
  colorKey: string | null;
  tags: string[];
  createdAt: number;
  degree: number;
  inCount: number;
  outCount: number;
  hasPlace: boolean;
  snippet: string;
  memberCount?: number;
}
export interface GraphEdge {
  key: string;
  source: string;
  target: string;
  kind: 'link' | 'smart';
  why?: RelatedReason & { viaTitle?: string };
}
export interface SuggestedEdge {
  source: string;
  target: string;
  why: RelatedReason & { viaTitle?: string };
}
export type LockedTest = (item: NoteRecord) => boolean;

export interface GraphFilters {
  showJournals: boolean;
  showNotes: boolean;
  showCheckIns: boolean;
  focusNodeId: string | null;
  focusDepth: 1 | 2;
  keepCheckInId: string | null;
  maxCreatedAt: number | null;
  showSuggested: boolean;
  collapseFolders: boolean;
  expandedFolderIds: readonly string[];
  showMissing: boolean;
  searchQuery: string;
  showOrphans: boolean;
}
export const DEFAULT_GRAPH_FILTERS: Readonly<GraphFilters> = Object.freeze({
  showJournals: true,
  showNotes: true,
  showCheckIns: false,
  focusNodeId: null,
  focusDepth: 2,
  keepCheckInId: null,
  maxCreatedAt: null,
  showSuggested: true,
  collapseFolders: false,
  expandedFolderIds: [],
  showMissing: true,
  searchQuery: '',
  showOrphans: true,
});

const VAULT_TYPES = new Set(['login', 'card', 'ssh-key', 'identity', 'wifi', 'persona']);
const KINDS: Record<string, GraphKind> = {
  note: 'note',
  journal: 'journal',
  task: 'task',
  contact: 'contact',
  link: 'link',
  file: 'file',
  drawing: 'drawing',
  canvas: 'drawing',
  doodle: 'drawing',
  event: 'event',
};
const TRACKER_DATE_KEYS = new Set(['journalDate', 'backfilled', 'healthSync', 'font']);
export const SUGGESTION_LIMIT = 36;
export const DISMISSED_KEPT = 2000;
export const LAYOUT_LIMIT = 3000;

export const makeFolderHubId = (folderId: string): string => `folder:${folderId}`;
export const makeMissingNodeId = (key: string): string => `missing:${key}`;
export const pairKey = (a: string, b: string): string => (a < b ? `${a}|${b}` : `${b}|${a}`);

/** Items the graph may show: live, not protected, not a template and not a vault item. */
export function isEligibleGraphItem(item: NoteRecord, isLocked: LockedTest): boolean {
  if (item.deleted || item.trashed || item.pinProtected) return false;
  const type = typeOf(item);
  return type !== 'template' && !VAULT_TYPES.has(type) && !isLocked(item);
}

/** A backfilled journal entry counts at local noon of its day; else created, else updated, else 0. */
export function createdAtMsOf(item: NoteRecord): number {
  const trackers = item.trackers ?? {};
  if (typeOf(item) === 'journal' && trackers.backfilled && typeof trackers.journalDate === 'string') {
    const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trackers.journalDate);
    if (match) return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12).getTime();
  }
  for (const stamp of [item.createdAt, item.updatedAt]) {
    const time = stamp ? Date.parse(stamp) : Number.NaN;
    if (Number.isFinite(time)) return time;
  }
  return 0;
}

/** A journal entry holding only tracker values: no body and no week reflection. */
export function isCheckIn(item: NoteRecord): boolean {
  if (typeOf(item) !== 'journal' || item.body.trim() !== '') return false;
  const trackers = item.trackers ?? {};
  if (typeof trackers.weekReflection === 'string' && trackers.weekReflection.trim() !== '') return false;
  return Object.keys(trackers).some((key) => !TRACKER_DATE_KEYS.has(key));
}

export interface CheckInContext {
  showCheckIns?: boolean;
  focusId?: string | null;
  keepId?: string | null;
  links: LinkIndex;
  eligible: (id: string) => boolean;
}
/** A check-in stays hidden until another eligible item links to it (unless shown, in focus or kept). */
export function isGraphHiddenCheckIn(item: NoteRecord, context: CheckInContext): boolean {
  if (!isCheckIn(item) || context.showCheckIns || item.id === context.focusId || item.id === context.keepId) return false;
  for (const from of incomingOf(context.links, item.id)) if (from !== item.id && context.eligible(from)) return false;
  return true;
}

const kindOf = (item: NoteRecord): GraphKind => KINDS[typeOf(item)] ?? 'note';

/** The place of an item: the first readable `map` block of a Markdown body. */
export function itemPlace(item: NoteRecord): { place: Location; track: boolean; points?: TrackPoint[] } | null {
  if (!hasMarkdownBody(item.type) || !item.body.includes('```map')) return null;
  const match = /^```map[ \t]*\n([\s\S]*?)\n```/m.exec(item.body);
  if (!match) return null;
  const block = parseMapFenceWithTrack(match[1]!);
  if (!block) return null;
  return block.track ? { place: block.place, track: true, points: block.track.points } : { place: block.place, track: false };
}

function snippetOf(item: NoteRecord): string {
  if (!hasMarkdownBody(item.type)) return '';
  const text = item.body
    .split('\n')
    .filter((line) => !/^\s*(```|~~~)/.test(line))
    .map(plainLine)
    .filter((line) => line !== '')
    .join(' ');
  return text.length > 140 ? `${text.slice(0, 139).trimEnd()}…` : text;
}

function itemNode(item: NoteRecord, styles: ItemStyles): GraphNode {
  const tags = mergedTags(item);
  return {
    id: item.id,
    noteId: item.id,
    folderId: item.folderId ?? null,
    title: item.title.trim() || 'Untitled',
    kind: kindOf(item),
    colorKey: itemColor(item.id, tags, item.folderId, styles, true),
    tags,
    createdAt: createdAtMsOf(item),
    degree: 0,
    inCount: 0,
    outCount: 0,
    hasPlace: itemPlace(item) !== null,
    snippet: snippetOf(item),
  };
}

interface Shown {
  items: NoteRecord[];
  eligible: Map<string, NoteRecord>;
}

function eligibleItems(items: readonly NoteRecord[], isLocked: LockedTest): Map<string, NoteRecord> {
  return new Map(items.filter((item) => isEligibleGraphItem(item, isLocked)).map((item) => [item.id, item]));
}

function visibleItems(items: readonly NoteRecord[], links: LinkIndex, isLocked: LockedTest, context: Partial<CheckInContext> = {}): Shown {
  const eligible = eligibleItems(items, isLocked);
  const check = { ...context, links, eligible: (id: string) => eligible.has(id) };
  return { eligible, items: [...eligible.values()].filter((item) => !isGraphHiddenCheckIn(item, check)) };
}

interface MissingTarget {
  key: string;
  title: string;
  referrers: string[];
  createdAt: number;
}
function missingTargets(shown: readonly NoteRecord[], links: LinkIndex): Map<string, MissingTarget> {
  const found = new Map<string, MissingTarget>();
  for (const item of shown) {
    for (const [key, title] of links.unresolved.get(item.id) ?? []) {
      const entry = found.get(key) ?? { key, title, referrers: [], createdAt: Number.POSITIVE_INFINITY };
      entry.referrers.push(item.id);
      entry.createdAt = Math.min(entry.createdAt, createdAtMsOf(item));
      found.set(key, entry);
    }
  }
  return found;
}
const missingNode = (target: MissingTarget): GraphNode => ({
  id: makeMissingNodeId(target.key),
  folderId: null,
  title: target.title,
  kind: 'missing',
  colorKey: null,
  tags: [],
  createdAt: Number.isFinite(target.createdAt) ? target.createdAt : 0,
  degree: 0,
  inCount: 0,
  outCount: 0,
  hasPlace: false,
  snippet: '',
  memberCount: target.referrers.length,
});

function countDegrees(nodes: Map<string, GraphNode>, edges: readonly GraphEdge[]): void {
  for (const node of nodes.values()) Object.assign(node, { degree: 0, inCount: 0, outCount: 0 });
  for (const edge of edges) {
    if (edge.kind !== 'link') continue;
    const source = nodes.get(edge.source);
    const target = nodes.get(edge.target);
    if (!source || !target) continue;
    source.outCount += 1;
    target.inCount += 1;
    source.degree += 1;
    target.degree += 1;
  }
}

export interface GraphSnapshot {
  nodes: GraphNode[];
  edges: GraphEdge[];
  protectedHiddenCount: number;
  timeRange: { min: number; max: number } | null;
}

/** The graph for the window's filters; see the window for how each filter is set. */
export function buildGraphSnapshot(
  items: readonly NoteRecord[],
  links: LinkIndex,
  isLocked: LockedTest,
  styles: ItemStyles,
  folders: readonly Folder[],
  suggested: readonly SuggestedEdge[],
  filterInput: Partial<GraphFilters> = {},
): GraphSnapshot {
  const filters: GraphFilters = { ...DEFAULT_GRAPH_FILTERS, ...filterInput };
  const { items: visible } = visibleItems(items, links, isLocked, { showCheckIns: filters.showCheckIns, focusId: filters.focusNodeId, keepId: filters.keepCheckInId });
  let shown = visible.filter((item) => (typeOf(item) === 'journal' ? filters.showJournals : filters.showNotes));
  let timeRange: GraphSnapshot['timeRange'] = null;
  for (const item of shown) {
    const at = createdAtMsOf(item);
    timeRange = timeRange ? { min: Math.min(timeRange.min, at), max: Math.max(timeRange.max, at) } : { min: at, max: at };
  }
  if (filters.maxCreatedAt !== null) shown = shown.filter((item) => createdAtMsOf(item) <= filters.maxCreatedAt!);
  const shownIds = new Set(shown.map((item) => item.id));

  const protectedIds = new Set(items.filter((item) => !item.deleted && !item.trashed && (item.pinProtected || isLocked(item))).map((item) => item.id));
  let protectedHiddenCount = 0;
  for (const id of shownIds) for (const from of incomingOf(links, id)) if (protectedIds.has(from)) protectedHiddenCount += 1;

  const rawEdges: GraphEdge[] = [];
  for (const item of shown) {
    for (const target of outgoingOf(links, item.id)) if (shownIds.has(target)) rawEdges.push({ key: '', source: item.id, target, kind: 'link' });
  }
  const missing = missingTargets(shown, links);
  if (filters.showMissing) {
    for (const target of missing.values()) {
      for (const referrer of target.referrers) rawEdges.push({ key: '', source: referrer, target: makeMissingNodeId(target.key), kind: 'link' });
    }
  }
  if (filters.showSuggested) {
    for (const edge of suggested) {
      if (!shownIds.has(edge.source) || !shownIds.has(edge.target)) continue;
      if (outgoingOf(links, edge.source).has(edge.target) || outgoingOf(links, edge.target).has(edge.source)) continue;
      rawEdges.push({ key: '', source: edge.source, target: edge.target, kind: 'smart', why: edge.why });
    }
  }

  // Folder collapse: an item goes into the hub of the top-most folder of its chain that is not expanded.
  const nodes = new Map<string, GraphNode>();
  const mapped = new Map<string, string>();
  const folderById = new Map(folders.map((folder) => [folder.id, folder]));
  const expanded = new Set(filters.expandedFolderIds);
  for (const item of shown) {
    let hubFolder: Folder | null = null;
    if (filters.collapseFolders && item.folderId && folderById.has(item.folderId)) {
      const chain = [...folderAncestors(folders, item.folderId).reverse(), folderById.get(item.folderId)!];
      hubFolder = chain.find((folder) => !expanded.has(folder.id)) ?? null;
    }
    if (!hubFolder) {
      nodes.set(item.id, itemNode(item, styles));
      mapped.set(item.id, item.id);
      continue;
    }
    const hubId = makeFolderHubId(hubFolder.id);
    mapped.set(item.id, hubId);
    const at = createdAtMsOf(item);
    const hub = nodes.get(hubId);
    if (hub) {
      hub.memberCount = (hub.memberCount ?? 0) + 1;
      hub.createdAt = Math.min(hub.createdAt, at);
      hub.hasPlace ||= itemPlace(item) !== null;
    } else {
      nodes.set(hubId, {
        id: hubId,
        folderId: hubFolder.id,
        title: hubFolder.name,
        kind: 'folderHub',
        colorKey: folderColor(hubFolder.id, styles),
        tags: [],
        createdAt: at,
        degree: 0,
        inCount: 0,
        outCount: 0,
        hasPlace: itemPlace(item) !== null,
        snippet: '',
        memberCount: 1,
      });
    }
  }
  if (filters.showMissing) for (const target of missing.values()) nodes.set(makeMissingNodeId(target.key), missingNode(target));

  let edges: GraphEdge[] = [];
  const seen = new Set<string>();
  const linkedPairs = new Set<string>();
  for (const edge of rawEdges) {
    const source = mapped.get(edge.source) ?? edge.source;
    const target = mapped.get(edge.target) ?? edge.target;
    if (source === target || !nodes.has(source) || !nodes.has(target)) continue;
    const key = edge.kind === 'link' ? `link:${source}->${target}` : `smart:${pairKey(source, target)}`;
    if (seen.has(key)) continue;
    seen.add(key);
    if (edge.kind === 'link') linkedPairs.add(pairKey(source, target));
    edges.push({ ...edge, key, source, target });
  }
  edges = edges.filter((edge) => edge.kind === 'link' || !linkedPairs.has(pairKey(edge.source, edge.target)));

  const focus = filters.focusNodeId === null ? null : (mapped.get(filters.focusNodeId) ?? filters.focusNodeId);
  if (focus !== null && nodes.has(focus)) {
    const reach = new Map<string, number>([[focus, 0]]);
    let frontier = [focus];
    for (let depth = 1; depth <= filters.focusDepth; depth += 1) {
      const next: string[] = [];
      for (const edge of edges) {
        for (const [from, to] of [
          [edge.source, edge.target],
          [edge.target, edge.source],
        ] as const) {
          if (frontier.includes(from) && !reach.has(to)) {
            reach.set(to, depth);
            next.push(to);
          }
        }
      }
      frontier = next;
    }
    for (const id of [...nodes.keys()]) if (!reach.has(id)) nodes.delete(id);
    edges = edges.filter((edge) => nodes.has(edge.source) && nodes.has(edge.target));
  }

  if (filters.searchQuery.trim() !== '') {
    const matches = allTermsInFields(filters.searchQuery);
    for (const [id, node] of [...nodes]) if (!matches([node.title, node.snippet, ...node.tags])) nodes.delete(id);
    edges = edges.filter((edge) => nodes.has(edge.source) && nodes.has(edge.target));
  }

  countDegrees(nodes, edges);
  if (!filters.showOrphans) {
    for (const [id, node] of [...nodes]) if (node.degree === 0 && id !== focus) nodes.delete(id);
    edges = edges.filter((edge) => nodes.has(edge.source) && nodes.has(edge.target));
    countDegrees(nodes, edges);
  }
  return { nodes: [...nodes.values()], edges, protectedHiddenCount, timeRange };
}

export interface InboxEntry {
  id: string;
  title: string;
  degree: number;
  inCount: number;
  createdAt: number;
}
export interface ExploreInbox {
  suggested: { source: string; target: string; sourceTitle: string; targetTitle: string; why: SuggestedEdge['why'] }[];
  missing: { key: string; title: string; referrers: string[] }[];
  orphans: InboxEntry[];
  hubs: InboxEntry[];
}

const titleOf = (item: NoteRecord): string => item.title.trim() || 'Untitled';
const byText = (a: string, b: string): number => a.localeCompare(b);

/** The link work of the workspace: suggestions, missing targets, orphans and hubs. */
export function buildExploreInbox(
  items: readonly NoteRecord[],
  links: LinkIndex,
  isLocked: LockedTest,
  suggested: readonly SuggestedEdge[],
): ExploreInbox {
  const { items: shown } = visibleItems(items, links, isLocked);
  const byId = new Map(shown.map((item) => [item.id, item]));
  const pairs = new Set<string>();
  const inbox: ExploreInbox = { suggested: [], missing: [], orphans: [], hubs: [] };
  for (const edge of suggested) {
    const source = byId.get(edge.source);
    const target = byId.get(edge.target);
    const key = pairKey(edge.source, edge.target);
    if (!source || !target || pairs.has(key)) continue;
    if (outgoingOf(links, edge.source).has(edge.target) || outgoingOf(links, edge.target).has(edge.source)) continue;
    pairs.add(key);
    inbox.suggested.push({ source: edge.source, target: edge.target, sourceTitle: titleOf(source), targetTitle: titleOf(target), why: edge.why });
  }
  inbox.missing = [...missingTargets(shown, links).values()]
    .sort((a, b) => b.referrers.length - a.referrers.length || byText(a.title, b.title))
    .map(({ key, title, referrers }) => ({ key, title, referrers }));
  const entries = shown.map((item) => {
    const inCount = [...incomingOf(links, item.id)].filter((id) => byId.has(id)).length;
    const outCount = [...outgoingOf(links, item.id)].filter((id) => byId.has(id)).length;
    return { id: item.id, title: titleOf(item), degree: inCount + outCount, inCount, createdAt: createdAtMsOf(item) };
  });
  inbox.orphans = entries.filter((entry) => entry.degree === 0).sort((a, b) => b.createdAt - a.createdAt || byText(a.title, b.title));
  inbox.hubs = entries
    .filter((entry) => entry.degree > 0)
    .sort((a, b) => b.degree - a.degree || b.inCount - a.inCount || byText(a.title, b.title))
    .slice(0, 20);
  return inbox;
}

/** The centre, its linked neighbours (and theirs at depth 2), its suggestions and its missing targets. */
export function buildLocalGraph(
  centerId: string,
  depth: 1 | 2,
  items: readonly NoteRecord[],
  links: LinkIndex,
  isLocked: LockedTest,
  styles: ItemStyles,
  suggested: readonly SuggestedEdge[],
): { nodes: GraphNode[]; edges: GraphEdge[] } {
  const eligible = eligibleItems(items, isLocked);
  const center = eligible.get(centerId);
  if (!center) return { nodes: [], edges: [] };
  const neighbours = (id: string) => [...outgoingOf(links, id), ...incomingOf(links, id)].filter((other) => eligible.has(other));
  const kept = new Set([centerId, ...neighbours(centerId)]);
  if (depth === 2) for (const id of [...kept]) for (const other of neighbours(id)) kept.add(other);
  const linkedWithCenter = new Set(neighbours(centerId));
  const nodes = new Map<string, GraphNode>();
  for (const id of kept) nodes.set(id, itemNode(eligible.get(id)!, styles));
  const edges: GraphEdge[] = [];
  for (const id of kept) {
    for (const target of outgoingOf(links, id)) if (kept.has(target) && target !== id) edges.push({ key: `link:${id}->${target}`, source: id, target, kind: 'link' });
  }
  for (const edge of suggested) {
    const other = edge.source === centerId ? edge.target : edge.target === centerId ? edge.source : null;
    if (other === null || linkedWithCenter.has(other) || !eligible.has(other)) continue;
    const key = `smart:${pairKey(centerId, other)}`;
    if (edges.some((existing) => existing.key === key)) continue;
    if (!nodes.has(other)) nodes.set(other, itemNode(eligible.get(other)!, styles));
    edges.push({ key, source: centerId, target: other, kind: 'smart', why: edge.why });
  }
  for (const target of missingTargets([center], links).values()) {
    const node = missingNode(target);
    nodes.set(node.id, node);
    edges.push({ key: `link:${centerId}->${node.id}`, source: centerId, target: node.id, kind: 'link' });
  }
  countDegrees(nodes, edges);
  return { nodes: [...nodes.values()], edges };
}

/** The missing node for a target key with all its referrers, or null when no shown item points there. */
export function resolveMissingTarget(key: string, items: readonly NoteRecord[], links: LinkIndex, isLocked: LockedTest): (GraphNode & { referrers: string[] }) | null {
  const { items: shown } = visibleItems(items, links, isLocked);
  const target = missingTargets(shown, links).get(key);
  return target ? { ...missingNode(target), referrers: target.referrers } : null;
}

/** Suggested links from related notes: up to 36, most linked sources first, dismissed and linked pairs left out. */
export function computeGraphSuggestions(
  items: readonly NoteRecord[],
  links: LinkIndex,
  isLocked: LockedTest,
  dismissed: ReadonlySet<string>,
  meaning: MeaningSource | null,
): SuggestedEdge[] {
  if (!RELATED_INDEX.ready) return [];
  const candidates = items.filter((item) => isRelatedEligible(item) && !isLocked(item));
  if (candidates.length < 2) return [];
  const byId = new Map(candidates.map((item) => [item.id, item]));
  const linkCount = (item: NoteRecord) => outgoingOf(links, item.id).size + incomingOf(links, item.id).size;
  const edited = (item: NoteRecord) => Date.parse(item.editedAt ?? item.updatedAt) || 0;
  const recent = (a: NoteRecord, b: NoteRecord) => edited(b) - edited(a) || (a.id < b.id ? -1 : 1);
  const sources: NoteRecord[] = [];
  for (const item of [...candidates].sort((a, b) => linkCount(b) - linkCount(a) || recent(a, b))) {
    if (sources.length >= 30 || linkCount(item) === 0) break;
    sources.push(item);
  }
  const chosen = new Set(sources.map((item) => item.id));
  for (const item of [...candidates].sort(recent)) {
    if (sources.length >= 60) break;
    if (!chosen.has(item.id)) sources.push(item);
  }
  const found: (SuggestedEdge & { rank: number; order: number })[] = [];
  const taken = new Set<string>();
  for (const source of sources) {
    relatedNotes(source, links, (id) => byId.has(id), meaning).forEach((related, rank) => {
      const key = pairKey(source.id, related.id);
      if (taken.has(key) || dismissed.has(key)) return;
      if (outgoingOf(links, source.id).has(related.id) || incomingOf(links, source.id).has(related.id)) return;
      taken.add(key);
      const reason = related.reason;
      const why = 'via' in reason ? { ...reason, viaTitle: byId.get(reason.via)?.title } : reason;
      found.push({ source: source.id, target: related.id, why, rank, order: found.length });
    });
  }
  return found
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .slice(0, SUGGESTION_LIMIT)
    .map(({ source, target, why }) => ({ source, target, why }));
}

// Dismissed suggestion pairs: each entry a pair key, with "#" and a toggle count above 1.

function dismissalCounts(list: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const entry of list) {
    const match = /^(.*)#(\d+)$/.exec(entry);
    counts.set(match ? match[1]! : entry, match ? Number(match[2]) : 1);
  }
  return counts;
}

/** Pairs whose count is odd. */
export function dismissedPairs(list: readonly string[]): Set<string> {
  return new Set([...dismissalCounts(list)].filter(([, count]) => count % 2 === 1).map(([key]) => key));
}

/** Dismisses or restores a pair: a change of state adds one to its count and moves it to the end. */
export function setPairDismissed(list: readonly string[], key: string, dismissed: boolean): string[] {
  const counts = dismissalCounts(list);
  const count = counts.get(key) ?? 0;
  if ((count % 2 === 1) === dismissed) return [...list];
  const next = list.filter((entry) => entry !== key && !entry.startsWith(`${key}#`));
  next.push(count + 1 <= 1 ? key : `${key}#${count + 1}`);
  return next.slice(-DISMISSED_KEPT);
}

/** Two devices' lists: per pair the larger count, so both converge. */
export const mergeDismissedPairs = (local: readonly string[], remote: readonly string[]): string[] => mergeDismissedSuggestions(local, remote);

// Saved layout in local storage.

const LAYOUT_ID = /^[0-9a-f]{8}-[0-9a-f-]{9,60}$/i;
export type SavedLayout = Map<string, SavedPosition>;

/** At most 3,000 readable positions keyed by item ids; anything unreadable reads as empty. */
export function parseSavedGraphLayout(text: string | null): SavedLayout {
  const out: SavedLayout = new Map();
  if (!text) return out;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
    for (const [id, entry] of Object.entries(value as Record<string, unknown>)) {
      if (out.size >= LAYOUT_LIMIT) break;
      if (!LAYOUT_ID.test(id) || !Array.isArray(entry)) continue;
      const [x, y, pinned] = entry as unknown[];
      if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) continue;
      out.set(id, { x: Math.round(x), y: Math.round(y), pinned: pinned === 1 });
    }
    return out;
  } catch {
    return new Map();
  }
}

/** The pinned positions first, then the others, 3,000 in all, as stored. */
export function serializeGraphLayout(positions: ReadonlyMap<string, SavedPosition> | Readonly<Record<string, SavedPosition>>): string {
  const entries = positions instanceof Map ? [...positions] : Object.entries(positions);
  const usable = entries.filter(([id, at]) => LAYOUT_ID.test(id) && Number.isFinite(at.x) && Number.isFinite(at.y));
  const ordered = [...usable.filter(([, at]) => at.pinned), ...usable.filter(([, at]) => !at.pinned)].slice(0, LAYOUT_LIMIT);
  const out: Record<string, [number, number, 0 | 1]> = {};
  for (const [id, at] of ordered) out[id] = [Math.round(at.x), Math.round(at.y), at.pinned ? 1 : 0];
  return JSON.stringify(out);
}

// The places lens.

export interface PlacesFilters {
  searchQuery: string;
  showTracks: boolean;
  showTasks: boolean;
  showFiles: boolean;
  showContacts: boolean;
  showNotes: boolean;
  showJournals: boolean;
}
export const DEFAULT_PLACES_FILTERS: Readonly<PlacesFilters> = Object.freeze({
  searchQuery: '',
  showTracks: true,
  showTasks: true,
  showFiles: true,
  showContacts: true,
  showNotes: true,
  showJournals: true,
});
/** The place a postal address lies in, or null when it cannot be placed (the gazetteer's address matching). */
export type PlaceLocator = (address: PostalAddress) => { name: string; lat: number; lng: number } | null;
export interface PlacedItem {
  id: string;
  title: string;
  kind: GraphKind;
  colorKey: string | null;
  lat: number;
  lng: number;
  exact: boolean;
  label: string;
  initials?: string;
  address?: string;
  track: boolean;
  /** The track's points, for items whose place is a track. */
  points?: TrackPoint[];
}
export interface UnplacedContact {
  id: string;
  title: string;
  address: string;
}

type ContactAddress = { text: string; postal: PostalAddress };

function contactAddresses(item: NoteRecord): ContactAddress[] {
  const body = readBody(item.body);
  const list = Array.isArray(body.addresses) ? body.addresses : [];
  return list.flatMap((entry): ContactAddress[] => {
    if (typeof entry === 'string') return entry.trim() === '' ? [] : [{ text: entry.trim(), postal: { street: entry.trim() } }];
    if (typeof entry !== 'object' || entry === null) return [];
    const fields = entry as Record<string, unknown>;
    const part = (key: string) => (typeof fields[key] === 'string' ? (fields[key] as string).trim() : '');
    const text = Object.entries(fields)
      .filter(([key, value]) => key !== 'label' && key !== 'type' && typeof value === 'string' && value.trim() !== '')
      .map(([, value]) => (value as string).trim())
      .join(', ');
    if (text === '') return [];
    // The postal code goes before the city, where the address matcher reads and removes it.
    const city = [part('postal'), part('city')].filter((value) => value !== '').join(' ');
    const postal: PostalAddress = { street: part('street'), city: part('city') === '' ? '' : city, region: part('region'), country: part('country') };
    return [{ text, postal }];
  });
}
const initialsOf = (title: string): string =>
  title
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => [...word][0]!.toUpperCase())
    .join('');

/** Items placed on the map (exact at their place, contacts at the place their address lies in) and contacts without a place. */
export function resolvePlacedItems(
  items: readonly NoteRecord[],
  isLocked: LockedTest,
  styles: ItemStyles,
  locate: PlaceLocator | null,
  filterInput: Partial<PlacesFilters> = {},
): { placed: PlacedItem[]; unplacedContacts: UnplacedContact[] } {
  const filters: PlacesFilters = { ...DEFAULT_PLACES_FILTERS, ...filterInput };
  const matches = filters.searchQuery.trim() === '' ? null : allTermsInFields(filters.searchQuery);
  const placed: PlacedItem[] = [];
  const unplacedContacts: UnplacedContact[] = [];
  for (const item of items) {
    if (!isEligibleGraphItem(item, isLocked)) continue;
    const kind = kindOf(item);
    const at = itemPlace(item);
    const kindShown =
      kind === 'journal' ? filters.showJournals : kind === 'task' ? filters.showTasks : kind === 'file' ? filters.showFiles : kind === 'contact' ? filters.showContacts : filters.showNotes;
    if (at?.track ? !filters.showTracks : !kindShown) continue;
    const tags = mergedTags(item);
    const title = titleOf(item);
    const colorKey = itemColor(item.id, tags, item.folderId, styles, true);
    const addresses = kind === 'contact' ? contactAddresses(item) : [];
    const address = addresses[0]?.text;
    if (at) {
      if (matches && !matches([title, at.place.label, address, ...tags])) continue;
      placed.push({
        id: item.id,
        title,
        kind,
        colorKey,
        lat: at.place.lat,
        lng: at.place.lng,
        exact: true,
        label: at.place.label ?? '',
        track: at.track,
        ...(at.points ? { points: at.points } : {}),
        ...(kind === 'contact' ? { initials: initialsOf(title), address } : {}),
      });
      continue;
    }
    if (kind !== 'contact' || address === undefined) continue;
    if (matches && !matches([title, ...addresses.map((entry) => entry.text), ...tags])) continue;
    let place: ReturnType<PlaceLocator> = null;
    if (locate) {
      for (const entry of addresses) {
        place = locate(entry.postal);
        if (place) break;
      }
    }
    if (place) {
      placed.push({ id: item.id, title, kind, colorKey, lat: place.lat, lng: place.lng, exact: false, label: place.name, initials: initialsOf(title), address, track: false });
    } else {
      unplacedContacts.push({ id: item.id, title, address });
    }
  }
  return { placed, unplacedContacts };
}
