// Which cards the Export tab shows for a library: each only when it has something to export.
import { isCalendarItem } from '../calendar/schedule';
import type { NoteRecord } from '../notes/noteRecord';
import { isVaultType } from '../vault/bodies';

/** The cards in their order. */
export const EXPORT_CARDS = ['notesMarkdown', 'htmlArchive', 'docxArchive', 'textBackup', 'bookmarks', 'contacts', 'calendar', 'drawings', 'places', 'vault'] as const;
export type ExportCard = (typeof EXPORT_CARDS)[number];

/** The usage kind a finished card records; the Word archive and the places file record none. */
export const CARD_USAGE: Partial<Record<ExportCard, string>> = {
  notesMarkdown: 'md-zip', htmlArchive: 'html-zip', textBackup: 'json', bookmarks: 'bookmarks', contacts: 'contacts', calendar: 'calendar', drawings: 'drawing', vault: 'vault',
};

const live = (item: NoteRecord): boolean => item.deleted !== 1 && item.trashed !== 1;

/** The cards the library gives reason to show; `placeable` tells whether an item has a place. */
export function shownCards(items: readonly NoteRecord[], placeable: (items: readonly NoteRecord[]) => boolean): ExportCard[] {
  const has = (test: (item: NoteRecord) => boolean) => items.some(test);
  const shown: Record<ExportCard, boolean> = {
    notesMarkdown: has((item) => (item.type ?? 'note') === 'note' && live(item)),
    htmlArchive: true,
    docxArchive: true,
    textBackup: true,
    bookmarks: has((item) => item.type === 'link' && live(item)),
    contacts: has((item) => item.type === 'contact' && item.trashed !== 1 && item.deleted !== 1),
    calendar: has(isCalendarItem),
    drawings: has((item) => item.type === 'drawing' && live(item)),
    places: placeable(items),
    vault: has((item) => isVaultType(item.type) && item.deleted !== 1),
  };
  return EXPORT_CARDS.filter((card) => shown[card]);
}

/**
 * The items a card hands to its export, for the PIN question: the places file leaves protected
 * items out by itself, so it hands in none.
 */
export function cardItems(card: ExportCard, items: readonly NoteRecord[]): NoteRecord[] {
  switch (card) {
    case 'notesMarkdown':
      return items.filter((item) => (item.type ?? 'note') === 'note' && live(item));
    case 'bookmarks':
      return items.filter((item) => item.type === 'link' && live(item));
    case 'contacts':
      return items.filter((item) => item.type === 'contact' && live(item));
    case 'calendar':
      return items.filter(isCalendarItem);
    case 'drawings':
      return items.filter((item) => item.type === 'drawing' && live(item));
    case 'places':
      return [];
    case 'vault':
      return items.filter((item) => isVaultType(item.type) && live(item));
    default:
      return [...items];
  }
}
