// The OneNote source of the import picker. Its readers load only when a file is picked, so the
// picker itself stays light.
import { registerImportConverter } from '../../sources';

registerImportConverter('onenote', async (file, progress) => (await import('./onenote')).readOneNote(file, progress));
