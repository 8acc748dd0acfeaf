// The Notesnook card of the import picker; its reader loads only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('notesnook', async (file, progress) => (await import('./notesnook')).readNotesnook(file, progress));
