// The Joplin card of the import picker; its reader loads only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('joplin', async (file, progress) => (await import('./joplin')).readJoplin(file, progress));
