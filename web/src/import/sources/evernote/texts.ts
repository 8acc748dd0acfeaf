// The import-log texts of the Evernote source, in the user's language, with the English beside each
// key so a run whose language file has not loaded still reads sensibly.
import { importLogTexts } from '../../importLogTexts';

const { say, counted } = importLogTexts('evernote');

export const texts = {
  reading: () => say('reading', 'Reading export...'),
  unzipping: () => say('unzipping', 'Unzipping…'),
  parsed: (count: number) => counted('parsed', count, 'Parsed {{count}} note...', 'Parsed {{count}} notes...'),
  webExport: () =>
    say('webExport', 'This zip holds Evernote\'s web page export, which cannot carry attachments properly. Re-export from Evernote and pick "ENEX format (.enex)".'),
  noEnex: () => say('noEnex', 'No .enex files found in this zip. Export from Evernote and pick "ENEX format (.enex)".'),
  unrecognized: () => say('unrecognized', 'Unrecognized file. Export from Evernote as ENEX (.enex), or zip several .enex files together.'),
  noNotes: () => say('noNotes', 'No notes found in this export. Make sure you exported from Evernote as "ENEX format (.enex)".'),
  taskBlocks: (count: number) =>
    counted(
      'taskBlocks',
      count,
      '{{count}} task block could not be imported. Evernote\'s .enex export replaces tasks with a "Content not supported" placeholder - the titles, due dates, and completion states are not in the file. Checklists are unaffected and came across as task lists.',
      '{{count}} task blocks could not be imported. Evernote\'s .enex export replaces tasks with a "Content not supported" placeholder - the titles, due dates, and completion states are not in the file. Checklists are unaffected and came across as task lists.',
    ),
  encrypted: (count: number) =>
    counted(
      'encrypted',
      count,
      '{{count}} encrypted text block stayed encrypted. Decrypt it in Evernote and export again to bring the text across.',
      '{{count}} encrypted text blocks stayed encrypted. Decrypt them in Evernote and export again to bring the text across.',
    ),
  unreadable: (count: number) =>
    counted('unreadable', count, '{{count}} note could not be read and was skipped. The file may be truncated.', '{{count}} notes could not be read and were skipped. The file may be truncated.'),
  reminders: (count: number) =>
    counted('reminders', count, 'Turned {{count}} note reminder into a task at the top of the note.', 'Turned {{count}} note reminders into a task at the top of the note.'),
  tables: (count: number) =>
    counted('tables', count, 'Preserved {{count}} table, using the first row as the header.', 'Preserved {{count}} tables, using the first row as the header.'),
  formulas: (count: number) => counted('formulas', count, 'Converted {{count}} formula block into math.', 'Converted {{count}} formula blocks into math.'),
  highlights: () => say('highlights', 'Preserved highlighted text.'),
  colors: (count: number) => counted('colors', count, 'Kept the text color on {{count}} run of text.', 'Kept the text color on {{count}} runs of text.'),
  transcripts: (count: number) => counted('transcripts', count, 'Kept the transcript on {{count}} voice note.', 'Kept the transcript on {{count}} voice notes.'),
  sourceUrls: (count: number) => counted('sourceUrls', count, 'Kept the source URL on {{count}} web clip.', 'Kept the source URL on {{count}} web clips.'),
  reminder: () => say('reminder', 'Reminder'),
  attachment: () => say('attachment', 'Attachment'),
  encryptedText: () => say('encryptedText', '[encrypted text - decrypt it in Evernote and re-export]'),
  source: (url: string) => say('source', 'Source: {{url}}', { url }),
};
