// The task, contact and bookmark sources of the import picker. Each reader loads only when a file
// of its kind is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('vcard', async (file, progress) => (await import('./vcard')).readVcardFile(file, progress));
registerImportConverter('browser-bookmarks', async (file, progress) => (await import('./bookmarks')).readBookmarksFile(file, progress));
registerImportConverter('raindrop', async (file, progress) => (await import('./raindrop')).readRaindropFile(file, progress));
registerImportConverter('todoist', async (file, progress) => (await import('./todoist')).readTodoistFile(file, progress));
registerImportConverter('microsoft-to-do', async (file, progress) => (await import('./microsoftToDo')).readMicrosoftToDoFile(file, progress));
