// The Evernote source of the import picker; its reader loads only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('evernote', async (file, progress) => (await import('./enex')).readEvernote(file, progress));
