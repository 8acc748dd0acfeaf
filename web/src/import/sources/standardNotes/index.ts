// The Standard Notes card of the import picker; its reader loads only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('standard-notes', async (file, progress) => (await import('./standardNotes')).readStandardNotes(file, progress));
