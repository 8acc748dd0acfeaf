// The selection rules of the list, apart from React so they can be checked directly.
import type { NoteRecord } from '../notes/noteRecord';

export const LONG_PRESS_MS = 500;

export interface ClickFacts {
  id: string;
  shift: boolean;
  toggleKey: boolean;
}

export type ClickOutcome = { kind: 'open'; id: string } | { kind: 'select'; selected: Set<string>; anchor: string };

/**
 * Shift while selecting takes the range from the last clicked row (both ends, in display order);
 * Ctrl/Cmd, or any click while selecting, toggles; a plain click, and Shift outside selecting, opens.
 */
export function rowClick(facts: ClickFacts, selected: ReadonlySet<string>, anchor: string | null, displayed: readonly string[]): ClickOutcome {
  const selecting = selected.size > 0;
  if (facts.shift && selecting) {
    const from = anchor === null ? -1 : displayed.indexOf(anchor);
    const to = displayed.indexOf(facts.id);
    if (from >= 0 && to >= 0) {
      const next = new Set(selected);
      for (let index = Math.min(from, to); index <= Math.max(from, to); index += 1) next.add(displayed[index]!);
      return { kind: 'select', selected: next, anchor: facts.id };
    }
    return { kind: 'select', selected: toggled(selected, facts.id), anchor: facts.id };
  }
  if (facts.toggleKey || selecting) return { kind: 'select', selected: toggled(selected, facts.id), anchor: facts.id };
  return { kind: 'open', id: facts.id };
}

export function toggled(selected: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** The selection keeps only items of the current kind: trashed ones in the trash, live ones elsewhere. */
export function keepCurrentKind(selected: ReadonlySet<string>, items: readonly NoteRecord[], inTrash: boolean): Set<string> {
  const byId = new Map(items.map((item) => [item.id, item]));
  const next = new Set<string>();
  for (const id of selected) {
    const item = byId.get(id);
    if (item && item.deleted !== 1 && (item.trashed === 1) === inTrash) next.add(id);
  }
  return next;
}

/** Either every item has the flag (so the action clears it from all) or the action sets it on all. */
export const allHave = (items: readonly NoteRecord[], flag: (item: NoteRecord) => boolean): boolean => items.length > 0 && items.every(flag);

export interface TrashPlan {
  ids: string[];
  skipped: number;
}

export function planTrash(items: readonly NoteRecord[]): TrashPlan {
  const ids = items.filter((item) => item.locked !== 1 && item.trashed !== 1).map((item) => item.id);
  return { ids, skipped: items.filter((item) => item.locked === 1).length };
}

const REFERENCE = /zq:[a-z-]+\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})/gi;

export function referencedIds(body: string): Set<string> {
  const out = new Set<string>();
  for (const match of body.matchAll(REFERENCE)) out.add(match[1]!.toLowerCase());
  return out;
}

/** Pictures and attachments that only the deleted items pointed at. */
export function orphanedReferences(deletedBodies: readonly string[], remaining: readonly NoteRecord[]): string[] {
  const candidates = new Set<string>();
  for (const body of deletedBodies) for (const id of referencedIds(body)) candidates.add(id);
  if (candidates.size === 0) return [];
  for (const item of remaining) {
    if (item.deleted === 1) continue;
    for (const id of referencedIds(item.body ?? '')) candidates.delete(id);
    if (candidates.size === 0) break;
  }
  return [...candidates];
}
