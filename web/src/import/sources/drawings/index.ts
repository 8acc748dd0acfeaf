// The drawing sources of the import picker. Each reader loads only when its file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('excalidraw', async (file, progress) => (await import('./excalidraw')).readExcalidraw(file, progress));
registerImportConverter('obsidian-canvas', async (file, progress) => (await import('./obsidianCanvas')).readObsidianCanvas(file, progress));
