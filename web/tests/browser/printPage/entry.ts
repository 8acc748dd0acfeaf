// The print path alone on a page: a note's document built as the app builds it and printed from a
// hidden frame, on the paper of the browser's time zone and language.
import { buildNoteHtmlDocument } from '../../../src/export/noteDocument';
import { printDocument } from '../../../src/export/printNote';
import { devicePaper } from '../../../src/export/printPaper';
import { normalizePageNumbers } from '../../../src/settings/pagePrefs';

async function printMarkdown(title: string, body: string, pageNumbers: unknown): Promise<void> {
  const numbers = normalizePageNumbers(pageNumbers);
  const html = buildNoteHtmlDocument({
    item: { title, body, tags: [], createdAt: '2026-01-01T00:00:00Z', updatedAt: '2026-01-01T00:00:00Z', editedAt: '2026-01-01T00:00:00Z' },
    folderPath: [],
    bare: true,
    pageBackground: '#ffffff',
    settings: {
      language: 'en', lineSpacing: 'normal', nestedNumbers: 'flat', pageNumbers: numbers, noteFont: 'sans', checkedTasks: 'fade-strike',
      formatTime: () => '', scheduleLine: null, untitled: 'Untitled', vaultFields: null,
    },
  });
  await printDocument({ html, jobName: title, pageNumbers: numbers, pageBackground: '#ffffff' }, {
    native: false,
    bridge: () => undefined,
    invoke: () => Promise.reject(new Error('not-native')),
    window,
    paper: devicePaper,
  });
}

(window as unknown as { zqPrint: unknown }).zqPrint = { printMarkdown, paper: () => devicePaper().name };
