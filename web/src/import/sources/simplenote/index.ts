// The Simplenote source of the import picker; its reader loads only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('simplenote', async (file, progress) => (await import('./simplenote')).readSimplenote(file, progress));
