// The Google Keep source of the import picker; its reader loads only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('google-keep', async (file, progress) => (await import('./keep')).readKeep(file, progress));
