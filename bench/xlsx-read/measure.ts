// The timed work of the spreadsheet bench, built once: our converter reading an .xlsx into notes
// beside ExcelJS 4 loading the same bytes into its workbook model.
import ExcelJS from 'exceljs';
import { readSpreadsheets } from '../../web/src/import/sources/sheets/readSpreadsheets';

/** Reads the workbook through the import converter; answers the length of the tables written. */
export async function readOurs(bytes: ArrayBuffer): Promise<number> {
  const parsed = await readSpreadsheets(new File([bytes], 'bench.xlsx'), () => {});
  return parsed.notes.reduce((sum, note) => sum + note.body.length, 0);
}

/** Loads the workbook with ExcelJS and visits every cell value; answers the number of cells. */
export async function readExceljs(bytes: ArrayBuffer): Promise<number> {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes);
  let cells = 0;
  workbook.eachSheet((sheet) => {
    sheet.eachRow((row) => {
      row.eachCell(() => {
        cells += 1;
      });
    });
  });
  return cells;
}
