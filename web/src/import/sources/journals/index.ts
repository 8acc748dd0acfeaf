// The diary sources of the import picker. Each reader loads only when its file is picked, and reads the
// user's factor list and journal title settings at that moment.
import { registerImportConverter } from '../../sources';
import { currentJournalContext } from './journalCommon';

registerImportConverter('daylio', async (file, progress) => (await import('./daylio')).readDaylio(file, progress, currentJournalContext()));
registerImportConverter('diarium', async (file, progress) => (await import('./diarium')).readDiarium(file, progress, currentJournalContext()));
registerImportConverter('diaro', async (file, progress) => (await import('./diaro')).readDiaro(file, progress, currentJournalContext()));
registerImportConverter('apple-journal', async (file, progress) => (await import('./appleJournal')).readAppleJournal(file, progress, currentJournalContext()));
registerImportConverter('day-one', async (file, progress) => (await import('./dayOne')).readDayOne(file, progress, currentJournalContext()));
registerImportConverter('google-journal', async (file, progress) => (await import('./googleJournal')).readGoogleJournal(file, progress, currentJournalContext()));
