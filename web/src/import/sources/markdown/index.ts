// The Markdown sources of the import picker. Each reader loads only when its file is picked.
import { registerImportConverter } from '../../sources';

// The Markdown editors leave plain Markdown folders, so their cards share the one reader.
for (const source of ['markdown-folder', 'typora', 'ia-writer', 'zettlr', 'nextcloud-notes']) {
  registerImportConverter(source, async (file, progress) => (await import('./markdownFolder')).readMarkdownFolder(file, progress));
}

registerImportConverter('obsidian', async (file, progress) => (await import('./obsidian')).readObsidian(file, progress));
