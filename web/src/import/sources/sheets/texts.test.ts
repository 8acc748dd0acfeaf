// The spreadsheet import's texts come from the import-log language files: a key or plural form that does
// not resolve would silently fall back to the English words in every language.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import i18n, { chooseLanguage, ensureImportLogLoaded, i18nReady } from '../../../i18n';
import { readSpreadsheets } from './readSpreadsheets';
import { texts } from './texts';

const fileOf = (data: string, name: string) => new File([data], name, { lastModified: Date.UTC(2024, 0, 2) });

describe('spreadsheet import texts', () => {
  beforeAll(async () => {
    await i18nReady;
  });
  afterEach(async () => {
    localStorage.clear();
    await i18n.changeLanguage('en');
  });

  it('keeps the English words, thousands separator included', () => {
    expect([texts.sheets(1), texts.sheets(3), texts.large(2, 1000), texts.folders(1, texts.filed(2))]).toEqual([
      'Imported 1 sheet as a table.',
      'Imported 3 sheets as tables.',
      '2 sheets have more than 1,000 rows. Very large tables can feel slower in the editor.',
      'Rebuilt 1 folder from your spreadsheets (2 notes filed).',
    ]);
  });

  it.each([
    ['de', 'Alte .xls-Dateien werden nicht unterstützt.', '1 Blatt als Tabelle importiert.', '3 Blätter als Tabellen importiert.', /1\.000 Zeilen/],
    ['ru', 'Старые файлы .xls не поддерживаются.', 'Импортировано листов в виде таблиц: 1.', 'Импортировано листов в виде таблиц: 3.', /больше 1\s000 строк/],
    ['ar', 'ملفات ‎.xls‎ القديمة غير مدعومة.', 'الأوراق المستوردة كجداول: 1.', 'الأوراق المستوردة كجداول: 3.', /على 1,000 صف/],
    ['ja', '古い .xls ファイルには対応していません。', '1 枚のシートを表としてインポートしました。', '3 枚のシートを表としてインポートしました。', /1,000 行/],
  ])('reads %s from its language file, plural forms and refusals included', async (language, legacy, one, three, rows) => {
    await chooseLanguage(language);
    await ensureImportLogLoaded();
    expect([texts.sheets(1), texts.sheets(3)]).toEqual([one, three]);
    expect(texts.large(2, 1000)).toMatch(rows);
    expect(texts.folders(2, texts.filed(5))).not.toMatch(/Rebuilt|notes filed|\{\{/);
    await expect(readSpreadsheets(fileOf('x', 'Old.xls'), () => {})).rejects.toThrow(legacy);
    const result = await readSpreadsheets(fileOf('a,b\n1,2\n', 'Plain.csv'), () => {});
    expect(result.transforms).toEqual([one]);
  });
});
