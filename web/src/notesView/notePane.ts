// The note pane behind a narrow interface: the rich editor installs itself here when its module
// loads; until then the view shows the item read-only through the Markdown renderer.
import type { ComponentType } from 'react';
import type { SuggestionSources } from '../editor';
import type { NoteRecord } from '../notes/noteRecord';

export interface NotePaneProps {
  item: NoteRecord;
  /** The item was written by the pane; the list refreshes. */
  onChanged(): void;
  /** What the editor's "[[" and "#" suggestions offer. */
  suggestions?: SuggestionSources;
  /** Opens the item a note link names; `fromId` is the item the link stands in. */
  onOpenNoteLink?(target: string, fromId: string): void;
  /** The list search the item was opened from: the pane marks its terms. */
  searchQuery?: string;
  /** A heading of this item to go to (from a note link); each new request object goes again. */
  headingRequest?: { heading: string } | null;
  /** The template items the editor's slash menu can insert. */
  templates?(): readonly NoteRecord[];
}

let pane: ComponentType<NotePaneProps> | null = null;
const listeners = new Set<() => void>();

export function installNotePane(component: ComponentType<NotePaneProps> | null): void {
  pane = component;
  for (const listener of listeners) listener();
}

export function installedNotePane(): ComponentType<NotePaneProps> | null {
  return pane;
}

export function subscribeNotePane(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
