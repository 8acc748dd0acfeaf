// The shared lines come from the import-log language files: a key or plural form missing there would
// leave every language reading the English words, and no converter's own tests would notice.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import i18n, { chooseLanguage, ensureImportLogLoaded, i18nReady } from '../i18n';
import { skippedMediaWarning } from './importBudget';
import { sharedTexts } from './sharedTexts';

type Text = (count: number, filed: number) => string;
const every = Object.entries(sharedTexts) as [string, Text][];

describe('shared import-log texts', () => {
  beforeAll(async () => {
    await i18nReady;
  });
  afterEach(async () => {
    localStorage.clear();
    await i18n.changeLanguage('en');
  });

  it.each([
    ['en', 'Kept 1 pinned note pinned.', () => sharedTexts.pinned(1)],
    ['en', 'Kept 4 pinned notes pinned.', () => sharedTexts.pinned(4)],
    ['en', 'Rebuilt 1 folder from your notebooks (1 note filed).', () => sharedTexts.folders(1, 1)],
    ['en', 'Rebuilt 3 folders from your notebooks (12 notes filed).', () => sharedTexts.folders(3, 12)],
    ['en', 'Kept the place of 1 note, on its location chip.', () => sharedTexts.places(1)],
    ['en', '2 notes had no title. A title will be derived from the first line.', () => sharedTexts.untitled(2)],
    ['en', 'Dropped alignment on blocks the editor cannot align, keeping the text.', () => sharedTexts.alignmentDropped()],
    ['pl', 'Zachowano 1 tabelę.', () => sharedTexts.tables(1)],
    ['pl', 'Zachowano 3 tabele.', () => sharedTexts.tables(3)],
    ['pl', 'Zachowano 5 tabel.', () => sharedTexts.tables(5)],
    ['pl', 'Odtworzono 2 foldery z Twoich notesów (5 notatek przydzielonych).', () => sharedTexts.folders(2, 5)],
    ['pl', 'Zaimportowano 22 załączniki.', () => sharedTexts.attachments(22)],
    ['en', 'Skipped 1 file larger than 100 MB, the largest file any plan can sync.', () => skippedMediaWarning(1)],
    ['pl', 'Pominięto 3 pliki większe niż 100 MB — to największy plik, jaki może zsynchronizować dowolny plan.', () => skippedMediaWarning(3)],
    ['pl', 'Pominięto 5 plików większych niż 100 MB — to największy plik, jaki może zsynchronizować dowolny plan.', () => skippedMediaWarning(5)],
  ])('%s reads %s', async (language, expected, text) => {
    await chooseLanguage(language);
    await ensureImportLogLoaded();
    expect(text()).toBe(expected);
  });

  it.each(['ru', 'ar', 'ja'])('%s has its own words for every shared line and count', async (language) => {
    const english = new Map(every.flatMap(([name, text]) => [1, 2, 5, 11].map((count) => [`${name}/${count}`, text(count, count)] as const)));
    await chooseLanguage(language);
    await ensureImportLogLoaded();
    for (const [name, text] of every) {
      for (const count of [1, 2, 5, 11]) {
        const local = text(count, count);
        expect(local, `${name}(${count})`).not.toBe(english.get(`${name}/${count}`));
        expect(local, `${name}(${count})`).not.toMatch(/\{\{/);
      }
    }
  });
});
