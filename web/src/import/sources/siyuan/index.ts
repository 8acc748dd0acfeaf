// The SiYuan source of the import picker. Its reader loads only when a file is picked, so the
// picker itself stays light.
import { registerImportConverter } from '../../sources';

registerImportConverter('siyuan', async (file, progress) => (await import('./siyuan')).readSiyuan(file, progress));
