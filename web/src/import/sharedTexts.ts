// The import-log lines many sources report in the same words (pinned and trashed notes, formatting,
// tables, pictures ...). One group holds them so a line reads alike whichever app the notes came from,
// and each language translates it once.
import { importLogTexts } from './importLogTexts';

const { counted, say } = importLogTexts('shared');

const filed = (count: number): string => counted('filed', count, '{{count}} note filed', '{{count}} notes filed');

export const sharedTexts = {
  pinned: (count: number) => counted('pinned', count, 'Kept {{count}} pinned note pinned.', 'Kept {{count}} pinned notes pinned.'),
  trashed: (count: number) => counted('trashed', count, 'Restored {{count}} trashed note into the trash.', 'Restored {{count}} trashed notes into the trash.'),
  archived: (count: number) => counted('archived', count, 'Kept {{count}} archived note in the archive.', 'Kept {{count}} archived notes in the archive.'),
  formatting: (count: number) =>
    counted('formatting', count, 'Preserved bold, italic, underline, and strikethrough in {{count}} note.', 'Preserved bold, italic, underline, and strikethrough in {{count}} notes.'),
  /** Folders rebuilt from notebooks; `filedCount` notes went into them. */
  folders: (count: number, filedCount: number) =>
    counted('folders', count, 'Rebuilt {{count}} folder from your notebooks ({{filed}}).', 'Rebuilt {{count}} folders from your notebooks ({{filed}}).', { filed: filed(filedCount) }),
  /** The "N notes filed" part, for sources whose folders come from something other than notebooks. */
  filed,
  tags: (count: number) => counted('tags', count, 'Kept the tags on {{count}} note.', 'Kept the tags on {{count}} notes.'),
  noteLinks: (count: number) => counted('noteLinks', count, 'Converted {{count}} internal link into a note-link.', 'Converted {{count}} internal links into note-links.'),
  checklists: (count: number) => counted('checklists', count, 'Converted {{count}} checklist into a native task list.', 'Converted {{count}} checklists into native task lists.'),
  tables: (count: number) => counted('tables', count, 'Preserved {{count}} table.', 'Preserved {{count}} tables.'),
  codeBlocks: (count: number) => counted('codeBlocks', count, 'Preserved {{count}} code block.', 'Preserved {{count}} code blocks.'),
  math: (count: number) => counted('math', count, 'Preserved {{count}} math formula.', 'Preserved {{count}} math formulas.'),
  places: (count: number) => counted('places', count, 'Kept the place of {{count}} note, on its location chip.', 'Kept the places of {{count}} notes, on their location chips.'),
  pictures: (count: number) => counted('pictures', count, 'Found {{count}} image to import.', 'Found {{count}} images to import.'),
  files: (count: number) => counted('files', count, 'Found {{count}} attachment to import.', 'Found {{count}} attachments to import.'),
  attachments: (count: number) => counted('attachments', count, 'Imported {{count}} attachment.', 'Imported {{count}} attachments.'),
  untitled: (count: number) =>
    counted('untitled', count, '{{count}} note had no title. A title will be derived from the first line.', '{{count}} notes had no title. A title will be derived from the first line.'),
  highlights: () => say('highlights', 'Preserved highlights.'),
  underline: () => say('underline', 'Preserved underline formatting.'),
  alignment: () => say('alignment', 'Preserved text alignment.'),
  alignmentDropped: () => say('alignmentDropped', 'Dropped alignment on blocks the editor cannot align, keeping the text.'),
};
