// The import-log texts of the Google Keep source, in the user's language, with the English beside each
// key so a run whose language file has not loaded still reads sensibly.
import { importLogTexts } from '../../importLogTexts';

const { say, counted } = importLogTexts('keep');

export const texts = {
  unzipping: () => say('unzipping', 'Unzipping…'),
  readingJson: (count: number) => counted('readingJson', count, 'Reading {{count}} JSON file…', 'Reading {{count}} JSON files…'),
  extracting: (count: number) => counted('extracting', count, 'Extracting {{count}} image…', 'Extracting {{count}} images…'),
  noNotes: () => say('noNotes', 'No Keep notes found in that file. Expected a Google Takeout .zip containing a Takeout/Keep/ folder, or a single Keep .json file.'),
  checklists: (tasks: number, lists: number) =>
    say('checklists', 'Converted {{tasks}} across {{lists}} into native task lists (checked state preserved).', {
      tasks: counted('tasks', tasks, '{{count}} task', '{{count}} tasks'),
      lists: counted('lists', lists, '{{count}} checklist', '{{count}} checklists'),
    }),
  completedLists: (count: number) =>
    counted(
      'completedLists',
      count,
      'Imported {{count}} completed list as plain text (all items were already checked, treated as a memory log, not a todo).',
      'Imported {{count}} completed lists as plain text (all items were already checked, treated as a memory log, not a todo).',
    ),
  blank: (count: number) => counted('blank', count, 'Skipped {{count}} blank note with no title and no body.', 'Skipped {{count}} blank notes with no title and no body.'),
  unparsed: (count: number) => counted('unparsed', count, "{{count}} file couldn't be parsed as JSON and was skipped.", "{{count}} files couldn't be parsed as JSON and were skipped."),
  missingImages: (count: number) =>
    counted('missingImages', count, '{{count}} image referenced in notes but not found in the zip.', '{{count}} images referenced in notes but not found in the zip.'),
};
