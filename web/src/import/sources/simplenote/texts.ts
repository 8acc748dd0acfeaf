// The import-log texts of the Simplenote source, in the user's language, with the English beside each
// key so a run whose language file has not loaded still reads sensibly.
import { importLogTexts } from '../../importLogTexts';

const { say, counted } = importLogTexts('simplenote');

export const texts = {
  unzipping: () => say('unzipping', 'Unzipping…'),
  noNotesFile: () => say('noNotesFile', 'This zip doesn\'t contain a "source/notes.json" file. Make sure you picked the Simplenote export zip.'),
  notJson: () => say('notJson', 'That file is not valid JSON. Make sure you picked the Simplenote export zip or its notes.json file.'),
  noArrays: () => say('noArrays', 'No notes found. Expected a Simplenote export with "activeNotes" and/or "trashedNotes" arrays.'),
  markdown: (count: number) => counted('markdown', count, "{{count}} note had Simplenote's markdown mode enabled.", "{{count}} notes had Simplenote's markdown mode enabled."),
  blank: (count: number) => counted('blank', count, 'Skipped {{count}} blank note with no content.', 'Skipped {{count}} blank notes with no content.'),
  collaborators: (count: number) =>
    counted(
      'collaborators',
      count,
      '{{count}} note had collaborators. Sharing info was not imported (Tessellarium has no collaboration feature).',
      '{{count}} notes had collaborators. Sharing info was not imported (Tessellarium has no collaboration feature).',
    ),
};
