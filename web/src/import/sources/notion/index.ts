// The Markdown-based note apps of the import picker: Notion, Bear, Craft, Apple Notes and UpNote.
// Each reader loads only when its file is picked, so the picker itself stays light.
import { registerImportConverter } from '../../sources';

registerImportConverter('notion', async (file, progress) => (await import('./notion')).readNotion(file, progress));
registerImportConverter('bear', async (file, progress) => (await import('../bear/bear')).readBear(file, progress));
registerImportConverter('craft', async (file, progress) => (await import('../craft/craft')).readCraft(file, progress));
registerImportConverter('apple-notes', async (file, progress) => (await import('../appleNotes/appleNotes')).readAppleNotes(file, progress));
registerImportConverter('upnote', async (file, progress) => (await import('../upnote/upnote')).readUpnote(file, progress));
