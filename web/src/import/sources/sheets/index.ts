// The spreadsheet source of the import picker; its readers load only when a file is picked.
import { registerImportConverter } from '../../sources';

registerImportConverter('spreadsheets', async (file, progress) => (await import('./readSpreadsheets')).readSpreadsheets(file, progress));
