// The document files source of the import picker. The Word and OpenDocument readers load only when a
// file is picked, so the picker itself stays light.
import { registerImportConverter } from '../../sources';

registerImportConverter('documents', async (file, progress) => (await import('./documents')).readDocuments(file, progress));
