// The sources of block-based and notebook apps in the import picker. Each reader loads only when its
// file is picked, so the picker itself stays light.
import { registerImportConverter } from '../../sources';

registerImportConverter('anytype', async (file, progress) => (await import('./anytype')).readAnytype(file, progress));
registerImportConverter('capacities', async (file, progress) => (await import('../capacities/capacities')).readCapacities(file, progress));
registerImportConverter('samsung-notes', async (file, progress) => (await import('../samsungNotes/samsungNotes')).readSamsungNotes(file, progress));
