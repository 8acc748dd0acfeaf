// Back and forward through the items opened in this window, as a browser steps through pages.
export interface OpenHistory {
  readonly entries: readonly string[];
  readonly at: number;
}

export const EMPTY_HISTORY: OpenHistory = { entries: [], at: -1 };
const MOST_ENTRIES = 100;

/** An item opened: later entries go, the item becomes the newest (the same item again adds nothing). */
export function visit(history: OpenHistory, id: string): OpenHistory {
  if (history.entries[history.at] === id) return history;
  const entries = [...history.entries.slice(0, history.at + 1), id].slice(-MOST_ENTRIES);
  return { entries, at: entries.length - 1 };
}

/** One step back or forward, skipping items that are gone; the same history at either end. */
export function stepHistory(history: OpenHistory, direction: 1 | -1, exists: (id: string) => boolean): OpenHistory {
  for (let at = history.at + direction; at >= 0 && at < history.entries.length; at += direction) {
    if (exists(history.entries[at]!)) return { entries: history.entries, at };
  }
  return history;
}
