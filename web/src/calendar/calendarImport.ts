// The calendar source of the import picker (Google Calendar and Apple Calendar files). The reader loads
// only when a file is picked.
import { registerImportConverter } from '../import/sources';

export const unregisterCalendarImport = registerImportConverter('google-calendar', async (file, progress) =>
  (await import('./calendarFiles')).readCalendarImport(file, progress),
);
