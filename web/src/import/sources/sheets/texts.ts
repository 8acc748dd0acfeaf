// The spreadsheet import's texts, in the user's language. The English words stand beside each key so a
// run whose language file has not loaded still reads sensibly.
import i18n from '../../../i18n';
import { intlLocale } from '../../../i18n/locales';
import { importLogTexts } from '../../importLogTexts';

const { say, counted, nameList } = importLogTexts('spreadsheets');

export const texts = {
  legacy: () => say('legacy', 'Legacy .xls files are not supported. Open the file in Excel, Google Sheets, or LibreOffice and save it as .xlsx or .csv.'),
  protected: () => say('protected', 'This spreadsheet is password-protected and cannot be read. Remove the password or export it as an unencrypted .xlsx, .ods, or .csv.'),
  notASpreadsheet: () => say('notASpreadsheet', 'Could not read that file as a spreadsheet. Drop a .xlsx, .ods, .csv, .tsv, or a .zip of spreadsheets.'),
  empty: () => say('empty', 'No spreadsheet data was found in that file.'),
  damaged: () => say('damaged', 'This spreadsheet file appears to be damaged or unreadable.'),
  partLeftOut: (file: string) => say('partLeftOut', `${file} was larger than an import can take, so part of it was left out.`, { file }),
  sheets: (count: number) => counted('sheets', count, 'Imported {{count}} sheet as a table.', 'Imported {{count}} sheets as tables.'),
  liveFormulas: (count: number) => counted('liveFormulas', count, 'Kept {{count}} live table formula.', 'Kept {{count}} live table formulas.'),
  colors: (count: number) =>
    counted('colors', count, 'Matched cell background colors to the editor palette in {{count}} sheet.', 'Matched cell background colors to the editor palette in {{count}} sheets.'),
  filed: (count: number) => counted('filed', count, '{{count}} note filed', '{{count}} notes filed'),
  folders: (count: number, filed: string) =>
    counted('folders', count, 'Rebuilt {{count}} folder from your spreadsheets ({{filed}}).', 'Rebuilt {{count}} folders from your spreadsheets ({{filed}}).', { filed }),
  savedResults: (count: number) =>
    counted(
      'savedResults',
      count,
      'Kept the saved result for {{count}} formula that uses spreadsheet functions the editor does not compute.',
      'Kept saved results for {{count}} formulas that use spreadsheet functions the editor does not compute.',
    ),
  // The row limit is written the reader's way (1,000 or 1.000), in Latin digits as numbers are everywhere.
  large: (count: number, rows: number) =>
    counted(
      'large',
      count,
      '{{count}} sheet has more than {{rows}} rows. Very large tables can feel slower in the editor.',
      '{{count}} sheets have more than {{rows}} rows. Very large tables can feel slower in the editor.',
      { rows: rows.toLocaleString(intlLocale(i18n.language || 'en')) },
    ),
  emptySheets: (count: number) => counted('emptySheets', count, 'Skipped {{count}} empty sheet.', 'Skipped {{count}} empty sheets.'),
  legacySkipped: (count: number) =>
    counted('legacySkipped', count, 'Skipped {{count}} legacy .xls file. Save it as .xlsx or .csv to import it.', 'Skipped {{count}} legacy .xls files. Save them as .xlsx or .csv to import them.'),
  protectedSkipped: (count: number) => counted('protectedSkipped', count, 'Skipped {{count}} password-protected spreadsheet.', 'Skipped {{count}} password-protected spreadsheets.'),
  unreadable: (names: readonly string[]) =>
    counted(
      'unreadable',
      names.length,
      '{{count}} spreadsheet could not be read and was skipped: {{names}}.',
      '{{count}} spreadsheets could not be read and were skipped: {{names}}.',
      { names: nameList(names) },
    ),
  collapsed: (count: number) =>
    counted('collapsed', count, 'Collapsed large empty gaps in {{count}} sheet so it fits cleanly as a table.', 'Collapsed large empty gaps in {{count}} sheets so they fit cleanly as tables.'),
};
